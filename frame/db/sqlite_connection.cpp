// SQLite engine: one file, prepared statements cached by text, PARAM/NVLSTR registered per
// connection (INSTR is built in).
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "frame/db/db_internal.h"

namespace vnd_db_detail {
namespace {

constexpr int kBusyTimeoutMs = 10'000;
constexpr size_t kStatementCacheLimit = 512;

// The writers of one database file in this process take its write lock in turn, first come first
// served. Left to SQLite's busy handler they would poll with sleeps of up to 100 ms: the lock then
// lies idle while every waiter sleeps, and a waiter can lose to newcomers for seconds. Writers in
// other processes still meet SQLite's own lock and busy timeout.
class WriteTurns {
 public:
  // Waits until `who` is first in line and nobody writes; false when that took longer than `within`
  // (an unfinished transaction of this process holds the file: the caller then meets SQLite's lock).
  bool take(const void* who, std::chrono::milliseconds within) {
    std::unique_lock lock(m_);
    if (!busy_ && line_.empty()) return busy_ = true;
    line_.push_back(who);
    if (cv_.wait_for(lock, within, [&] { return !busy_ && line_.front() == who; })) {
      line_.pop_front();
      return busy_ = true;
    }
    line_.erase(std::find(line_.begin(), line_.end(), who));
    lock.unlock();
    cv_.notify_all();
    return false;
  }
  void give() {
    {
      std::lock_guard lock(m_);
      busy_ = false;
    }
    cv_.notify_all();
  }

  // The turns of a file by its full name; none for a database in memory.
  static std::shared_ptr<WriteTurns> of(const char* file) {
    if (!file || !*file) return nullptr;
    static std::mutex mu;
    static std::map<std::string, std::weak_ptr<WriteTurns>> all;
    std::lock_guard lock(mu);
    for (auto it = all.begin(); it != all.end();) it = it->second.expired() ? all.erase(it) : std::next(it);
    auto& slot = all[file];
    auto turns = slot.lock();
    if (!turns) slot = turns = std::make_shared<WriteTurns>();
    return turns;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool busy_ = false;
  std::deque<const void*> line_;
};

// ---- NVLSTR(a, b): b when a is null or empty, otherwise a.
void nvlstrFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* a = argv[0];
  bool useB =
      sqlite3_value_type(a) == SQLITE_NULL || (sqlite3_value_type(a) == SQLITE_TEXT && sqlite3_value_bytes(a) == 0);
  sqlite3_result_value(ctx, useB ? argv[1] : a);
}

// ---- PARAM(x): an eponymous table-valued function with one row, one column PARAM = x.
struct ParamCursor {
  sqlite3_vtab_cursor base;
  sqlite3_value* value = nullptr;  // owned copy of the argument
  bool eof = true;
};

int paramConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(PARAM, arg HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  auto* vt = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!vt) return SQLITE_NOMEM;
  std::memset(vt, 0, sizeof(*vt));
  sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  *out = vt;
  return SQLITE_OK;
}
int paramDisconnect(sqlite3_vtab* vt) {
  sqlite3_free(vt);
  return SQLITE_OK;
}
int paramBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.iColumn == 1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      if (!c.usable) return SQLITE_CONSTRAINT;  // wait for a plan where the argument is known
      info->aConstraintUsage[i].argvIndex = 1;
      // omit: the argument is the value, not a filter (PARAM(NULL) still yields its row).
      info->aConstraintUsage[i].omit = 1;
      info->idxNum = 1;
      break;
    }
  }
  info->estimatedCost = 1;
  info->estimatedRows = 1;
  info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
  return SQLITE_OK;
}
int paramOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cur = static_cast<ParamCursor*>(sqlite3_malloc(sizeof(ParamCursor)));
  if (!cur) return SQLITE_NOMEM;
  new (cur) ParamCursor();
  *out = &cur->base;
  return SQLITE_OK;
}
int paramClose(sqlite3_vtab_cursor* c) {
  auto* cur = reinterpret_cast<ParamCursor*>(c);
  sqlite3_value_free(cur->value);
  cur->~ParamCursor();
  sqlite3_free(cur);
  return SQLITE_OK;
}
int paramFilter(sqlite3_vtab_cursor* c, int idxNum, const char*, int argc, sqlite3_value** argv) {
  auto* cur = reinterpret_cast<ParamCursor*>(c);
  sqlite3_value_free(cur->value);
  cur->value = nullptr;
  if (idxNum == 1 && argc >= 1) {
    cur->value = sqlite3_value_dup(argv[0]);
    if (!cur->value) return SQLITE_NOMEM;
  }
  cur->eof = false;
  return SQLITE_OK;
}
int paramNext(sqlite3_vtab_cursor* c) {
  reinterpret_cast<ParamCursor*>(c)->eof = true;
  return SQLITE_OK;
}
int paramEof(sqlite3_vtab_cursor* c) { return reinterpret_cast<ParamCursor*>(c)->eof; }
int paramColumn(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int) {
  auto* cur = reinterpret_cast<ParamCursor*>(c);
  if (cur->value) sqlite3_result_value(ctx, cur->value);
  else sqlite3_result_null(ctx);
  return SQLITE_OK;
}
int paramRowid(sqlite3_vtab_cursor*, sqlite3_int64* rowid) {
  *rowid = 1;
  return SQLITE_OK;
}

sqlite3_module makeParamModule() {
  sqlite3_module m{};
  m.iVersion = 0;
  m.xCreate = nullptr;  // eponymous only
  m.xConnect = paramConnect;
  m.xBestIndex = paramBestIndex;
  m.xDisconnect = paramDisconnect;
  m.xDestroy = paramDisconnect;
  m.xOpen = paramOpen;
  m.xClose = paramClose;
  m.xFilter = paramFilter;
  m.xNext = paramNext;
  m.xEof = paramEof;
  m.xColumn = paramColumn;
  m.xRowid = paramRowid;
  return m;
}
const sqlite3_module kParamModule = makeParamModule();

// ---- declared types
bool startsWithWord(const std::string& s, const char* w) {
  size_t n = std::strlen(w);
  return s.compare(0, n, w) == 0 && (s.size() == n || !std::isalnum((unsigned char)s[n]));
}

// Field type and width from a declared column type; false when it names none we know.
bool typeFromDecl(const char* decl, FieldType& type, int& size) {
  if (!decl) return false;
  std::string d = upperCase(decl);
  size = 0;
  auto width = [&] {
    size_t p = d.find('(');
    return p == std::string::npos ? 0 : std::atoi(d.c_str() + p + 1);
  };
  if (startsWithWord(d, "VARCHAR") || startsWithWord(d, "CHAR") || startsWithWord(d, "CHARACTER") ||
      startsWithWord(d, "NVARCHAR") || startsWithWord(d, "NCHAR") || startsWithWord(d, "VARCHAR2")) {
    type = FieldType::String;
    size = width();
    return true;
  }
  if (startsWithWord(d, "INTEGER") || startsWithWord(d, "INT") || startsWithWord(d, "SMALLINT") ||
      startsWithWord(d, "BIGINT") || startsWithWord(d, "TINYINT")) {
    type = FieldType::Integer;
    return true;
  }
  if (startsWithWord(d, "NUMERIC") || startsWithWord(d, "DECIMAL") || startsWithWord(d, "REAL") ||
      startsWithWord(d, "FLOAT") || startsWithWord(d, "DOUBLE")) {
    type = FieldType::Float;
    return true;
  }
  if (startsWithWord(d, "DATE") || startsWithWord(d, "TIMESTAMP") || startsWithWord(d, "DATETIME")) {
    type = FieldType::DateTime;
    return true;
  }
  if (startsWithWord(d, "BOOLEAN") || startsWithWord(d, "BOOL")) {
    type = FieldType::Boolean;
    return true;
  }
  if (startsWithWord(d, "TEXT") || startsWithWord(d, "CLOB") || startsWithWord(d, "BLOB")) {
    type = FieldType::Memo;
    return true;
  }
  return false;
}

// A stored value in the representation of its field's type.
Variant convertValue(Variant v, FieldType t) {
  auto& st = v.storage();
  switch (t) {
    case FieldType::String:
    case FieldType::Memo:
      if (std::holds_alternative<std::int64_t>(st)) return Variant(std::to_string(std::get<std::int64_t>(st)));
      if (std::holds_alternative<double>(st)) return Variant(v.toString());
      return v;
    case FieldType::Float:
      if (std::holds_alternative<std::int64_t>(st)) return Variant(double(std::get<std::int64_t>(st)));
      return v;
    case FieldType::Integer:
      if (std::holds_alternative<double>(st)) {
        double d = std::get<double>(st);
        if (d == double(std::int64_t(d))) return Variant(std::int64_t(d));
      }
      return v;
    case FieldType::Boolean:
      if (std::holds_alternative<std::int64_t>(st)) return Variant(std::get<std::int64_t>(st) != 0);
      if (std::holds_alternative<double>(st)) return Variant(std::get<double>(st) != 0);
      if (std::holds_alternative<std::string>(st)) {
        const std::string& s = std::get<std::string>(st);
        if (sameText(s, "true") || sameText(s, "t") || s == "1") return Variant(true);
        if (sameText(s, "false") || sameText(s, "f") || s == "0") return Variant(false);
      }
      return v;
    case FieldType::DateTime:
      if (std::holds_alternative<std::string>(st)) return Variant(parseDbDateTime(std::get<std::string>(st)));
      return v;
  }
  return v;
}

// True when convertValue would return the value unchanged: the common case, which then costs
// no copy.
bool keepsKind(const Variant& v, FieldType t) {
  const auto& st = v.storage();
  if (v.isNull()) return true;
  switch (t) {
    case FieldType::String:
    case FieldType::Memo: return !std::holds_alternative<std::int64_t>(st) && !std::holds_alternative<double>(st);
    case FieldType::Float: return !std::holds_alternative<std::int64_t>(st);
    case FieldType::Integer: return !std::holds_alternative<double>(st);
    case FieldType::Boolean: return std::holds_alternative<bool>(st);
    case FieldType::DateTime: return !std::holds_alternative<std::string>(st);
  }
  return false;
}

class SqliteConnection final : public DbConnection {
 public:
  SqliteConnection(const std::string& path, OpenMode mode) : readOnly_(mode == OpenMode::ReadOnly) {
    int flags = readOnly_ ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // One connection is used by one thread at a time (the pool hands it out).
    flags |= SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw EDbError("Cannot open SQLite database " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
      if (!readOnly_) exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA foreign_keys=ON");
      if (!readOnly_) turns_ = WriteTurns::of(sqlite3_db_filename(db_, "main"));
      check(sqlite3_create_function_v2(db_, "NVLSTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nvlstrFunc,
                                       nullptr, nullptr, nullptr),
            "registering NVLSTR");
      check(sqlite3_create_module_v2(db_, "PARAM", &kParamModule, nullptr, nullptr), "registering PARAM");
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
  }

  ~SqliteConnection() override {
    for (auto& [sql, c] : cache_) sqlite3_finalize(c.st);
    sqlite3_close_v2(db_);
    if (myTurn_) turns_->give();
  }

  Dialect dialect() const override { return Dialect::SQLite; }
  bool readOnly() const override { return readOnly_; }

  DataPacket query(std::string_view sql, const SqlParams& params) override {
    Stmt s(*this, sql, params);
    DataPacket p;
    std::vector<bool> settled;
    int rc = firstStep(s, p.fields, settled);
    RowsToPacket out(p.rows, p.fields.size());
    readRows(s, rc, p.fields, settled, out);
    return p;
  }

  WirePacket queryWire(std::string_view sql, const SqlParams& params) override {
    Stmt s(*this, sql, params);
    std::vector<FieldDef> fields;
    std::vector<bool> settled;
    int rc = firstStep(s, fields, settled);
    WirePacketWriter w(fields, wireSizeHint(sql));
    RowsToWire out(w);
    readRows(s, rc, fields, settled, out);
    WirePacket packet = w.finish(fields);
    noteWireSize(sql, packet.bytes().size());
    return packet;
  }

  std::int64_t execute(std::string_view sql, const SqlParams& params) override {
    if (readOnly_) throw EDbError("The connection is read-only: statement refused");
    Stmt s(*this, sql, params);
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(rc, "execute");
    return sqlite3_changes64(db_);
  }

  void executeScript(std::string_view sql) override {
    if (readOnly_) throw EDbError("The connection is read-only: script refused");
    noteSchemaChange();
    const char* p = sql.data();
    const char* end = sql.data() + sql.size();
    while (p < end) {
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(db_, p, int(end - p), &st, &tail);
      if (rc != SQLITE_OK) fail(rc, "script");
      p = tail;
      if (!st) continue;  // whitespace or comment
      {
        TurnScope turn(*this, !sqlite3_stmt_readonly(st));
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        sqlite3_finalize(st);
      }
      if (rc != SQLITE_DONE) fail(rc, "script");
    }
  }

  // Read-write transactions take the write lock at once: in WAL mode a deferred transaction
  // that later writes fails with SQLITE_BUSY instead of waiting.
  void begin() override {
    if (readOnly_) return exec("BEGIN");
    TurnScope turn(*this, true);
    exec("BEGIN IMMEDIATE");
  }
  void commit() override {
    TurnScope turn(*this, false);
    exec("COMMIT");
  }
  void rollback() override {
    TurnScope turn(*this, false);
    if (inTransaction()) exec("ROLLBACK");
  }
  bool inTransaction() const override { return !sqlite3_get_autocommit(db_); }

 private:
  // A prepared statement with its parameter positions mapped to name slots (SQLite numbers
  // ":a" and ":A" apart; both take the value of one name here).
  struct Cached {
    sqlite3_stmt* st = nullptr;
    ParamSlots slots;
    std::vector<std::uint32_t> slotOf;  // slotOf[position - 1]
  };

  // A cached statement, bound, reset on scope exit.
  // While a write transaction of this connection runs, it holds its file's turn (see WriteTurns).
  // A scope that may start one takes the turn first; every scope gives it back once the connection
  // is out of its transaction again. The busy timeout counts the time spent in line.
  struct TurnScope {
    SqliteConnection& c;
    bool shortened = false;
    TurnScope(SqliteConnection& conn, bool takes) : c(conn) {
      if (!takes || !c.turns_ || c.myTurn_ || !sqlite3_get_autocommit(c.db_)) return;
      const auto t0 = std::chrono::steady_clock::now();
      c.myTurn_ = c.turns_->take(&c, std::chrono::milliseconds(kBusyTimeoutMs));
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
      if (waited > 0) {
        sqlite3_busy_timeout(c.db_, int(std::max<std::int64_t>(1, kBusyTimeoutMs - waited)));
        shortened = true;
      }
    }
    ~TurnScope() {
      if (shortened) sqlite3_busy_timeout(c.db_, kBusyTimeoutMs);
      if (c.myTurn_ && sqlite3_get_autocommit(c.db_)) {
        c.myTurn_ = false;
        c.turns_->give();
      }
    }
  };

  // A cached statement, bound, reset on scope exit.
  struct Stmt {
    sqlite3_stmt* st;
    std::optional<TurnScope> turn;
    Stmt(SqliteConnection& c, std::string_view sql, const SqlParams& params) {
      const Cached& cached = c.prepare(sql);
      st = cached.st;
      try {
        c.bind(cached, params);
      } catch (...) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        throw;
      }
      turn.emplace(c, !sqlite3_stmt_readonly(st));
    }
    ~Stmt() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      turn.reset();  // after the reset, which ends a statement's own transaction
    }
  };

  const Cached& prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
    if (rc != SQLITE_OK) fail(rc, "prepare");
    if (!st) throw EDbError("Empty SQL statement");
    Cached c;
    c.st = st;
    try {
      for (const char* t = tail; t && t < sql.data() + sql.size(); ++t) {
        if (!std::isspace((unsigned char)*t) && *t != ';')
          throw EDbError("Only one SQL statement may be run at a time (use executeScript)");
      }
      if (readOnly_ && !sqlite3_stmt_readonly(st)) throw EDbError("The connection is read-only: statement refused");
      int n = sqlite3_bind_parameter_count(st);
      c.slotOf.reserve(std::size_t(n));
      for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (!name || !*name || name[0] == '?') throw EDbError("Unnamed SQL parameters are not supported; use :NAME");
        c.slotOf.push_back(std::uint32_t(c.slots.add(name + 1)));
      }
    } catch (...) {
      sqlite3_finalize(st);
      throw;
    }
    if (cache_.size() >= kStatementCacheLimit) {
      for (auto& [k, s] : cache_) sqlite3_finalize(s.st);
      cache_.clear();
    }
    return cache_.emplace(std::string(sql), std::move(c)).first->second;
  }

  void bind(const Cached& c, const SqlParams& params) {
    c.slots.resolve(params, values_);
    sqlite3_stmt* st = c.st;
    for (std::size_t p = 0; p < c.slotOf.size(); ++p) {
      const int i = int(p) + 1;
      const Variant& v = *values_[c.slotOf[p]];
      // Values outlive the statement's use (it is stepped and reset within the same call), so
      // strings are bound without a copy.
      int rc = std::visit(
          [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(st, i);
            else if constexpr (std::is_same_v<T, std::string>)
              return sqlite3_bind_text64(st, i, x.data(), x.size(), SQLITE_STATIC, SQLITE_UTF8);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(st, i, x);
            else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(st, i, x);
            else if constexpr (std::is_same_v<T, DateTime>) {
              std::string s = x.toIso();
              return sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else return sqlite3_bind_int(st, i, x ? 1 : 0);
          },
          v.storage());
      if (rc != SQLITE_OK) fail(rc, "bind");
    }
  }

  // Columns are read after the first step: a statement recompiled after a schema change
  // (SELECT * of an altered table) only then shows its new columns. settled[i]: the column's
  // type is known (declared); an expression's is settled by its first value.
  int firstStep(Stmt& s, std::vector<FieldDef>& fields, std::vector<bool>& settled) {
    int rc = sqlite3_step(s.st);
    int n = sqlite3_column_count(s.st);
    fields.resize(n);
    settled.assign(n, false);
    for (int i = 0; i < n; ++i) {
      fields[i].name = sqlite3_column_name(s.st, i);
      settled[i] = typeFromDecl(sqlite3_column_decltype(s.st, i), fields[i].type, fields[i].size);
      if (!settled[i]) fields[i].type = FieldType::String;
    }
    return rc;
  }

  // Every row from the current step on. Expressions take the storage class of their first
  // value; a value whose kind differs from its column's type is converted (convertValue).
  template <class Out>
  void readRows(Stmt& s, int rc, std::vector<FieldDef>& fields, std::vector<bool>& settled, Out& out) {
    const int n = int(fields.size());
    for (;; rc = sqlite3_step(s.st)) {
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(rc, "query");
      out.beginRow();
      for (int i = 0; i < n; ++i) {
        const int kind = sqlite3_column_type(s.st, i);
        if (kind == SQLITE_NULL) {
          out.null();
          continue;
        }
        FieldType& t = fields[i].type;
        if (!settled[i]) {
          t = kind == SQLITE_INTEGER ? FieldType::Integer : kind == SQLITE_FLOAT ? FieldType::Float : FieldType::String;
          settled[i] = true;
        }
        if ((kind == SQLITE_TEXT || kind == SQLITE_BLOB) && (t == FieldType::String || t == FieldType::Memo)) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.st, i));
          out.text(text ? text : "", std::size_t(sqlite3_column_bytes(s.st, i)));
        } else if (kind == SQLITE_INTEGER && t == FieldType::Integer) {
          out.integer(sqlite3_column_int64(s.st, i));
        } else if (kind == SQLITE_FLOAT && t == FieldType::Float) {
          out.real(sqlite3_column_double(s.st, i));
        } else {
          Variant v = columnValue(s.st, i);
          if (!keepsKind(v, t)) v = convertValue(std::move(v), t);
          out.value(std::move(v));
        }
      }
    }
  }

  static Variant columnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_NULL: return Variant();
      case SQLITE_INTEGER: return Variant(std::int64_t(sqlite3_column_int64(st, i)));
      case SQLITE_FLOAT: return Variant(sqlite3_column_double(st, i));
      default: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return Variant(std::string(t ? t : "", size_t(sqlite3_column_bytes(st, i))));
      }
    }
  }

  void exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      sqlite3_free(err);
      // Classified like a statement's error: a BEGIN IMMEDIATE that outwaited the busy timeout
      // is Busy, not an unknown fault.
      fail(sqlite3_extended_errcode(db_), sql);
    }
  }
  void check(int rc, const char* what) {
    if (rc != SQLITE_OK) fail(rc, what);
  }
  [[noreturn]] void fail(int rc, const char* what) {
    if (readOnly_ && (rc & 0xff) == SQLITE_READONLY) throw EDbError("The connection is read-only: statement refused");
    const std::string msg = sqlite3_errmsg(db_);
    DbErrorKind kind = DbErrorKind::Other;
    std::string column;
    switch (rc) {
      case SQLITE_CONSTRAINT_PRIMARYKEY:
      case SQLITE_CONSTRAINT_UNIQUE: kind = DbErrorKind::Duplicate; break;
      case SQLITE_CONSTRAINT_FOREIGNKEY: kind = DbErrorKind::ForeignKey; break;
      case SQLITE_CONSTRAINT_NOTNULL: {
        kind = DbErrorKind::NotNull;
        // "NOT NULL constraint failed: TABLE.COLUMN"
        if (auto dot = msg.rfind('.'); dot != std::string::npos) column = msg.substr(dot + 1);
        break;
      }
      case SQLITE_CONSTRAINT_CHECK: kind = DbErrorKind::Check; break;
      case SQLITE_MISMATCH:
      case SQLITE_TOOBIG: kind = DbErrorKind::BadValue; break;
      // RAISE(ABORT, 'text') in a trigger: the text is the owner's own message.
      case SQLITE_CONSTRAINT_TRIGGER: throw EDbError(msg, DbErrorKind::Refused);
      case SQLITE_FULL: kind = DbErrorKind::DiskFull; break;
      default:
        if ((rc & 0xff) == SQLITE_FULL) kind = DbErrorKind::DiskFull;
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) kind = DbErrorKind::Busy;
    }
    throw EDbError(std::string("SQLite ") + what + ": " + msg, kind, column);
  }

  sqlite3* db_ = nullptr;
  bool readOnly_;
  std::shared_ptr<WriteTurns> turns_;
  bool myTurn_ = false;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  std::vector<const Variant*> values_;  // bind scratch, by slot
};

}  // namespace

std::unique_ptr<DbConnection> openSqlite(const std::string& path, OpenMode mode) {
  installSqliteFileLocks();
  return std::make_unique<SqliteConnection>(path, mode);
}

}  // namespace vnd_db_detail
