// The minimum-consumption run over a year of days for one store, as the screen makes it (one
// RepConsumaMin through the in-process server), beside the bare database doing the same work:
// the period's delete and the 365 inserts in one transaction. Also the old day-by-day calls
// (DelConsumamin, then InsConsumaMin per day) for comparison.
// SQLite always; PostgreSQL too when VND_BENCH_PG names a database (a schema of its own there).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// Builds one prepared database per engine, then times the same year of rows written three ways on
// each. main fills g_engines and hands raw Engine pointers to the benchmarks, so the engines must
// stay alive until the run is over. Every timed iteration first deletes the period and then writes
// it again, so the table doesn't grow between iterations. The two server variants reach the
// engine's registry through the embedded dispatcher, which each sets before opening its connection
// and clears after its loop.
const DateTime kFirst = DateTime::fromParts(2026, 1, 1);
const DateTime kLast = DateTime::fromParts(2026, 12, 31);
// Has to equal the number of days from kFirst to kLast, both included. Only the rate counter uses
// it, so changing the dates alone would leave days/s wrong.
constexpr int kDays = 365;
const std::string kStore = "0000000001";

struct Engine {
  std::string name, spec, sqlitePath, pgSchema, pgAdmin;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  void build() {
    db = DbConnection::open(spec);
    createSchema(*db);
    DemoOptions o;
    o.products = 200;
    loadDemoData(*db, o);
    // The registry works over the same connection as the bare benchmark, so db has to outlive it;
    // the destructor resets the two in that order.
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registerAllObjects(*registry);
  }
  ~Engine() {
    registry.reset();
    db.reset();
    // SQLite may leave its write-ahead log and shared-memory files beside the database, so those
    // two names go as well.
    if (!sqlitePath.empty())
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((sqlitePath + suffix).c_str());
    // The schema is dropped over a fresh connection because db is already closed. An exception
    // leaving a destructor would end the program, so a failed drop is swallowed.
    if (!pgSchema.empty()) try {
        DbConnection::open(pgAdmin)->executeScript("DROP SCHEMA " + pgSchema + " CASCADE");
      } catch (...) {
      }
  }
};

std::vector<std::unique_ptr<Engine>> g_engines;

void counters(benchmark::State& state) {
  // The library multiplies the value by the iterations and divides by the time: 365 days in an
  // iteration of 10 ms show as 36,500 days/s.
  state.counters["days/s"] = benchmark::Counter(kDays, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_YearBare(benchmark::State& state, Engine* e) {
  for (auto _ : state) {
    DbTransaction tx(*e->db);
    // The upper bound is exclusive and lies one day after kLast, so a row on December 31 with a
    // time of day is deleted too.
    e->db->execute(
        "DELETE FROM CONSUMAMIN WHERE CDFILIAL = :F AND CDLOJA = :L AND DTCONSUMAMIN >= :A AND DTCONSUMAMIN < :B",
        {{"F", "0001"}, {"L", kStore}, {"A", kFirst}, {"B", kLast.addDays(1)}});
    for (DateTime d = kFirst; d <= kLast; d = d.addDays(1))
      e->db->execute(
          "INSERT INTO CONSUMAMIN (CDFILIAL, CDLOJA, DTCONSUMAMIN, HRINICONSMIN, HRFIMCONSMIN, VRCONSUMAMIN) "
          "VALUES (:F, :L, :D, :I, :E, :V)",
          {{"F", "0001"}, {"L", kStore}, {"D", d}, {"I", "1900"}, {"E", "2330"}, {"V", 35.5}});
    tx.commit();
  }
  counters(state);
}

void BM_YearRun(benchmark::State& state, Engine* e) {
  setEmbeddedDispatcher(e->registry.get());
  TNetConnection net("Vnd08500.rdmParGeral");
  net.Open();
  for (auto _ : state)
    CheckResultServ(net.Call("RepConsumaMin", {"0001", kStore, kFirst, kLast, "1900", "2330", 35.5}));
  setEmbeddedDispatcher(nullptr);
  counters(state);
}

void BM_YearDayByDay(benchmark::State& state, Engine* e) {
  setEmbeddedDispatcher(e->registry.get());
  TNetConnection net("Vnd08500.rdmParGeral");
  net.Open();
  for (auto _ : state) {
    // Without this delete, the second iteration would insert days that the first had already
    // written.
    CheckResultServ(net.Call("DelConsumamin", {"0001", kStore, kFirst, kLast}));
    for (DateTime d = kFirst; d <= kLast; d = d.addDays(1))
      CheckResultServ(net.Call("InsConsumaMin", {"0001", kStore, d, "1900", "2330", 35.5}));
  }
  setEmbeddedDispatcher(nullptr);
  counters(state);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    auto sq = std::make_unique<Engine>();
    sq->name = "SQLite";
    sq->sqlitePath =
        (std::filesystem::temp_directory_path() / ("vnd-bench-consumamin-" + std::to_string(getpid()) + ".db"))
            .string();
    sq->spec = "sqlite:" + sq->sqlitePath;
    sq->build();
    g_engines.push_back(std::move(sq));
    // An unset or empty variable leaves SQLite as the only engine.
    if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) {
      auto pg = std::make_unique<Engine>();
      pg->name = "PostgreSQL";
      pg->pgAdmin = uri;
      pg->pgSchema = "vnd_bench_cm_" + std::to_string(getpid());
      // The schema must exist before build(), whose tables are created through a search path that
      // names only this schema.
      DbConnection::open(uri)->executeScript("CREATE SCHEMA " + pg->pgSchema);
      const std::string base = uri;
      // The option joins any parameters already in the URI, and %3D is an encoded equals sign. A
      // URI without a question mark gains ?options=-csearch_path%3Dvnd_bench_cm_ and the process
      // id.
      pg->spec = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + pg->pgSchema;
      pg->build();
      g_engines.push_back(std::move(pg));
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench_consuma_min: %s\n", ex.what());
    g_engines.clear();
    return 1;
  }
  for (auto& e : g_engines) {
    const std::string n = "/" + e->name;
    benchmark::RegisterBenchmark(("BM_ConsumaMinYear_Bare" + n).c_str(), BM_YearBare, e.get())
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ConsumaMinYear_Run" + n).c_str(), BM_YearRun, e.get())
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->UseRealTime();
    // One iteration is 366 calls, the delete and 365 inserts, so the count is fixed at 3 instead
    // of being found from a minimum time.
    benchmark::RegisterBenchmark(("BM_ConsumaMinYear_DayByDayCalls" + n).c_str(), BM_YearDayByDay, e.get())
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the files and the schema while main is still running, not during the destruction of
  // globals.
  g_engines.clear();
  return 0;
}
