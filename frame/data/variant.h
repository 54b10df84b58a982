// Typed values shared by the client data sets, the lookup queries, the wire format and the server.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

enum class FieldType : std::uint8_t {
  String = 1,    // fixed-width codes, names, one-character options
  Integer = 2,   // 64-bit
  Float = 3,     // double; percentages, values, quantities
  DateTime = 4,  // date and time of day, no time zone
  Boolean = 5,
  Memo = 6,  // long text (help texts, connection strings, lists)
};

const char* fieldTypeName(FieldType t);

// A calendar date and time of day without time zone, millisecond precision.
class DateTime {
 public:
  DateTime() = default;
  static DateTime fromMillis(std::int64_t msSinceEpoch) {
    DateTime d;
    d.ms_ = msSinceEpoch;
    return d;
  }
  static DateTime fromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
  // Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.mmm]]" and the same with 'T'; throws std::invalid_argument.
  static DateTime fromIso(std::string_view text);
  static DateTime now();    // local wall-clock time
  static DateTime today();  // local date at midnight

  std::int64_t millis() const { return ms_; }  // since 1970-01-01 00:00:00
  std::string toIso() const;                   // "YYYY-MM-DD HH:MM:SS" (".mmm" only when not zero)
  std::string toDateIso() const;               // "YYYY-MM-DD"
  DateTime date() const;                       // same day at midnight
  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int dayOfWeek() const;  // 1 = Sunday ... 7 = Saturday
  DateTime addDays(int days) const { return fromMillis(ms_ + std::int64_t(days) * 86'400'000); }

  auto operator<=>(const DateTime&) const = default;

 private:
  std::int64_t ms_ = 0;
};

// Thrown when a value cannot be read as the asked kind ("abc" as an integer).
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A nullable scalar. Conversions follow what the screens expect of a field: a null reads as
// "" / 0 / 0.0 / false; strings convert to numbers when they hold one, otherwise EConvertError.
class Variant {
 public:
  using Storage = std::variant<std::monostate, std::string, std::int64_t, double, DateTime, bool>;

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}
  Variant(int i) : v_(std::int64_t(i)) {}
  Variant(long i) : v_(std::int64_t(i)) {}
  Variant(long long i) : v_(std::int64_t(i)) {}
  Variant(double d) : v_(d) {}
  Variant(DateTime d) : v_(d) {}
  Variant(bool b) : v_(b) {}

  bool isNull() const { return v_.index() == 0; }
  bool isString() const { return v_.index() == 1; }
  bool isInteger() const { return v_.index() == 2; }
  bool isFloat() const { return v_.index() == 3; }
  bool isDateTime() const { return v_.index() == 4; }
  bool isBool() const { return v_.index() == 5; }

  std::string toString() const;  // floats without trailing zeros, dates as toIso(), bools "True"/"False"
  std::int64_t toInt() const;
  double toDouble() const;
  DateTime toDateTime() const;
  bool toBool() const;

  // Converts to the storage kind of a field type; a null stays null. Throws EConvertError.
  Variant as(FieldType t) const;

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  // Exact comparison: same kind and same value (null == null). Numbers of different kinds compare
  // by value (1 == 1.0).
  bool operator==(const Variant& o) const;

 private:
  Storage v_;
};

// Case-insensitive ASCII comparison, used for field names, message keys and page names.
bool sameText(std::string_view a, std::string_view b);
std::string upperCase(std::string_view s);
