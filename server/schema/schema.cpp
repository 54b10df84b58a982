/*
 * Turns the embedded SQL migration files into one ordered list and brings a database up to the
 * last version in it. The list is parsed once, and the current version, the table names and the
 * first DDL are derived from it. readSchemaState inspects a database without changing it, and
 * schemaVersionProblem turns the result into a message. upgradeSchema writes, one transaction per
 * migration, and createSchema builds on it.
 */
#include "server/schema/schema.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "frame/db/connection.h"

// Generated from migrations/*.sql: (file name, text) in file-name order.
const std::vector<std::pair<std::string_view, std::string_view>>& embeddedMigrationFiles();

namespace {

constexpr const char* kVersionDdl =
    "CREATE TABLE IF NOT EXISTS VERSAOESQUEMA ("
    "  NRVERSAO      INTEGER      NOT NULL PRIMARY KEY,"
    "  NMMIGRACAO    VARCHAR(100) NOT NULL,"
    "  DTAPLICACAO   TIMESTAMP    NOT NULL"
    ")";

// "0002_name.sql" (both engines), "0002_name.sqlite.sql" or "0002_name.postgresql.sql".
std::vector<Migration> parseMigrations() {
  // For example, "0002_caixa.sqlite.sql" loses ".sql", then ".sqlite" sets which to 1, leaving
  // "0002_caixa": version 2, name "caixa".
  std::vector<Migration> out;
  for (const auto& [file, text] : embeddedMigrationFiles()) {
    std::string name(file.substr(0, file.size() - 4));  // without ".sql"
    int which = 0;                                      // 0 both, 1 SQLite, 2 PostgreSQL
    for (auto [suffix, w] : {std::pair<std::string_view, int>{".sqlite", 1}, {".postgresql", 2}}) {
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
        which = w;
      }
    }
    const auto underscore = name.find('_');
    const int version = std::stoi(name.substr(0, underscore));
    name = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
    // Two engine files of one version fill the same entry, which works because file-name order
    // puts them next to each other. With a file for one engine alone, the other text stays empty.
    if (out.empty() || out.back().version != version) out.push_back(Migration{version, name, {}, {}});
    Migration& m = out.back();
    if (which != 2) m.sqlite = std::string(text);
    if (which != 1) m.postgresql = std::string(text);
  }
  // Later code takes back() as the newest version and applies entries in list order, so the order
  // must be numeric: by file name, "10_b" would come before "9_a".
  std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
  return out;
}

std::vector<std::string> tablesOf(std::string_view sql) {
  std::vector<std::string> out;
  constexpr std::string_view marker = "CREATE TABLE IF NOT EXISTS ";
  // The marker must match exactly, in case and spacing. In "CREATE TABLE IF NOT EXISTS CAIXA ("
  // the name runs up to the space, giving "CAIXA".
  for (std::size_t at = sql.find(marker); at != std::string_view::npos; at = sql.find(marker, at)) {
    at += marker.size();
    std::size_t end = at;
    while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
    out.emplace_back(sql.substr(at, end - at));
  }
  return out;
}

std::vector<std::string> tableNames(DbConnection& db) {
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
  std::vector<std::string> out;
  const int col = p.fieldIndex("NAME");
  for (const Row& r : p.rows) out.push_back(r[std::size_t(col)].toString());
  return out;
}

int recordedVersion(DbConnection& db) {
  // MAX over an empty table still returns one row, holding NULL, which counts as version 0. The
  // table itself must already exist.
  const DataPacket p = db.query("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA");
  return p.rows.empty() || p.rows[0][0].isNull() ? 0 : int(p.rows[0][0].toInt());
}

}  // namespace

const std::vector<Migration>& schemaMigrations() {
  static const std::vector<Migration> list = parseMigrations();
  return list;
}

int currentSchemaVersion() { return schemaMigrations().empty() ? 0 : schemaMigrations().back().version; }

std::string_view schemaSql() { return schemaMigrations().front().sqlite; }

const std::vector<std::string>& schemaTables() {
  // Names come from the SQLite texts, so a table created only in a PostgreSQL text would not be
  // listed. A table named by several migrations keeps its first place.
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> all;
    for (const Migration& m : schemaMigrations())
      for (std::string& t : tablesOf(m.sqlite))
        // The audit trail is the server's bookkeeping, not the module's data.
        if (t != "AUDITORIA" && std::find(all.begin(), all.end(), t) == all.end()) all.push_back(std::move(t));
    return all;
  }();
  return tables;
}

std::string_view auditTableDdl() {
  const std::string_view sql = schemaSql();
  const std::size_t at = sql.find("CREATE TABLE IF NOT EXISTS AUDITORIA");
  // Ends just before the first semicolon, so the statement must hold none inside it. If the table
  // is not found, at is npos and substr throws std::out_of_range.
  return sql.substr(at, sql.find(';', at) - at);
}

SchemaState readSchemaState(DbConnection& db) {
  SchemaState s;
  const std::vector<std::string> names = tableNames(db);
  for (const std::string& n : names) {
    if (n == "VERSAOESQUEMA") s.recorded = true;
    else if (std::find(schemaTables().begin(), schemaTables().end(), n) != schemaTables().end()) s.hasTables = true;
  }
  if (s.recorded) s.version = recordedVersion(db);
  return s;
}

std::string schemaVersionProblem(const SchemaState& s, int current) {
  const std::string cur = std::to_string(current);
  if (s.version > current)
    return "o banco está na versão " + std::to_string(s.version) + " do esquema, mais nova que a " + cur +
           " que este programa conhece; use um vnd-server/vnd-host da versão que atualizou o banco";
  // With current 3, version 4 was refused above, 3 is accepted here, and 0 or 2 go on to the init
  // or upgrade advice.
  if (s.version == current) return {};
  if (!s.hasTables && !s.recorded) return "o banco não tem o esquema; crie-o com: vnd-server init --db CONEXAO";
  const std::string was = s.recorded ? "na versão " + std::to_string(s.version) : "sem registro de versão";
  return "o esquema do banco está " + was + " e este programa usa a versão " + cur +
         "; atualize-o com: vnd-server upgrade --db CONEXAO";
}

std::vector<AppliedMigration> upgradeSchema(DbConnection& db, const std::vector<Migration>& migrations) {
  const bool pg = db.dialect() == Dialect::PostgreSQL;
  // Must come first: recordedVersion and the lock below need this table, even on an empty
  // database.
  db.executeScript(kVersionDdl);
  const int last = migrations.empty() ? 0 : migrations.back().version;
  const int found = recordedVersion(db);
  if (found > last) throw ESchemaVersion(schemaVersionProblem(SchemaState{found, true, true}, last));
  std::vector<AppliedMigration> done;
  for (const Migration& m : migrations) {
    if (m.version <= found) continue;
    const auto started = std::chrono::steady_clock::now();
    DbTransaction tx(db);
    // Another upgrade of the same database waits here and then finds the migration applied.
    if (pg) db.executeScript("LOCK TABLE VERSAOESQUEMA IN EXCLUSIVE MODE");
    // found was read before the lock, so the version is read again here. On continue, tx goes out
    // of scope without a commit.
    if (recordedVersion(db) >= m.version) continue;
    db.executeScript(m.text(pg));
    // The row commits together with the migration's changes, so a recorded version means that its
    // script ran to the end.
    db.execute("INSERT INTO VERSAOESQUEMA (NRVERSAO, NMMIGRACAO, DTAPLICACAO) VALUES (:V, :N, :D)",
               {{"V", Variant(m.version)}, {"N", Variant(m.name)}, {"D", Variant(DateTime::now())}});
    tx.commit();
    done.push_back(
        {m.version, m.name, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
  }
  return done;
}

void createSchema(DbConnection& db) {
  // When all versions are recorded, this applies nothing even if a table is missing; the check
  // after it covers that case.
  upgradeSchema(db);
  // A table of the first version dropped by hand comes back (every statement is IF NOT EXISTS);
  // a complete schema is left alone (PostgreSQL would report a notice per existing table).
  if (!schemaExists(db)) db.executeScript(schemaSql());
  // The lookup texts use PARAM, NVLSTR and INSTR; a database created here must run them.
  installSqlFunctions(db);
}

bool schemaExists(DbConnection& db) {
  const std::vector<std::string> names = tableNames(db);
  for (const std::string& t : schemaTables())
    if (std::find(names.begin(), names.end(), t) == names.end()) return false;
  return true;
}
