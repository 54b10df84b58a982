// `vnd-server config export` and `config import`: a register's configuration as a file, rolled
// out to other branches with a preview, as one audited operation.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/config_copy.h"
#include "server/schema/schema.h"
#include "tests/server/cli_run.h"
#include "tests/support/test_db.h"

namespace {

// Runs the server's command line against a fresh demo database and follows a register's
// configuration from export to import. The exported text goes into a temporary file, which a
// preview, an applied import and a refused import then read in turn. The commands' output is
// checked beside what the test's own connection reads from CAIXA: the preview and the refusal
// leave the table as it was. The steps share that file and database, so their order matters.
class ConfigCli : public ::testing::TestWithParam<Engine> {};

// Turns a comparison into the CAMPO of its rows whose DIFERENTE is "S"; an empty result means
// nothing differs.
std::vector<std::string> differing(const DataPacket& cmp) {
  std::vector<std::string> out;
  for (const Row& r : cmp.rows)
    if (r[cmp.fieldIndex("DIFERENTE")].toString() == "S") out.push_back(r[cmp.fieldIndex("CAMPO")].toString());
  return out;
}

TEST_P(ConfigCli, ExportThenImportToOtherBranchesMakesThemCompareEqual) {
  TestDatabase tdb(GetParam());
  ASSERT_EQ(run({"init", "--db", tdb.spec(), "--demo", "--products", "20"}).exitCode, 0);
  auto db = tdb.connect();
  // The password is planted so that the export can be searched for it, and the other values are
  // ones a copy has to carry over.
  db->execute(
      "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '11223344', DSENDIPSITEF = '10.7.7.7', IDCOLETOR = 'R', "
      "DSSTRINGCON = 'User=pdv;Password=segredo;' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");

  const CliRun exported = run({"config", "export", "--db", tdb.spec(), "--branch", "1", "--register", "001"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.out.find("segredo"), std::string::npos);
  EXPECT_NE(exported.out.find("\"texto\": \"Recebedor\""), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("\"valor\": \"R\""), std::string::npos);
  const std::string file = ::testing::TempDir() + "/caixa-" + std::to_string(getpid()) + ".json";
  // The unnamed stream closes at the end of this statement, so the file is complete before an
  // import opens it.
  std::ofstream(file) << exported.out;

  const DataPacket before = db->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA");
  const CliRun dry =
      run({"config", "import", "--db", tdb.spec(), file, "--to-branch", "2", "--to-branch", "3", "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("Caixa 001 da filial 0002:"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("Caixa 001 da filial 0003:"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("→ \"Recebedor\""), std::string::npos) << dry.out;
  EXPECT_EQ(db->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"), before);

  const CliRun applied = run({"config", "import", "--db", tdb.spec(), file, "--to-branch", "2", "--to-branch", "3"});
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_NE(applied.out.find("2 registro(s) alterado(s)"), std::string::npos) << applied.out;
  for (const char* branch : {"0002", "0003"}) {
    SCOPED_TRACE(branch);
    // These fields may keep the destination's own value; a difference in another field fails with
    // its name.
    for (const std::string& f : differing(compareConfig(*db, ConfigKind::Register, {"0001", "001"}, {branch, "001"})))
      EXPECT_TRUE(f == "NMCAIXA" || f == "CDTERTEF" || f == "DSSTRINGCON" || f == "DSCAIXAVEN" || f == "DSCAIXATAB")
          << f;
  }
  // Two registers were altered, yet there is one entry with operation M: the import counts as a
  // single operation.
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'SetCopiaSelecionada' AND IDOPERACAO = 'M'")
                .rows[0][0]
                .toInt(),
            1);

  // A destination that does not exist refuses the whole import.
  const DataPacket now = db->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA");
  const CliRun missing = run({"config", "import", "--db", tdb.spec(), file, "--to-branch", "2", "--to-branch", "9999"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("9999"), std::string::npos) << missing.err;
  EXPECT_EQ(db->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"), now);
  std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfigCli, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<Engine>& i) {
                           return std::string(i.param == Engine::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
