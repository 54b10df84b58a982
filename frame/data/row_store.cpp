/*
 * Keeps a record as one block of tagged bytes instead of a vector of Variants. A row either owns
 * its buffer (total size, value count, values, with varint string lengths) or borrows a row of
 * wire bytes (value count, values, with u32 lengths). The flag wire_ tells the two apart: it
 * selects the reader template and decides whether release() frees the memory. A borrowed row is
 * valid only while the wire bytes stay alive and in place; copying it yields an owning row.
 */
#include "frame/data/row_store.h"

#include "frame/data/data_set.h"
#include "frame/data/dataset_internal.h"

#include <bit>
#include <cstring>

namespace {

enum PackTag : unsigned char { pkNull, pkString, pkInt, pkFloat, pkDate, pkFalse, pkTrue };
// Total size in bytes, then the value count, each a u32 in the machine's own byte order.
constexpr std::size_t kPackHeader = 8;

std::uint32_t readU32(const char* p) {
  // Copied rather than dereferenced, since p need not be aligned.
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

template <class T>
T readRaw(const char*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

// A string's length: a varint in an own buffer, a little-endian u32 in a wire row.
template <bool Wire>
std::size_t readLength(const char*& p) {
  if constexpr (Wire) {
    const std::size_t n = wireU32(p);
    p += 4;
    return n;
  } else {
    // Seven bits per byte, lowest first, with the high bit set while more follow: 300 is stored as
    // AC 02 and read back as 0x2C + (2 << 7).
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      unsigned char b = static_cast<unsigned char>(*p++);
      n |= std::size_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return n;
    }
  }
}

template <bool Wire>
std::int64_t readWord(const char*& p) {
  std::int64_t v;
  if constexpr (Wire) v = wireI64(p);
  else std::memcpy(&v, p, 8);
  p += 8;
  return v;
}

// Builds `out` from the value at p and moves p past it.
template <bool Wire>
void readValue(const char*& p, Variant& out) {
  Variant::Storage& st = out.storage();
  switch (static_cast<unsigned char>(*p++)) {
    case pkString: {
      std::size_t n = readLength<Wire>(p);
      // Assigning into a string already there can reuse its capacity, which helps when one Row is
      // unpacked into repeatedly.
      if (auto* s = std::get_if<std::string>(&st)) s->assign(p, n);
      else st.emplace<std::string>(p, n);
      p += n;
      break;
    }
    case pkInt: st.emplace<std::int64_t>(readWord<Wire>(p)); break;
    case pkFloat: st.emplace<double>(std::bit_cast<double>(readWord<Wire>(p))); break;
    case pkDate: st.emplace<DateTime>(DateTime::fromMillis(readWord<Wire>(p))); break;
    case pkFalse: st.emplace<bool>(false); break;
    case pkTrue: st.emplace<bool>(true); break;
    default: st.emplace<std::monostate>(); break;
  }
}

// Must advance p exactly as far as readValue does for the same tag, or every later value in the
// row is misread.
template <bool Wire>
void skipValue(const char*& p) {
  switch (static_cast<unsigned char>(*p++)) {
    case pkString: {
      std::size_t n = readLength<Wire>(p);
      p += n;
      break;
    }
    case pkInt:
    case pkFloat:
    case pkDate: p += 8; break;
    default: break;
  }
}

}  // namespace

// Sizes the record in a first pass and writes it in a second. Both passes must agree on every
// value's length, because the writing pass does not check against the end of the buffer.
PackedRow::PackedRow(const Row& row) {
  std::size_t n = kPackHeader;
  for (const Variant& v : row) {
    n += 1;
    if (v.isString()) {
      std::size_t len = std::get<std::string>(v.storage()).size();
      n += len + 1;
      // One more length byte for each further 7 bits: a 200-character string takes 1 tag, 2 length
      // and 200 text bytes.
      for (std::size_t l = len >> 7; l; l >>= 7) ++n;
    } else if (v.isInteger() || v.isFloat() || v.isDateTime()) {
      n += 8;
    }
  }
  // The total is stored in a u32, so a larger record is refused before anything is allocated.
  if (n > 0xFFFFFFFFu) throw EDatabaseError("record too large");
  data_ = new char[n];
  char* p = data_;
  const std::uint32_t total = std::uint32_t(n), count = std::uint32_t(row.size());
  std::memcpy(p, &total, 4);
  std::memcpy(p + 4, &count, 4);
  p += kPackHeader;
  auto raw = [&](auto v) {
    std::memcpy(p, &v, sizeof(v));
    p += sizeof(v);
  };
  for (const Variant& v : row) {
    const Variant::Storage& st = v.storage();
    // The case numbers are positions in Variant::Storage and must follow the order of its
    // alternatives.
    switch (st.index()) {
      case 1: {
        const std::string& s = std::get<std::string>(st);
        *p++ = char(pkString);
        std::size_t len = s.size();
        while (len >= 0x80) {
          *p++ = char((len & 0x7F) | 0x80);
          len >>= 7;
        }
        *p++ = char(len);
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        break;
      }
      case 2:
        *p++ = char(pkInt);
        raw(std::get<std::int64_t>(st));
        break;
      case 3:
        *p++ = char(pkFloat);
        raw(std::get<double>(st));
        break;
      case 4:
        *p++ = char(pkDate);
        raw(std::get<DateTime>(st).millis());
        break;
      case 5: *p++ = char(std::get<bool>(st) ? pkTrue : pkFalse); break;
      default: *p++ = char(pkNull); break;
    }
  }
}

PackedRow::PackedRow(const PackedRow& o) {
  if (!o.data_) return;
  if (o.wire_) {
    // A copy may outlive the bytes the original reads: it gets a buffer of its own.
    *this = PackedRow(o.unpack());
    return;
  }
  std::size_t n = o.bytes();
  data_ = new char[n];
  std::memcpy(data_, o.data_, n);
}

// The source is left empty so that the buffer keeps a single owner.
PackedRow::PackedRow(PackedRow&& o) noexcept : data_(o.data_), wire_(o.wire_) {
  o.data_ = nullptr;
  o.wire_ = false;
}

PackedRow& PackedRow::operator=(PackedRow&& o) noexcept {
  if (this != &o) {
    release();
    data_ = o.data_;
    wire_ = o.wire_;
    o.data_ = nullptr;
    o.wire_ = false;
  }
  return *this;
}

PackedRow& PackedRow::operator=(const PackedRow& o) {
  // The copy is built before the old buffer is released, so a failed allocation leaves this row
  // unchanged.
  if (this != &o) *this = PackedRow(o);
  return *this;
}

PackedRow::~PackedRow() { release(); }

void PackedRow::release() {
  // Borrowed bytes belong to someone else and are not freed here.
  if (!wire_) delete[] data_;
  data_ = nullptr;
  wire_ = false;
}

// `row` must point at the value count of a well-formed wire row. The const_cast only lets both
// forms share data_; borrowed bytes are not written through it.
PackedRow PackedRow::borrowWire(const char* row) {
  PackedRow r;
  r.data_ = const_cast<char*>(row);
  r.wire_ = true;
  return r;
}

// An owning row stores its size, but a borrowed one has to be walked to its end: a wire row of a
// null and an integer gives 4 + 1 + 9 = 14.
std::size_t PackedRow::bytes() const {
  if (!data_) return 0;
  if (!wire_) return readU32(data_);
  const char* p = data_ + 4;
  for (std::size_t i = 0, n = wireU32(data_); i < n; ++i) skipValue<true>(p);
  return std::size_t(p - data_);
}

std::size_t PackedRow::size() const {
  if (!data_) return 0;
  return wire_ ? wireU32(data_) : readU32(data_ + 4);
}

void PackedRow::unpackInto(Row& out) const {
  const std::size_t n = size();
  out.resize(n);
  // A row without a buffer has size 0 and must not reach values().
  if (!n) return;
  const char* p = values();
  if (wire_)
    for (std::size_t i = 0; i < n; ++i) readValue<true>(p, out[i]);
  else
    for (std::size_t i = 0; i < n; ++i) readValue<false>(p, out[i]);
}

Row PackedRow::unpack() const {
  Row out;
  unpackInto(out);
  return out;
}

// Values vary in length, so each call skips over all those before `index`; to read a whole row,
// unpackInto needs just one pass. An index past the end yields null.
Variant PackedRow::at(std::size_t index) const {
  if (index >= size()) return {};
  const char* p = values();
  Variant v;
  if (wire_) {
    for (std::size_t i = 0; i < index; ++i) skipValue<true>(p);
    readValue<true>(p, v);
  } else {
    for (std::size_t i = 0; i < index; ++i) skipValue<false>(p);
    readValue<false>(p, v);
  }
  return v;
}

namespace {

// Wire-format value tags (docs/wire-format.md); a record keeps the same tags.
static_assert(int(pkNull) == wtNull && int(pkString) == wtString && int(pkInt) == wtInt && int(pkFloat) == wtFloat &&
              int(pkDate) == wtDate && int(pkFalse) == wtFalse && int(pkTrue) == wtTrue);

bool wireKindMatches(unsigned char tag, FieldType t) {
  switch (tag) {
    case pkNull: return true;
    case pkString: return t == FieldType::String || t == FieldType::Memo;
    case pkInt: return t == FieldType::Integer;
    case pkFloat: return t == FieldType::Float;
    case pkDate: return t == FieldType::DateTime;
    default: return t == FieldType::Boolean;
  }
}

}  // namespace

// Reads the wire row at p and leaves p at the start of the next one, whichever way the row is
// built. `borrow` is only a request: a row that needs conversion comes back with its own buffer.
PackedRow PackedRow::fromWire(const char*& p, const std::vector<FieldDef>& defs, bool borrow) {
  const char* const rowStart = p;
  const std::size_t width = wireU32(p);
  const char* const start = p + 4;
  // A row whose every value already has its field's kind is read where it is (borrow) or
  // re-encoded byte for byte (the common case): one pass to size the record, one to write it.
  // Otherwise the row goes through Variants to be converted.
  bool direct = (borrow || std::endian::native == std::endian::little) && width == defs.size();
  std::size_t n = kPackHeader;
  const char* q = start;
  for (std::size_t i = 0; direct && i < width; ++i) {
    const unsigned char tag = static_cast<unsigned char>(*q++);
    if (!wireKindMatches(tag, defs[i].type)) {
      direct = false;
      break;
    }
    ++n;
    if (tag == pkString) {
      const std::size_t len = wireU32(q);
      q += 4 + len;
      n += len + 1;
      for (std::size_t l = len >> 7; l; l >>= 7) ++n;
    } else if (tag == pkInt || tag == pkFloat || tag == pkDate) {
      q += 8;
      n += 8;
    }
  }
  // After a complete first pass q stands just past the row's last value, so it serves as the new p
  // here and as the end of the copying loop below.
  if (direct && borrow) {
    p = q;
    return borrowWire(rowStart);
  }
  if (direct) {
    if (n > 0xFFFFFFFFu) throw EDatabaseError("record too large");
    PackedRow r;
    r.data_ = new char[n];
    char* out = r.data_;
    const std::uint32_t total = std::uint32_t(n), count = std::uint32_t(width);
    std::memcpy(out, &total, 4);
    std::memcpy(out + 4, &count, 4);
    out += kPackHeader;
    for (const char* v = start; v < q;) {
      const unsigned char tag = static_cast<unsigned char>(*v++);
      *out++ = char(tag);
      if (tag == pkString) {
        std::size_t len = wireU32(v);
        v += 4;
        const std::size_t bytes = len;
        while (len >= 0x80) {
          *out++ = char((len & 0x7F) | 0x80);
          len >>= 7;
        }
        *out++ = char(len);
        std::memcpy(out, v, bytes);
        out += bytes;
        v += bytes;
      } else if (tag == pkInt || tag == pkFloat || tag == pkDate) {
        std::memcpy(out, v, 8);
        out += 8;
        v += 8;
      }
    }
    p = q;
    return r;
  }
  // The row keeps the width it has on the wire, even when that differs from the number of
  // definitions.
  Row row(width);
  p = start;
  for (Variant& v : row) readValue<true>(p, v);
  // Nulls, and values beyond the last definition, are left as they were read.
  for (std::size_t c = 0; c < row.size() && c < defs.size(); ++c)
    if (!row[c].isNull() && !storageMatches(row[c], defs[c].type)) row[c] = row[c].as(defs[c].type);
  return PackedRow(row);
}
