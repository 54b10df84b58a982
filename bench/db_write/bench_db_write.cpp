// Write paths of frame/db beside the bare engine APIs doing the same work in the same run:
//   Bind/<engine>/<n>      one statement with n parameters (a SELECT over a VALUES list of n rows)
//   Insert10k/<engine>     10,000 single-row prepared INSERTs in one transaction (rolled back)
//   DemoLoad/<engine>/<p>  loadDemoData with p products into a fresh schema
// SQLite always; PostgreSQL too when VND_BENCH_PG holds a server URI (a schema of its own is
// created there and dropped at the end).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/db/connection.h"
#include "server/schema/schema.h"

namespace {

// Times DbConnection against the plain SQLite and libpq calls for binding many parameters,
// inserting rows and loading demo data. A Target owns one temporary database and holds two
// connections to it, one through DbConnection and one raw, both seeing the same table W. main
// creates the targets, registers the benchmarks with pointers to them and runs them, so the
// targets must outlive the run. The insert benchmarks roll back every round, leaving W empty for
// whichever benchmark comes next. The demo load uses a fresh database or schema per round instead
// of W.
constexpr int kInsertRows = 10000;
const char* kTable =
    "CREATE TABLE W (CDW VARCHAR(10) NOT NULL PRIMARY KEY, NMW VARCHAR(40), QTW INTEGER, VRW NUMERIC(12,2))";

// Zero-pads on the left and leaves longer numbers whole: pad(12, 4) is "0012" and pad(12345, 4) is
// "12345". The max keeps a negative difference from turning into a huge count.
std::string pad(long long v, int width) {
  std::string s = std::to_string(v);
  return std::string(std::size_t(std::max(0, width - int(s.size()))), '0') + s;
}

// A database of one engine, reachable through DbConnection and through the bare API.
class Target {
 public:
  virtual ~Target() = default;
  virtual const char* name() const = 0;
  virtual std::string spec() const = 0;  // for DbConnection::open
  DbConnection& db() { return *db_; }

 protected:
  std::unique_ptr<DbConnection> db_;
};

class SqliteTarget final : public Target {
 public:
  SqliteTarget() {
    path_ =
        (std::filesystem::temp_directory_path() / ("bench_db_write_" + std::to_string(::getpid()) + ".db")).string();
    // DbConnection comes first because it creates the file and the table. The raw open below has
    // no SQLITE_OPEN_CREATE and would fail on a missing file.
    db_ = DbConnection::open(spec());
    db_->executeScript(kTable);
    // SQLITE_OPEN_NOMUTEX drops the lock around the connection, so raw_ may be used by one thread
    // at a time only.
    if (sqlite3_open_v2(path_.c_str(), &raw_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("bench: cannot open " + path_);
    // Waits up to 10 seconds for a lock held by the other connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw_, 10000);
  }
  ~SqliteTarget() override {
    // Both connections are closed before the files go. The -wal and -shm companions exist just in
    // write-ahead mode; removing a missing file does no harm.
    sqlite3_close_v2(raw_);
    db_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }
  const char* name() const override { return "SQLite"; }
  std::string spec() const override { return "sqlite:" + path_; }
  sqlite3* raw() { return raw_; }

 private:
  std::string path_;
  sqlite3* raw_ = nullptr;
};

class PgTarget final : public Target {
 public:
  explicit PgTarget(std::string base) : base_(std::move(base)) {
    schema_ = "bench_db_write_" + std::to_string(::getpid());
    // The schema is created through the base URI, because the connections opened from spec()
    // already name it as their search path.
    DbConnection::open(base_)->executeScript("CREATE SCHEMA " + schema_);
    db_ = DbConnection::open(spec());
    db_->executeScript(kTable);
    raw_ = PQconnectdb(spec().c_str());
    if (PQstatus(raw_) != CONNECTION_OK) throw std::runtime_error(std::string("bench: ") + PQerrorMessage(raw_));
    PQclear(PQexec(raw_, "SET extra_float_digits TO 3"));
  }
  ~PgTarget() override {
    // Both sessions end before the schema is dropped, so neither can hold a lock that the drop
    // would wait for.
    PQfinish(raw_);
    db_.reset();
    // An exception that left a destructor would end the program, so a failed drop is swallowed.
    try {
      DbConnection::open(base_)->executeScript("DROP SCHEMA " + schema_ + " CASCADE");
    } catch (...) {
    }
  }
  const char* name() const override { return "PostgreSQL"; }
  std::string spec() const override {
    // Appends a connection option to the URI: with "?" when it has no query part yet, with "&"
    // when it already ends in something like ?sslmode=disable. %3D is the encoded equals sign,
    // needed because the option's value contains one itself. Unqualified names such as W then
    // resolve to this schema.
    return base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
  }
  PGconn* raw() { return raw_; }
  // A fresh schema for one demo load; returns its spec.
  std::string freshSchema(int n) {
    // n must differ between calls, since an existing schema of that name is dropped first. The
    // name is remembered for dropDemoSchemas.
    std::string s = schema_ + "_demo" + std::to_string(n);
    DbConnection::open(base_)->executeScript("DROP SCHEMA IF EXISTS " + s + " CASCADE; CREATE SCHEMA " + s);
    demoSchemas_.push_back(s);
    return base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + s;
  }
  void dropDemoSchemas() {
    auto admin = DbConnection::open(base_);
    for (const auto& s : demoSchemas_) admin->executeScript("DROP SCHEMA IF EXISTS " + s + " CASCADE");
    demoSchemas_.clear();
  }

 private:
  std::string base_, schema_;
  std::vector<std::string> demoSchemas_;
  PGconn* raw_ = nullptr;
};

// Takes ownership of the result and clears it on both paths, so callers must not use it
// afterwards. A null result counts as a failure, because libpq reports it as a fatal error.
void pgCheck(PGresult* r, const char* what) {
  auto st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    // Copied before PQclear, which frees the text it points to.
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    throw std::runtime_error(std::string("bench ") + what + ": " + msg);
  }
  PQclear(r);
}

// ---- one statement with n parameters

std::string bindSql(int n, bool numbered) {
  // For n = 2 the numbered form reads SELECT COUNT(*) AS N FROM (VALUES ($1), ($2)) T, and the
  // named form has :V0000 and :V0001 instead. n must be at least 1, or the VALUES list is empty
  // and the SQL invalid.
  std::string sql = "SELECT COUNT(*) AS N FROM (VALUES ";
  for (int i = 0; i < n; ++i) {
    sql += i ? ", (" : "(";
    sql += numbered ? "$" + std::to_string(i + 1) : ":V" + pad(i, 4);
    sql += ")";
  }
  return sql + ") T";
}
std::vector<std::string> bindValues(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("value " + pad(i, 6));
  return v;
}

void BM_Bind_DbConnection(benchmark::State& state, Target* t) {
  const int n = int(state.range(0));
  const std::string sql = bindSql(n, false);
  const auto values = bindValues(n);
  SqlParams params;
  // Names are given without the colon and padded exactly as in bindSql, or they would not match
  // the placeholders.
  for (int i = 0; i < n; ++i) params.emplace_back("V" + pad(i, 4), values[std::size_t(i)]);
  for (auto _ : state) {
    DataPacket p = t->db().query(sql, params);
    // The count equals n only if the whole VALUES list was executed, so a wrong result stops the
    // run instead of yielding a meaningless time.
    if (p.rows.at(0).at(0).toInt() != n) throw std::runtime_error("bench: wrong count");
  }
  // The library multiplies n by the iterations and divides by the measured time: 100 parameters
  // over 1,000 iterations in 0.5 s show as 200,000 per second.
  state.counters["params/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Bind_BareSqlite(benchmark::State& state, SqliteTarget* t) {
  const int n = int(state.range(0));
  const std::string sql = bindSql(n, false);
  const auto values = bindValues(n);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v3(t->raw(), sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const auto& v = values[std::size_t(i)];
      // SQLite numbers named parameters by first appearance, so :V0000 is 1 and i + 1 fits. The
      // strings live in values beyond the loop, so SQLITE_STATIC can avoid copies.
      sqlite3_bind_text64(st, i + 1, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != n)
      throw std::runtime_error("bench: wrong count");
    // The reset must come before the next round of binding, and it leaves the old bindings in
    // place; those are cleared separately.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  sqlite3_finalize(st);
  state.counters["params/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Bind_BarePg(benchmark::State& state, PgTarget* t) {
  const int n = int(state.range(0));
  const std::string sql = bindSql(n, true);
  const auto values = bindValues(n);
  // The size is part of the name, so the runs for 10, 100 and 1,000 parameters do not collide on
  // the shared connection.
  const std::string name = "bare_bind_" + std::to_string(n);
  pgCheck(PQprepare(t->raw(), name.c_str(), sql.c_str(), 0, nullptr), "prepare");
  std::vector<const char*> ptrs(static_cast<std::size_t>(n));
  for (auto _ : state) {
    // The pointer array is refilled in the loop so that this side also pays for binding.
    for (int i = 0; i < n; ++i) ptrs[std::size_t(i)] = values[std::size_t(i)].c_str();
    PGresult* r = PQexecPrepared(t->raw(), name.c_str(), n, ptrs.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK || std::atoi(PQgetvalue(r, 0, 0)) != n)
      throw std::runtime_error("bench: wrong count");
    PQclear(r);
  }
  // The library may call this function several times while settling the iteration count, and
  // preparing an existing name again would fail.
  pgCheck(PQexec(t->raw(), ("DEALLOCATE " + name).c_str()), "deallocate");
  state.counters["params/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- 10,000 single-row INSERTs

struct InsertRows {
  std::vector<std::string> codes, names;
  InsertRows() {
    for (int i = 0; i < kInsertRows; ++i) {
      codes.push_back(pad(i + 1, 10));
      names.push_back("Item " + std::to_string(i * 7919 % 100000));
    }
  }
  // Stays between 0.00 and 99.99 with two decimals, so it fits NUMERIC(12,2): row 1234 gives
  // 12.34.
  static double value(int i) { return double(i % 10000) / 100; }
};
const InsertRows& insertRows() {
  static const InsertRows r;
  return r;
}

void BM_Insert10k_DbConnection(benchmark::State& state, Target* t) {
  const InsertRows& rows = insertRows();
  DbConnection& db = t->db();
  for (auto _ : state) {
    // The transaction ends inside the iteration, so its rollback is timed, as it is in the bare
    // versions.
    DbTransaction tx(db);
    for (int i = 0; i < kInsertRows; ++i)
      db.execute("INSERT INTO W (CDW, NMW, QTW, VRW) VALUES (:CDW, :NMW, :QTW, :VRW)",
                 {{"CDW", rows.codes[std::size_t(i)]},
                  {"NMW", rows.names[std::size_t(i)]},
                  {"QTW", i},
                  {"VRW", InsertRows::value(i)}});
  }  // rolled back: every round starts from the same empty table
  state.counters["rows/s"] = benchmark::Counter(kInsertRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Insert10k_BareSqlite(benchmark::State& state, SqliteTarget* t) {
  const InsertRows& rows = insertRows();
  sqlite3* db = t->raw();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v3(db, "INSERT INTO W (CDW, NMW, QTW, VRW) VALUES (?1, ?2, ?3, ?4)", -1, SQLITE_PREPARE_PERSISTENT,
                     &st, nullptr);
  for (auto _ : state) {
    // IMMEDIATE takes the write lock at the start, so any wait for it happens here and not at the
    // first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kInsertRows; ++i) {
      const auto& c = rows.codes[std::size_t(i)];
      const auto& n = rows.names[std::size_t(i)];
      sqlite3_bind_text64(st, 1, c.data(), c.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_text64(st, 2, n.data(), n.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_int64(st, 3, i);
      sqlite3_bind_double(st, 4, InsertRows::value(i));
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(std::string("bench: ") + sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    // Without the rollback the next round would insert the same keys again and break the primary
    // key.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(st);
  state.counters["rows/s"] = benchmark::Counter(kInsertRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Insert10k_BarePg(benchmark::State& state, PgTarget* t) {
  const InsertRows& rows = insertRows();
  PGconn* c = t->raw();
  pgCheck(PQprepare(c, "bare_insert", "INSERT INTO W (CDW, NMW, QTW, VRW) VALUES ($1, $2, $3, $4)", 0, nullptr),
          "prepare");
  for (auto _ : state) {
    pgCheck(PQexec(c, "BEGIN"), "begin");
    for (int i = 0; i < kInsertRows; ++i) {
      // libpq takes text parameters as C strings. to_chars writes no terminator, so one byte is
      // held back for it and set at the returned end.
      char qt[24], vr[40];
      *std::to_chars(qt, qt + sizeof qt - 1, i).ptr = '\0';
      // 17 significant digits carry a double without loss. 0.07 is sent as 0.070000000000000007,
      // and the column's two decimals round it back to 0.07.
      std::snprintf(vr, sizeof vr, "%.17g", InsertRows::value(i));
      const char* v[4] = {rows.codes[std::size_t(i)].c_str(), rows.names[std::size_t(i)].c_str(), qt, vr};
      pgCheck(PQexecPrepared(c, "bare_insert", 4, v, nullptr, nullptr, 0), "insert");
    }
    pgCheck(PQexec(c, "ROLLBACK"), "rollback");
  }
  pgCheck(PQexec(c, "DEALLOCATE bare_insert"), "deallocate");
  state.counters["rows/s"] = benchmark::Counter(kInsertRows, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- demo data

void BM_DemoLoad(benchmark::State& state, Target* t) {
  // Static, so it keeps counting across calls and sizes, and no two loads of a run share a file or
  // schema name.
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<DbConnection> db;
    std::string sqlitePath;
    // The target's type selects the storage: a new schema on the server, or a new file for SQLite.
    // Opening it and creating the tables are left out of the time.
    if (auto* pg = dynamic_cast<PgTarget*>(t)) {
      db = DbConnection::open(pg->freshSchema(++round));
    } else {
      sqlitePath = (std::filesystem::temp_directory_path() /
                    ("bench_db_write_demo_" + std::to_string(::getpid()) + "_" + std::to_string(++round) + ".db"))
                       .string();
      db = DbConnection::open("sqlite:" + sqlitePath);
    }
    createSchema(*db);
    state.ResumeTiming();
    loadDemoData(*db, {int(state.range(0)), 1});
    state.PauseTiming();
    // Closed before its schema or file is removed, while the timer is still paused.
    db.reset();
    if (auto* pg = dynamic_cast<PgTarget*>(t)) pg->dropDemoSchemas();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((sqlitePath + suffix).c_str());
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Runs first so that the library takes its own flags out of argv before anything is registered.
  benchmark::Initialize(&argc, argv);
  SqliteTarget sqlite;
  std::unique_ptr<PgTarget> pg;
  // An empty variable counts as unset, and the PostgreSQL benchmarks are then not registered at
  // all.
  if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) pg = std::make_unique<PgTarget>(uri);

  auto bind = [](benchmark::internal::Benchmark* b) { b->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond); };
  bind(benchmark::RegisterBenchmark("Bind/SQLite/DbConnection", BM_Bind_DbConnection, &sqlite));
  bind(benchmark::RegisterBenchmark("Bind/SQLite/bare", BM_Bind_BareSqlite, &sqlite));
  if (pg) {
    bind(benchmark::RegisterBenchmark("Bind/PostgreSQL/DbConnection", BM_Bind_DbConnection, pg.get()));
    bind(benchmark::RegisterBenchmark("Bind/PostgreSQL/bare", BM_Bind_BarePg, pg.get()));
  }
  // Wall time is used because waiting for the server or the disk hardly shows in this process's
  // CPU time.
  auto insert = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  insert(benchmark::RegisterBenchmark("Insert10k/SQLite/DbConnection", BM_Insert10k_DbConnection, &sqlite));
  insert(benchmark::RegisterBenchmark("Insert10k/SQLite/bare", BM_Insert10k_BareSqlite, &sqlite));
  if (pg) {
    insert(benchmark::RegisterBenchmark("Insert10k/PostgreSQL/DbConnection", BM_Insert10k_DbConnection, pg.get()));
    insert(benchmark::RegisterBenchmark("Insert10k/PostgreSQL/bare", BM_Insert10k_BarePg, pg.get()));
  }
  auto demo = [](benchmark::internal::Benchmark* b) {
    // One iteration per size, because a load is long and needs its own new database.
    b->Arg(2000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  demo(benchmark::RegisterBenchmark("DemoLoad/SQLite", BM_DemoLoad, &sqlite));
  if (pg) demo(benchmark::RegisterBenchmark("DemoLoad/PostgreSQL", BM_DemoLoad, pg.get()));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
