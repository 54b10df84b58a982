/*
 * Exercises the value layer with literals in and literals out: Variant conversions, nulls and
 * equality, DateTime calendar work and ISO text, ASCII case folding, and the busy indicator. The
 * value tests share nothing. The two busy tests install an indicator through setBusyIndicator, a
 * setting that outlives the test, so both put nullptr back before their local indicators are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "frame/data/busy.h"
#include "frame/data/variant.h"

TEST(Variant, ConvertsBetweenKinds) {
  EXPECT_EQ(Variant(2.5).toString(), "2.5");
  EXPECT_EQ(Variant(2.0).toString(), "2");
  // The double sum is 0.30000000000000004, so toString must print fewer digits than an exact round
  // trip would need.
  EXPECT_EQ(Variant(0.1 + 0.2).toString(), "0.3");
  EXPECT_EQ(Variant(-0.0).toString(), "0");
  EXPECT_EQ(Variant(std::int64_t(-9000000000LL)).toString(), "-9000000000");
  EXPECT_EQ(Variant(true).toString(), "True");
  EXPECT_EQ(Variant().toString(), "");
  EXPECT_EQ(Variant(DateTime::fromParts(2024, 2, 29, 13, 5, 9)).toString(), "2024-02-29 13:05:09");

  EXPECT_EQ(Variant(" 42 ").toInt(), 42);
  EXPECT_EQ(Variant("+7").toInt(), 7);
  EXPECT_EQ(Variant(2.5).toInt(), 3);  // rounds like a numeric field read as integer
  EXPECT_EQ(Variant().toInt(), 0);
  EXPECT_DOUBLE_EQ(Variant("1.25").toDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(std::int64_t(3)).toDouble(), 3.0);
  EXPECT_TRUE(Variant("S").toBool());
  EXPECT_FALSE(Variant("false").toBool());

  // Text is stricter than a double: 2.5 rounds to 3 above, but the text 1.5 is refused. The last
  // entry is all digits yet above the int64 maximum of about 9.2e18.
  for (const char* bad : {"abc", "1.5", "12x", "inf", "99999999999999999999"})
    EXPECT_THROW(Variant(bad).toInt(), EConvertError) << bad;
  for (const char* bad : {"abc", "nan", "1,5", "inf"}) EXPECT_THROW(Variant(bad).toDouble(), EConvertError) << bad;
  EXPECT_THROW(Variant("maybe").toBool(), EConvertError);
  EXPECT_THROW(Variant("2024-13-01").toDateTime(), EConvertError);
  // 1e300 does not fit an int64, and casting it would be undefined behaviour, so the range has to
  // be checked before the cast.
  EXPECT_THROW(Variant(1e300).toInt(), EConvertError);
}

TEST(Variant, AsFieldTypeKeepsNullAndConverts) {
  EXPECT_TRUE(Variant().as(FieldType::Integer).isNull());
  // Empty text turns into null when the target is a number, although an empty string and null are
  // different values under equality.
  EXPECT_TRUE(Variant("").as(FieldType::Float).isNull());
  EXPECT_EQ(Variant("12").as(FieldType::Integer), Variant(12));
  EXPECT_TRUE(Variant("12").as(FieldType::Integer).isInteger());
  EXPECT_TRUE(Variant(12).as(FieldType::Float).isFloat());
  EXPECT_EQ(Variant(12).as(FieldType::String), Variant("12"));
  EXPECT_EQ(Variant("2024-01-31").as(FieldType::DateTime), Variant(DateTime::fromParts(2024, 1, 31)));
  EXPECT_EQ(Variant("N").as(FieldType::Boolean), Variant(false));
  EXPECT_THROW(Variant("abc").as(FieldType::Integer), EConvertError);
  EXPECT_THROW(Variant(DateTime()).as(FieldType::Integer), EConvertError);
}

TEST(Variant, EqualityIsExactButNumbersCompareByValue) {
  EXPECT_EQ(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant(), Variant(nullptr));
  EXPECT_NE(Variant("1"), Variant(1));
  EXPECT_NE(Variant(), Variant(""));
  EXPECT_NE(Variant(true), Variant(1));
  EXPECT_NE(Variant(1.5), Variant(1));
}

TEST(DateTime, CivilCalendarRoundTrips) {
  struct Case {
    const char* iso;
    // dow counts from 1 for Sunday: 1970-01-01 was a Thursday and gives 5.
    int y, mo, d, h, mi, s, ms, dow;
    const char* out;
  };
  // The 1969 row is one millisecond before the epoch, so negative counts must round down to the
  // previous day. Fraction digits past the third are cut, .123456 giving .123, and a zero fraction
  // is not printed.
  const Case cases[] = {
      {"1970-01-01", 1970, 1, 1, 0, 0, 0, 0, 5, "1970-01-01 00:00:00"},
      {"1969-12-31 23:59:59.999", 1969, 12, 31, 23, 59, 59, 999, 4, "1969-12-31 23:59:59.999"},
      {"2000-02-29T12:30", 2000, 2, 29, 12, 30, 0, 0, 3, "2000-02-29 12:30:00"},
      {"2024-12-18 09:26:15.123456", 2024, 12, 18, 9, 26, 15, 123, 4, "2024-12-18 09:26:15.123"},
      {"1900-03-01", 1900, 3, 1, 0, 0, 0, 0, 5, "1900-03-01 00:00:00"},
      {"0099-01-02 03:04:05.005", 99, 1, 2, 3, 4, 5, 5, 6, "0099-01-02 03:04:05.005"},
      {"9999-12-31 23:59:59.090", 9999, 12, 31, 23, 59, 59, 90, 6, "9999-12-31 23:59:59.090"},
  };
  for (const Case& c : cases) {
    DateTime d = DateTime::fromIso(c.iso);
    EXPECT_EQ(d, DateTime::fromParts(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms)) << c.iso;
    EXPECT_EQ(d.year(), c.y);
    EXPECT_EQ(d.month(), c.mo);
    EXPECT_EQ(d.day(), c.d);
    EXPECT_EQ(d.hour(), c.h);
    EXPECT_EQ(d.minute(), c.mi);
    EXPECT_EQ(d.second(), c.s);
    EXPECT_EQ(d.dayOfWeek(), c.dow) << c.iso;
    EXPECT_EQ(d.toIso(), c.out);
    EXPECT_EQ(DateTime::fromIso(d.toIso()), d);
    // Skips the ten characters of the date and the separator, leaving the time, which date() must
    // have zeroed.
    EXPECT_EQ(d.date().toIso().substr(11), "00:00:00");
  }
  EXPECT_EQ(DateTime::fromParts(2024, 3, 1).addDays(-1).toDateIso(), "2024-02-29");
  EXPECT_EQ(DateTime::fromParts(2023, 3, 1).addDays(-1).toDateIso(), "2023-02-28");
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 in the table
  // above has one.
  for (const char* bad : {"", "2024-02-30", "1900-02-29", "2024-1-01", "2024-01-01 24:00", "2024-01-01X10:00",
                          "2024-01-01 10:00:60", "2024-01-01 10:00:00.", "2024-01-01 10:00Z", "20240101"})
    EXPECT_THROW(DateTime::fromIso(bad), std::invalid_argument) << bad;
  EXPECT_THROW(DateTime::fromParts(2024, 0, 1), std::invalid_argument);
  DateTime now = DateTime::now();
  EXPECT_EQ(DateTime::today(), now.date());
}

TEST(Text, SameTextAndUpperCaseAreAsciiCaseInsensitive) {
  EXPECT_TRUE(sameText("cdFilial", "CDFILIAL"));
  EXPECT_FALSE(sameText("CDFILIAL", "CDFILIA"));
  // The ã is outside ASCII and keeps its bytes; only a to z are raised.
  EXPECT_EQ(upperCase("Não abc"), "NãO ABC");
}

TEST(Busy, DefaultIsSilentAndScopePairsOnException) {
  struct Counter : BusyIndicator {
    int shown = 0, hidden = 0, lastKind = -1;
    void show(int kind) override {
      ++shown;
      lastKind = kind;
    }
    void hide() override { ++hidden; }
  } counter;
  { BusyScope none(0); }  // default indicator does nothing
  setBusyIndicator(&counter);
  // The throw unwinds the scope, so hide has to come from its destructor.
  try {
    BusyScope scope(1);
    throw std::runtime_error("transfer failed");
  } catch (const std::runtime_error&) {
  }
  setBusyIndicator(nullptr);
  // Runs after the counter was removed, so shown and lastKind must both stay at 1.
  ActiveShowAvi(0);
  EXPECT_EQ(counter.shown, 1);
  EXPECT_EQ(counter.hidden, 1);
  EXPECT_EQ(counter.lastKind, 1);
}

TEST(Busy, AScopeHidesOnTheIndicatorItShowedOnAndASwapPutsThePreviousOneBack) {
  struct Depth : BusyIndicator {
    int depth = 0;
    void show(int) override { ++depth; }
    void hide() override { --depth; }
  } installed, swapped;
  setBusyIndicator(&installed);
  {
    // Held in an optional so that the swap can start inside the inner block and still outlive the
    // BusyScope there.
    std::optional<ScopedBusyIndicator> swap;
    {
      BusyScope scope(1);
      // Another indicator comes in while the animation runs: the hide still reaches the first.
      swap.emplace(swapped);
      EXPECT_EQ(&busyIndicator(), &swapped);
    }
    // A hide sent to the current indicator instead would leave 1 here and -1 on the swapped one.
    EXPECT_EQ(installed.depth, 0);
    EXPECT_EQ(swapped.depth, 0);
  }
  // The swap ended: the indicator installed before it is current again, not the no-op default.
  EXPECT_EQ(&busyIndicator(), &installed);
  setBusyIndicator(nullptr);
}
