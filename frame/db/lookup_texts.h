// The units' named lookup queries as compiled in: each resources/<unit>/queries.sql ("-- @query
// NAME [DIALECT]" blocks) and its queries.scope (how each query's rows belong to branches).
// The application server serves exactly these texts, by unit and name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct LookupTextFile {
  const char* unit;          // "Cli_vnd08500", "frame"
  std::string_view queries;  // queries.sql
  std::string_view scope;    // queries.scope ("" when the unit has none)
};
// Every unit's files, in order of unit name (generated at build time).
const std::vector<LookupTextFile>& lookupTextFiles();
const LookupTextFile* lookupTextFile(std::string_view unit);

// The report definitions of resources/reports (CODE.rep). Their queries are served as the unit
// "reports": the main query is named CODE, a detail's CODE.DETAIL; the scope lines are in
// resources/reports/queries.scope.
struct ReportTextFile {
  const char* code;       // "VND085"
  std::string_view text;  // the definition
};
const std::vector<ReportTextFile>& reportTextFiles();
// The queries of a report definition as blocks ([sql], [sql.DIALECT], [detail N.sql],
// [detail N.sql.DIALECT]).
std::vector<struct QueryText> reportQueryBlocks(std::string_view code, std::string_view definition);

// One block of a queries.sql: the default text (dialect "") or a dialect's (ORACLE, MSSQL, IB,
// SQLITE, PG), without comment lines and surrounding blanks.
struct QueryText {
  std::string name, dialect, text;
};
// std::runtime_error for an unknown dialect or text before the first block.
std::vector<QueryText> parseQueryBlocks(std::string_view fileText);
