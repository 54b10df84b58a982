#include "frame/db/lookup_texts.h"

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
      head >> q.name >> q.dialect;
      bool known = false;
      for (const char* d : dialects) known = known || q.dialect == d;
      if (q.name.empty() || !known) throw std::runtime_error("queries: bad block header \"" + line + "\"");
      out.push_back(std::move(q));
      continue;
    }
    if (line.rfind("--", 0) == 0 || trimmed(line).empty()) continue;
    if (out.empty()) throw std::runtime_error("queries: text before the first \"-- @query\" block");
    out.back().text += line + '\n';
  }
  for (QueryText& q : out) q.text = trimmed(q.text);
  return out;
}
