// The audit trail: every committed change of a change set (one entry per row) and every bulk
// call that changed rows (one entry with its arguments and the number of rows), written in the
// transaction of the change itself, so an entry exists exactly when the change committed.
// Table AUDITORIA (server/schema/schema.sql); `vnd-server audit` lists it; docs/security.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/data/packet.h"
#include "frame/db/connection.h"
#include "frame/net/rpc.h"

// Fields whose values are secrets (connection strings with their credentials): the audit records
// that they changed, never what they hold.
bool isSecretField(std::string_view name);
constexpr const char* kSecretMask = "***";

// The JSON texts an entry keeps: the fields a row's change wrote (`op` as in recordRow) and a
// bulk call's arguments, secrets masked.
struct AuditedField;
std::string auditChangesText(char op, const std::vector<AuditedField>& fields);
std::string auditArgumentsText(const RpcArgs& args);

struct AuditedField {
  std::string name;
  Variant before, after;
};

// The audit of the call running on this thread; while one exists, applyChangeSet records each row.
class AuditRecorder {
 public:
  // `db` is the call's connection, inside the transaction of the change.
  AuditRecorder(DbConnection& db, const CallerIdentity& who, std::string object, std::string method);
  ~AuditRecorder();
  AuditRecorder(const AuditRecorder&) = delete;
  AuditRecorder& operator=(const AuditRecorder&) = delete;

  static AuditRecorder* current();

  // op: 'I' insert, 'A' update (only the changed fields), 'E' delete.
  void recordRow(const std::string& table, char op, const std::string& key, const std::string& branch,
                 const std::vector<AuditedField>& fields);
  // A bulk call: its arguments and the rows it changed.
  void recordCall(const RpcArgs& args, std::int64_t rows, const std::vector<std::string>& branches);
  // Where the engine lets a statement carry another (PostgreSQL: a data-modifying WITH), a
  // row's entry goes into the statement that changes the row, so that it costs no statement of
  // its own. foldRow returns that statement for `statement` (an INSERT, UPDATE or DELETE
  // without RETURNING), the entry's values added to `params`; its row count is the count of
  // rows `statement` changed, each with its entry. Only for a statement run on the call's own
  // connection (`db`, or the AuditedConnection over it): the entry must share its transaction.
  bool foldsRowsOn(const DbConnection& db) const;
  std::string foldRow(std::string_view statement, SqlParams& params, const std::string& table, char op,
                      const std::string& key, const std::string& branch, const std::vector<AuditedField>& fields);
  std::int64_t entries() const { return entries_; }
  // A method that records its rows and is still one operation (a copy to many records) asks
  // for the call's own entry too; by default a method that recorded rows gets none.
  void keepCallEntry() { keepCall_ = true; }
  bool keepsCallEntry() const { return keepCall_; }
  // Commits the call's transaction. The last entry is held back until here so that it travels
  // with the COMMIT: on a network engine that saves the round trip a save would otherwise add.
  void commit();

 private:
  // The next entry's values, named as the INSERT of an entry names them.
  SqlParams entry(const std::string& table, char op, const std::string& key, std::string branches, std::string changes,
                  std::string args, std::int64_t rows);

  DbConnection& db_;
  const CallerIdentity& who_;
  std::string object_, method_;
  DateTime at_;
  AuditRecorder* previous_;
  std::int64_t entries_ = 0;
  bool keepCall_ = false;
  std::optional<SqlParams> pending_;
};

// The connection an audited write's handler gets: the registry has opened the transaction
// of the change, so the handler's own begin/commit only nest inside it (a rollback marks the
// whole call rolled back), and the rows its statements change are counted for the bulk entry.
class AuditedConnection : public DbConnection {
 public:
  explicit AuditedConnection(DbConnection& inner) : inner_(inner) {}
  Dialect dialect() const override { return inner_.dialect(); }
  bool readOnly() const override { return inner_.readOnly(); }
  DataPacket query(std::string_view sql, const SqlParams& params) override { return inner_.query(sql, params); }
  WirePacket queryWire(std::string_view sql, const SqlParams& params) override { return inner_.queryWire(sql, params); }
  std::int64_t execute(std::string_view sql, const SqlParams& params) override {
    const std::int64_t n = inner_.execute(sql, params);
    if (n > 0) rows_ += n;
    return n;
  }
  void executeScript(std::string_view sql) override { inner_.executeScript(sql); }
  void begin() override { ++depth_; }
  void commit() override {
    if (depth_ == 0) throw EDbError("commit sem transação aberta");
    --depth_;
  }
  void rollback() override {
    if (depth_ > 0) --depth_;
    rolledBack_ = true;
  }
  bool inTransaction() const override { return true; }

  const DbConnection& inner() const { return inner_; }
  std::int64_t rows() const { return rows_; }
  bool leftOpen() const { return depth_ > 0; }
  bool rolledBack() const { return rolledBack_; }

 private:
  DbConnection& inner_;
  std::int64_t rows_ = 0;
  int depth_ = 0;
  bool rolledBack_ = false;
};

// Creates AUDITORIA where it is missing (a table made for a test without the migrations); the
// statement is the first migration's. Safe to run from several servers at once.
void ensureAuditTable(DbConnection& db);
// The triggers that refuse updates and deletes of AUDITORIA (SQLite: UPDATE, DELETE; PostgreSQL:
// UPDATE, DELETE, TRUNCATE), created by ensureAuditTable where missing.
std::string auditProtectionSql(Dialect dialect);
// PostgreSQL: what the schema's owner grants the server's role (docs/security.md): the data
// tables to read and change, the audit only to read and append to.
std::string serverRoleGrants(const std::string& schema, const std::string& role);

// `vnd-server audit`: the entries, oldest first, filtered by branch (one of those the entry
// touched), by time (at or after `since`) and by table; empty filters select everything.
struct AuditFilter {
  std::string branch;
  std::optional<DateTime> since;
  std::string table;
};
DataPacket readAudit(DbConnection& db, const AuditFilter& filter);
