/*
 * Turns field values between their kinds and their text: dates to and from ISO text, numbers and
 * logical values to and from strings, plus case-blind ASCII comparison. A DateTime is one signed
 * count of milliseconds from 1970-01-01, and the calendar parts are worked out from it on request
 * by splitting it into a day number and a time of day. Text goes in through strict parsers that
 * must use up the whole trimmed input. Variant's conversions switch on the kind held and call
 * those parsers, reporting failure as EConvertError, while Variant::as picks the conversion for a
 * field type and settles what null and blank text become.
 */
#include "frame/data/variant.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Division in C++ cuts toward zero, which would put times before 1970 on the wrong day. Rounding
// down sends -1 ms to day -1 (1969-12-31), where plain division gives day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::chrono::year_month_day civil(std::int64_t ms) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{floorDiv(ms, kMsPerDay)}}};
}

// Always 0 to 86,399,999, also before 1970: for -1 it gives -1 + 86,400,000 = 86,399,999, which is
// 23:59:59.999.
std::int64_t msOfDay(std::int64_t ms) { return ms - floorDiv(ms, kMsPerDay) * kMsPerDay; }

// The result points into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

[[noreturn]] void convertError(std::string_view text, const char* kind) {
  throw EConvertError("'" + std::string(text) + "' não é " + kind + ".");
}

// Parses a whole (trimmed) text as an integer; false when it is not one.
bool parseInt(std::string_view s, std::int64_t& out) {
  s = trim(s);
  // from_chars takes a leading '-' but not a '+', so the plus is dropped first; a lone "+" is then
  // empty and refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The end pointer check refuses "12abc", which from_chars alone would read as 12. A number
  // beyond 64 bits comes back as an error code and is refused too.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseDouble(std::string_view s, double& out) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // from_chars also reads "inf" and "nan"; a field value never means those.
  char c = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  // Lets "5", "-5", ".5" and "-.5" through to from_chars. A lone "-" has no second character, so
  // the sign itself is tested here and refused.
  if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Very large or small values come out with an exponent (1e20 gives "1e+20"), a form parseDouble
// reads back.
std::string formatDouble(double d) {
  if (d == 0) return "0";  // also folds -0
  char buf[64];
  // 15 significant digits: what the value was typed as, without binary noise (0.1 + 0.2 -> "0.3").
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

// Declared early because Variant::toBool needs it; the body is in the last unnamed namespace
// below.
bool sameAscii(std::string_view a, std::string_view b);

}  // namespace

const char* fieldTypeName(FieldType t) {
  switch (t) {
    case FieldType::String: return "String";
    case FieldType::Integer: return "Integer";
    case FieldType::Float: return "Float";
    case FieldType::DateTime: return "DateTime";
    case FieldType::Boolean: return "Boolean";
    case FieldType::Memo: return "Memo";
  }
  return "Unknown";
}

// ---------------------------------------------------------------- DateTime

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second, int ms) {
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)}, std::chrono::day{unsigned(day)}};
  // ymd.ok() knows the month lengths and leap years, so 2023-02-29 is refused here while
  // 2024-02-29 passes.
  if (month < 1 || month > 12 || day < 1 || !ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || ms < 0 || ms > 999)
    throw std::invalid_argument("invalid date or time");
  std::int64_t days = sys_days{ymd}.time_since_epoch().count();
  // Hours are widened to 64 bits before multiplying. 1970-01-02 01:00 gives 1 * 86,400,000 + 3600
  // * 1000 = 90,000,000.
  return fromMillis(days * kMsPerDay + ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000 + ms);
}

// A cursor, pos, moves over the trimmed text; digits and expect each check the bounds, then step
// past what they read. Ranges such as month 13 are left to fromParts.
DateTime DateTime::fromIso(std::string_view text) {
  std::string_view s = trim(text);
  auto bad = [&]() -> std::invalid_argument {
    return std::invalid_argument("'" + std::string(text) + "' não é uma data válida (anos 1 a 9999)");
  };
  std::size_t pos = 0;
  auto digits = [&](std::size_t n) {
    if (pos + n > s.size()) throw bad();
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') throw bad();
      v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
  };
  auto expect = [&](char c) {
    if (pos >= s.size() || s[pos] != c) throw bad();
    ++pos;
  };
  int y = digits(4);
  if (y < 1) throw bad();  // the years 1 to 9999, as in the wire format
  expect('-');
  int mo = digits(2);
  expect('-');
  int d = digits(2);
  int h = 0, mi = 0, sec = 0, ms = 0;
  // A date alone is midnight. Once a separator follows, hours and minutes are required, seconds
  // are optional, and a fraction can only come after seconds.
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') throw bad();
    ++pos;
    h = digits(2);
    expect(':');
    mi = digits(2);
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      sec = digits(2);
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // Engines may give microseconds; keep milliseconds.
        std::size_t start = pos, scale = 100;
        // The scale runs 100, 10, 1, then 0: ".25" gives 200 + 50 = 250 ms, and ".1239" gives 123,
        // the later digits being cut rather than rounded.
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (scale > 0) ms += int((s[pos] - '0') * scale);
          scale /= 10;
          ++pos;
        }
        if (pos == start || pos - start > 9) throw bad();
      }
    }
  }
  // Anything left over, such as a time zone, is refused; parseDbDateTime cuts its text to fit
  // before calling.
  if (pos != s.size()) throw bad();
  // The general message of fromParts is replaced by one that quotes the text given.
  try {
    return fromParts(y, mo, d, h, mi, sec, ms);
  } catch (const std::invalid_argument&) {
    throw bad();
  }
}

DateTime DateTime::now() {
  using namespace std::chrono;
  auto tp = system_clock::now();
  std::time_t t = system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = int(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
  if (ms < 0) ms += 1000;
  // tm counts years from 1900 and months from 0. A leap second (60) is held at 59, since fromParts
  // would throw on it.
  return fromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                   ms);
}

DateTime DateTime::today() { return now().date(); }

namespace {
// Appends n as `width` digits; n must fit in them.
void putDigits(char* at, unsigned n, int width) {
  for (int i = width - 1; i >= 0; --i, n /= 10) at[i] = char('0' + n % 10);
}
}  // namespace

// Written digit by digit: dates are formatted for every bound parameter and audit entry.
std::string DateTime::toIso() const {
  std::string s = toDateIso();
  std::int64_t t = msOfDay(ms_);
  const unsigned msPart = unsigned(t % 1000);
  t /= 1000;
  char buf[14] = " 00:00:00.000";
  putDigits(buf + 1, unsigned(t / 3600), 2);
  putDigits(buf + 4, unsigned(t / 60 % 60), 2);
  putDigits(buf + 7, unsigned(t % 60), 2);
  if (msPart != 0) putDigits(buf + 10, msPart, 3);
  // Takes 9 characters for " HH:MM:SS" or 13 with ".mmm"; the fixed offsets 1, 4, 7 and 10 above
  // match this layout.
  s.append(buf, msPart != 0 ? 13 : 9);
  return s;
}

std::string DateTime::toDateIso() const {
  auto ymd = civil(ms_);
  const int year = int(ymd.year());
  // fromMillis and addDays can reach years that do not fit four digits, and a negative one would
  // wrap in the unsigned cast below.
  if (year < 0 || year > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, unsigned(ymd.month()), unsigned(ymd.day()));
    return buf;
  }
  char buf[10] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0'};
  putDigits(buf, unsigned(year), 4);
  putDigits(buf + 5, unsigned(ymd.month()), 2);
  putDigits(buf + 8, unsigned(ymd.day()), 2);
  // The buffer has no terminating zero, so the length must be given.
  return std::string(buf, 10);
}

DateTime DateTime::date() const { return fromMillis(floorDiv(ms_, kMsPerDay) * kMsPerDay); }
int DateTime::year() const { return int(civil(ms_).year()); }
int DateTime::month() const { return int(unsigned(civil(ms_).month())); }
int DateTime::day() const { return int(unsigned(civil(ms_).day())); }
int DateTime::hour() const { return int(msOfDay(ms_) / 3'600'000); }
int DateTime::minute() const { return int(msOfDay(ms_) / 60'000 % 60); }
int DateTime::second() const { return int(msOfDay(ms_) / 1000 % 60); }
int DateTime::dayOfWeek() const {
  std::chrono::weekday wd{std::chrono::sys_days{std::chrono::days{floorDiv(ms_, kMsPerDay)}}};
  // c_encoding counts Sunday as 0. Day 0, 1970-01-01, was a Thursday: 4 + 1 = 5.
  return int(wd.c_encoding()) + 1;
}

// ---------------------------------------------------------------- Variant

std::string Variant::toString() const {
  // The case numbers are positions in Variant::Storage; reordering its alternatives would break
  // this switch, the other conversions, the is... tests and operator==.
  switch (v_.index()) {
    case 0: return {};
    case 1: return std::get<std::string>(v_);
    case 2: return std::to_string(std::get<std::int64_t>(v_));
    case 3: return formatDouble(std::get<double>(v_));
    case 4: return std::get<DateTime>(v_).toIso();
    case 5: return std::get<bool>(v_) ? "True" : "False";
  }
  return {};
}

std::int64_t Variant::toInt() const {
  switch (v_.index()) {
    case 0: return 0;
    case 1: {
      const std::string& s = std::get<std::string>(v_);
      std::int64_t i;
      if (parseInt(s, i)) return i;
      // Blank text reads as 0 like a null; other text that is not a whole number, "12.5" included,
      // throws.
      if (trim(s).empty()) return 0;
      convertError(s, "um número inteiro válido");
    }
    case 2: return std::get<std::int64_t>(v_);
    case 3: {
      // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      double d = std::round(std::get<double>(v_));
      // 2^63 is exactly representable; anything at or beyond it does not fit.
      if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        convertError(toString(), "um número inteiro válido");
      return std::int64_t(d);
    }
    case 4: throw EConvertError("uma data não pode ser lida como número inteiro");
    case 5: return std::get<bool>(v_) ? 1 : 0;
  }
  return 0;
}

double Variant::toDouble() const {
  switch (v_.index()) {
    case 0: return 0.0;
    case 1: {
      const std::string& s = std::get<std::string>(v_);
      double d;
      if (parseDouble(s, d)) return d;
      if (trim(s).empty()) return 0.0;
      convertError(s, "um número válido");
    }
    case 2: return double(std::get<std::int64_t>(v_));
    case 3: return std::get<double>(v_);
    case 4: throw EConvertError("uma data não pode ser lida como número");
    case 5: return std::get<bool>(v_) ? 1.0 : 0.0;
  }
  return 0.0;
}

DateTime Variant::toDateTime() const {
  switch (v_.index()) {
    case 0: return DateTime();
    case 1: try { return DateTime::fromIso(std::get<std::string>(v_));
      } catch (const std::invalid_argument&) {
        convertError(std::get<std::string>(v_), "uma data válida");
      }
    case 4: return std::get<DateTime>(v_);
    default: throw EConvertError("'" + toString() + "' não é uma data válida");
  }
}

bool Variant::toBool() const {
  switch (v_.index()) {
    case 0: return false;
    case 1: {
      std::string_view s = trim(std::get<std::string>(v_));
      // Only these words count, in either letter case: the text "2" throws, although the integer 2
      // reads as true.
      if (s.empty() || sameAscii(s, "false") || s == "0" || sameAscii(s, "N")) return false;
      if (sameAscii(s, "true") || s == "1" || sameAscii(s, "S")) return true;
      convertError(s, "um valor lógico válido");
    }
    case 2: return std::get<std::int64_t>(v_) != 0;
    case 3: return std::get<double>(v_) != 0.0;
    case 4: throw EConvertError("uma data não pode ser lida como valor lógico");
    case 5: return std::get<bool>(v_);
  }
  return false;
}

Variant Variant::as(FieldType t) const {
  if (isNull()) return {};
  switch (t) {
    case FieldType::String:
    case FieldType::Memo:
      if (isString()) return *this;
      return Variant(toString());
    case FieldType::Integer:
      if (isInteger()) return *this;
      // A blank entry in a field that is not text means no value, so it becomes null; toInt alone
      // would make it 0. String and Memo fields keep "" as an empty string, distinct from null.
      if (isString() && trim(std::get<std::string>(v_)).empty()) return {};
      return Variant(toInt());
    case FieldType::Float:
      if (isFloat()) return *this;
      if (isString() && trim(std::get<std::string>(v_)).empty()) return {};
      return Variant(toDouble());
    case FieldType::DateTime:
      if (isDateTime()) return *this;
      if (isString() && trim(std::get<std::string>(v_)).empty()) return {};
      return Variant(toDateTime());
    case FieldType::Boolean:
      if (isBool()) return *this;
      if (isString() && trim(std::get<std::string>(v_)).empty()) return {};
      return Variant(toBool());
  }
  return *this;
}

bool Variant::operator==(const Variant& o) const {
  std::size_t a = v_.index(), b = o.v_.index();
  if (a == b) return v_ == o.v_;
  if ((a == 2 || a == 3) && (b == 2 || b == 3)) {
    if (a == 2 && b == 3) return double(std::get<std::int64_t>(v_)) == std::get<double>(o.v_);
    return std::get<double>(v_) == double(std::get<std::int64_t>(o.v_));
  }
  // Other mixed kinds are never equal, with no conversion tried: true differs from 1, "1" from 1,
  // and null from "".
  return false;
}

// ---------------------------------------------------------------- text helpers

namespace {
// Bytes outside A to Z pass unchanged whatever the locale, so accented letters match only in the
// same case.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}
}  // namespace

// ParamSlots pairs this with a hash over upper-cased ASCII bytes. Names equal here must hash
// alike, so widening the folding here means changing that hash too.
bool sameText(std::string_view a, std::string_view b) { return sameAscii(a, b); }

std::string upperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}
