/*
 * Finds a unit's embedded files and splits their text into named query blocks, one per dialect.
 * Both parsers read line by line, drop a trailing carriage return, append to the latest block and
 * trim the blocks at the end. The report parser skips sections it does not recognise, while the
 * queries.sql parser throws on a bad header or stray text.
 */
#include "frame/db/lookup_texts.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "frame/data/variant.h"

const LookupTextFile* lookupTextFile(std::string_view unit) {
  for (const LookupTextFile& f : lookupTextFiles())
    if (sameText(f.unit, unit)) return &f;
  return nullptr;
}

namespace {
std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
}  // namespace

std::vector<QueryText> reportQueryBlocks(std::string_view code, std::string_view definition) {
  std::vector<QueryText> out;
  std::istringstream in{std::string(definition)};
  std::string line;
  QueryText* open = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = trimmed(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      // Each section header ends the current block, so lines of unrelated sections are not
      // collected.
      open = nullptr;
      std::string section = trimmed(t.substr(1, t.size() - 2));
      for (char& c : section) c = char(std::tolower(static_cast<unsigned char>(c)));
      std::string name(code), rest;
      if (section == "sql" || section.rfind("sql.", 0) == 0) {
        rest = section.substr(3);
      } else if (section.rfind("detail ", 0) == 0) {
        const std::string d = trimmed(section.substr(7));
        const auto dot = d.find(".sql");
        // For code VND085, "[detail 1.sql.oracle]" gives name "VND085.1" and dialect "ORACLE";
        // "[detail 1.sqlx]" is skipped.
        if (dot == std::string::npos || (dot + 4 != d.size() && d[dot + 4] != '.')) continue;
        name += "." + d.substr(0, dot);
        rest = d.substr(dot + 4);
      } else {
        continue;
      }
      QueryText q{name, rest.empty() ? std::string() : rest.substr(1), {}};
      for (char& c : q.dialect) c = char(std::toupper(static_cast<unsigned char>(c)));
      out.push_back(std::move(q));
      // Taken anew after each push_back, which may move the blocks.
      open = &out.back();
      continue;
    }
    if (open) open->text += line + '\n';  // kept as written, as the report runs it
  }
  for (QueryText& q : out) q.text = trimmed(q.text);
  return out;
}

std::vector<QueryText> parseQueryBlocks(std::string_view fileText) {
  static const char* const dialects[] = {"", "ORACLE", "MSSQL", "IB", "SQLITE", "PG"};
  std::vector<QueryText> out;
  std::istringstream in{std::string(fileText)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-- @query ", 0) == 0) {
      std::istringstream head(line.substr(10));
      QueryText q;
      // A missing second word leaves the dialect empty, meaning the default text. Dialects match
      // in upper case only: "pg" is refused.
      head >> q.name >> q.dialect;
      bool known = false;
      for (const char* d : dialects) known = known || q.dialect == d;
      if (q.name.empty() || !known) throw std::runtime_error("queries: bad block header \"" + line + "\"");
      out.push_back(std::move(q));
      continue;
    }
    // Tested before the check below, so comments and blank lines may precede the first block. Only
    // a "--" in the first column drops a line; an indented or trailing comment stays in the SQL.
    if (line.rfind("--", 0) == 0 || trimmed(line).empty()) continue;
    if (out.empty()) throw std::runtime_error("queries: text before the first \"-- @query\" block");
    out.back().text += line + '\n';
  }
  for (QueryText& q : out) q.text = trimmed(q.text);
  return out;
}
