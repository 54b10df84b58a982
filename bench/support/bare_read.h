// What the benchmarks share: a PostgreSQL schema of their own for a run, and the bare engines'
// read of a product list (every value of every row, as a client of the engine would use them).
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "frame/db/connection.h"

namespace benchsup {

// Creates `schema` in the database of `uri` and returns a URI whose connections use it.
inline std::string pgSchemaUri(const std::string& uri, const std::string& schema) {
  DbConnection::open(uri)->executeScript("CREATE SCHEMA " + schema);
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

// A prepared statement with the branch as ?1 and the level as ?2; returns the rows read.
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
      else if (const unsigned char* t = sqlite3_column_text(st, i)) bytes += std::string(reinterpret_cast<const char*>(t)).size();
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

}  // namespace benchsup
