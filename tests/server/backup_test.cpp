// vnd-server backup while writes run, and restore: the copy is one consistent moment of the
// database, and restoring it gives back exactly that moment, every table compared.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "frame/db/connection.h"
#include "server/schema/schema.h"
#include "tests/server/cli_run.h"
#include "tests/support/test_db.h"

namespace {

using Snapshot = std::map<std::string, std::multiset<std::string>>;
Snapshot snapshot(DbConnection& db) {
  std::vector<std::string> tables = schemaTables();
  tables.push_back("AUDITORIA");
  tables.push_back("VERSAOESQUEMA");
  Snapshot out;
  for (const std::string& t : tables) {
    auto& rows = out[t];
    for (const Row& r : db.query("SELECT * FROM " + t).rows) {
      std::string line;
      for (const Variant& v : r) line += (v.isNull() ? std::string("<null>") : v.toString()) + "|";
      rows.insert(line);
    }
  }
  return out;
}

// Each write is one transaction of two rows that belong together: a store and its audit entry.
void writeOne(DbConnection& db, int i) {
  const std::string code = "B" + std::to_string(100000 + i);
  DbTransaction tx(db);
  db.execute("INSERT INTO LOJA (CDFILIAL, CDLOJA, NMLOJA) VALUES ('0001', :C, :N)",
             {{"C", Variant(code)}, {"N", Variant("Loja da cópia " + std::to_string(i))}});
  db.execute(
      "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, DSCHAVE) "
      "VALUES (:D, :S, 'teste', 'Teste.rdmCopia', 'Grava', 'LOJA', 'I', :C)",
      {{"D", Variant(DateTime::now())}, {"S", Variant(i)}, {"C", Variant(code)}});
  tx.commit();
}

class Backup : public ::testing::TestWithParam<Engine> {};

TEST_P(Backup, ACopyMadeWhileWritesRunIsOneMomentAndRestoresExactly) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  ASSERT_EQ(run({"init", "--db", tdb.spec(), "--demo", "--products", "300"}).exitCode, 0);
  const std::string file = ::testing::TempDir() + "/vnd-backup-" + std::to_string(getpid()) + ".copia";
  std::filesystem::remove(file);

  const int first = 50;
  for (int i = 0; i < first; ++i) writeOne(*db, i);
  std::atomic<bool> stop{false};
  std::atomic<int> written{first};
  std::thread writer([&] {
    auto w = tdb.connect();
    for (int i = first; !stop; ++i) {
      writeOne(*w, i);
      written = i + 1;
    }
  });
  while (written < first + 20) std::this_thread::yield();
  const CliRun b = run({"backup", "--db", tdb.spec(), "--to", file});
  const int atEnd = written;
  while (written < atEnd + 20) std::this_thread::yield();
  stop = true;
  writer.join();
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_NE(b.out.find("cópia gravada em " + file), std::string::npos) << b.out;
  EXPECT_TRUE(std::filesystem::file_size(file) > 0);

  const Snapshot source = snapshot(*db);
  const std::size_t baseStores = source.at("LOJA").size() - std::size_t(written.load());

  // Restored: SQLite into a new file, PostgreSQL over the same schema (the dump names it).
  TestDatabase fresh(Engine::SQLite);
  const std::string target = GetParam() == Engine::SQLite ? fresh.spec() : tdb.spec();
  const CliRun r = run({"restore", "--db", target, "--from", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto back = DbConnection::open(target);
  const Snapshot restored = snapshot(*back);

  // Every table the writes did not touch is as it was; the written ones hold a prefix of the
  // writes with both rows of each, at least those before the copy began and not those after.
  for (const auto& [table, rows] : source) {
    if (table == "LOJA" || table == "AUDITORIA") continue;
    EXPECT_EQ(restored.at(table), rows) << table;
  }
  const std::size_t copied = restored.at("AUDITORIA").size();
  EXPECT_EQ(restored.at("LOJA").size(), baseStores + copied);
  EXPECT_GE(copied, std::size_t(first + 20));
  EXPECT_LE(copied, std::size_t(atEnd));
  for (const std::string& row : restored.at("LOJA")) EXPECT_EQ(source.at("LOJA").count(row), 1u) << row;
  for (const std::string& row : restored.at("AUDITORIA")) EXPECT_EQ(source.at("AUDITORIA").count(row), 1u) << row;
  const DataPacket seq = back->query("SELECT MIN(NRSEQAUDIT), MAX(NRSEQAUDIT), COUNT(*) FROM AUDITORIA");
  EXPECT_EQ(seq.rows.at(0).at(0).toInt(), 0);
  EXPECT_EQ(seq.rows.at(0).at(1).toInt() + 1, seq.rows.at(0).at(2).toInt());
  for (const Row& row : back->query("SELECT DSCHAVE FROM AUDITORIA").rows)
    EXPECT_EQ(back->query("SELECT COUNT(*) FROM LOJA WHERE CDLOJA = :C", {{"C", row[0]}}).rows.at(0).at(0).toInt(), 1);

  // The restored database is one the server takes as it is.
  EXPECT_EQ(readSchemaState(*back).version, currentSchemaVersion());
  std::filesystem::remove(file);
}

TEST(BackupErrors, AMissingOrDamagedCopyIsRefusedAndTheDatabaseKept) {
  TestDatabase tdb(Engine::SQLite);
  ASSERT_EQ(run({"init", "--db", tdb.spec(), "--demo", "--products", "30"}).exitCode, 0);
  const std::string bad = ::testing::TempDir() + "/vnd-backup-bad-" + std::to_string(getpid());
  std::ofstream(bad) << "isto não é um banco";
  for (const std::string& from : {bad, bad + ".nada"}) {
    const CliRun r = run({"restore", "--db", tdb.spec(), "--from", from});
    EXPECT_EQ(r.exitCode, 1) << from;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(tdb.connect()->query("SELECT COUNT(*) FROM FILIAL").rows.at(0).at(0).toInt(), 3);
  const CliRun missing = run({"backup", "--db", tdb.spec()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("falta --to"), std::string::npos) << missing.err;
  std::filesystem::remove(bad);
}

INSTANTIATE_TEST_SUITE_P(Engines, Backup, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
