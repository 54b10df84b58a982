/*
 * Converts between doubles and numbers as people type and read them. Parsing and checking share
 * one reader, so a text has an error message exactly when parsing it would raise one. That reader
 * validates and rounds the characters themselves and hands over a plain text with a decimal point,
 * which keeps binary rounding errors out of the decision. Formatting goes the opposite way: the
 * standard library writes a fixed-point text, which is then split and joined again with the user's
 * separators.
 */
#include "frame/data/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Blank is not an error: it becomes nullopt in parseUserNumber and an empty message in
// userNumberError.
enum class Outcome { Blank, Number, Malformed, TooLarge };

// The value as a plain "-123.45" text, rounded on its digits.
Outcome read(std::string_view text, int decimals, std::string& out) {
  std::string_view t = trimmed(text);
  if (t.empty()) return Outcome::Blank;
  bool negative = false;
  if (t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  const std::size_t comma = t.find(',');
  // With no comma both searches return npos and agree; they differ only when there are two or
  // more.
  if (comma != t.rfind(',')) return Outcome::Malformed;
  std::string_view wholeText = comma == std::string_view::npos ? t : t.substr(0, comma);
  std::string frac(comma == std::string_view::npos ? std::string_view() : t.substr(comma + 1));
  if (wholeText.empty() && frac.empty()) return Outcome::Malformed;
  std::string whole;
  std::size_t start = 0;
  // Once a dot appears, the first group needs one to three digits and the others exactly three. So
  // 1.234 is accepted, 1.23 and 1234.567 are not, and 1234 without dots has no length limit here.
  for (bool first = true;; first = false) {
    const std::size_t dot = wholeText.find('.', start);
    std::string_view group =
        wholeText.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const bool grouped = dot != std::string_view::npos || !first;
    if (grouped && (first ? group.empty() || group.size() > 3 : group.size() != 3)) return Outcome::Malformed;
    whole += group;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!allDigits(whole) || !allDigits(frac)) return Outcome::Malformed;
  if (whole.empty()) whole = "0";
  // Without a set number of decimals, those typed beyond what a double holds are rounded off.
  const std::size_t wholeDigits = whole.size() - std::min(whole.find_first_not_of('0'), whole.size());
  const std::size_t places =
      decimals >= 0 ? std::size_t(decimals)
                    : std::min(frac.size(), std::size_t(std::max(0, kUserNumberDigits - int(wholeDigits))));
  std::string digits = whole + frac.substr(0, std::min(places, frac.size()));
  digits.append(places - std::min(places, frac.size()), '0');
  // The first dropped digit decides. For 1,235 with two places, digits is 123 and the dropped 5
  // makes it 124. Nines pass the carry on: 9,996 starts as 999, turns into 000 and gets a 1 in
  // front, giving 10.00.
  if (frac.size() > places && frac[places] >= '5') {
    int i = int(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[std::size_t(i)] == '9') {
        digits[std::size_t(i)] = '0';
      } else {
        ++digits[std::size_t(i)];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  const std::size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
  // Leading zeros do not count but the padded decimals do: fourteen whole digits with two decimals
  // make sixteen and are refused.
  if (int(digits.size() - lead) > kUserNumberDigits) return Outcome::TooLarge;
  out = digits.substr(0, digits.size() - places);
  if (out.empty()) out = "0";
  if (places > 0) out += "." + digits.substr(digits.size() - places);
  // Tested after rounding, so -0,001 with two places gives 0.00 without a sign.
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (negative && !zero) out.insert(out.begin(), '-');
  return Outcome::Number;
}

std::string messageFor(Outcome o, std::string_view text) {
  const std::string quoted = "\"" + std::string(trimmed(text)) + "\"";
  if (o == Outcome::Malformed) return quoted + " não é um número válido.";
  if (o == Outcome::TooLarge) return quoted + " é grande demais para este campo.";
  return {};
}

}  // namespace

std::optional<double> parseUserNumber(std::string_view text, int decimals) {
  std::string plain;
  const Outcome o = read(text, decimals, plain);
  if (o == Outcome::Blank) return std::nullopt;
  if (o != Outcome::Number) throw EConvertError(messageFor(o, text));
  double v = 0;
  std::from_chars(plain.data(), plain.data() + plain.size(), v);  // C format, whatever the locale
  return v;
}

std::string userNumberError(std::string_view text, int decimals) {
  std::string plain;
  return messageFor(read(text, decimals, plain), text);
}

std::string formatUserNumber(double value, int decimals, bool grouping) {
  char buf[64];
  std::to_chars_result r;
  if (decimals >= 0) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  } else {
    // As few decimals as the value needs, within the digits a double holds (0.1 + 0.2 is 0,3).
    const double a = std::fabs(value);
    // Digits before the decimal point: 1234.5 has a logarithm of about 3.09, hence 4, which leaves
    // 11 decimals. Values below 1 count their single zero.
    const int wholeDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 1;
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                      std::clamp(kUserNumberDigits - wholeDigits, 0, kUserNumberDigits));
  }
  if (r.ec != std::errc()) return std::to_string(value);
  std::string s(buf, r.ptr);
  if (decimals < 0 && s.find('.') != std::string::npos) {
    // Runs only when there is a point, otherwise 100 would shrink to 1. If all the decimals were
    // zeros, the point goes as well.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  bool negative = !s.empty() && s.front() == '-';
  // The sign is set aside so that the grouping below counts digits alone.
  if (negative) s.erase(s.begin());
  const std::size_t dot = s.find('.');
  std::string whole = s.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  if (negative && whole.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos)
    negative = false;  // no "-0,00"
  std::string out;
  if (grouping) {
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // A dot goes where the digits still to come are a multiple of three: 1234567 gets one before
      // the 2 and one before the 5. The test on i prevents a leading dot in 123.
      if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
      out += whole[i];
    }
  } else {
    out = whole;
  }
  if (!frac.empty()) out += "," + frac;
  return (negative ? "-" : "") + out;
}
