#include "frame/db/connection.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "frame/db/db_internal.h"

const char* dialectName(Dialect d) {
  switch (d) {
    case Dialect::SQLite: return "SQLite";
    case Dialect::PostgreSQL: return "PostgreSQL";
  }
  return "?";
}

std::unique_ptr<DbConnection> DbConnection::open(const std::string& spec, OpenMode mode) {
  if (spec.rfind("sqlite:", 0) == 0) {
    std::string path = spec.substr(7);
    if (path.empty()) throw EDbError("SQLite connection: no file given");
    return vnd_db_detail::openSqlite(path, mode);
  }
  if (spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0)
    return vnd_db_detail::openPostgres(spec, mode);
  throw EDbError("Unknown database connection kind (expected sqlite:PATH or postgresql://...)");
}

void installSqlFunctions(DbConnection& c) {
  // SQLite registers its functions on every connection as it opens.
  if (c.dialect() == Dialect::PostgreSQL) vnd_db_detail::installPostgresFunctions(c);
}

namespace vnd_db_detail {

const Variant& paramValue(const SqlParams& params, std::string_view name) {
  for (const auto& [n, v] : params)
    if (sameText(n, name)) return v;
  throw EDbError("No value given for SQL parameter :" + std::string(name));
}

DateTime parseDbDateTime(std::string_view t) {
  // Keep "YYYY-MM-DD HH:MM:SS.mmm": drop a time zone and digits past milliseconds.
  std::string s(t);
  if (s.size() > 19) {
    size_t end = 19;
    std::string frac;
    if (s[19] == '.') {
      for (size_t i = 20; i < s.size() && i < 23 && std::isdigit((unsigned char)s[i]); ++i) frac += s[i];
    }
    s.resize(end);
    // Fractions as exact milliseconds (".25" is 250 ms), zero ones left out.
    if (!frac.empty() && frac.find_first_not_of('0') != std::string::npos) {
      frac.resize(3, '0');
      s += "." + frac;
    }
  }
  try {
    return DateTime::fromIso(s);
  } catch (const std::exception&) {
    throw EDbError("Not a date/time value: \"" + std::string(t) + "\"");
  }
}

}  // namespace vnd_db_detail
