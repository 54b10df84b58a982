// Operating a chain-sized database (1,000,000 products): schema upgrades and backups.
//   BM_Upgrade_FirstRelease   `vnd-server upgrade` of a database made before versions were
//                             recorded (the first migration completes and records it).
//   BM_Upgrade_AddColumn      a migration that adds a column to PRODUTO, applied by the same
//                             runner `vnd-server upgrade` uses (a benchmark-only migration: the
//                             release has none yet); _Backfill also fills it for every row.
//   BM_Backup / BM_Restore    `vnd-server backup` / `restore`: time, and the copy's size.
// SQLite always; PostgreSQL as well when VND_BENCH_PG names a database. VND_BENCH_PRODUCTS
// overrides the size.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/db/connection.h"
#include "server/schema/schema.h"

namespace {

// Runs the server executable through the shell and returns its exit code, or -1 when it did not
// exit normally. Standard output is discarded, while error messages still reach the terminal.
int runServer(const std::vector<std::string>& args) {
  std::string cmd = VND_SERVER_EXE;
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " >/dev/null";
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One database under test and the storage it owns. Either sqlitePath or pgSchema is filled, and
// the destructor goes by that to decide what to drop; spec is the form that both `--db` and
// DbConnection::open receive.
struct Setup {
  std::string name, spec, sqlitePath, pgUri, pgSchema, copy;
  int products = 0;
  ~Setup() {
    if (!pgSchema.empty()) DbConnection::open(pgUri)->executeScript("DROP SCHEMA IF EXISTS " + pgSchema + " CASCADE");
    for (const std::string& f : {sqlitePath, sqlitePath + "-wal", sqlitePath + "-shm", copy}) {
      // The error_code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ec;
      if (!f.empty()) std::filesystem::remove(f, ec);
    }
  }
  // Must run before the benchmarks of this setup, since they all work on the one database it
  // leaves behind.
  void build() {
    if (runServer({"init", "--db", spec, "--products", std::to_string(products)}) != 0)
      throw std::runtime_error("init " + name);
    // As the first release left it: no version recorded, no audit table yet.
    auto db = DbConnection::open(spec);
    db->executeScript("DROP TABLE VERSAOESQUEMA; DROP TABLE AUDITORIA;");
  }
};

// Returns the release's migrations plus one numbered just after the last: if the list ends at 7,
// the new one is 8, so a database at the release's version has exactly one left to apply. Both SQL
// fields get the same text because SQLite and PostgreSQL both accept it.
std::vector<Migration> withAddColumn(bool backfill) {
  std::vector<Migration> list = schemaMigrations();
  std::string sql = "ALTER TABLE PRODUTO ADD COLUMN DSBENCH VARCHAR(20);";
  if (backfill) sql += " UPDATE PRODUTO SET DSBENCH = SUBSTR(NMPRODUTO, 1, 20);";
  list.push_back({list.back().version + 1, backfill ? "bench_coluna_preenchida" : "bench_coluna", sql, sql});
  return list;
}

// Nothing here takes the version away again, so only the first iteration meets an unversioned
// database; main therefore registers it with one iteration, ahead of the benchmarks that need the
// version table. The time includes starting the server process.
void BM_Upgrade_FirstRelease(benchmark::State& st, Setup* s) {
  for (auto _ : st) {
    if (runServer({"upgrade", "--db", s->spec}) != 0) st.SkipWithError("upgrade failed");
  }
  st.counters["products"] = s->products;
}

// With the timer paused, each iteration removes the recorded version and the column that the one
// before it added, so the migration is pending again when timing resumes.
void BM_Upgrade_AddColumn(benchmark::State& st, Setup* s, bool backfill) {
  for (auto _ : st) {
    st.PauseTiming();
    auto db = DbConnection::open(s->spec);
    db->executeScript("DELETE FROM VERSAOESQUEMA WHERE NRVERSAO > " + std::to_string(currentSchemaVersion()));
    try {
      // On the first iteration there is no column to drop yet, so the error is expected and
      // ignored.
      db->executeScript("ALTER TABLE PRODUTO DROP COLUMN DSBENCH");
    } catch (const EDbError&) {
    }
    st.ResumeTiming();
    const auto done = upgradeSchema(*db, withAddColumn(backfill));
    // None applied would mean that the extra version was still recorded; more than one, that the
    // database was behind the release.
    if (done.size() != 1) st.SkipWithError("the migration was not applied");
  }
  st.counters["products"] = s->products;
  // Back to the release's version: the copies below must be of a version vnd-server knows.
  auto db = DbConnection::open(s->spec);
  db->executeScript("DELETE FROM VERSAOESQUEMA WHERE NRVERSAO > " + std::to_string(currentSchemaVersion()));
  db->executeScript("ALTER TABLE PRODUTO DROP COLUMN DSBENCH");
}

// Every iteration writes to the same path, and the last copy stays there for BM_Restore, which
// must run later.
void BM_Backup(benchmark::State& st, Setup* s) {
  for (auto _ : st) {
    if (runServer({"backup", "--db", s->spec, "--to", s->copy}) != 0) st.SkipWithError("backup failed");
  }
  // Read after the loop, when the copy exists. The database's size is given for SQLite alone,
  // where it is a file, without its -wal.
  st.counters["copy_MB"] = double(std::filesystem::file_size(s->copy)) / (1024.0 * 1024.0);
  if (!s->sqlitePath.empty())
    st.counters["db_MB"] = double(std::filesystem::file_size(s->sqlitePath)) / (1024.0 * 1024.0);
}

void BM_Restore(benchmark::State& st, Setup* s) {
  for (auto _ : st) {
    if (runServer({"restore", "--db", s->spec, "--from", s->copy}) != 0) st.SkipWithError("restore failed");
  }
}

}  // namespace

// Builds all databases and registers their benchmarks in the order they depend on: first upgrade,
// added column, backup, restore.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int products = 1000000;
  // An empty variable counts as unset, and text that is not a number gives 0.
  if (const char* p = std::getenv("VND_BENCH_PRODUCTS"); p && *p) products = std::atoi(p);
  const std::string dir = std::filesystem::temp_directory_path().string();
  std::vector<std::unique_ptr<Setup>> setups;
  {
    auto s = std::make_unique<Setup>();
    s->name = "SQLite";
    s->sqlitePath = dir + "/vnd-bench-admin-" + std::to_string(getpid()) + ".db";
    s->spec = "sqlite:" + s->sqlitePath;
    s->copy = s->sqlitePath + ".copia";
    setups.push_back(std::move(s));
  }
  if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) {
    auto s = std::make_unique<Setup>();
    s->name = "PostgreSQL";
    s->pgUri = uri;
    s->pgSchema = "bench_admin_" + std::to_string(getpid());
    DbConnection::open(uri)->executeScript("CREATE SCHEMA " + s->pgSchema);
    // %3D is an encoded "=", so libpq gets -csearch_path=<schema> and every connection opened from
    // spec works inside the benchmark's schema.
    s->spec = std::string(uri) + (std::string(uri).find('?') == std::string::npos ? "?" : "&") +
              "options=-csearch_path%3D" + s->pgSchema;
    s->copy = dir + "/vnd-bench-admin-" + std::to_string(getpid()) + ".pgdump";
    setups.push_back(std::move(s));
  }
  for (auto& s : setups) {
    s->products = products;
    const auto t0 = std::chrono::steady_clock::now();
    s->build();
    std::fprintf(stderr, "%s: %d products built in %.1f s\n", s->name.c_str(), products,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The raw pointer stays valid because setups lives until main returns, after the benchmarks
    // have run.
    Setup* p = s.get();
    const std::string n = "/" + s->name;
    benchmark::RegisterBenchmark(("BM_Upgrade_FirstRelease" + n).c_str(), BM_Upgrade_FirstRelease, p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_Upgrade_AddColumn" + n).c_str(), BM_Upgrade_AddColumn, p, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_Upgrade_AddColumn_Backfill" + n).c_str(), BM_Upgrade_AddColumn, p, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_Backup" + n).c_str(), BM_Backup, p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark(("BM_Restore" + n).c_str(), BM_Restore, p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
