// The register export (setExpConfCaixa) of one register to 900 destinations, in-process and over
// HTTP, beside the bare engine doing the same database work in the same run: read the source row,
// then one prepared UPDATE per destination inside one transaction. SQLite in a temporary file per
// run; PostgreSQL as well when VND_BENCH_PG names a database (a schema of its own, dropped after).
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

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

constexpr int kDestinations = 900;
const char* kObject = "Vnd08500.rdmExpConfCaixa";
const std::string kBranch = "0001";
const std::string kSource = "001";

// The copied columns, as the method copies them (SiTef fields of a dedicated-TEF source).
const char* kColumns[] = {"VRABERCAIX",   "VRLIMSANGRIA", "IDUTILTEF",    "IDUTILCHEQ",   "IDPERTROCAOP", "IDEMIRECSANG",
                          "IDEMIRELPROD", "IDCOLETOR",    "IDTIPINFCONS", "IDTPTELAVE",   "IDIMPVENDCON", "IDVERIFCOTA",
                          "CDTIPOOPER",   "DSDIRFOTOPR",  "TPEXTFOTOPR",  "DSDIRIMPARQ",  "DSDIREXPARQ",  "DSDIRBACARQ",
                          "IDTIPOCAIXA",  "IDIMPREDZ",    "NRCONFTELA",   "IDINFCLIECAI", "IDEXIMENDESC", "CDLOJATEF",
                          "DSENDIPSITEF", "IDAUTOIMPTAB", "IDAUTOIMPVEN", "IDTRIBRELPRO", "IDDIGCODPLM",  "CDFILICONFTE"};
constexpr int kNumColumns = int(sizeof(kColumns) / sizeof(kColumns[0]));

std::string code3(int n) {
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '0') + s;
}

std::string selectSql() {
  std::string s = "SELECT ";
  for (int i = 0; i < kNumColumns; ++i) s += std::string(i ? ", " : "") + kColumns[i];
  return s + " FROM CAIXA WHERE CDFILIAL = $1 AND CDCAIXA = $2";
}

std::string updateSql() {
  std::string s = "UPDATE CAIXA SET ";
  int n = 0;
  for (; n < kNumColumns; ++n) s += std::string(kColumns[n]) + " = $" + std::to_string(n + 1) + ", ";
  s += "IDTPALTCONF = '2', DTALTCONFCX = $" + std::to_string(n + 1);
  return s + " WHERE CDFILIAL = $" + std::to_string(n + 2) + " AND CDCAIXA = $" + std::to_string(n + 3);
}

std::string sqliteText(std::string sql) {
  for (char& c : sql)
    if (c == '$') c = '?';
  return sql;
}

struct Engine {
  std::string name, spec, sqlitePath, pgUri, pgSchema;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  std::unique_ptr<HttpServer> http;
  std::string destinations;  // "CDCAIXA_CDFILIAL_" per destination
  std::vector<std::string> codes;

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
    loadDemoData(*db, DemoOptions{});
    db->execute("UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '12345678', DSENDIPSITEF = '10.0.0.1' "
                "WHERE CDFILIAL = :F AND CDCAIXA = :C",
                {{"F", kBranch}, {"C", kSource}});
    DbTransaction tx(*db);
    for (int i = 0; i < kDestinations; ++i) {
      const std::string cd = code3(100 + i);
      db->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES (:F, :C, :N)",
                  {{"F", kBranch}, {"C", cd}, {"N", "Caixa " + cd}});
      codes.push_back(cd);
      destinations += cd + "_" + kBranch + "_";
    }
    tx.commit();
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 4));
    registerAllObjects(*registry);
    HttpServerOptions ho;
    ho.logToStderr = false;
    http = std::make_unique<HttpServer>(*registry, ho);
    http->start();
  }
};

std::vector<std::unique_ptr<Engine>> g_engines;

void BM_Export900_InProcess(benchmark::State& st, Engine* e) {
  for (auto _ : st) {
    RpcReply r = e->registry->dispatch(kObject, "setExpConfCaixa", {kBranch, kSource, e->destinations});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  st.counters["destinations"] = kDestinations;
}

void BM_Export900_Http(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  for (auto _ : st) {
    RpcReply r = t->call(kObject, "setExpConfCaixa", {kBranch, kSource, e->destinations});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  st.counters["destinations"] = kDestinations;
}

void BM_Export900_BareSqlite(benchmark::State& st, Engine* e) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(e->sqlitePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return st.SkipWithError("sqlite open");
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *sel = nullptr, *upd = nullptr;
  sqlite3_prepare_v3(db, sqliteText(selectSql()).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &sel, nullptr);
  sqlite3_prepare_v3(db, sqliteText(updateSql()).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &upd, nullptr);
  if (!sel || !upd) return st.SkipWithError(sqlite3_errmsg(db));
  for (auto _ : st) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_reset(sel);
    sqlite3_bind_text(sel, 1, kBranch.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(sel, 2, kSource.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(sel) != SQLITE_ROW) return st.SkipWithError("no source");
    for (const std::string& cd : e->codes) {
      sqlite3_reset(upd);
      for (int i = 0; i < kNumColumns; ++i) sqlite3_bind_value(upd, i + 1, sqlite3_column_value(sel, i));
      sqlite3_bind_text(upd, kNumColumns + 1, "2026-12-18 12:00:00", -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 2, kBranch.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 3, cd.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(upd) != SQLITE_DONE || sqlite3_changes(db) != 1) return st.SkipWithError(sqlite3_errmsg(db));
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(sel);
  sqlite3_finalize(upd);
  sqlite3_close_v2(db);
  st.counters["destinations"] = kDestinations;
}

void BM_Export900_BarePg(benchmark::State& st, Engine* e) {
  PGconn* c = PQconnectdb(e->pgUri.c_str());
  if (PQstatus(c) != CONNECTION_OK) return st.SkipWithError(PQerrorMessage(c));
  auto exec = [&](const char* sql) { PQclear(PQexec(c, sql)); };
  PQclear(PQprepare(c, "sel", selectSql().c_str(), 0, nullptr));
  PQclear(PQprepare(c, "upd", updateSql().c_str(), 0, nullptr));
  for (auto _ : st) {
    exec("BEGIN");
    const char* k[] = {kBranch.c_str(), kSource.c_str()};
    PGresult* src = PQexecPrepared(c, "sel", 2, k, nullptr, nullptr, 0);
    if (PQresultStatus(src) != PGRES_TUPLES_OK || PQntuples(src) != 1) return st.SkipWithError("no source");
    for (const std::string& cd : e->codes) {
      std::vector<const char*> v(std::size_t(kNumColumns + 3));
      for (int i = 0; i < kNumColumns; ++i) v[std::size_t(i)] = PQgetisnull(src, 0, i) ? nullptr : PQgetvalue(src, 0, i);
      v[std::size_t(kNumColumns)] = "2026-12-18 12:00:00";
      v[std::size_t(kNumColumns + 1)] = kBranch.c_str();
      v[std::size_t(kNumColumns + 2)] = cd.c_str();
      PGresult* r = PQexecPrepared(c, "upd", kNumColumns + 3, v.data(), nullptr, nullptr, 0);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK && std::string(PQcmdTuples(r)) == "1";
      PQclear(r);
      if (!ok) return st.SkipWithError(PQerrorMessage(c));
    }
    PQclear(src);
    exec("COMMIT");
  }
  PQfinish(c);
  st.counters["destinations"] = kDestinations;
}

void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  if (!e->sqlitePath.empty())
    benchmark::RegisterBenchmark(("BM_Export900_Bare" + n).c_str(), BM_Export900_BareSqlite, e)->Unit(benchmark::kMillisecond)->UseRealTime();
  else
    benchmark::RegisterBenchmark(("BM_Export900_Bare" + n).c_str(), BM_Export900_BarePg, e)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_Export900_InProcess" + n).c_str(), BM_Export900_InProcess, e)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("BM_Export900_Http" + n).c_str(), BM_Export900_Http, e)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    auto sq = std::make_unique<Engine>();
    sq->name = "SQLite";
    sq->sqlitePath = (std::filesystem::temp_directory_path() / ("vnd-bench-export-" + std::to_string(getpid()) + ".db")).string();
    sq->spec = "sqlite:" + sq->sqlitePath;
    sq->build();
    g_engines.push_back(std::move(sq));
    if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) {
      auto pg = std::make_unique<Engine>();
      pg->name = "PostgreSQL";
      pg->pgSchema = "vnd_bench_exp_" + std::to_string(getpid());
      DbConnection::open(uri)->executeScript("CREATE SCHEMA " + pg->pgSchema);
      const std::string base = uri;
      pg->pgUri = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + pg->pgSchema;
      pg->spec = pg->pgUri;
      pg->build();
      g_engines.push_back(std::move(pg));
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench_exp_conf_caixa: %s\n", ex.what());
    g_engines.clear();
    return 1;
  }
  for (auto& e : g_engines) registerFor(e.get());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_engines.clear();
  return 0;
}
