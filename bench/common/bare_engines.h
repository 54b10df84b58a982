// The bare engines the benchmarks measure the framework against: SQLite's and libpq's C APIs
// with nothing in between, and the schema-scoped PostgreSQL URI a run builds its data in.
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/db/connection.h"

namespace bench {

// "$n" placeholders (PostgreSQL) as "?n" (SQLite), so one SQL text serves both.
inline std::string sqliteText(std::string sql) {
  for (char& c : sql)
    if (c == '$') c = '?';
  return sql;
}

// The base URI with its search path set to `schema`.
inline std::string pgSchemaUri(const std::string& base, const std::string& schema) {
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

struct BareSqlite {
  sqlite3* db = nullptr;
  explicit BareSqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("sqlite open");
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  }
  ~BareSqlite() { sqlite3_close_v2(db); }
  BareSqlite(const BareSqlite&) = delete;
  BareSqlite& operator=(const BareSqlite&) = delete;
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sqliteText(sql).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
};

struct BarePg {
  PGconn* c = nullptr;
  explicit BarePg(const std::string& uri) {
    c = PQconnectdb(uri.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
  }
  ~BarePg() { PQfinish(c); }
  BarePg(const BarePg&) = delete;
  BarePg& operator=(const BarePg&) = delete;
  void prepare(const char* name, const char* sql) {
    PGresult* r = PQprepare(c, name, sql, 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c));
    PQclear(r);
  }
  void exec(const char* sql) {
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(c));
  }
  // Runs a prepared statement that returns no rows.
  void run(const char* name, const std::vector<const char*>& values) {
    PGresult* r = PQexecPrepared(c, name, int(values.size()), values.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(c));
  }
};

// GetCadProduto's statement for the products of one branch ($1) from the last level ($2) on, the
// initial level the screen sends to list the sellable products only: every place of the level
// list bound to the last level, as the method binds them.
inline constexpr const char* kCadProdutoSql =
    "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.CDBARPRODUTO, P.NMPRODIMPFIS, P.IDPESAPROD, P.QTTARAPROD,"
    " F.IDPRODATIV, P.IDPRODATIVPR, P.IDCOBTXSERV, P.NMFOTOPROD, P.CDPRODINTE, P.SGUNIDADE, P.IDTIPOPROD"
    " FROM PRODUTO P LEFT JOIN PRODFILIAL F ON F.CDFILIAL = $1 AND F.CDPRODUTO = P.CDPRODUTO"
    " WHERE P.CDNVPRODUTO IN ($2, $2, $2, $2, $2, $2, $2, $2, $2, $2)"
    " AND (F.CDPRODUTO IS NOT NULL OR P.CDNVPRODUTO <> $2) ORDER BY P.CDARVPROD";

// The bare read of a product list: every value of every row, as a client of the engine would
// use them. SQLite: a prepared statement with the branch as ?1 and the level as ?2; returns the rows read.
inline std::size_t readSqlite(sqlite3_stmt* st, const std::string& branch, const std::string& level) {
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, branch.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, level.c_str(), -1, SQLITE_TRANSIENT);
  std::size_t rows = 0, bytes = 0;
  const int n = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(st, i) == SQLITE_FLOAT) benchmark::DoNotOptimize(sqlite3_column_double(st, i));
      else if (const unsigned char* t = sqlite3_column_text(st, i))
        bytes += std::string(reinterpret_cast<const char*>(t)).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  return rows;
}

// The statement prepared as `name` with the branch as $1 and the level as $2.
inline std::size_t readPg(PGconn* c, const char* name, const std::string& branch, const std::string& level) {
  const char* v[] = {branch.c_str(), level.c_str()};
  PGresult* r = PQexecPrepared(c, name, 2, v, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c));
  const int rows = PQntuples(r), n = PQnfields(r);
  std::size_t bytes = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < n; ++j)
      if (!PQgetisnull(r, i, j)) bytes += std::string(PQgetvalue(r, i, j)).size();
  benchmark::DoNotOptimize(bytes);
  PQclear(r);
  return std::size_t(rows);
}

// The engines a run measures, each built by its build(): SQLite in a temporary file, and
// PostgreSQL in a schema of its own when VND_BENCH_PG names a database. E carries name, spec,
// sqlitePath, pgUri and pgSchema, and cleans up its file or schema when destroyed.
template <class E>
void addEngines(std::vector<std::unique_ptr<E>>& out, const std::string& tag) {
  const std::string pid = std::to_string(::getpid());
  auto sq = std::make_unique<E>();
  sq->name = "SQLite";
  sq->sqlitePath = (std::filesystem::temp_directory_path() / ("vnd-bench-" + tag + "-" + pid + ".db")).string();
  sq->spec = "sqlite:" + sq->sqlitePath;
  sq->build();
  out.push_back(std::move(sq));
  if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) {
    auto pg = std::make_unique<E>();
    pg->name = "PostgreSQL";
    pg->pgSchema = "vnd_bench_" + tag + "_" + pid;
    DbConnection::open(uri)->executeScript("CREATE SCHEMA " + pg->pgSchema);
    pg->pgUri = pgSchemaUri(uri, pg->pgSchema);
    pg->spec = pg->pgUri;
    pg->build();
    out.push_back(std::move(pg));
  }
}

// Drops what addEngines made for an engine: its PostgreSQL schema (through `db`, which is
// closed afterwards) or its SQLite file with the journal files beside it.
inline void dropEngineStorage(std::unique_ptr<DbConnection>& db, const std::string& pgSchema,
                              const std::string& sqlitePath) {
  if (db && !pgSchema.empty()) db->executeScript("DROP SCHEMA " + pgSchema + " CASCADE");
  db.reset();
  if (!sqlitePath.empty())
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(sqlitePath + s);
}

// The main of an engine benchmark: builds the engines, registers each one's benchmarks, runs
// them, and drops the engines (files and schemas) before the program ends.
template <class E, class Register>
int runEngineBenchmarks(int argc, char** argv, std::vector<std::unique_ptr<E>>& engines, const std::string& tag,
                        const char* program, Register registerFor) {
  benchmark::Initialize(&argc, argv);
  try {
    addEngines(engines, tag);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "%s: %s\n", program, ex.what());
    engines.clear();
    return 1;
  }
  for (auto& e : engines) registerFor(e.get());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  engines.clear();
  return 0;
}

}  // namespace bench
