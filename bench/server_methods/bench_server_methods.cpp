// Remote methods end to end over HTTP beside the bare engine doing the same database work, in the
// same run: GetCadProduto for every product of a branch (read, encode, HTTP, decode, setData)
// against the same SELECT through the engine's C API; one SetCaixa of a one-row change set, with
// the audit trail and without it; 10,000
// tax-registration Insert calls on one kept-alive connection against 10,000 prepared INSERTs.
// SQLite: a database of 100,000 demo products built in a temporary file per run. PostgreSQL as
// well when VND_BENCH_PG names a database (the run builds and drops a schema of its own there).
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "frame/data/dataset.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

constexpr int kInserts = 10000;
const char* kObject = "Vnd08500.rdmParGeral";
const std::string kBranch = "0001";

// GetCadProduto's statement for the products of one branch, all levels up to the last one bound
// to the last level (as the method binds them when no level filter is given).
const char* kCadProdutoSql =
    "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.CDBARPRODUTO, P.NMPRODIMPFIS, P.IDPESAPROD, P.QTTARAPROD,"
    " F.IDPRODATIV, P.IDPRODATIVPR, P.IDCOBTXSERV, P.NMFOTOPROD, P.CDPRODINTE, P.SGUNIDADE, P.IDTIPOPROD"
    " FROM PRODUTO P JOIN PRODFILIAL F ON F.CDFILIAL = $1 AND F.CDPRODUTO = P.CDPRODUTO"
    " WHERE P.CDNVPRODUTO IN ($2, $2, $2, $2, $2, $2, $2, $2, $2, $2) ORDER BY P.CDARVPROD";
const char* kInsertSql = "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) VALUES ($1, $2, $3, $4)";

struct Engine {
  std::string name, spec, sqlitePath, pgUri, pgSchema;
  std::unique_ptr<DbConnection> db;  // set-up and clean-up between iterations
  std::unique_ptr<ServerRegistry> registry;
  std::unique_ptr<HttpServer> http;
  std::vector<std::string> products;  // of the branch, for the Insert runs
  std::string level;                  // the last product-code level

  ~Engine() {
    http.reset();
    registry.reset();
    if (db && !pgSchema.empty()) db->executeScript("DROP SCHEMA " + pgSchema + " CASCADE");
    db.reset();
    if (!sqlitePath.empty())
      for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(sqlitePath + s);
  }

  void build() {
    db = DbConnection::open(spec);
    createSchema(*db);
    DemoOptions o;
    o.products = 100000;
    loadDemoData(*db, o);
    level = std::to_string(kProductCodeLevels.size());
    for (const Row& r : db->query("SELECT CDPRODUTO FROM PRODFILIAL WHERE CDFILIAL = :F ORDER BY CDPRODUTO", {{"F", kBranch}}).rows) {
      products.push_back(r[0].toString());
      if (products.size() == std::size_t(kInserts)) break;
    }
    if (products.size() < std::size_t(kInserts)) throw std::runtime_error("fewer products than inserts");
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 4));
    registerAllObjects(*registry);
    HttpServerOptions ho;
    ho.logToStderr = false;
    http = std::make_unique<HttpServer>(*registry, ho);
    http->start();
  }
  void clearTaxes() { db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :F", {{"F", kBranch}}); }
};

std::vector<std::unique_ptr<Engine>> g_engines;

using bench::BarePg;
using bench::BareSqlite;

// Reads every value of every row, as a client of the engine would to use them.
std::size_t readSqlite(sqlite3_stmt* st, const std::string& branch, const std::string& level) {
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, branch.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, level.c_str(), -1, SQLITE_TRANSIENT);
  std::size_t rows = 0, bytes = 0;
  const int n = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(st, i) == SQLITE_FLOAT) benchmark::DoNotOptimize(sqlite3_column_double(st, i));
      else if (const unsigned char* t = sqlite3_column_text(st, i)) bytes += std::string(reinterpret_cast<const char*>(t)).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  return rows;
}

std::size_t readPg(BarePg& pg, const std::string& branch, const std::string& level) {
  const char* v[] = {branch.c_str(), level.c_str()};
  PGresult* r = PQexecPrepared(pg.c, "cadproduto", 2, v, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(pg.c));
  const int rows = PQntuples(r), n = PQnfields(r);
  std::size_t bytes = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < n; ++j)
      if (!PQgetisnull(r, i, j)) bytes += std::string(PQgetvalue(r, i, j)).size();
  benchmark::DoNotOptimize(bytes);
  PQclear(r);
  return std::size_t(rows);
}

// ---- benchmarks ---------------------------------------------------------------------------

void BM_GetCadProduto_Http(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  std::size_t rows = 0;
  for (auto _ : st) {
    RpcReply r = t->call(kObject, "GetCadProduto", {kBranch, e->level, "", ""});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    TClientDataSet cds;
    cds.setData(std::move(r.result.packet()));
    rows = std::size_t(cds.RecordCount());
  }
  st.counters["rows"] = double(rows);
}

void BM_GetCadProduto_Bare(benchmark::State& st, Engine* e) {
  std::size_t rows = 0;
  if (!e->sqlitePath.empty()) {
    BareSqlite b(e->sqlitePath);
    sqlite3_stmt* s = b.prepare(kCadProdutoSql);
    for (auto _ : st) rows = readSqlite(s, kBranch, e->level);
    sqlite3_finalize(s);
  } else {
    BarePg b(e->pgUri);
    b.prepare("cadproduto", kCadProdutoSql);
    for (auto _ : st) rows = readPg(b, kBranch, e->level);
  }
  st.counters["rows"] = double(rows);
}

// With the audit (the default) and without it: the entry is one INSERT in the same transaction.
void setCaixaOneRow(benchmark::State& st, Engine* e, bool audit) {
  e->registry->setAuditEnabled(audit);
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  RpcReply got = t->call(kObject, "GetCaixa", {kBranch});
  if (!got.ok || got.result.packet().rows.empty()) return st.SkipWithError("no register to change");
  const DataPacket& p = got.result.packet();
  const int name = p.fieldIndex("NMCAIXA");
  Row row = p.rows[0];
  int i = 0;
  for (auto _ : st) {
    ChangeRow change{ChangeKind::Modify, row, row, std::vector<bool>(p.fields.size(), false)};
    change.values[std::size_t(name)] = "CAIXA BENCH " + std::to_string(++i % 2);
    change.changed[std::size_t(name)] = true;
    RpcReply r = t->call(kObject, "SetCaixa", {ChangeSet{p.fields, {change}}});
    if (!r.ok) {
      e->registry->setAuditEnabled(true);
      return st.SkipWithError(r.error.c_str());
    }
    row = change.values;
  }
  e->registry->setAuditEnabled(true);
}
void BM_SetCaixa_OneRow_Http(benchmark::State& st, Engine* e) { setCaixaOneRow(st, e, true); }
void BM_SetCaixa_OneRow_Http_NoAudit(benchmark::State& st, Engine* e) { setCaixaOneRow(st, e, false); }

void BM_TaxInsert10k_Http(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());  // one kept-alive connection
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTaxes();
    st.ResumeTiming();
    for (const std::string& p : e->products) {
      RpcReply r = t->call(kObject, "Insert", {p, "01", 18.0, kBranch});
      if (!r.ok) return st.SkipWithError(r.error.c_str());
    }
  }
  st.counters["calls/s"] = benchmark::Counter(double(kInserts), benchmark::Counter::kIsIterationInvariantRate);
}

// The same calls without HTTP: what the method and the registry cost by themselves.
void BM_TaxInsert10k_InProcess(benchmark::State& st, Engine* e) {
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTaxes();
    st.ResumeTiming();
    for (const std::string& p : e->products) {
      RpcReply r = e->registry->dispatch(kObject, "Insert", {p, "01", 18.0, kBranch});
      if (!r.ok) return st.SkipWithError(r.error.c_str());
    }
  }
  st.counters["calls/s"] = benchmark::Counter(double(kInserts), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TaxInsert10k_Bare(benchmark::State& st, Engine* e) {
  const std::string rate = "18";
  const std::string tax = "01";
  std::unique_ptr<BareSqlite> sq;
  std::unique_ptr<BarePg> pg;
  sqlite3_stmt* s = nullptr;
  if (!e->sqlitePath.empty()) {
    sq = std::make_unique<BareSqlite>(e->sqlitePath);
    s = sq->prepare(kInsertSql);
  } else {
    pg = std::make_unique<BarePg>(e->pgUri);
    pg->prepare("ins", kInsertSql);
  }
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTaxes();
    st.ResumeTiming();
    for (const std::string& p : e->products) {  // each its own transaction, as each call is
      if (s) {
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, kBranch.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, p.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, tax.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(s, 4, 18.0);
        if (sqlite3_step(s) != SQLITE_DONE) return st.SkipWithError(sqlite3_errmsg(sq->db));
      } else {
        const char* v[] = {kBranch.c_str(), p.c_str(), tax.c_str(), rate.c_str()};
        PGresult* r = PQexecPrepared(pg->c, "ins", 4, v, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) return st.SkipWithError(PQerrorMessage(pg->c));
      }
    }
  }
  if (s) sqlite3_finalize(s);
  st.counters["calls/s"] = benchmark::Counter(double(kInserts), benchmark::Counter::kIsIterationInvariantRate);
}

void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  benchmark::RegisterBenchmark(("BM_GetCadProduto_Bare" + n).c_str(), BM_GetCadProduto_Bare, e)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_GetCadProduto_Http" + n).c_str(), BM_GetCadProduto_Http, e)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Http" + n).c_str(), BM_SetCaixa_OneRow_Http, e)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Http_NoAudit" + n).c_str(), BM_SetCaixa_OneRow_Http_NoAudit, e)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_TaxInsert10k_Bare" + n).c_str(), BM_TaxInsert10k_Bare, e)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_TaxInsert10k_InProcess" + n).c_str(), BM_TaxInsert10k_InProcess, e)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_TaxInsert10k_Http" + n).c_str(), BM_TaxInsert10k_Http, e)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    bench::addEngines(g_engines, "methods");
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench_server_methods: %s\n", ex.what());
    g_engines.clear();
    return 1;
  }
  for (auto& e : g_engines) registerFor(e.get());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_engines.clear();
  return 0;
}
