// Binary wire format of data packets and change sets; the layout is described in docs/wire-format.md.
#include "frame/data/packet.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char kPacketMagic[4] = {'V', 'N', 'D', 'P'};
constexpr char kChangeSetMagic[4] = {'V', 'N', 'D', 'C'};
// A reader accepts this version alone, so a change of layout needs a new number.
constexpr std::uint16_t kVersion = 1;

// 0001-01-01 00:00:00.000 and 9999-12-31 23:59:59.999, in milliseconds since 1970-01-01.
constexpr std::int64_t kFirstDateMs = -62'135'596'800'000;
constexpr std::int64_t kLastDateMs = 253'402'300'799'999;

// Smallest encodings, used to bound counts read from the input before anything is reserved.
constexpr std::size_t kMinFieldBytes = 4 + 1 + 4 + 1;
constexpr std::size_t kMinRowBytes = 4;
// The kind, the counts of the original and new values, and the count of changed-field marks, with
// all three counts zero.
constexpr std::size_t kMinChangeRowBytes = 1 + 4 + 4 + 4;

template <class T>
T byteSwap(T v) {
  // Goes through a byte array because memcpy is valid for any alignment and avoids aliasing the
  // value as another type.
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  std::memcpy(&v, b, sizeof(T));
  return v;
}

// Swapping twice restores the value, so the same function serves writing and reading.
template <class T>
T toLittle(T v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  else return byteSwap(v);
}

template <class T>
void appendLittle(std::string& out, T v) {
  v = toLittle(v);
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

class Writer {
 public:
  std::string out;

  template <class T>
  void put(T v) {
    appendLittle(out, v);
  }
  void u8(std::uint8_t v) { out.push_back(char(v)); }
  void u32(std::uint32_t v) { put(v); }
  // A 32-bit length followed by the bytes, with no terminator, so embedded zero bytes survive.
  void str(std::string_view s) {
    if (s.size() > 0xFFFFFFFFu) throw EWireFormat("string too long to encode");
    u32(std::uint32_t(s.size()));
    out.append(s.data(), s.size());
  }
  void count(std::size_t n) {
    if (n > 0xFFFFFFFFu) throw EWireFormat("count too large to encode");
    u32(std::uint32_t(n));
  }
  void header(const char (&magic)[4]) {
    out.append(magic, 4);
    put(kVersion);
  }
  void value(const Variant& v) {
    // The cases are the positions of the alternatives in Variant's storage. Reordering them there
    // would write wrong tags, and a new one would write nothing at all, leaving the row one value
    // short.
    switch (v.storage().index()) {
      case 0: u8(wtNull); break;
      case 1:
        u8(wtString);
        str(std::get<std::string>(v.storage()));
        break;
      case 2:
        u8(wtInt);
        put(std::get<std::int64_t>(v.storage()));
        break;
      case 3: {
        u8(wtFloat);
        put(std::bit_cast<std::uint64_t>(std::get<double>(v.storage())));
        break;
      }
      case 4:
        u8(wtDate);
        put(std::get<DateTime>(v.storage()).millis());
        break;
      // A bool lives in its tag, without a payload.
      case 5: u8(std::get<bool>(v.storage()) ? wtTrue : wtFalse); break;
    }
  }
  void row(const Row& r) {
    count(r.size());
    for (const Variant& v : r) value(v);
  }
  void fields(const std::vector<FieldDef>& defs) {
    count(defs.size());
    for (const FieldDef& f : defs) {
      str(f.name);
      u8(std::uint8_t(f.type));
      put(std::int32_t(f.size));
      // Bit 0 is required and bit 1 is key, so a required key field writes 3. Reader::fields
      // refuses other bits.
      u8(std::uint8_t((f.required ? 1 : 0) | (f.key ? 2 : 0)));
    }
  }
};

// Heap bytes of a string of n bytes beyond the object itself (libstdc++ keeps 15 inline).
std::size_t stringHeap(std::size_t n) { return n > 15 ? n + 1 : 0; }

// A cursor over bytes it does not own; they must outlive it. Each read checks the remaining length
// before it moves, and each allocation is charged before it is made, so a short input that claims
// large contents fails early instead of taking the memory.
class Reader {
 public:
  Reader(std::string_view b, std::size_t budget) : p_(b.data()), end_(b.data() + b.size()), budget_(budget) {}

  // Counts memory about to be taken by the decoded result against the caller's bound.
  void charge(std::size_t n) {
    // Written as a subtraction because used_ + n could wrap around. used_ never exceeds budget_,
    // so the difference cannot go below zero.
    if (n > budget_ - used_) {
      throw EWireTooLarge("os valores decodificados ocupariam mais de " + std::to_string(budget_ >> 20) +
                          " MiB de memória");
    }
    used_ += n;
  }

  std::size_t left() const { return std::size_t(end_ - p_); }
  const char* here() const { return p_; }
  void skip(std::size_t n) { p_ += n; }  // after need(n)
  [[noreturn]] static void fail(const char* what) { throw EWireFormat(std::string("codificação malformada: ") + what); }

  void need(std::size_t n) {
    if (left() < n) fail("dados truncados");
  }
  template <class T>
  T get() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, p_, sizeof(T));
    p_ += sizeof(T);
    return toLittle(v);
  }
  std::uint8_t u8() { return get<std::uint8_t>(); }
  std::uint32_t u32() { return get<std::uint32_t>(); }
  // A count whose smallest possible encoding must still fit in the input: no huge reservation
  // from a corrupt length.
  std::size_t count(std::size_t minBytesEach) {
    std::uint32_t n = u32();
    // Dividing what is left avoids the overflow that multiplying n could cause. With 70 bytes left
    // and at least 7 bytes each, 10 items pass and 11 fail.
    if (minBytesEach > 0 && n > left() / minBytesEach) fail("contagem maior que os dados");
    return n;
  }
  std::string str() {
    std::uint32_t n = u32();
    need(n);
    charge(stringHeap(n));
    std::string s(p_, n);
    p_ += n;
    return s;
  }
  void header(const char (&magic)[4]) {
    // Covers the four signature bytes and the two of the version.
    need(6);
    if (std::memcmp(p_, magic, 4) != 0) fail("assinatura inválida");
    p_ += 4;
    std::uint16_t v = get<std::uint16_t>();
    if (v != kVersion) throw EWireFormat("versão de formato não suportada " + std::to_string(v));
  }
  void value(Variant& out) {
    switch (u8()) {
      case wtNull: out = Variant(); break;
      case wtString: {
        std::uint32_t n = u32();
        need(n);
        charge(stringHeap(n));
        // Built directly inside the variant, which spares the temporary string that str() would
        // return.
        out.storage().emplace<std::string>(p_, n);
        p_ += n;
        break;
      }
      case wtInt: out.storage().emplace<std::int64_t>(get<std::int64_t>()); break;
      case wtFloat: out.storage().emplace<double>(std::bit_cast<double>(get<std::uint64_t>())); break;
      case wtDate: {
        // Only the years 1 to 9999 are dates: the engines cannot store the others (or store text).
        const std::int64_t ms = get<std::int64_t>();
        if (ms < kFirstDateMs || ms > kLastDateMs) fail("data fora do intervalo dos anos 1 a 9999");
        out.storage().emplace<DateTime>(DateTime::fromMillis(ms));
        break;
      }
      case wtFalse: out.storage().emplace<bool>(false); break;
      case wtTrue: out.storage().emplace<bool>(true); break;
      default: fail("marca de valor inválida");
    }
  }
  // A row of exactly `width` values, or (when allowEmpty) of none.
  void row(Row& r, std::size_t width, bool allowEmpty) {
    std::uint32_t n = u32();
    // An empty row is accepted only where the caller allows it, or where the expected width is
    // itself zero.
    if (n != width && !(allowEmpty && n == 0)) fail("a largura da linha não corresponde aos campos");
    if (n > left()) fail("dados truncados");  // every value takes at least one byte
    // Charged before the resize. The text of long strings is charged separately as each value is
    // read.
    charge(std::size_t(n) * sizeof(Variant));
    r.resize(n);
    for (Variant& v : r) value(v);
  }
  std::vector<FieldDef> fields() {
    std::size_t n = count(kMinFieldBytes);
    charge(n * sizeof(FieldDef));
    std::vector<FieldDef> defs(n);
    for (FieldDef& f : defs) {
      f.name = str();
      std::uint8_t t = u8();
      // The range is checked before the cast, so f.type holds only values between String and Memo.
      if (t < std::uint8_t(FieldType::String) || t > std::uint8_t(FieldType::Memo)) fail("tipo de campo inválido");
      f.type = FieldType(t);
      std::int32_t size = get<std::int32_t>();
      if (size < 0) fail("tamanho de campo negativo");
      f.size = size;
      std::uint8_t flags = u8();
      if (flags & ~3u) fail("indicadores de campo inválidos");
      f.required = flags & 1;
      f.key = flags & 2;
    }
    return defs;
  }
  void finish() {
    // Left-over bytes mean that the counts and the content disagree, so the whole input is
    // refused.
    if (p_ != end_) fail("bytes excedentes no fim");
  }

 private:
  const char* p_;
  const char* end_;
  std::size_t budget_;
  std::size_t used_ = 0;
};

// Bytes a row is likely to take, to size the output once.
std::size_t estimateRow(const Row& r) {
  // Four bytes for the row's count and nine per value: a tag and the largest fixed payload. Nulls
  // and bools take less, so this leans high.
  std::size_t n = 4 + r.size() * 9;
  for (const Variant& v : r)
    if (v.isString()) n += std::get<std::string>(v.storage()).size() + 4;
  return n;
}

int findField(const std::vector<FieldDef>& defs, std::string_view name) {
  // The first match wins when names repeat under sameText.
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (sameText(defs[i].name, name)) return int(i);
  return -1;
}

}  // namespace

int DataPacket::fieldIndex(std::string_view name) const { return findField(fields, name); }
int ChangeSet::fieldIndex(std::string_view name) const { return findField(fields, name); }

std::string encodePacket(const DataPacket& p) {
  Writer w;
  std::size_t width = p.fields.size();
  // Takes the first row as typical and adds a quarter. It is only a hint: longer rows make the
  // string grow, shorter ones leave spare capacity.
  if (!p.rows.empty()) w.out.reserve(64 + p.fields.size() * 24 + estimateRow(p.rows.front()) * p.rows.size() * 5 / 4);
  w.header(kPacketMagic);
  w.fields(p.fields);
  w.count(p.rows.size());
  for (const Row& r : p.rows) {
    // The reader demands this width of each row, so an uneven row is stopped here instead of
    // producing bytes nobody can decode.
    if (r.size() != width) throw EWireFormat("a largura da linha não corresponde aos campos");
    w.row(r);
  }
  // A member is not moved out by a plain return, so without std::move the whole buffer would be
  // copied.
  return std::move(w.out);
}

DataPacket decodePacket(std::string_view bytes, std::size_t maxDecodedBytes) {
  Reader r(bytes, maxDecodedBytes);
  r.header(kPacketMagic);
  DataPacket p;
  p.fields = r.fields();
  // A row takes at least its count and one tag per field: with 3 fields that is 7 bytes, so 700
  // remaining bytes can announce at most 100 rows.
  std::size_t n = r.count(kMinRowBytes + p.fields.size());
  r.charge(n * sizeof(Row));
  p.rows.resize(n);
  for (Row& row : p.rows) r.row(row, p.fields.size(), false);
  r.finish();
  return p;
}

std::string encodeChangeSet(const ChangeSet& c) {
  Writer w;
  std::size_t width = c.fields.size();
  w.header(kChangeSetMagic);
  w.fields(c.fields);
  w.count(c.rows.size());
  for (const ChangeRow& row : c.rows) {
    // A part must have one entry per field, or none where mayBeEmpty permits it. The rules by kind
    // mirror those of decodeChangeSet: an insert has no original values, a delete may omit the new
    // ones, and a modification may omit its marks.
    auto sized = [&](std::size_t n, bool mayBeEmpty) { return n == width || (mayBeEmpty && n == 0); };
    bool ok = false;
    switch (row.kind) {
      case ChangeKind::Insert: ok = row.original.empty() && sized(row.values.size(), false); break;
      case ChangeKind::Modify:
        ok = sized(row.original.size(), false) && sized(row.values.size(), false) && sized(row.changed.size(), true);
        break;
      case ChangeKind::Delete: ok = sized(row.original.size(), false) && sized(row.values.size(), true); break;
    }
    if (!ok) throw EWireFormat("change row does not match the fields");
    w.u8(std::uint8_t(row.kind));
    w.row(row.original);
    w.row(row.values);
    // The changed-field marks only mean something for a modification.
    std::size_t marks = row.kind == ChangeKind::Modify ? row.changed.size() : 0;
    w.count(marks);
    // Marks are packed eight to a byte, lowest bit first: field 9 is bit 1 of the second byte. A
    // full byte is written at once, and the rest goes out after the loop.
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < marks; ++i) {
      if (row.changed[i]) bits |= std::uint8_t(1u << (i % 8));
      if (i % 8 == 7) {
        w.u8(bits);
        bits = 0;
      }
    }
    if (marks % 8) w.u8(bits);
  }
  return std::move(w.out);
}

ChangeSet decodeChangeSet(std::string_view bytes, std::size_t maxDecodedBytes) {
  Reader r(bytes, maxDecodedBytes);
  r.header(kChangeSetMagic);
  ChangeSet c;
  c.fields = r.fields();
  std::size_t width = c.fields.size();
  std::size_t n = r.count(kMinChangeRowBytes);
  r.charge(n * sizeof(ChangeRow));
  c.rows.resize(n);
  for (ChangeRow& row : c.rows) {
    std::uint8_t kind = r.u8();
    // Checked before the cast, since the switches on the kind expect one of the three.
    if (kind < 1 || kind > 3) Reader::fail("tipo de alteração inválido");
    row.kind = ChangeKind(kind);
    bool isInsert = row.kind == ChangeKind::Insert, isDelete = row.kind == ChangeKind::Delete;
    // Expecting zero values for an insert refuses any original row it might carry.
    r.row(row.original, isInsert ? 0 : width, false);
    r.row(row.values, width, isDelete);
    std::uint32_t bitsCount = r.u32();
    if (bitsCount != 0 && (row.kind != ChangeKind::Modify || bitsCount != width))
      Reader::fail("a lista de campos alterados não corresponde aos campos");
    // Rounds up to whole bytes: 10 marks need (10 + 7) / 8 = 2.
    std::size_t bytesNeeded = (std::size_t(bitsCount) + 7) / 8;
    r.need(bytesNeeded);
    r.charge(bytesNeeded);
    row.changed.resize(bitsCount);
    for (std::size_t b = 0; b < bytesNeeded; ++b) {
      std::uint8_t v = r.u8();
      for (std::size_t i = 0; i < 8 && b * 8 + i < bitsCount; ++i) row.changed[b * 8 + i] = (v >> i) & 1;
      // The unused high bits of the last byte must be zero. With 10 marks just its two lowest bits
      // count, so v >> 2 has to be 0. This gives each list of marks a single encoding.
      if (b + 1 == bytesNeeded && bitsCount % 8 && (v >> (bitsCount % 8)))
        Reader::fail("marcas de alteração excedentes");
    }
  }
  r.finish();
  return c;
}

// ======================================================================== WirePacket

namespace {

// The checks and memory charges of Reader::value, without building the value; returns the tag.
unsigned char skipValue(Reader& r) {
  // Must stay in step with Reader::value: a tag or limit accepted by one and refused by the other
  // would let WirePacket::parse pass bytes that decoding rejects, or the reverse.
  const unsigned char tag = r.u8();
  switch (tag) {
    case wtNull:
    case wtFalse:
    case wtTrue: break;
    case wtString: {
      std::uint32_t n = r.u32();
      r.need(n);
      r.charge(stringHeap(n));
      r.skip(n);
      break;
    }
    case wtInt:
    case wtFloat:
      // Any eight bytes are a valid integer or double, so there is nothing more to check.
      r.need(8);
      r.skip(8);
      break;
    case wtDate: {
      const std::int64_t ms = r.get<std::int64_t>();
      if (ms < kFirstDateMs || ms > kLastDateMs) Reader::fail("data fora do intervalo dos anos 1 a 9999");
      break;
    }
    default: Reader::fail("marca de valor inválida");
  }
  return tag;
}

// Does no bounds check; the caller must know that sizeof(T) bytes exist at that offset.
template <class T>
T readLittle(const std::string& s, std::size_t at) {
  T v;
  std::memcpy(&v, s.data() + at, sizeof(T));
  return toLittle(v);
}

}  // namespace

// Starts as the encoding of an empty packet, not as an empty string, so its header and counts can
// be read at once.
WirePacket::WirePacket() : WirePacket(DataPacket{}) {}

WirePacket::WirePacket(const DataPacket& p) : bytes_(encodePacket(p)) { indexFields(); }

// Rebuilds the field list and the offsets from bytes_, so it has to run after bytes_ is set. Only
// the header and the fields are read; the rows are not walked.
void WirePacket::indexFields() {
  // No memory bound here: parse has applied the caller's limit already, and the other callers
  // encoded the bytes themselves.
  Reader r(bytes_, SIZE_MAX);
  r.header(kPacketMagic);
  fields_ = r.fields();
  // Each field: name (u32 length + bytes), type, size, flags.
  fieldAt_.clear();
  // Signature, version and field count come to 10 bytes. A first field named id adds 4 + 2, so its
  // type byte is at 16 and its description ends at 22.
  std::size_t at = 4 + 2 + 4;
  for (const FieldDef& f : fields_) {
    at += 4 + f.name.size();
    // Points at the type byte, where setFields later overwrites type, size and flags in one go.
    fieldAt_.push_back(at);
    at += 1 + 4 + 1;
  }
  rowsAt_ = at;
  rows_ = readLittle<std::uint32_t>(bytes_, rowsAt_);
}

WirePacket WirePacket::parse(std::string bytes, std::size_t maxDecodedBytes) {
  std::vector<std::uint32_t> rowAt;
  bool kindsMatch = true;
  {
    // The reader looks into bytes, so its block ends before the string is moved. Memory is charged
    // as decodePacket would charge it, although no rows are built.
    Reader r(bytes, maxDecodedBytes);
    r.header(kPacketMagic);
    const std::vector<FieldDef> fields = r.fields();
    const std::size_t width = fields.size();
    std::size_t n = r.count(kMinRowBytes + width);
    r.charge(n * sizeof(Row));
    // The rows' offsets come with the check (a loader then walks the rows no more); offsets of a
    // packet past 4 GiB are not kept.
    const bool offsets = bytes.size() <= 0xFFFFFFFFu;
    if (offsets) rowAt.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Taken before the row's value count is read, so the offset points at that count and not at
      // the first value.
      if (offsets) rowAt.push_back(std::uint32_t(r.here() - bytes.data()));
      if (r.u32() != width) Reader::fail("a largura da linha não corresponde aos campos");
      if (width > r.left()) Reader::fail("dados truncados");
      r.charge(width * sizeof(Variant));
      // A value whose tag does not suit its field's type is no error; it only clears the flag for
      // the whole packet.
      for (std::size_t c = 0; c < width; ++c)
        if (!wireTagFits(skipValue(r), fields[c].type)) kindsMatch = false;
    }
    r.finish();
  }
  WirePacket w;
  w.bytes_ = std::move(bytes);
  // Needs bytes_ in place. It leaves the row offsets and the kinds flag alone, so these are set
  // from the check above.
  w.indexFields();
  w.rowAt_ = std::move(rowAt);
  w.kindsMatch_ = kindsMatch;
  return w;
}

void WirePacket::setFields(const std::vector<FieldDef>& defs) {
  // Both checks come before any byte is touched. Names must be identical because their lengths fix
  // the offsets of all that follows.
  if (defs.size() != fields_.size()) throw std::logic_error("WirePacket::setFields: another number of fields");
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (defs[i].name != fields_[i].name) throw std::logic_error("WirePacket::setFields: a field name changed");
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (defs[i].size < 0) throw EWireFormat("tamanho de campo negativo");
    std::string patch;
    patch.push_back(char(defs[i].type));
    appendLittle(patch, std::int32_t(defs[i].size));
    patch.push_back(char((defs[i].required ? 1 : 0) | (defs[i].key ? 2 : 0)));
    // The patch is six bytes over the same six, so the row offsets stay valid and no row data
    // moves.
    bytes_.replace(fieldAt_[i], patch.size(), patch);
  }
  // Must run before fields_ is replaced, as it compares with the old types. The flag is only
  // cleared, never set again, even if the values would suit the new types.
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (defs[i].type != fields_[i].type) kindsMatch_ = false;  // checked against the former types
  fields_ = defs;
}

int WirePacket::fieldIndex(std::string_view name) const { return findField(fields_, name); }

std::string WirePacket::takeBytes() && {
  // The object is reset to an empty packet, so its offsets do not refer to bytes that have left.
  std::string out = std::move(bytes_);
  *this = WirePacket();
  return out;
}

DataPacket WirePacket::decode() const { return decodePacket(bytes_); }

std::string encodePacket(const WirePacket& p) { return p.bytes(); }

WirePacketWriter::WirePacketWriter(const std::vector<FieldDef>& fields, std::size_t reserveBytes)
    : width_(fields.size()) {
  Writer w;
  w.out.reserve(64 + fields.size() * 24 + reserveBytes);
  w.header(kPacketMagic);
  w.fields(fields);
  w.count(0);  // the row count, set by finish()
  p_.bytes_ = std::move(w.out);
  // Run while the packet has no rows: it finds where the row count lies, which finish needs, and
  // sets rows_ to the zero just written.
  p_.indexFields();
}

void WirePacketWriter::checkRowDone() const {
  // Called by beginRow and finish, so a row with too few or too many values is reported only when
  // the next one starts or the packet is closed. Before the first row inRow_ is false and nothing
  // is checked.
  if (inRow_ && written_ != width_) throw std::logic_error("WirePacketWriter: a row does not have one value per field");
}

void WirePacketWriter::beginRow() {
  checkRowDone();
  if (p_.rows_ == 0xFFFFFFFFu) throw EWireFormat("count too large to encode");
  // The width goes out ahead of the values, as a promise that checkRowDone verifies afterwards.
  appendLittle(p_.bytes_, std::uint32_t(width_));
  ++p_.rows_;
  written_ = 0;
  inRow_ = true;
}

// A tag and its fixed-size payload in one append: the writer's cost is a few appends a value.
template <class T>
void appendTagged(std::string& out, char tag, T v) {
  char b[1 + sizeof(T)];
  b[0] = tag;
  v = toLittle(v);
  std::memcpy(b + 1, &v, sizeof(T));
  out.append(b, sizeof b);
}

void WirePacketWriter::text(std::string_view s) {
  if (s.size() > 0xFFFFFFFFu) throw EWireFormat("string too long to encode");
  // Tag and length form the fixed part; the characters follow in a second append.
  appendTagged(p_.bytes_, char(wtString), std::uint32_t(s.size()));
  ++written_;
  p_.bytes_.append(s.data(), s.size());
}

void WirePacketWriter::integer(std::int64_t v) {
  appendTagged(p_.bytes_, char(wtInt), v);
  ++written_;
}

void WirePacketWriter::real(double v) {
  appendTagged(p_.bytes_, char(wtFloat), std::bit_cast<std::uint64_t>(v));
  ++written_;
}

void WirePacketWriter::date(DateTime v) {
  // What a reader refuses is not written: every WirePacket stays readable.
  if (v.millis() < kFirstDateMs || v.millis() > kLastDateMs)
    throw EWireFormat("data fora do intervalo dos anos 1 a 9999");
  appendTagged(p_.bytes_, char(wtDate), v.millis());
  ++written_;
}

void WirePacketWriter::value(const Variant& v) {
  const Variant::Storage& st = v.storage();
  // Goes through the typed methods, so the date limits and the count of written values apply here
  // too. An index not listed is written as null.
  switch (st.index()) {
    case 1: text(std::get<std::string>(st)); break;
    case 2: integer(std::get<std::int64_t>(st)); break;
    case 3: real(std::get<double>(st)); break;
    case 4: date(std::get<DateTime>(st)); break;
    case 5: boolean(std::get<bool>(st)); break;
    default: null(); break;
  }
}

// Completes the packet with field definitions that may differ from the constructor's in type, size
// and flags, but not in number or names. This suits a source whose exact types are known only
// after its rows have been read.
WirePacket WirePacketWriter::finish(const std::vector<FieldDef>& fields) {
  checkRowDone();
  inRow_ = false;
  const std::uint32_t n = toLittle(std::uint32_t(p_.rows_));
  // Overwrites the placeholder count in place; beginRow counted the rows in rows_ alone.
  std::memcpy(p_.bytes_.data() + p_.rowsAt_, &n, 4);
  p_.setFields(fields);
  // Moves the packet out, so the writer is spent and must not be given more rows.
  return std::move(p_);
}
