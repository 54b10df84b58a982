// Engine implementations behind DbConnection::open; not for use outside frame/db.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/db/connection.h"

namespace vnd_db_detail {

std::unique_ptr<DbConnection> openSqlite(const std::string& path, OpenMode mode);
// Once per process, before SQLite opens a file: its locks held per descriptor (sqlite_files.cpp).
void installSqliteFileLocks();
std::unique_ptr<DbConnection> openPostgres(const std::string& uri, OpenMode mode);
void installPostgresFunctions(DbConnection& c);

// The distinct parameter names of a prepared statement, each with a slot number, mapped once
// when the statement is prepared: binding is then one hash look-up per given value instead of
// a search of the given values per parameter (which grew with the square of the count).
class ParamSlots {
 public:
  ParamSlots() = default;
  // Names in slot order; a name repeated (case-insensitively) keeps its first slot.
  explicit ParamSlots(const std::vector<std::string>& names);

  // The slot of a name, or -1.
  int find(std::string_view name) const;
  // Adds a name unless present; returns its slot.
  int add(std::string_view name);
  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t slot) const { return names_[slot]; }

  // out[slot] = the first value given for the slot's name; extra values are ignored. Throws
  // EDbError naming the first slot without a value.
  void resolve(const SqlParams& params, std::vector<const Variant*>& out) const;

 private:
  struct CaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct CaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t, CaseHash, CaseEqual> index_;
};

// Hash of statement texts for maps keyed by std::string and looked up by std::string_view
// (with std::equal_to<>), so that a lookup builds no string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

// Where the engines put a query's values, row by row: beginRow, then one call per field.
// Both sinks take the same calls, so a result is read by one loop for query() and queryWire().
class RowsToPacket {
 public:
  RowsToPacket(std::vector<Row>& rows, std::size_t width) : rows_(rows), width_(width) {}
  void beginRow() {
    rows_.emplace_back(width_);
    cur_ = rows_.back().data();
  }
  void null() { ++cur_; }
  void text(const char* s, std::size_t n) { (cur_++)->storage().emplace<std::string>(s, n); }
  void integer(std::int64_t v) { (cur_++)->storage().emplace<std::int64_t>(v); }
  void real(double v) { (cur_++)->storage().emplace<double>(v); }
  void boolean(bool v) { (cur_++)->storage().emplace<bool>(v); }
  void date(DateTime v) { (cur_++)->storage().emplace<DateTime>(v); }
  void value(Variant&& v) { *cur_++ = std::move(v); }

 private:
  std::vector<Row>& rows_;
  std::size_t width_;
  Variant* cur_ = nullptr;
};

class RowsToWire {
 public:
  explicit RowsToWire(WirePacketWriter& w) : w_(w) {}
  void beginRow() { w_.beginRow(); }
  void null() { w_.null(); }
  void text(const char* s, std::size_t n) { w_.text(std::string_view(s, n)); }
  void integer(std::int64_t v) { w_.integer(v); }
  void real(double v) { w_.real(v); }
  void boolean(bool v) { w_.boolean(v); }
  void date(DateTime v) { w_.date(v); }
  void value(Variant&& v) { w_.value(v); }

 private:
  WirePacketWriter& w_;
};

// The encoded size of a statement's last long result (0 when it was short or is unknown), for
// the next read of it to reserve its encoding at once: growing it copies the bytes and holds
// them twice for a while, which at a million rows is most of the server's peak memory.
std::size_t wireSizeHint(std::string_view sql);
void noteWireSize(std::string_view sql, std::size_t bytes);

// Date/time text as both engines print it ("YYYY-MM-DD[ HH:MM:SS[.ffffff]][+TZ]") to a DateTime.
DateTime parseDbDateTime(std::string_view text);

}  // namespace vnd_db_detail
