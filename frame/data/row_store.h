#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "frame/data/packet.h"

// A record's values held as one encoded buffer (a tag and the bare payload per value), so that
// a large list costs little more than its text; Variants are built when the row is read.
class PackedRow {
 public:
  PackedRow() = default;
  PackedRow(const Row& row);  // NOLINT: a row converts implicitly
  PackedRow(const PackedRow& o);
  PackedRow(PackedRow&&) noexcept = default;
  PackedRow& operator=(const PackedRow& o);
  PackedRow& operator=(PackedRow&&) noexcept = default;
  PackedRow& operator=(const Row& row) { return *this = PackedRow(row); }

  std::size_t size() const;                  // number of values
  Row unpack() const;
  void unpackInto(Row& out) const;           // reuses out's storage
  Variant at(std::size_t index) const;       // one value; null past the end
  std::size_t bytes() const;                 // size of the buffer
  // The record of a wire-format row (WirePacket::rowBytes) at p, which moves past it; a value
  // whose kind differs from its field's type is converted (EConvertError).
  static PackedRow fromWire(const char*& p, const std::vector<FieldDef>& defs);

 private:
  std::unique_ptr<char[]> data_;  // u32 byte count, u32 value count, then the values
};
