// Schema versions: a database made by the first release (fixtures/, kept as that release wrote
// it) is upgraded with every row and value kept; programs refuse a version they do not know.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "frame/db/connection.h"
#include "server/schema/schema.h"
#include "tests/server/cli_run.h"
#include "tests/support/server_process.h"
#include "tests/support/test_db.h"

namespace {

// Builds databases from the first release's SQL scripts, upgrades them through the command line
// and through upgradeSchema, and compares text dumps of the rows taken before and after.
// buildFirstReleaseDatabase loads the fixtures, snapshot makes the tables comparable, and recorded
// reads the highest version stored in VERSAOESQUEMA. The test's own connection and the commands
// given to run() work on the same database, so the fixture data has to be committed before a
// command starts. Each test gets its own TestDatabase and is repeated for the engines that
// testEngines() returns.
std::string fileText(const std::string& name) {
  std::ifstream in(std::string(VND_FIXTURE_DIR) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every row of every table, each value with its type, in one order on both engines.
using Snapshot = std::map<std::string, std::vector<std::string>>;
// An empty table still gets a key, because out[t] creates the entry before any row is read.
// Columns come in SELECT * order, so an added column changes every line of its table.
Snapshot snapshot(DbConnection& db) {
  std::vector<std::string> tables = schemaTables();
  tables.push_back("AUDITORIA");
  Snapshot out;
  for (const std::string& t : tables) {
    std::vector<std::string>& rows = out[t];
    for (const Row& r : db.query("SELECT * FROM " + t).rows) {
      std::string line;
      // The marker keeps NULL apart from an empty string: the values A, NULL and '' give
      // "A|<null>||".
      for (const Variant& v : r) line += (v.isNull() ? std::string("<null>") : v.toString()) + "|";
      rows.push_back(line);
    }
    // The query has no ORDER BY, so the engine may return rows in any order. Duplicates stay in
    // the vector, so losing one of two equal rows still shows.
    std::sort(rows.begin(), rows.end());
  }
  return out;
}

// Leaves tables and rows but no version record, which the first test needs to get "sem registro de
// versão" from the server.
void buildFirstReleaseDatabase(DbConnection& db) {
  db.executeScript(fileText("v1_schema.sql"));
  db.executeScript(fileText("v1_audit.sql"));
  db.begin();
  db.executeScript(fileText("v1_data.sql"));
  db.commit();
}

// Takes the maximum because each applied migration leaves its own row: with rows 1 and 2 the
// result is 2.
std::int64_t recorded(DbConnection& db) {
  return db.query("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA").rows.at(0).at(0).toInt();
}

class SchemaVersion : public ::testing::TestWithParam<Engine> {};

TEST_P(SchemaVersion, UpgradeOfAFirstReleaseDatabaseKeepsEveryRowAndValue) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  buildFirstReleaseDatabase(*db);
  const Snapshot before = snapshot(*db);
  // Fixed counts guard the fixture itself. If a script loaded nothing, the comparison of before
  // and after would pass without proving anything.
  ASSERT_EQ(before.at("PRODUTO").size(), 118u);
  ASSERT_EQ(before.at("AUDITORIA").size(), 2u);

  // Until it is upgraded, the server will not work on it and says what to run.
  const std::string token = ::testing::TempDir() + "/vnd-version-token-" + std::to_string(getpid());
  // The unnamed stream is destroyed at the end of this statement, so the token is written and the
  // file closed before a program reads it.
  std::ofstream(token) << "version-token-0123456789abcdef0123456789\n";
  std::filesystem::permissions(token, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const CliRun refused = run({"--db", tdb.spec(), "--listen", "127.0.0.1:0", "--token-file", token});
  EXPECT_EQ(refused.exitCode, 3) << refused.err;
  EXPECT_NE(refused.err.find("sem registro de versão"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("vnd-server upgrade --db"), std::string::npos) << refused.err;

  const CliRun up = run({"upgrade", "--db", tdb.spec()});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  EXPECT_NE(up.out.find("migração 1 (esquema_inicial) aplicada"), std::string::npos) << up.out;
  EXPECT_NE(up.out.find("esquema na versão " + std::to_string(currentSchemaVersion())), std::string::npos) << up.out;
  EXPECT_EQ(recorded(*db), currentSchemaVersion());
  // Read through the connection opened before the upgrade, so it sees what the other program
  // committed.
  EXPECT_EQ(snapshot(*db), before);

  const CliRun again = run({"upgrade", "--db", tdb.spec()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("nada a fazer"), std::string::npos) << again.out;
  // Counts rows where recorded() takes the maximum, so a second upgrade that recorded a version
  // again would be noticed.
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM VERSAOESQUEMA").rows.at(0).at(0).toInt(), currentSchemaVersion());

  ServerProcess server(VND_SERVER_EXE, tdb.spec(), token);
  EXPECT_TRUE(server.running()) << server.firstLine;
  server.stop();
  std::filesystem::remove(token);
}

// A later migration that adds a column, as a release would ship it: each migration commits on
// its own, rows stay, and a program that does not know the new version refuses the database.
TEST_P(SchemaVersion, ALaterMigrationAddsAColumnAndOlderProgramsRefuseTheResult) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  buildFirstReleaseDatabase(*db);
  const Snapshot before = snapshot(*db);
  // A copy, so the extra migration is known only to this test. The programs run below still go by
  // the built-in list and find the database too new.
  std::vector<Migration> next = schemaMigrations();
  const int v = next.back().version + 1;
  next.push_back({v, "teste_coluna", "ALTER TABLE PRODUTO ADD COLUMN DSTESTE VARCHAR(20);",
                  "ALTER TABLE PRODUTO ADD COLUMN DSTESTE VARCHAR(20);"});
  const auto done = upgradeSchema(*db, next);
  // The fixture has no version record, so the first migration counts as pending too and the whole
  // list is reported as done.
  ASSERT_EQ(done.size(), next.size());
  EXPECT_EQ(done.back().version, v);
  EXPECT_EQ(recorded(*db), v);
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM PRODUTO WHERE DSTESTE IS NULL").rows.at(0).at(0).toInt(), 118);
  Snapshot after = snapshot(*db);
  // The added column comes last in SELECT *, so rfind finds its marker and erase cuts from there
  // to the end: "0001|<null>|<null>|" becomes "0001|<null>|". A row without the marker would make
  // erase throw.
  for (std::string& row : after.at("PRODUTO")) row.erase(row.rfind("<null>|"));  // the new, empty column
  EXPECT_EQ(after, before);

  for (const auto& args : {std::vector<std::string>{"upgrade", "--db", tdb.spec()},
                           std::vector<std::string>{"--db", tdb.spec(), "--listen", "127.0.0.1:0"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 3) << args.front() << ": " << r.err;
    EXPECT_NE(r.err.find("versão " + std::to_string(v) + " do esquema, mais nova"), std::string::npos) << r.err;
  }
}

// A migration that fails rolls back alone: the earlier ones stay recorded, nothing of it stays.
TEST_P(SchemaVersion, AFailedMigrationRollsBackAloneAndIsRetriedNextTime) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  std::vector<Migration> list = schemaMigrations();
  const int v = list.back().version + 1;
  // The first statement works and the second fails, so TMEIO has already been created when the
  // error comes. The query on TMEIO further down proves that the rollback removed it.
  list.push_back({v, "falha", "CREATE TABLE TMEIO (K INTEGER); INSERT INTO NAOEXISTE VALUES (1);",
                  "CREATE TABLE TMEIO (K INTEGER); INSERT INTO NAOEXISTE VALUES (1);"});
  EXPECT_THROW(upgradeSchema(*db, list), EDbError);
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(recorded(*db), currentSchemaVersion());
  EXPECT_TRUE(schemaExists(*db));
  EXPECT_THROW(db->query("SELECT COUNT(*) FROM TMEIO"), EDbError);
  // Same version number with a working script for both engines. CREATE TABLE would fail here if
  // the first attempt had left TMEIO behind.
  list.back().sqlite = list.back().postgresql = "CREATE TABLE TMEIO (K INTEGER);";
  // Only the failed migration is applied, since the earlier ones were recorded by the call that
  // threw.
  EXPECT_EQ(upgradeSchema(*db, list).size(), 1u);
  EXPECT_EQ(recorded(*db), v);
}

// The two refusals point in opposite directions: starting on an empty database names init, while
// init on a first-release database names upgrade.
TEST_P(SchemaVersion, InitWritesTheCurrentVersionAndRefusesAnOlderDatabase) {
  TestDatabase empty(GetParam());
  const CliRun noSchema = run({"--db", empty.spec(), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(noSchema.exitCode, 3);
  EXPECT_NE(noSchema.err.find("vnd-server init --db"), std::string::npos) << noSchema.err;
  const CliRun init = run({"init", "--db", empty.spec()});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(recorded(*empty.connect()), currentSchemaVersion());

  TestDatabase old(GetParam());
  buildFirstReleaseDatabase(*old.connect());
  const CliRun r = run({"init", "--db", old.spec()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("vnd-server upgrade"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaVersion, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
