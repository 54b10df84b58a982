// PostgreSQL engine through libpq: ":NAME" numbered to "$n", values sent as text of unknown
// type (the server infers it), statements prepared once per text.
#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

#include "frame/db/db_internal.h"
#include "frame/db/sql_text.h"

namespace vnd_db_detail {
namespace {

// Type OIDs (pg_type.h).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700;

constexpr size_t kStatementCacheLimit = 512;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

FieldDef fieldFromResult(const PGresult* r, int i) {
  FieldDef f;
  f.name = PQfname(r, i);
  // Unquoted identifiers come back folded to lower case; the rest of the system names columns
  // in upper case (as SQLite reports them from the same texts).
  bool anyUpper = false;
  for (char c : f.name) anyUpper |= (c >= 'A' && c <= 'Z');
  if (!anyUpper) f.name = upperCase(f.name);
  switch (PQftype(r, i)) {
    case kBool: f.type = FieldType::Boolean; break;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: f.type = FieldType::Integer; break;
    case kFloat4:
    case kFloat8:
    case kNumeric: f.type = FieldType::Float; break;
    case kDate:
    case kTimestamp:
    case kTimestampTz: f.type = FieldType::DateTime; break;
    case kText: f.type = FieldType::Memo; break;
    case kBpchar:
    case kVarchar: {
      f.type = FieldType::String;
      int mod = PQfmod(r, i);
      f.size = mod >= 4 ? mod - 4 : 0;
      break;
    }
    default: f.type = FieldType::String; break;
  }
  return f;
}

// One value of a text-format result into `out` (a RowsToPacket or RowsToWire).
template <class Out>
void putFromText(Out& out, const char* s, int len, Oid oid, const std::string& field) {
  switch (oid) {
    case kBool: return out.boolean(s[0] == 't');
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(s, s + len, v);
      if (ec != std::errc()) throw EDbError("Bad integer in " + field);
      return out.integer(v);
    }
    case kFloat4:
    case kFloat8:
    case kNumeric: {
      // from_chars: the process locale (a Qt host sets it) must not change the decimal point.
      double v = 0;
      auto [p, ec] = std::from_chars(s, s + len, v);
      if (ec != std::errc()) {
        if (std::string_view(s, len) == "NaN") return out.real(std::numeric_limits<double>::quiet_NaN());
        throw EDbError("Bad number in " + field);
      }
      return out.real(v);
    }
    case kDate:
    case kTimestamp:
    case kTimestampTz: return out.date(parseDbDateTime(std::string_view(s, len)));
    case kBpchar: {
      while (len > 0 && s[len - 1] == ' ') --len;
      return out.text(s, std::size_t(len));
    }
    default: return out.text(s, std::size_t(len));
  }
}

// A value as the text PostgreSQL reads, or null. Strings are sent from the value itself; other
// kinds are written into buf, which must stay alive (and unmoved) until the statement has run.
const char* paramText(const Variant& v, std::string& buf) {
  return std::visit(
      [&](const auto& x) -> const char* {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<T, std::string>) return x.c_str();
        else {
          if constexpr (std::is_same_v<T, std::int64_t>) {
            char b[24];
            auto [end, ec] = std::to_chars(b, b + sizeof b, x);
            buf.assign(b, end);
          } else if constexpr (std::is_same_v<T, double>) {
            char b[40];
            auto [end, ec] = std::to_chars(b, b + sizeof b, x);  // shortest exact form, no locale
            buf.assign(b, end);
          } else if constexpr (std::is_same_v<T, DateTime>) buf = x.toIso();
          else buf = x ? "true" : "false";
          return buf.c_str();
        }
      },
      v.storage());
}

// A CREATE, ALTER or DROP statement.
bool changesSchema(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  s.remove_prefix(i);
  for (std::string_view k : {std::string_view("CREATE"), std::string_view("ALTER"), std::string_view("DROP")})
    if (s.size() > k.size() && sameText(s.substr(0, k.size()), k) &&
        !std::isalnum(static_cast<unsigned char>(s[k.size()])))
      return true;
  return false;
}

// First keyword of a statement, upper case, after comments and parentheses.
std::string firstKeyword(std::string_view s) {
  size_t i = 0;
  for (;;) {
    while (i < s.size() && (std::isspace((unsigned char)s[i]) || s[i] == '(')) ++i;
    if (s.substr(i, 2) == "--") {
      size_t e = s.find('\n', i);
      i = e == std::string_view::npos ? s.size() : e + 1;
    } else if (s.substr(i, 2) == "/*") {
      size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
    } else {
      break;
    }
  }
  size_t j = i;
  while (j < s.size() && (std::isalpha((unsigned char)s[j]) || s[j] == '_')) ++j;
  return upperCase(s.substr(i, j - i));
}

class PgConnection final : public DbConnection {
 public:
  PgConnection(const std::string& uri, OpenMode mode) : readOnly_(mode == OpenMode::ReadOnly) {
    conn_ = PQconnectdb(uri.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw EDbError("Cannot connect to PostgreSQL: " + trim(msg));
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    try {
      setupSession();
      if (!readOnly_) installPostgresFunctions(*this);
    } catch (...) {
      PQfinish(conn_);
      throw;
    }
  }
  ~PgConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::PostgreSQL; }
  bool readOnly() const override { return readOnly_; }

  // A SELECT run, refused on a read-only connection unless it only reads.
  Result read(std::string_view sql, const SqlParams& params) {
    refuseWriteOnReadOnly(sql);
    Result r = run(sql, params, true);
    checkStillReadOnly();
    return r;
  }
  void refuseWriteOnReadOnly(std::string_view sql) {
    if (!readOnly_) return;
    std::string kw = firstKeyword(sql);
    if (kw != "SELECT" && kw != "WITH" && kw != "VALUES" && kw != "TABLE")
      throw EDbError("The connection is read-only: statement refused");
  }
  void checkStillReadOnly() {
    if (!readOnly_) return;
    // The server reports this setting after every statement; a SELECT of set_config() could
    // turn it off for the statements after.
    const char* ro = PQparameterStatus(conn_, "default_transaction_read_only");
    if (!ro || std::strcmp(ro, "on") != 0) {
      simple("SET default_transaction_read_only TO on");
      throw EDbError("The connection is read-only: statement refused");
    }
  }

  DataPacket query(std::string_view sql, const SqlParams& params) override {
    Result r = read(sql, params);
    DataPacket p;
    p.fields = fieldsOf(r.get());
    p.rows.reserve(std::size_t(PQntuples(r.get())));
    RowsToPacket out(p.rows, p.fields.size());
    readRows(r.get(), p.fields, out);
    return p;
  }

  // Rows come one at a time (single-row mode) and go into the encoding as they arrive: no whole
  // result is held beside the wire bytes, and the engine's work overlaps the encoding.
  WirePacket queryWire(std::string_view sql, const SqlParams& params) override {
    refuseWriteOnReadOnly(sql);
    WirePacket p = streamWire(sql, params, false);
    checkStillReadOnly();
    return p;
  }

  WirePacket streamWire(std::string_view sql, const SqlParams& params, bool retried) {
    reopenIfStale();
    const Prepared& p = prepare(sql);
    const int n = bindValues(p, params);
    if (!PQsendQueryPrepared(conn_, p.name.c_str(), n, values_.data(), nullptr, nullptr, 0))
      checkResult(nullptr, "query");
    PQsetSingleRowMode(conn_);
    std::vector<FieldDef> fields;
    std::vector<Oid> oids;
    std::optional<WirePacketWriter> w;
    Result failed;
    std::exception_ptr bad;
    std::size_t rows = 0;
    // Every result is taken, even after a failure, so that the connection is ready for the next
    // statement; a failure after some rows fails the whole read.
    while (PGresult* raw = PQgetResult(conn_)) {
      Result r(raw);
      if (failed || bad) continue;
      const auto st = PQresultStatus(r.get());
      if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY) {
        failed = std::move(r);
        continue;
      }
      try {
        if (!w) {
          fields = fieldsOf(r.get());
          oids = oidsOf(r.get());
          w.emplace(fields, wireSizeHint(sql));
        }
        RowsToWire out(*w);
        for (int row = 0, nr = PQntuples(r.get()); row < nr; ++row, ++rows) putRow(r.get(), row, fields, oids, out);
      } catch (...) {
        bad = std::current_exception();
      }
    }
    if (failed) {
      if (stalePlan(failed.get())) {
        forget(std::string(sql));
        if (!retried && rows == 0 && !inTransaction()) return streamWire(sql, params, true);
      }
      checkResult(failed.get(), "query");
    }
    if (bad) std::rethrow_exception(bad);
    if (!w) checkResult(nullptr, "query");
    WirePacket packet = w->finish(fields);
    noteWireSize(sql, packet.bytes().size());
    return packet;
  }

  template <class Out>
  static void putRow(PGresult* r, int row, const std::vector<FieldDef>& fields, const std::vector<Oid>& oids,
                     Out& out) {
    out.beginRow();
    for (int i = 0, nf = int(fields.size()); i < nf; ++i) {
      if (PQgetisnull(r, row, i)) out.null();
      else
        putFromText(out, PQgetvalue(r, row, i), PQgetlength(r, row, i), oids[std::size_t(i)],
                    fields[std::size_t(i)].name);
    }
  }

  static std::vector<FieldDef> fieldsOf(PGresult* r) {
    std::vector<FieldDef> fields;
    for (int i = 0; i < PQnfields(r); ++i) fields.push_back(fieldFromResult(r, i));
    return fields;
  }

  static std::vector<Oid> oidsOf(PGresult* r) {
    std::vector<Oid> oids(std::size_t(PQnfields(r)));
    for (std::size_t i = 0; i < oids.size(); ++i) oids[i] = PQftype(r, int(i));
    return oids;
  }

  template <class Out>
  static void readRows(PGresult* r, const std::vector<FieldDef>& fields, Out& out) {
    const std::vector<Oid> oids = oidsOf(r);
    for (int row = 0, nr = PQntuples(r); row < nr; ++row) putRow(r, row, fields, oids, out);
  }

  std::int64_t execute(std::string_view sql, const SqlParams& params) override {
    if (readOnly_) throw EDbError("The connection is read-only: statement refused");
    if (changesSchema(sql)) noteSchemaChange();
    Result r = run(sql, params, false);
    const char* n = PQcmdTuples(r.get());
    return n && *n ? std::atoll(n) : 0;
  }

  void executeScript(std::string_view sql) override {
    if (readOnly_) throw EDbError("The connection is read-only: script refused");
    std::string text(sql);
    noteSchemaChange();
    reopenIfStale();
    sendBegin();
    Result r(PQexec(conn_, text.c_str()));
    checkResult(r.get(), "script");
  }

  // BEGIN waits to travel with the transaction's first statement (one round trip for both);
  // a transaction that runs nothing sends nothing.
  void begin() override {
    if (beginPending_) return;
    if (inTransaction()) return simple("BEGIN");  // the server's warning, as before
    reopenIfStale();
    beginPending_ = true;
  }
  void commit() override {
    if (beginPending_) {
      beginPending_ = false;
      return;
    }
    Result r(PQexec(conn_, "COMMIT"));
    checkResult(r.get(), "commit");
    // COMMIT of a failed transaction succeeds as a ROLLBACK: that is no commit.
    if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
      throw EDbError("PostgreSQL: the transaction had failed and was rolled back");
  }
  // The statement and the COMMIT go out in one pipeline: one round trip instead of two. When the
  // statement fails the server skips the COMMIT and the transaction stays open, failed, for the
  // caller's rollback.
  void executeAndCommit(std::string_view sql, const SqlParams& params) override {
    if (readOnly_) throw EDbError("The connection is read-only: statement refused");
    if (!cached(sql)) sendBegin();  // prepared outside the pipeline, under its savepoint
    if ((!beginPending_ && PQtransactionStatus(conn_) != PQTRANS_INTRANS) ||
        PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
      sendBegin();
      return DbConnection::executeAndCommit(sql, params);
    }
    const Prepared& p = prepare(sql);
    const int n = bindValues(p, params);
    if (!PQenterPipelineMode(conn_)) {
      sendBegin();
      return DbConnection::executeAndCommit(sql, params);
    }
    const bool withBegin = beginPending_;
    beginPending_ = false;
    const bool sent = (!withBegin || PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
                      PQsendQueryPrepared(conn_, p.name.c_str(), n, values_.data(), nullptr, nullptr, 0) &&
                      PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQpipelineSync(conn_);
    Result results[3];  // [BEGIN,] the statement, COMMIT
    if (sent) takePipelined(results, withBegin ? 3 : 2);
    PQexitPipelineMode(conn_);
    const Result* stmt = results + (withBegin ? 1 : 0);
    if (!sent) checkResult(nullptr, "execute");
    if (stmt[0] && PQresultStatus(stmt[0].get()) == PGRES_FATAL_ERROR && stalePlan(stmt[0].get()))
      forget(std::string(sql));
    checkResult(stmt[0].get(), "execute");
    checkResult(stmt[1].get(), "commit");
    if (std::strcmp(PQcmdStatus(stmt[1].get()), "ROLLBACK") == 0)
      throw EDbError("PostgreSQL: the transaction had failed and was rolled back");
  }
  void rollback() override {
    if (beginPending_) {
      beginPending_ = false;
      return;
    }
    if (inTransaction()) simple("ROLLBACK");
  }
  bool inTransaction() const override {
    auto s = PQtransactionStatus(conn_);
    return beginPending_ || s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }

  void simple(const char* sql) {
    Result r(PQexec(conn_, sql));
    checkResult(r.get(), "statement");
  }

 private:
  // A pooled connection whose server went away (a restart, a terminated session) is noticed
  // before a statement is sent: an idle session receives nothing, so a readable socket means
  // the server's goodbye or a closed connection. It is reopened then, and the statement runs once
  // on a live session. Inside a transaction nothing is reopened: the transaction is lost anyway.
  void reopenIfStale() {
    if (inTransaction()) return;
    bool stale = PQstatus(conn_) == CONNECTION_BAD;
    if (!stale) {
      pollfd p{PQsocket(conn_), POLLIN, 0};
      stale = p.fd < 0 || ::poll(&p, 1, 0) != 0;
    }
    if (!stale) return;
    PQreset(conn_);
    cache_.clear();
    if (PQstatus(conn_) != CONNECTION_OK)
      throw EDbError("PostgreSQL connection lost and not reopened: " + trim(PQerrorMessage(conn_)),
                     DbErrorKind::ConnectionLost);
    setupSession();
  }

  struct Prepared {
    std::string name;
    ParamSlots params;  // slot n is $n+1
  };

  // The BEGIN a transaction's first statement did not carry (a statement prepared first, a
  // script), sent by itself.
  void sendBegin() {
    if (!beginPending_) return;
    beginPending_ = false;
    simple("BEGIN");
  }
  bool cached(std::string_view sql) const { return cache_.find(sql) != cache_.end(); }

  void setupSession() {
    simple("SET client_encoding TO 'UTF8'");
    simple("SET DateStyle TO ISO, YMD");
    simple("SET extra_float_digits TO 3");
    if (readOnly_) simple("SET default_transaction_read_only TO on");
  }

  const Prepared& prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kStatementCacheLimit) dropCache();
    NumberedSql n = numberSqlParams(sql);
    Prepared p{"vnd_" + std::to_string(++counter_), ParamSlots(n.names)};
    // Inside a transaction a failed prepare would abort it: try under a savepoint.
    bool guarded = PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    if (guarded) simple("SAVEPOINT vnd_prepare");
    Result r(PQprepare(conn_, p.name.c_str(), n.text.c_str(), int(p.params.size()), nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      // A parameter whose type the text leaves open or ambiguous (":P IS NULL OR X = :P"):
      // read it as text.
      const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
      if (state && (std::strcmp(state, "42P18") == 0 || std::strcmp(state, "42P08") == 0) &&
          (guarded || !inFailedTransaction())) {
        if (guarded) simple("ROLLBACK TO SAVEPOINT vnd_prepare");
        std::vector<Oid> types(p.params.size(), kText);
        r.reset(PQprepare(conn_, p.name.c_str(), n.text.c_str(), int(types.size()), types.data()));
      }
    }
    if (guarded) {
      if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) simple("RELEASE SAVEPOINT vnd_prepare");
      else Result(PQexec(conn_, "ROLLBACK TO SAVEPOINT vnd_prepare"));  // keep the transaction usable
    }
    checkResult(r.get(), "prepare");
    return cache_.emplace(std::string(sql), std::move(p)).first->second;
  }

  // The texts of a prepared statement's parameters, in values_; returns how many.
  int bindValues(const Prepared& p, const SqlParams& params) {
    p.params.resolve(params, slotValues_);
    const std::size_t n = p.params.size();
    if (texts_.size() < n) texts_.resize(n);
    values_.resize(n);
    for (std::size_t i = 0; i < n; ++i) values_[i] = paramText(*slotValues_[i], texts_[i]);
    return int(n);
  }

  Result run(std::string_view sql, const SqlParams& params, bool wantRows, bool retried = false) {
    reopenIfStale();
    if (!cached(sql)) sendBegin();  // prepared inside the transaction, under its savepoint
    const Prepared& p = prepare(sql);
    const int n = bindValues(p, params);
    Result r = beginPending_ ? beginAndExecute(p, n)
                             : Result(PQexecPrepared(conn_, p.name.c_str(), n, values_.data(), nullptr, nullptr, 0));
    auto st = PQresultStatus(r.get());
    if (st == PGRES_FATAL_ERROR && stalePlan(r.get())) {
      forget(std::string(sql));
      if (!retried && !inTransaction()) return run(sql, params, wantRows, true);
    }
    checkResult(r.get(), wantRows ? "query" : "execute");
    return r;
  }

  // The pending BEGIN and a prepared statement in one pipeline: one round trip. The statement's
  // result is returned (a failed BEGIN's, should it fail: the statement then did not run).
  Result beginAndExecute(const Prepared& p, int n) {
    beginPending_ = false;
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF || !PQenterPipelineMode(conn_)) {
      simple("BEGIN");
      return Result(PQexecPrepared(conn_, p.name.c_str(), n, values_.data(), nullptr, nullptr, 0));
    }
    const bool sent = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQsendQueryPrepared(conn_, p.name.c_str(), n, values_.data(), nullptr, nullptr, 0) &&
                      PQpipelineSync(conn_);
    Result results[2];
    if (sent) takePipelined(results, 2);
    PQexitPipelineMode(conn_);
    if (!sent || !results[0]) return Result();
    if (PQresultStatus(results[0].get()) != PGRES_COMMAND_OK) return std::move(results[0]);
    return std::move(results[1]);
  }

  // The first result of each of n pipelined commands (each command's results end with a null),
  // then everything up to the sync (or nothing, on a lost line).
  void takePipelined(Result* first, int n) {
    for (int i = 0; i < n; ++i)
      while (PGresult* r = PQgetResult(conn_))
        if (!first[i]) first[i].reset(r);
        else PQclear(r);
    while (PGresult* r = PQgetResult(conn_)) {
      const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      PQclear(r);
      if (sync) break;
    }
  }

  // The schema changed under a cached plan: the statement is prepared afresh next time.
  static bool stalePlan(const PGresult* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state && std::strcmp(state, "0A000") == 0;
  }

  void forget(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) return;
    if (!inFailedTransaction()) {
      Result r(PQexec(conn_, ("DEALLOCATE " + it->second.name).c_str()));
    }
    cache_.erase(it);
  }
  void dropCache() {
    if (!inFailedTransaction()) {
      Result r(PQexec(conn_, "DEALLOCATE ALL"));
      if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return;
      cache_.clear();
    }
  }
  bool inFailedTransaction() const { return PQtransactionStatus(conn_) == PQTRANS_INERROR; }

  void checkResult(const PGresult* r, const char* what) {
    auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return;
    std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::strcmp(state, "25006") == 0) throw EDbError("The connection is read-only: statement refused");
    if (PQstatus(conn_) == CONNECTION_BAD) {
      // Lost connection: reconnect for the next use; this statement's outcome is unknown.
      PQreset(conn_);
      cache_.clear();
      if (PQstatus(conn_) == CONNECTION_OK) try {
          setupSession();
        } catch (...) {
        }
      throw EDbError("PostgreSQL connection lost during " + std::string(what) + ": " + (r ? errorText(r) : trim(msg)),
                     DbErrorKind::ConnectionLost);
    }
    const std::string code = state ? state : "";
    DbErrorKind kind = DbErrorKind::Other;
    if (code == "23505") kind = DbErrorKind::Duplicate;
    else if (code == "23503") kind = DbErrorKind::ForeignKey;
    else if (code == "23502") kind = DbErrorKind::NotNull;
    else if (code == "23514") kind = DbErrorKind::Check;
    else if (code.rfind("22", 0) == 0) kind = DbErrorKind::BadValue;  // data exceptions: encoding, range, format
    else if (code == "40001" || code == "40P01" || code == "55P03" || code == "57014") kind = DbErrorKind::Busy;
    else if (code == "53100" || code == "53400") kind = DbErrorKind::DiskFull;  // disk full, configured limit
    // RAISE EXCEPTION in a trigger or function: its message alone.
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (code == "P0001" && primary) throw EDbError(trim(primary), DbErrorKind::Refused);
    const char* column = r ? PQresultErrorField(r, PG_DIAG_COLUMN_NAME) : nullptr;
    throw EDbError("PostgreSQL " + std::string(what) + ": " + (r ? errorText(r) : trim(msg)), kind,
                   column ? column : "");
  }

  // The text of a statement's error for whoever sees it (a client, the log). Built from the
  // fields of the error, not the full message: its DETAIL can quote the whole failing row
  // ("Failing row contains (...)"), secret columns included, and its CONTEXT the values of a
  // statement. What stays: the first line (constraint, column, relation), the table, and for key
  // constraints the key ("Key (...)=(...) already exists.").
  static std::string errorText(const PGresult* r) {
    auto field = [r](int code) {
      const char* v = PQresultErrorField(r, code);
      return v ? std::string(v) : std::string();
    };
    std::string text = trim(field(PG_DIAG_MESSAGE_PRIMARY));
    if (text.empty()) {
      std::string msg = PQresultErrorMessage(r);
      return trim(msg.substr(0, msg.find('\n')));
    }
    const std::string table = field(PG_DIAG_TABLE_NAME);
    if (!table.empty() && text.find('"' + table + '"') == std::string::npos) text += " (table \"" + table + "\")";
    // The details of unique, foreign-key and exclusion violations name only the key; every
    // other detail (not-null and check violations in particular) may quote the row.
    const std::string state = field(PG_DIAG_SQLSTATE);
    if (state == "23505" || state == "23503" || state == "23P01") {
      const std::string detail = trim(field(PG_DIAG_MESSAGE_DETAIL));
      if (!detail.empty()) text += ": " + detail;
    }
    return text;
  }

  static std::string trim(std::string s) {
    while (!s.empty() && std::isspace((unsigned char)s.back())) s.pop_back();
    return s;
  }

  PGconn* conn_ = nullptr;
  bool readOnly_;
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> cache_;
  std::uint64_t counter_ = 0;
  bool beginPending_ = false;  // begin() called, BEGIN not yet sent
  // Bind scratch, kept between statements for its capacity.
  std::vector<const Variant*> slotValues_;
  std::vector<std::string> texts_;
  std::vector<const char*> values_;
};

}  // namespace

std::unique_ptr<DbConnection> openPostgres(const std::string& uri, OpenMode mode) {
  return std::make_unique<PgConnection>(uri, mode);
}

// PARAM, NVLSTR and INSTR in the connection's current schema, created when absent. Several
// processes may connect at once: a transaction-scoped advisory lock serialises the check and
// the creation.
void installPostgresFunctions(DbConnection& c) {
  if (c.readOnly()) throw EDbError("SQL functions cannot be installed through a read-only connection");
  static const char* kFunctions[][2] = {
      {"nvlstr(text,text)",
       "CREATE FUNCTION nvlstr(a text, b text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS "
       "$f$ SELECT CASE WHEN a IS NULL OR a = '' THEN b ELSE a END $f$"},
      {"instr(text,text)",
       "CREATE FUNCTION instr(haystack text, needle text) RETURNS integer LANGUAGE sql IMMUTABLE "
       "PARALLEL SAFE AS $f$ SELECT pg_catalog.strpos(haystack, needle) $f$"},
      {"param(text)",
       "CREATE FUNCTION param(x text) RETURNS TABLE(param text) LANGUAGE sql IMMUTABLE PARALLEL SAFE "
       "AS $f$ SELECT x $f$"},
  };
  bool own = !c.inTransaction();
  if (own) c.begin();
  try {
    c.query("SELECT pg_advisory_xact_lock(hashtext('vnd_sql_functions'))");
    DataPacket schema = c.query("SELECT current_schema() AS S");
    if (schema.rows.empty() || schema.rows[0][0].isNull())
      throw EDbError("PostgreSQL: no current schema to create the SQL functions in");
    std::string s;
    for (char ch : schema.rows[0][0].toString()) s += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    for (auto& f : kFunctions) {
      DataPacket e = c.query("SELECT to_regprocedure(:NAME) IS NOT NULL AS E", {{"NAME", "\"" + s + "\"." + f[0]}});
      if (!e.rows[0][0].toBool()) c.executeScript(f[1]);
    }
    if (own) c.commit();
  } catch (...) {
    if (own) try {
        c.rollback();
      } catch (...) {
      }
    throw;
  }
}

}  // namespace vnd_db_detail
