// The bare engines the benchmarks measure the framework against: SQLite's and libpq's C APIs
// with nothing in between, and the schema-scoped PostgreSQL URI a run builds its data in.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <unistd.h>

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
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite open");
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

}  // namespace bench
