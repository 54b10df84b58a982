/*
 * Turns raw request text into checked values and SQL conditions before a query runs. The checks
 * throw ERequestError with a message for the user, so code after them can rely on the value; the
 * parsers return a cleaned form instead of the typed one. The condition builders paste column and
 * parameter names straight into the SQL, while keys travel as bound parameters. No state is kept
 * between calls, and only exists and requireStore reach the database.
 */
#include "server/objects/object_support.h"

#include <algorithm>
#include <set>

#include <cmath>
#include <stdexcept>

#include "server/registry.h"

namespace objsup {

// Strips spaces and tabs only; a line break at either end stays and is later refused by hasControl
// where the text is checked.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> destinationListParts(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // A trailing "_" adds no empty part, but a doubled one does: "A_01_" gives "A", "01", while
  // "A__01" gives "A", "", "01".
  while (start < text.size()) {
    std::size_t end = text.find('_', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

namespace {
bool hasControl(const std::string& s) {
  // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and count
  // as control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}
// Characters, not bytes: the columns are sized in characters and the texts are UTF-8.
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ção" is five bytes but
  // three characters.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

void requireCode(const std::string& value, const char* field, std::size_t width) {
  if (value.empty()) throw ERequestError(std::string(field) + " deve ser informado(a).");
  requireText(value, field, width);
}

void requireText(const std::string& value, const char* field, std::size_t width) {
  if (hasControl(value)) throw ERequestError(std::string(field) + ": caracteres inválidos.");
  if (charCount(value) > width)
    throw ERequestError(std::string(field) + ": no máximo " + std::to_string(width) + " caracteres.");
}

void requireYesNo(const std::string& value, const char* field) {
  if (value != "S" && value != "N") throw ERequestError(std::string(field) + " deve ser \"S\" ou \"N\".");
}

void requireAllFlag(const std::string& value, const char* field) {
  if (!value.empty() && value != "T") throw ERequestError(std::string(field) + " deve ser vazio ou \"T\".");
}

std::string levelsArg(const std::string& value) {
  const std::string t = trim(value);
  // The two-character limit also keeps std::stoi below from overflowing.
  bool digits = !t.empty() && t.size() <= 2;
  for (char c : t) digits = digits && c >= '0' && c <= '9';
  if (!digits || std::stoi(t) < 1 || std::stoi(t) > 20)
    throw ERequestError("Número de níveis do código de produto inválido: \"" + value + "\".");
  // Converting back drops a leading zero: "04" becomes "4".
  return std::to_string(std::stoi(t));
}

ArvRange arvRange(const std::string& start, const std::string& end) {
  ArvRange r{trim(start), trim(end)};
  requireCode(r.start, "Produto inicial", kArvWidth);
  requireCode(r.end, "Produto final", kArvWidth);
  // Compared before the fill, so equal bounds pass: "01" to "01" becomes "01" to "01zzz...", which
  // takes in "0102".
  if (r.start > r.end) throw ERequestError("Produto inicial deve ser menor ou igual ao produto final.");
  // size() counts bytes while requireCode counts characters, so accented text can exceed the width
  // here; the test stops the subtraction from wrapping around.
  if (r.end.size() < kArvWidth) r.end.append(kArvWidth - r.end.size(), 'z');
  return r;
}

// The caller binds selParam itself; with "T" the placeholder is absent from the SQL.
std::string selectionCondition(std::string_view column, std::string_view selParam, const std::string& allFlag) {
  if (allFlag == "T") return "1 = 1";
  // Both ends get a separator, so "0001" typed alone matches and "01" never matches in "0001,".
  return "INSTR(',' || CAST(:" + std::string(selParam) + " AS VARCHAR(100000)) || ',', ',' || " + std::string(column) +
         " || ',') > 0";
}

std::string keyListCondition(std::string_view column, std::string_view paramPrefix, const std::string& list,
                             const std::string& allFlag, SqlParams& params) {
  if (allFlag == "T") return "1 = 1";
  // The set drops repeats and sorts: "B,A,,A" yields two parameters, _0 for "A" and _1 for "B".
  std::set<std::string> keys;
  std::size_t start = 0;
  while (start <= list.size()) {
    // With no comma left, find returns npos and min turns it into the list's end, so the last key
    // needs no trailing comma.
    const std::size_t end = std::min(list.find(',', start), list.size());
    if (end > start) keys.insert(list.substr(start, end - start));
    start = end + 1;
  }
  // An empty "IN ()" is not valid standard SQL, so a false condition stands in for it.
  if (keys.empty()) return "1 = 0";
  std::string in = std::string(column) + " IN (";
  std::size_t i = 0;
  for (const std::string& k : keys) {
    const std::string name = std::string(paramPrefix) + "_" + std::to_string(i);
    in += (i++ == 0 ? ":" : ", :") + name;
    params.emplace_back(name, k);
  }
  return in + ")";
}

// The level is compared as text with the number of PICTCODIGO rows of type '0': with four such
// rows, only CDNVPRODUTO '4' matches.
std::string lastLevelCondition(std::string_view alias) {
  return std::string(alias) +
         ".CDNVPRODUTO = (SELECT CAST(COUNT(*) AS VARCHAR(2)) FROM PICTCODIGO WHERE IDTIPOPICT = '0')";
}

namespace {
// Dots only, as a number edit writes thousands: a first group of one to three digits that does
// not start with 0, then groups of exactly three ("1.000" is a thousand, as the edit reads it;
// "0.125" and "12.5" keep the dot as their decimal point).
bool dotsGroupThousands(const std::string& s) {
  // Reads s[0], so the text must not be empty; parseNumberText returns before calling in that
  // case.
  std::size_t i = s[0] == '-' ? 1 : 0;
  std::size_t first = 0;
  while (i + first < s.size() && s[i + first] >= '0' && s[i + first] <= '9') ++first;
  if (first < 1 || first > 3 || s[i] == '0') return false;
  // Each step covers a dot and three digits: in "12.345.678" the dots are at 2 and 6, and the loop
  // ends at 10.
  for (i += first; i < s.size(); i += 4) {
    if (s[i] != '.' || i + 4 > s.size()) return false;
    for (std::size_t k = 1; k <= 3; ++k)
      if (s[i + k] < '0' || s[i + k] > '9') return false;
  }
  return true;
}
}  // namespace

double parseNumberText(const std::string& text, const char* field) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '%' && c != '\t') s += c;
  if (s.empty()) return 0.0;
  const auto lastDot = s.rfind('.'), lastComma = s.rfind(',');
  // Zero means no decimal separator, so the copy below drops all dots and commas. "1.234,56" picks
  // the comma and gives 1234.56; "1,234" gives 1.234, but "1,234,567" gives 1234567.
  char decimal = 0;
  if (lastDot != std::string::npos && lastComma != std::string::npos) decimal = lastDot > lastComma ? '.' : ',';
  else if (lastDot != std::string::npos) decimal = dotsGroupThousands(s) ? 0 : '.';  // "1.000", "1.234.567"
  else if (lastComma != std::string::npos) decimal = s.find(',') == lastComma ? ',' : 0;
  std::string plain;
  for (char c : s) {
    if (c == decimal) plain += '.';
    else if (c == '.' || c == ',') continue;
    else plain += c;
  }
  std::size_t used = 0;
  double v = 0;
  bool ok = !plain.empty();
  // std::stod would also accept "inf", "nan", hexadecimal and exponents, so other characters are
  // refused first.
  for (char c : plain) ok = ok && ((c >= '0' && c <= '9') || c == '.' || c == '-');
  if (ok) {
    try {
      // Throws on a lone "-" or an out-of-range value; the catch turns that into the field's own
      // error.
      v = std::stod(plain, &used);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // std::stod stops at the first character it cannot use: "1.2.3" reads only three of five
  // characters and is refused.
  if (!ok || used != plain.size() || !std::isfinite(v))
    throw ERequestError(std::string(field) + ": valor inválido \"" + text + "\".");
  return v;
}

long long parseWholeText(const std::string& text, const char* field) {
  const std::string t = trim(text);
  std::string digits;
  // At most 18 digits always fit in a long long, so std::stoll cannot overflow; separators count
  // towards the limit.
  bool ok = !t.empty() && t.size() <= 18;
  std::size_t group = 0;  // digits since the last separator
  bool grouped = false;
  for (std::size_t i = 0; ok && i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      ++group;
    } else if ((c == '.' || c == ',') && group > 0 && (grouped ? group == 3 : group <= 3)) {
      grouped = true;
      group = 0;
    } else {
      ok = false;
    }
  }
  // The last group has no separator after it to trigger the check, so "1.20" is caught here.
  if (!ok || (grouped && group != 3))
    throw ERequestError(std::string(field) + " deve ser um número inteiro maior ou igual a zero: \"" + text + "\".");
  return std::stoll(digits);
}

bool exists(DbConnection& db, std::string_view sql, const SqlParams& params) { return !db.query(sql, params).empty(); }

void requireStore(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja) {
  // Both codes are checked first, so a malformed one is reported by field name without a query.
  requireCode(cdFilial, "Filial", 4);
  requireCode(cdLoja, "Loja", 10);
  if (!exists(db, "SELECT 1 FROM LOJA WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA",
              {{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja}}))
    throw ERequestError("Loja " + cdLoja + " não cadastrada na filial " + cdFilial + ".");
}

}  // namespace objsup
