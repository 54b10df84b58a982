/*
 * Checks the binary form of DataPacket and ChangeSet in both directions. Two sample builders feed
 * the tests, which encode them, then cut, overwrite or extend the bytes and expect EWireFormat, or
 * EWireTooLarge when the decoded size passes a given bound. The later tests hold WirePacket, which
 * keeps the encoded bytes, and WirePacketWriter, which builds them value by value, to the same
 * results as decodePacket and encodePacket. Several tests patch bytes at fixed offsets, so a
 * change of layout means recomputing those offsets.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/data/packet.h"

namespace {

// Three rows over six field types: ordinary values with a 300 character memo, whose length does
// not fit in one byte; edge values such as empty text, an integer beyond 32 bits and a date before
// the epoch; and a row of nulls.
DataPacket samplePacket() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
              {"NMFILIAL", FieldType::String, 40},
              {"QTITENS", FieldType::Integer},
              {"VRPERC", FieldType::Float},
              {"DTINICIO", FieldType::DateTime},
              {"IDATIVO", FieldType::Boolean},
              {"DSHELP", FieldType::Memo}};
  p.rows.push_back({"0001", "Filial Centro - São Paulo", 12, 12.5, DateTime::fromParts(2024, 5, 1, 8, 30), true,
                    std::string(300, 'x')});
  p.rows.push_back({"0002", "", std::int64_t(-9'000'000'000LL), -0.001, DateTime::fromMillis(-1), false, nullptr});
  p.rows.push_back({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
  return p;
}

// One row of each change kind. The second member holds the original values and the third the new
// ones, so an insert has no original, a delete has no new values, and a modify has both plus one
// changed flag per field.
ChangeSet sampleChanges() {
  ChangeSet c;
  c.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
              {"NMFILIAL", FieldType::String, 40},
              {"QT", FieldType::Integer}};
  c.rows.push_back({ChangeKind::Insert, {}, {"0009", "Nova", 1}, {}});
  c.rows.push_back({ChangeKind::Modify, {"0001", "Velha", 2}, {"0001", "Nova", 2}, {false, true, false}});
  c.rows.push_back({ChangeKind::Delete, {"0002", nullptr, 3}, {}, {}});
  return c;
}

}  // namespace

TEST(Wire, PacketAndChangeSetRoundTrip) {
  DataPacket p = samplePacket();
  EXPECT_EQ(decodePacket(encodePacket(p)), p);
  DataPacket empty;
  EXPECT_EQ(decodePacket(encodePacket(empty)), empty);
  ChangeSet c = sampleChanges();
  EXPECT_EQ(decodeChangeSet(encodeChangeSet(c)), c);
  // Value kinds survive exactly (an integer stays an integer, not a float).
  DataPacket back = decodePacket(encodePacket(p));
  // Packet equality cannot show this, because Variant compares numbers by value and 12 equals
  // 12.0.
  EXPECT_TRUE(back.rows[0][2].isInteger());
  EXPECT_TRUE(back.rows[0][3].isFloat());
  EXPECT_EQ(back.fieldIndex("nmfilial"), 1);
  EXPECT_EQ(back.fieldIndex("NOPE"), -1);
}

TEST(Wire, EveryTruncationThrows) {
  std::string bytes = encodePacket(samplePacket());
  // Starts at 0, the empty input, and stops one byte short of the whole, the only length that may
  // decode.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(decodePacket(std::string_view(bytes.data(), n)), EWireFormat) << "packet cut at " << n;
  std::string cbytes = encodeChangeSet(sampleChanges());
  for (std::size_t n = 0; n < cbytes.size(); ++n)
    EXPECT_THROW(decodeChangeSet(std::string_view(cbytes.data(), n)), EWireFormat) << "change set cut at " << n;
}

TEST(Wire, EveryCorruptedByteIsRejectedOrDecodesCleanly) {
  // Flipping any byte must give either an exception or a well-formed result, never a crash.
  std::string bytes = encodePacket(samplePacket());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (unsigned char v : {0x00, 0x07, 0x80, 0xFF}) {
      // A fresh copy each time, so exactly one position is overwritten per attempt.
      std::string b = bytes;
      b[i] = char(v);
      try {
        DataPacket p = decodePacket(b);
        // An accepted packet must still have rows as wide as its field list, since callers index
        // rows by field position. Any exception other than EWireFormat escapes and fails the test.
        for (const Row& r : p.rows) ASSERT_EQ(r.size(), p.fields.size());
      } catch (const EWireFormat&) {
      }
    }
}

TEST(Wire, MalformedInputsAreRefused) {
  DataPacket p = samplePacket();
  std::string good = encodePacket(p);
  auto expectBad = [](std::string b, const char* why) { EXPECT_THROW(decodePacket(b), EWireFormat) << why; };

  expectBad("XXXX" + good.substr(4), "magic");
  std::string v = good;
  // The magic takes bytes 0 to 3 and the version starts at byte 4.
  v[4] = 2;
  expectBad(v, "version");
  expectBad(good + "x", "trailing byte");
  EXPECT_THROW(decodeChangeSet(good), EWireFormat);  // a packet is no change set

  // A huge field count or row count must fail on the length check, not try to allocate.
  std::string huge = good.substr(0, 6) + std::string("\xFF\xFF\xFF\x7F", 4);
  expectBad(huge, "field count");
  DataPacket one;
  one.fields = {{"A", FieldType::String, 0}};
  one.rows = {{"abc"}};
  std::string o = encodePacket(one);
  // header(6) + count(4) + name len(4) + "A" + type + size(4) + flags = 21; then the row count.
  std::string rows = o;
  std::memcpy(&rows[21], "\xFF\xFF\xFF\xFF", 4);
  expectBad(rows, "row count");
  std::string width = o;
  // The row count takes bytes 21 to 24 and the row width 25 to 28. The value tag is then byte 29
  // and the string length starts at 30, as the next two cases use.
  width[25] = 2;  // the row says two values
  expectBad(width, "row width");
  std::string tag = o;
  tag[29] = 9;
  expectBad(tag, "value tag");
  std::string len = o;
  std::memcpy(&len[30], "\xFF\xFF\xFF\xFF", 4);
  expectBad(len, "string length");
  std::string type = o;
  // Header 0 to 5, field count 6 to 9, name length 10 to 13 and the letter A at 14 put the type at
  // byte 15.
  type[15] = 42;
  expectBad(type, "field type");

  DataPacket wrong = p;
  // The encoder checks too: a row one value short of the field list is refused before it can
  // become unreadable bytes.
  wrong.rows[1].pop_back();
  EXPECT_THROW(encodePacket(wrong), EWireFormat);
  ChangeSet c = sampleChanges();
  c.rows[1].original.pop_back();
  EXPECT_THROW(encodeChangeSet(c), EWireFormat);
}

TEST(Wire, DatesOutsideTheYearsOneTo9999AreRefused) {
  // Both ends of the range are accepted and one millisecond beyond either is not. The int64
  // extremes are far outside it.
  struct Case {
    std::int64_t ms;
    bool accepted;
  } cases[] = {
      {DateTime::fromParts(1, 1, 1).millis(), true},
      {DateTime::fromParts(9999, 12, 31, 23, 59, 59, 999).millis(), true},
      {DateTime::fromParts(1, 1, 1).millis() - 1, false},
      {DateTime::fromParts(9999, 12, 31, 23, 59, 59, 999).millis() + 1, false},
      {INT64_MAX, false},
      {INT64_MIN, false},
  };
  for (const Case& c : cases) {
    DataPacket p;
    p.fields = {{"DTALT", FieldType::DateTime}};
    // Built outside the throw checks, so fromMillis itself must take an out-of-range count; the
    // refusal belongs to the wire code.
    p.rows = {{DateTime::fromMillis(c.ms)}};
    ChangeSet d;
    d.fields = p.fields;
    d.rows = {{ChangeKind::Insert, {}, {DateTime::fromMillis(c.ms)}, {}}};
    if (c.accepted) {
      EXPECT_EQ(decodePacket(encodePacket(p)), p) << c.ms;
      EXPECT_EQ(decodeChangeSet(encodeChangeSet(d)), d) << c.ms;
    } else {
      // Encoding and decoding stand in one expression, so the test holds whichever of the two
      // refuses the date.
      EXPECT_THROW(decodePacket(encodePacket(p)), EWireFormat) << c.ms;
      EXPECT_THROW(decodeChangeSet(encodeChangeSet(d)), EWireFormat) << c.ms;
    }
  }
}

TEST(Wire, DecodedMemoryIsBoundedBeforeItIsTaken) {
  // A row of nulls is one byte a value on the wire and a whole Variant decoded.
  DataPacket p;
  for (int i = 0; i < 100; ++i) p.fields.push_back({"F" + std::to_string(i), FieldType::String, 0});
  // Row(100) holds 100 default Variants, all null, so 10,000 values take little space encoded.
  p.rows.assign(100, Row(100));
  p.rows[7][3] = std::string(1000, 'y');
  const std::string bytes = encodePacket(p);
  // Counts the Variants alone. Twice this leaves room for the row objects and the long text, while
  // exactly this does not.
  const std::size_t values = 100 * 100 * sizeof(Variant);
  EXPECT_EQ(decodePacket(bytes, values * 2), p);
  EXPECT_THROW(decodePacket(bytes, values / 2), EWireTooLarge);
  EXPECT_THROW(decodePacket(bytes, values), EWireTooLarge);  // rows and the long text count too
  ChangeSet c;
  c.fields = p.fields;
  for (const Row& r : p.rows) c.rows.push_back({ChangeKind::Insert, {}, r, {}});
  const std::string cbytes = encodeChangeSet(c);
  EXPECT_EQ(decodeChangeSet(cbytes, values * 2), c);
  EXPECT_THROW(decodeChangeSet(cbytes, values / 2), EWireTooLarge);
}

// The wire form must take exactly the encodings decodePacket takes, refuse the others with the
// same error and bound, and give back the same packet.
TEST(WirePacket, AcceptsExactlyWhatDecodingAccepts) {
  std::vector<std::string> inputs;
  const std::string good = encodePacket(samplePacket());
  inputs.push_back(good);
  inputs.push_back(encodePacket(DataPacket{}));
  for (std::size_t n = 0; n < good.size(); ++n) inputs.push_back(good.substr(0, n));
  for (std::size_t i = 0; i < good.size(); ++i)
    for (unsigned char v : {0x00, 0x07, 0x80, 0xFF}) {
      std::string b = good;
      b[i] = char(v);
      inputs.push_back(b);
    }
  inputs.push_back(good + "x");
  inputs.push_back(encodeChangeSet(sampleChanges()));
  for (const std::string& in : inputs) {
    // SIZE_MAX lifts the limit so that only the format decides; 2000 also puts the size check to
    // work on both paths.
    for (std::size_t bound : {SIZE_MAX, std::size_t(2000)}) {
      int decodeFails = 0, parseFails = 0;  // 0 accepted, 1 malformed, 2 too large
      DataPacket decoded;
      try {
        decoded = decodePacket(in, bound);
      } catch (const EWireTooLarge&) {
        decodeFails = 2;
      } catch (const EWireFormat&) {
        decodeFails = 1;
      }
      try {
        WirePacket w = WirePacket::parse(in, bound);
        EXPECT_EQ(w.decode(), decoded);
        EXPECT_EQ(w.fields(), decoded.fields);
        EXPECT_EQ(w.rowCount(), decoded.rows.size());
        EXPECT_EQ(w.bytes(), in);
      } catch (const EWireTooLarge&) {
        parseFails = 2;
      } catch (const EWireFormat&) {
        parseFails = 1;
      }
      // Comparing the codes, not just success, means a malformed input may not be reported as too
      // large by one path and malformed by the other.
      ASSERT_EQ(parseFails, decodeFails) << "input of " << in.size() << " bytes, bound " << bound;
    }
  }
}

TEST(WirePacket, WriterEncodesAsEncodePacketWithTheFinalFields) {
  const DataPacket p = samplePacket();
  std::vector<FieldDef> first = p.fields;
  // Only the names survive here. The writer starts with default types and flags, and finish
  // supplies the real ones.
  for (FieldDef& f : first) f = FieldDef{f.name};  // types and flags settled while reading
  WirePacketWriter w(first);
  for (const Row& r : p.rows) {
    w.beginRow();
    for (const Variant& v : r) w.value(v);
  }
  const WirePacket wp = w.finish(p.fields);
  // Byte equality is stronger than an equal decode: both routes must produce one and the same
  // encoding.
  EXPECT_EQ(wp.bytes(), encodePacket(p));
  EXPECT_EQ(wp.decode(), p);
  EXPECT_EQ(WirePacket(p), wp);
  EXPECT_EQ(wp.fieldIndex("vrperc"), 3);

  WirePacket changed = wp;
  std::vector<FieldDef> keyed = p.fields;
  // Key flag and size may change after encoding without touching the rows. Renaming a field, tried
  // below, is a logic error.
  keyed[1].key = true;
  keyed[1].size = 60;
  changed.setFields(keyed);
  DataPacket expected = p;
  expected.fields = keyed;
  EXPECT_EQ(changed.decode(), expected);
  keyed[1].name = "OUTRO";
  EXPECT_THROW(changed.setFields(keyed), std::logic_error);

  WirePacketWriter shortRow(p.fields);
  shortRow.beginRow();
  // One value of seven, so finish finds the row incomplete.
  shortRow.text("0001");
  EXPECT_THROW(shortRow.finish(p.fields), std::logic_error);
  WirePacketWriter badDate({{"DT", FieldType::DateTime}});
  badDate.beginRow();
  // The date is refused as it is written, without waiting for finish.
  EXPECT_THROW(badDate.date(DateTime::fromMillis(INT64_MAX)), EWireFormat);
}
