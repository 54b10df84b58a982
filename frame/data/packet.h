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
class WirePacket;
std::string encodePacket(const WirePacket& p);
// maxDecodedBytes bounds the memory of the decoded rows and fields (EWireTooLarge beyond it);
// it is checked before each allocation, so a refused input never takes more than the bound.
DataPacket decodePacket(std::string_view bytes, std::size_t maxDecodedBytes = SIZE_MAX);
std::string encodeChangeSet(const ChangeSet& c);
ChangeSet decodeChangeSet(std::string_view bytes, std::size_t maxDecodedBytes = SIZE_MAX);

// Value tags of the wire format (docs/wire-format.md).
enum WireTag : std::uint8_t { wtNull = 0, wtString = 1, wtInt = 2, wtFloat = 3, wtDate = 4, wtFalse = 5, wtTrue = 6 };

// Little-endian integers of a WirePacket's bytes, read in place without checks: every
// WirePacket is well formed.
inline std::uint32_t wireU32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
inline std::int64_t wireI64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return std::int64_t(v);
}

// A data packet kept in its wire form (the bytes of encodePacket) for long lists: the server
// writes a query's rows straight into it and a client data set packs its records straight from
// it, so neither side builds a Variant per value. Every WirePacket holds a well-formed encoding:
// it is made by WirePacketWriter, from a DataPacket, or by parse(), which checks its input.
class WirePacket {
 public:
  WirePacket();  // no fields, no rows
  explicit WirePacket(const DataPacket& p);
  // Takes an encoding after checking it exactly as decodePacket does (EWireFormat, and
  // EWireTooLarge against the same bound), without building its values.
  static WirePacket parse(std::string bytes, std::size_t maxDecodedBytes = SIZE_MAX);

  const std::vector<FieldDef>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;  // case-insensitive; -1 when absent
  // New types, sizes and flags for the fields, changed in place; the names must stay as they are.
  void setFields(const std::vector<FieldDef>& defs);
  std::size_t rowCount() const { return rows_; }
  const std::string& bytes() const { return bytes_; }
  std::string takeBytes() &&;  // leaves an empty packet
  // The rows as encoded (each a u32 value count, then the values), after the row count.
  std::string_view rowBytes() const { return std::string_view(bytes_).substr(rowsAt_ + 4); }
  // What parse() learnt while checking, so that a loader need not walk the rows again: where each
  // row starts in bytes() (empty when not known), and whether every value is null or of its
  // field's kind (false when not known).
  const std::vector<std::uint32_t>& rowOffsets() const { return rowAt_; }
  bool valuesMatchFields() const { return kindsMatch_; }
  DataPacket decode() const;

  bool operator==(const WirePacket& o) const { return bytes_ == o.bytes_; }

 private:
  friend class WirePacketWriter;
  void indexFields();  // fields_ and the offsets from bytes_

  std::vector<FieldDef> fields_;
  std::vector<std::size_t> fieldAt_;  // offset of each field's type byte in bytes_
  std::size_t rows_ = 0;
  std::size_t rowsAt_ = 0;  // offset of the row count
  std::string bytes_;
  std::vector<std::uint32_t> rowAt_;
  bool kindsMatch_ = false;
};

// Whether a wire value tag can stand in a field of type t as it is (null stands anywhere).
inline bool wireTagFits(unsigned char tag, FieldType t) {
  switch (tag) {
    case wtNull: return true;
    case wtString: return t == FieldType::String || t == FieldType::Memo;
    case wtInt: return t == FieldType::Integer;
    case wtFloat: return t == FieldType::Float;
    case wtDate: return t == FieldType::DateTime;
    default: return t == FieldType::Boolean;
  }
}

// Builds a WirePacket row by row: beginRow, then exactly one value per field.
class WirePacketWriter {
 public:
  explicit WirePacketWriter(const std::vector<FieldDef>& fields, std::size_t reserveBytes = 0);
  void beginRow();
  void null() { put(char(0)); }
  void text(std::string_view s);
  void integer(std::int64_t v);
  void real(double v);
  void date(DateTime v);
  void boolean(bool v) { put(char(v ? 6 : 5)); }
  void value(const Variant& v);
  // Ends the packet; `fields` are the final definitions (types settled while reading).
  WirePacket finish(const std::vector<FieldDef>& fields);

 private:
  void put(char tag) {
    p_.bytes_.push_back(tag);
    ++written_;
  }
  void checkRowDone() const;

  WirePacket p_;
  std::size_t width_;
  std::size_t written_ = 0;  // values of the current row
  bool inRow_ = false;
};
