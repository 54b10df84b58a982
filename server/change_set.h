// Applying a client's change set (`Delta`) to one table, and reading packets for the clients.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/data/packet.h"
#include "frame/db/connection.h"

// What a "Set" method may write. SQL is built only from these identifiers, never from the
// field names a client sends; values are always bound.
struct TableSpec {
  std::string table;
  std::vector<std::string> keys;     // primary key; always written on insert
  std::vector<std::string> columns;  // writable columns besides the keys
  // Fields the packet carries for display only (names shown beside codes, ...): accepted in a
  // change set and never written. Any other field not listed above refuses the change set.
  std::vector<std::string> displayOnly;
  // Column widths (characters) for string columns; where absent the packet's field width holds.
  std::map<std::string, int> widths;
};

// Another user changed or deleted a record since it was read: the whole change set is refused.
class EChangeConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A change set that does not fit the table (unknown field, wrong value type, value too long,
// malformed row): refused before anything is written.
class EChangeSetInvalid : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Applies every row of `delta` in one transaction (or inside the caller's open one, which is then
// left for the caller to commit or roll back). Inserts write the keys and writable columns
// present in the change set; updates set the changed writable columns where the key equals its
// original value and each changed column still holds its original value (NULL-safe), and never
// change a key (EChangeSetInvalid); deletes
// match the key and every writable column present against the original values. An update or
// delete matching no row throws EChangeConflict; nothing of the change set is written on any
// failure.
void applyChangeSet(DbConnection& db, const TableSpec& spec, const ChangeSet& delta);

// Runs a SELECT and marks the table spec's key fields in the packet's field definitions; string widths
// from spec.widths replace unknown ones.
DataPacket readPacket(DbConnection& db, const TableSpec& spec, std::string_view sql, const SqlParams& params = {});
// The same in the wire form, for long lists: the rows are encoded as they are read.
WirePacket readWirePacket(DbConnection& db, const TableSpec& spec, std::string_view sql, const SqlParams& params = {});
