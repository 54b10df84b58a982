/*
 * Finds ":NAME" parameters in one left-to-right pass that jumps over quoted text, comments and
 * casts. The scanner reports each parameter's position to a callback; one caller rewrites the text
 * with "$n", the other only collects names. Both let ParamSlots decide whether a name is new, so
 * numbers follow first use.
 */
#include "frame/db/sql_text.h"

#include "frame/data/variant.h"
#include "frame/db/db_internal.h"

namespace {

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// Index just past a quoted run starting at i (sql[i] is the quote); doubled quotes escape.
size_t skipQuoted(std::string_view s, size_t i, char q, bool backslashEscapes) {
  ++i;
  while (i < s.size()) {
    if (backslashEscapes && s[i] == '\\' && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    if (s[i] == q) {
      // In 'it''s' the pair in the middle is stepped over, so the run ends at the last quote.
      if (i + 1 < s.size() && s[i + 1] == q) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return s.size();
}

// Calls onParam(nameStart, nameLength, colonIndex) for every parameter.
template <typename F>
void scan(std::string_view s, F&& onParam) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      // E'a\'b' is one string because the backslash escapes the quote. The E must stand alone: in
      // nameE'...' it merely ends a longer word.
      bool esc = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && (i < 2 || !identChar(s[i - 2]));
      i = skipQuoted(s, i, '\'', esc);
    } else if (c == '"' || c == '`') {
      i = skipQuoted(s, i, c, false);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t e = s.find('\n', i);
      i = e == std::string_view::npos ? s.size() : e + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // PostgreSQL nests block comments.
      int depth = 1;
      i += 2;
      while (i < s.size() && depth > 0) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      }
    } else if (c == '$' && (i == 0 || !identChar(s[i - 1]))) {
      // Dollar quoting: $tag$ ... $tag$ (a "$1" is not a tag).
      size_t j = i + 1;
      while (j < s.size() && identChar(s[j])) ++j;
      // Accepts $$ (nothing between the signs) and $fn$, but no tag starting with a digit.
      bool tagOk = j < s.size() && s[j] == '$' && (j == i + 1 || identStart(s[i + 1]));
      if (tagOk) {
        std::string_view tag = s.substr(i, j - i + 1);
        // Only the identical tag closes the body, so $b$ inside $a$ ... $a$ is plain text. An
        // unclosed body runs to the end.
        size_t e = s.find(tag, j + 1);
        i = e == std::string_view::npos ? s.size() : e + tag.size();
      } else {
        i = j;
      }
    } else if (c == ':') {
      if (i + 1 < s.size() && s[i + 1] == ':') {
        // Both colons are consumed together; otherwise the second one in x::int would start a
        // parameter named int.
        i += 2;  // cast
        while (i < s.size() && s[i] == ':') ++i;
      } else if (i + 1 < s.size() && identStart(s[i + 1])) {
        size_t j = i + 1;
        while (j < s.size() && identChar(s[j])) ++j;
        onParam(i + 1, j - i - 1, i);
        i = j;
      } else {
        ++i;
      }
    } else if (identChar(c)) {
      while (i < s.size() && identChar(s[i])) ++i;  // so "E'" is seen at word start only
    } else {
      ++i;
    }
  }
}

}  // namespace

NumberedSql numberSqlParams(std::string_view sql) {
  NumberedSql out;
  out.text.reserve(sql.size() + 8);
  size_t copied = 0;
  vnd_db_detail::ParamSlots slots;
  scan(sql, [&](size_t start, size_t len, size_t colon) {
    std::string_view name = sql.substr(start, len);
    size_t n = size_t(slots.add(name));
    // A slot equal to the current count means a new name: "a=:X OR b=:x OR c=:Y" becomes "a=$1 OR
    // b=$1 OR c=$2", with names X and Y.
    if (n == out.names.size()) out.names.emplace_back(name);
    out.text.append(sql.substr(copied, colon - copied));
    out.text += '$';
    out.text += std::to_string(n + 1);
    // The next copy starts after the name, so the original ":NAME" is left out.
    copied = start + len;
  });
  out.text.append(sql.substr(copied));
  return out;
}

std::vector<std::string> sqlParamNames(std::string_view sql) {
  std::vector<std::string> names;
  vnd_db_detail::ParamSlots slots;
  scan(sql, [&](size_t start, size_t len, size_t) {
    std::string_view name = sql.substr(start, len);
    if (size_t(slots.add(name)) == names.size()) names.emplace_back(name);
  });
  return names;
}
