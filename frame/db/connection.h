// Database connections: SQLite (embedded, a file) and PostgreSQL (libpq), chosen by a spec:
//   "sqlite:PATH"  or  "postgresql://user@host:port/db?..." (any libpq URI).
// Parameters are written ":NAME" in the SQL text and always bound by the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/data/packet.h"

enum class Dialect { SQLite, PostgreSQL };
const char* dialectName(Dialect d);

// What kind of refusal a database error is, so that the server can answer it as what it is.
enum class DbErrorKind {
  Other,
  Duplicate,   // unique or primary key violated
  ForeignKey,  // a reference to a missing record, or a delete of a referenced one
  NotNull,     // a required column left empty (column() names it where the engine says)
  Check,       // a check constraint refused a value
  BadValue,    // a value the engine cannot take (invalid text encoding, out of range)
  Busy,        // locked by another writer, deadlock, lock or statement timeout
  ConnectionLost,
  Refused,   // the database owner's own refusal (a trigger's RAISE): what() is its message alone
  DiskFull,  // the database's disk or quota is full
};

class EDbError : public std::runtime_error {
 public:
  explicit EDbError(const std::string& text, DbErrorKind kind = DbErrorKind::Other, std::string column = {})
      : std::runtime_error(text), kind_(kind), column_(std::move(column)) {}
  DbErrorKind kind() const { return kind_; }
  const std::string& column() const { return column_; }

 private:
  DbErrorKind kind_;
  std::string column_;
};

// Parameter names without the leading ':'; matched case-insensitively against the text.
using SqlParams = std::vector<std::pair<std::string, Variant>>;

enum class OpenMode { ReadWrite, ReadOnly };

// Schema changes this process made through any connection (scripts; CREATE, ALTER and DROP
// statements): what a layer above read from the catalog and keeps is read again when the count
// moved.
std::uint64_t schemaChangeCount();
void noteSchemaChange();

class DbConnection {
 public:
  DbConnection();
  virtual ~DbConnection() = default;
  // A number no other connection of this process had: the key of what a layer above keeps per
  // connection (an address may come back with the next connection).
  std::uint64_t serial() const { return serial_; }
  static std::unique_ptr<DbConnection> open(const std::string& spec, OpenMode mode = OpenMode::ReadWrite);

  virtual Dialect dialect() const = 0;
  virtual bool readOnly() const = 0;

  // A SELECT; fields typed from the result's declared types, string widths where known.
  virtual DataPacket query(std::string_view sql, const SqlParams& params = {}) = 0;
  // The same read in the wire form, for long lists: each value goes from the engine's result
  // straight into the encoding. Same fields, kinds and values as query().
  virtual WirePacket queryWire(std::string_view sql, const SqlParams& params = {}) {
    return WirePacket(query(sql, params));
  }
  // INSERT/UPDATE/DELETE; returns the rows affected. Refused on a read-only connection.
  virtual std::int64_t execute(std::string_view sql, const SqlParams& params = {}) = 0;
  // Several statements without parameters (DDL, demo data).
  virtual void executeScript(std::string_view sql) = 0;

  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool inTransaction() const = 0;
  // The last statement of a transaction and its COMMIT; an engine with a network between may
  // send both at once. Throws, leaving the transaction to roll back, when either fails.
  virtual void executeAndCommit(std::string_view sql, const SqlParams& params) {
    execute(sql, params);
    commit();
  }

 private:
  std::uint64_t serial_;
};

// Rolls back unless committed.
class DbTransaction {
 public:
  explicit DbTransaction(DbConnection& c) : c_(c) { c_.begin(); }
  ~DbTransaction() {
    if (!done_) try {
        c_.rollback();
      } catch (...) {
      }
  }
  void commit() {
    c_.commit();
    done_ = true;
  }
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;

 private:
  DbConnection& c_;
  bool done_ = false;
};

// Creates the functions the lookup texts use (PARAM, NVLSTR, INSTR) where the engine lacks them:
// on PostgreSQL in the connection's current schema, when absent (a read-write connection does
// this as it opens). SQLite connections have them from the start.
void installSqlFunctions(DbConnection& c);
