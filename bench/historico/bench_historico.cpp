// The history of one register (Vnd08500.rdmHistorico GetHistorico) with 10,000 audit entries of
// other records in the trail and 20 of its own, with the index the schema gives the trail and,
// to show what it serves, without it. SQLite file always; PostgreSQL too when VND_BENCH_PG names
// a database (the run builds and drops a schema of its own there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/common/bare_engines.h"
#include "frame/db/connection.h"
#include "frame/net/rpc.h"
#include "server/audit.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

constexpr int kOthers = 10000;
constexpr int kOwn = 20;

// One database filled with demo data and an audit trail, with a server registry on top of it.
// Either path is set (SQLite) or pgBase and schema are (PostgreSQL), and the destructor tells from
// the empty ones what it has to remove.
struct Env {
  std::string path, pgBase, schema;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;

  Env(bool pg, bool index) {
    if (pg) {
      pgBase = std::getenv("VND_BENCH_PG");
      // The process id keeps runs that share a database apart. The suffix does the same for the
      // two variants of one run, which exist side by side because env() keeps both.
      schema = "bench_hist_" + std::to_string(::getpid()) + (index ? "_i" : "_s");
      DbConnection::open(pgBase)->executeScript("CREATE SCHEMA " + schema);
      db = DbConnection::open(bench::pgSchemaUri(pgBase, schema));
    } else {
      path = (std::filesystem::temp_directory_path() /
              ("bench_historico_" + std::to_string(::getpid()) + (index ? "_i" : "_s") + ".db"))
                 .string();
      db = DbConnection::open("sqlite:" + path);
    }
    createSchema(*db);
    DemoOptions o;
    o.products = 20;
    loadDemoData(*db, o);
    // Both variants are built alike up to here. The index goes before the trail is loaded and
    // before ANALYZE, so the statistics describe the table as it will be queried.
    if (!index) db->executeScript("DROP INDEX IX_AUDITORIA_REGISTRO");
    // The trail: entries of other registers, stores and branches' parameters, then the
    // register's own, spread over the same days.
    db->begin();
    const char* insert =
        "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, "
        "DSCHAVE, DSFILIAIS, DSALTERACAO, QTLINHAS) VALUES (:DT, 1, 'central', 'Vnd08500.rdmParGeral', :MET, :TAB, 'A', "
        ":CHAVE, :FIL, :ALT, 1)";
    // NRSEQAUDIT stays 1, so the time is what sets the entries apart: one minute per row, from 1
    // January 08:00 to 8 January 06:59 for the 10,020 rows.
    const DateTime start = DateTime::fromParts(2026, 1, 1, 8);
    for (int i = 0; i < kOthers + kOwn; ++i) {
      // 10020 / 20 = 501, so the register's own entries fall on i = 0, 501, ... 9519, exactly 20
      // of them. Keep kOthers a multiple of kOwn: otherwise the division rounds down and the
      // shorter step can yield more than kOwn.
      const bool own = i % ((kOthers + kOwn) / kOwn) == 0;
      // n gives the branch, 1 + n % 40 (0001 to 0040), and the number within it, 1 + n / 40 (001
      // to 008). For i = 341, n is 41: branch 0002, number 002, and 341 % 3 = 2 picks CAIXA.
      const int n = i % 300;
      char fil[8], cx[8];
      std::snprintf(fil, sizeof fil, "%04d", 1 + n % 40);
      std::snprintf(cx, sizeof cx, "%03d", 1 + n / 40);
      std::string table = i % 3 == 0 ? "PARLOJA" : i % 3 == 1 ? "PARAVEND" : "CAIXA";
      std::string key = table == "PARLOJA"    ? std::string("CDFILIAL=") + fil + ", CDLOJA=" + cx
                        : table == "PARAVEND" ? std::string("CDFILIAL=") + fil
                                              : std::string("CDFILIAL=") + fil + ", CDCAIXA=" + cx;
      if (own) {
        table = "CAIXA";
        key = "CDFILIAL=0001, CDCAIXA=001";
      } else if (key == "CDFILIAL=0001, CDCAIXA=001") {
        key = "CDFILIAL=0001, CDCAIXA=099";
      }
      db->execute(insert, {{"DT", Variant(DateTime::fromMillis(start.millis() + std::int64_t(i) * 60000))},
                           {"MET", Variant("Set" + table)},
                           {"TAB", Variant(table)},
                           {"CHAVE", Variant(key)},
                           {"FIL", Variant(";" + std::string(fil) + ";")},
                           {"ALT", Variant(std::string("{\"NMCAIXA\":{\"de\":\"CAIXA A\",\"para\":\"CAIXA B\"}}"))}});
    }
    db->commit();
    if (pg) db->executeScript("ANALYZE AUDITORIA");
    else db->executeScript("ANALYZE");
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registerAllObjects(*registry);
  }
  ~Env() {
    // The registry was built on a reference to *db, so it goes first. The connection closes next,
    // before its schema is dropped or its file removed along with SQLite's -wal and -shm
    // companions.
    registry.reset();
    db.reset();
    if (!schema.empty()) DbConnection::open(pgBase)->executeScript("DROP SCHEMA " + schema + " CASCADE");
    if (!path.empty())
      for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path + ext);
  }
};

// Builds each variant on first use and keeps it until the process ends. The benchmark library may
// call a function several times while it settles the iteration count, and those calls then share
// one loaded database.
Env& env(bool pg, bool index) {
  static std::unique_ptr<Env> e[2][2];
  auto& slot = e[pg][index];
  if (!slot) slot = std::make_unique<Env>(pg, index);
  return *slot;
}

void history(benchmark::State& state, bool pg, bool index) {
  Env& e = env(pg, index);
  std::size_t rows = 0;
  for (auto _ : state) {
    // Dispatched inside this process, so no transport is timed. The table and key are the ones the
    // constructor writes into the own entries; change them together.
    RpcReply r =
        e.registry->dispatch("Vnd08500.rdmHistorico", "GetHistorico", {"0001", "CAIXA", "CDFILIAL=0001, CDCAIXA=001"});
    if (!r.ok) state.SkipWithError(r.error.c_str());
    rows = r.result.packet().rows.size();
  }
  state.counters["rows"] = double(rows);
}

void BM_GetHistorico_SQLite(benchmark::State& s) { history(s, false, true); }
void BM_GetHistorico_SQLite_SemIndice(benchmark::State& s) { history(s, false, false); }
void BM_GetHistorico_PostgreSQL(benchmark::State& s) { history(s, true, true); }
void BM_GetHistorico_PostgreSQL_SemIndice(benchmark::State& s) { history(s, true, false); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("GetHistorico/SQLite", BM_GetHistorico_SQLite)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("GetHistorico/SQLite/sem_indice", BM_GetHistorico_SQLite_SemIndice)
      ->Unit(benchmark::kMillisecond);
  // The PostgreSQL cases are registered only for a non-empty variable. Env relies on this, as it
  // builds a std::string from getenv without testing for null.
  if (const char* pg = std::getenv("VND_BENCH_PG"); pg && *pg) {
    benchmark::RegisterBenchmark("GetHistorico/PostgreSQL", BM_GetHistorico_PostgreSQL)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GetHistorico/PostgreSQL/sem_indice", BM_GetHistorico_PostgreSQL_SemIndice)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
