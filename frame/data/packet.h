// Data packets (what a server read returns) and change sets (what a save sends back), and their
// binary wire format (docs/wire-format.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/data/variant.h"

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;           // width of strings (characters); 0 = unbounded
  bool required = false;  // NOT NULL
  bool key = false;       // part of the primary key (informative; the server keeps its own keys)

  bool operator==(const FieldDef&) const = default;
};

using Row = std::vector<Variant>;

struct DataPacket {
  std::vector<FieldDef> fields;
  std::vector<Row> rows;  // each row holds fields.size() values, in field order

  int fieldIndex(std::string_view name) const;  // case-insensitive; -1 when absent
  bool empty() const { return rows.empty(); }
  bool operator==(const DataPacket&) const = default;
};

enum class ChangeKind : std::uint8_t { Insert = 1, Modify = 2, Delete = 3 };

// One changed record. Insert: `values` holds the new record, `original` is empty.
// Modify: `original` holds the record as it was read, `values` as it is now, `changed[i]` marks
// the fields whose value differs. Delete: `original` holds the record as it was read.
struct ChangeRow {
  ChangeKind kind = ChangeKind::Insert;
  Row original;
  Row values;
  std::vector<bool> changed;

  bool operator==(const ChangeRow&) const = default;
};

// The change set of a client data set (`Delta`): net changes since the last merge, one entry
// per record, in the order the records were first changed.
struct ChangeSet {
  std::vector<FieldDef> fields;
  std::vector<ChangeRow> rows;

  int fieldIndex(std::string_view name) const;
  bool empty() const { return rows.empty(); }
  bool operator==(const ChangeSet&) const = default;
};

// Thrown on a malformed or truncated encoding, an unknown version or an inconsistent row.
class EWireFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when the decoded values would take more memory than the caller allows.
class EWireTooLarge : public EWireFormat {
 public:
  using EWireFormat::EWireFormat;
};

std::string encodePacket(const DataPacket& p);
// maxDecodedBytes bounds the memory of the decoded rows and fields (EWireTooLarge beyond it);
// it is checked before each allocation, so a refused input never takes more than the bound.
DataPacket decodePacket(std::string_view bytes, std::size_t maxDecodedBytes = SIZE_MAX);
std::string encodeChangeSet(const ChangeSet& c);
ChangeSet decodeChangeSet(std::string_view bytes, std::size_t maxDecodedBytes = SIZE_MAX);
