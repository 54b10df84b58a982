#include "server/schema/schema.h"

#include <cctype>

#include "frame/db/connection.h"

std::string_view schemaSqlText();  // generated from schema.sql

std::string_view schemaSql() { return schemaSqlText(); }

namespace {

// Table names in the order the DDL creates them, read from its CREATE TABLE statements so the
// list cannot drift from the text.
std::vector<std::string> tablesOf(std::string_view sql) {
  std::vector<std::string> out;
  constexpr std::string_view marker = "CREATE TABLE IF NOT EXISTS ";
  for (std::size_t at = sql.find(marker); at != std::string_view::npos; at = sql.find(marker, at)) {
    at += marker.size();
    std::size_t end = at;
    while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
    out.emplace_back(sql.substr(at, end - at));
  }
  return out;
}

}  // namespace

const std::vector<std::string>& schemaTables() {
  static const std::vector<std::string> tables = tablesOf(schemaSql());
  return tables;
}

void createSchema(DbConnection& db) {
  // Every statement is IF NOT EXISTS, so a partial schema is completed; a complete one is left
  // alone (PostgreSQL would report a notice per existing table).
  if (!schemaExists(db)) db.executeScript(schemaSql());
  // The lookup texts use PARAM, NVLSTR and INSTR; a database created here must run them.
  installSqlFunctions(db);
}

bool schemaExists(DbConnection& db) {
  // Each engine's catalogue: SQLite keeps names as written, PostgreSQL folds unquoted names to
  // lower case.
  DataPacket p;
  if (db.dialect() == Dialect::SQLite) {
    p = db.query("SELECT UPPER(name) AS NAME FROM sqlite_master WHERE type = 'table'");
  } else {
    p = db.query(
        "SELECT UPPER(table_name) AS NAME FROM information_schema.tables "
        "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
  }
  const int col = p.fieldIndex("NAME");
  if (col < 0) return false;
  for (const std::string& t : schemaTables()) {
    bool found = false;
    for (const Row& r : p.rows) {
      if (r[col].toString() == t) { found = true; break; }
    }
    if (!found) return false;
  }
  return true;
}
