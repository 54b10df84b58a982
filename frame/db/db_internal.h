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

// Date/time text as both engines print it ("YYYY-MM-DD[ HH:MM:SS[.ffffff]][+TZ]") to a DateTime.
DateTime parseDbDateTime(std::string_view text);

}  // namespace vnd_db_detail
