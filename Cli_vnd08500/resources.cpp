/*
 * Turns the parameter screen's text resources into settings on its data sets and lookup queries.
 * Targets are found by name on the screen passed in, so they must exist before a text is applied.
 */
#include "resources.h"

#include <sstream>
#include <stdexcept>

#include "frame/db/lookup_query.h"
#include "frame/ui/consist.h"
#include "frame/ui/screen_resources.h"
#include "par_geral_page.h"

namespace parGeral {

std::string loadResourceText(const char* path) { return vnd::screen::loadResourceText(path); }

void applyFieldSettings(TParGeralData& screen, const std::string& text) {
  vnd::screen::applyFieldSettings(text, [&](const std::string& name) -> TDataSet* {
    // Data sets are tried first, so a name shared with a query goes to the data set.
    if (TDataSet* ds = screen.DataSetByName(name)) return ds;
    if (TADOIBQuery* q = screen.QueryByName(name)) return &q->Query();
    return nullptr;
  });
}

void applyQueryTexts(TParGeralData& screen, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  TADOIBQuery* q = nullptr;
  std::string* target = nullptr;
  auto flush = [&] {
    if (target) *target = AllTrim(*target);
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-- @query ", 0) == 0) {
      flush();
      // The header prefix is 10 characters long: "-- @query X PG" leaves "X PG", read as name and
      // dialect.
      std::istringstream head(line.substr(10));
      std::string name, dialect;
      head >> name >> dialect;
      q = screen.QueryByName(name);
      if (!q) throw std::runtime_error("queries: no query " + name);
      q->setUnit("Cli_vnd08500");  // the server runs it by unit and name
      if (dialect.empty()) target = &q->SQL;
      else if (dialect == "ORACLE") target = &q->SQL_ORACLE;
      else if (dialect == "MSSQL") target = &q->SQL_MSSQL;
      else if (dialect == "IB") target = &q->SQL_IB;
      else if (dialect == "SQLITE") target = &q->SQL_SQLITE;
      else if (dialect == "PG") target = &q->SQL_PG;
      else throw std::runtime_error("queries: unknown dialect " + dialect);
      // A repeated header for the same query and dialect starts afresh, so the last block wins.
      target->clear();
      continue;
    }
    // Text ahead of the first header has no target and is dropped.
    if (!target || line.rfind("--", 0) == 0) continue;
    *target += line;
    *target += '\n';
  }
  flush();
}

}  // namespace parGeral
