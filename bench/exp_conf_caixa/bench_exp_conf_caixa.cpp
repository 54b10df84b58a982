// The register export (setExpConfCaixa) of one register to 900 destinations, in-process and over
// HTTP, beside the bare engine doing the same database work in the same run: read the source row,
// then one prepared UPDATE per destination inside one transaction. SQLite in a temporary file per
// run; PostgreSQL as well when VND_BENCH_PG names a database (a schema of its own, dropped after).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// Compares copying one register's settings to 900 others by three routes: a direct registry call,
// the same call over HTTP, and hand-written SQL on the engine. An Engine is one prepared database
// with its registry and HTTP server; build must have finished before any benchmark uses it. The
// three routes write to the same rows and commit, so each iteration overwrites what the last one
// wrote and the row count stays constant. The registered benchmarks hold plain Engine pointers, so
// the engines must live until the run ends.
constexpr int kDestinations = 900;
const char* kObject = "Vnd08500.rdmExpConfCaixa";
const std::string kBranch = "0001";
const std::string kSource = "001";

// The copied columns, as the method copies them (SiTef fields of a dedicated-TEF source).
const char* kColumns[] = {"VRABERCAIX",   "VRLIMSANGRIA", "IDUTILTEF",    "IDUTILCHEQ",   "IDPERTROCAOP",
                          "IDEMIRECSANG", "IDEMIRELPROD", "IDCOLETOR",    "IDTIPINFCONS", "IDTPTELAVE",
                          "IDIMPVENDCON", "IDVERIFCOTA",  "CDTIPOOPER",   "DSDIRFOTOPR",  "TPEXTFOTOPR",
                          "DSDIRIMPARQ",  "DSDIREXPARQ",  "DSDIRBACARQ",  "IDTIPOCAIXA",  "IDIMPREDZ",
                          "NRCONFTELA",   "IDINFCLIECAI", "IDEXIMENDESC", "CDLOJATEF",    "DSENDIPSITEF",
                          "IDAUTOIMPTAB", "IDAUTOIMPVEN", "IDTRIBRELPRO", "IDDIGCODPLM",  "CDFILICONFTE"};
constexpr int kNumColumns = int(sizeof(kColumns) / sizeof(kColumns[0]));

// Takes 0 to 999. A fourth digit would make 3 - s.size() wrap around to a huge length and throw.
std::string code3(int n) {
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '0') + s;
}

std::string selectSql() {
  std::string s = "SELECT ";
  for (int i = 0; i < kNumColumns; ++i) s += std::string(i ? ", " : "") + kColumns[i];
  // The $n form serves both engines. SQLite treats $1 as a name and numbers it by first
  // appearance, which agrees as long as the numbers appear in rising order.
  return s + " FROM CAIXA WHERE CDFILIAL = $1 AND CDCAIXA = $2";
}

std::string updateSql() {
  std::string s = "UPDATE CAIXA SET ";
  int n = 0;
  for (; n < kNumColumns; ++n) s += std::string(kColumns[n]) + " = $" + std::to_string(n + 1) + ", ";
  // With 30 columns the loop leaves n at 30, so the date is $31, the branch $32 and the
  // destination register $33. The bare benchmarks bind by these positions.
  s += "IDTPALTCONF = '2', DTALTCONFCX = $" + std::to_string(n + 1);
  return s + " WHERE CDFILIAL = $" + std::to_string(n + 2) + " AND CDCAIXA = $" + std::to_string(n + 3);
}

struct Engine {
  std::string name, spec, sqlitePath, pgUri, pgSchema;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  std::unique_ptr<HttpServer> http;
  std::string destinations;  // "CDCAIXA_CDFILIAL_" per destination
  std::vector<std::string> codes;

  ~Engine() {
    // Taken down in reverse order of construction: the server refers to the registry, and the
    // registry draws on connections to the database that is dropped last.
    http.reset();
    registry.reset();
    bench::dropEngineStorage(db, pgSchema, sqlitePath);
  }

  // Needs spec to be set already. The order counts: schema and demo data first, then the source
  // and destination rows, and last the registry and server that read them.
  void build() {
    db = DbConnection::open(spec);
    createSchema(*db);
    loadDemoData(*db, DemoOptions{});
    // Gives the source register the TEF settings to be copied. It relies on the demo data
    // containing register 001 of branch 0001; without that row the bare benchmarks stop with "no
    // source".
    db->execute(
        "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '12345678', DSENDIPSITEF = '10.0.0.1' "
        "WHERE CDFILIAL = :F AND CDCAIXA = :C",
        {{"F", kBranch}, {"C", kSource}});
    DbTransaction tx(*db);
    for (int i = 0; i < kDestinations; ++i) {
      // Codes run from 100 to 999, which uses up the three-digit range and stays clear of the
      // source, 001.
      const std::string cd = code3(100 + i);
      db->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES (:F, :C, :N)",
                  {{"F", kBranch}, {"C", cd}, {"N", "Caixa " + cd}});
      codes.push_back(cd);
      // The remote method gets its targets as one string, here starting "100_0001_101_0001_". The
      // bare versions walk codes, which lists the same registers in the same order.
      destinations += cd + "_" + kBranch + "_";
    }
    // Must precede the benchmarks, because the registry's pooled connections cannot see
    // uncommitted rows.
    tx.commit();
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 4));
    registerAllObjects(*registry);
    HttpServerOptions ho;
    // Log lines would add to the measured time and mix with the report.
    ho.logToStderr = false;
    http = std::make_unique<HttpServer>(*registry, ho);
    http->start();
  }
};

// Held by unique_ptr so that an Engine keeps its address when the vector grows.
std::vector<std::unique_ptr<Engine>> g_engines;

void BM_Export900_InProcess(benchmark::State& st, Engine* e) {
  for (auto _ : st) {
    // Goes through the registry's own dispatch by object and method name, so the gap to the HTTP
    // variant is the cost of transport.
    RpcReply r = e->registry->dispatch(kObject, "setExpConfCaixa", {kBranch, kSource, e->destinations});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  st.counters["destinations"] = kDestinations;
}

void BM_Export900_Http(benchmark::State& st, Engine* e) {
  // Created once before the loop, so building the transport is not timed.
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  for (auto _ : st) {
    RpcReply r = t->call(kObject, "setExpConfCaixa", {kBranch, kSource, e->destinations});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  st.counters["destinations"] = kDestinations;
}

void BM_Export900_BareSqlite(benchmark::State& st, Engine* e) {
  bench::BareSqlite b(e->sqlitePath);
  sqlite3_stmt* sel = b.prepare(selectSql().c_str());
  sqlite3_stmt* upd = b.prepare(updateSql().c_str());
  for (auto _ : st) {
    b.exec("BEGIN IMMEDIATE");
    // The source query stays on its row through the updates, because the values read below belong
    // to that row. It is reset only here, at the start of the next round.
    sqlite3_reset(sel);
    sqlite3_bind_text(sel, 1, kBranch.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(sel, 2, kSource.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(sel) != SQLITE_ROW) return st.SkipWithError("no source");
    for (const std::string& cd : e->codes) {
      sqlite3_reset(upd);
      // Passes the value on with its SQLite type, so NULL stays NULL and numbers do not become
      // text.
      for (int i = 0; i < kNumColumns; ++i) sqlite3_bind_value(upd, i + 1, sqlite3_column_value(sel, i));
      sqlite3_bind_text(upd, kNumColumns + 1, "2026-12-18 12:00:00", -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 2, kBranch.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 3, cd.c_str(), -1, SQLITE_STATIC);
      // Exactly one changed row is required, so a missing destination fails the benchmark instead
      // of making it look faster.
      if (sqlite3_step(upd) != SQLITE_DONE || sqlite3_changes(b.db) != 1) return st.SkipWithError(sqlite3_errmsg(b.db));
    }
    b.exec("COMMIT");
  }
  sqlite3_finalize(sel);
  sqlite3_finalize(upd);
  st.counters["destinations"] = kDestinations;
}

void BM_Export900_BarePg(benchmark::State& st, Engine* e) {
  bench::BarePg b(e->pgUri);
  b.prepare("sel", selectSql().c_str());
  b.prepare("upd", updateSql().c_str());
  // Holds 33 entries: the 30 copied columns, the date and the two key values.
  std::vector<const char*> v(std::size_t(kNumColumns + 3));
  for (auto _ : st) {
    b.exec("BEGIN");
    const char* k[] = {kBranch.c_str(), kSource.c_str()};
    PGresult* src = PQexecPrepared(b.c, "sel", 2, k, nullptr, nullptr, 0);
    if (PQresultStatus(src) != PGRES_TUPLES_OK || PQntuples(src) != 1) return st.SkipWithError("no source");
    for (const std::string& cd : e->codes) {
      // libpq returns an empty string for NULL, so the null flag is checked first; a null pointer
      // sends NULL. The other pointers lead into src.
      for (int i = 0; i < kNumColumns; ++i)
        v[std::size_t(i)] = PQgetisnull(src, 0, i) ? nullptr : PQgetvalue(src, 0, i);
      v[std::size_t(kNumColumns)] = "2026-12-18 12:00:00";
      v[std::size_t(kNumColumns + 1)] = kBranch.c_str();
      v[std::size_t(kNumColumns + 2)] = cd.c_str();
      b.run("upd", v);
    }
    // Released after the last update, since v still points into it until then.
    PQclear(src);
    b.exec("COMMIT");
  }
  st.counters["destinations"] = kDestinations;
}

void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  // A file path marks the engine as SQLite; an empty one selects the libpq version. Both register
  // under the same name pattern, so the report lines up per engine.
  if (!e->sqlitePath.empty())
    benchmark::RegisterBenchmark(("BM_Export900_Bare" + n).c_str(), BM_Export900_BareSqlite, e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  else
    benchmark::RegisterBenchmark(("BM_Export900_Bare" + n).c_str(), BM_Export900_BarePg, e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  // Wall time is used because part of the work runs in server threads or the database process,
  // outside the benchmark thread's CPU time.
  benchmark::RegisterBenchmark(("BM_Export900_InProcess" + n).c_str(), BM_Export900_InProcess, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_Export900_Http" + n).c_str(), BM_Export900_Http, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  // Set-up and running are left to the shared driver; the callback supplies the benchmarks for an
  // engine.
  return bench::runEngineBenchmarks(argc, argv, g_engines, "export", "bench_exp_conf_caixa",
                                    [](auto* e) { registerFor(e); });
}
