#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "frame/data/packet.h"

// A record's values held as one encoded buffer (a tag and the bare payload per value), so that
// a large list costs little more than its text; Variants are built when the row is read. A record
// loaded from a wire packet reads its row in the packet's bytes, which its data set keeps: a list
// received whole is then held once, not beside a copy.
class PackedRow {
 public:
  PackedRow() = default;
  PackedRow(const Row& row);      // NOLINT: a row converts implicitly
  PackedRow(const PackedRow& o);  // always an own buffer
  PackedRow(PackedRow&& o) noexcept;
  PackedRow& operator=(const PackedRow& o);
  PackedRow& operator=(PackedRow&& o) noexcept;
  ~PackedRow();
  PackedRow& operator=(const Row& row) { return *this = PackedRow(row); }

  std::size_t size() const;  // number of values
  Row unpack() const;
  void unpackInto(Row& out) const;      // reuses out's storage
  Variant at(std::size_t index) const;  // one value; null past the end
  std::size_t bytes() const;            // size of the buffer
  // The record of a wire-format row (WirePacket::rowBytes) at p, which moves past it; a value
  // whose kind differs from its field's type is converted (EConvertError). With `borrow`, a row
  // whose values all have their fields' kinds is read in place (see borrowWire).
  static PackedRow fromWire(const char*& p, const std::vector<FieldDef>& defs, bool borrow = false);
  // The record that reads the wire row at `row` in place, every value of its field's kind: the
  // bytes must outlive it and every move of it (copies get their own buffer).
  static PackedRow borrowWire(const char* row);
  bool borrowed() const { return wire_; }

 private:
  const char* values() const { return data_ + (wire_ ? 4 : 8); }
  void release();

  // Own: u32 byte count, u32 value count, then the values (string lengths as varints).
  // Borrowed (wire_): a wire row, u32 value count, then the values (lengths as u32), not owned.
  char* data_ = nullptr;
  bool wire_ = false;
};
