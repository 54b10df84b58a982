// Database schema and demo data of the point-of-sale parameter module.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// The schema is built by numbered forward migrations (server/schema/migrations/NNNN_name.sql,
// or NNNN_name.sqlite.sql and NNNN_name.postgresql.sql where the engines need different text),
// compiled into the library. The database records each one it applied in VERSAOESQUEMA.
struct Migration {
  int version = 0;
  std::string name;  // the file name's part after the number
  std::string sqlite, postgresql;
  const std::string& text(bool postgres) const { return postgres ? postgresql : sqlite; }
};
const std::vector<Migration>& schemaMigrations();
// The version this build writes and understands: the last migration's number.
int currentSchemaVersion();

// The first migration's DDL (every table of the first version, each "IF NOT EXISTS").
std::string_view schemaSql();
// Names of the module's data tables the migrations create, in creation order (upper case); the
// audit trail AUDITORIA and VERSAOESQUEMA are not among them.
const std::vector<std::string>& schemaTables();
// The audit table's CREATE statement, as the first migration has it.
std::string_view auditTableDdl();

struct SchemaState {
  int version = 0;         // 0: none recorded
  bool recorded = false;   // VERSAOESQUEMA exists
  bool hasTables = false;  // some table of the schema exists
};
SchemaState readSchemaState(DbConnection& db);

struct AppliedMigration {
  int version;
  std::string name;
  double seconds;
};
// Applies the migrations newer than the recorded version, each in its own transaction with its
// VERSAOESQUEMA row; a database made before versions were recorded (the first version's tables
// without VERSAOESQUEMA) gets the first migration, which only completes what is missing. Throws
// ESchemaVersion when the database is newer than the list, EDbError when a migration fails (that
// one rolled back, the earlier ones kept). Concurrent runs on one database apply each once.
std::vector<AppliedMigration> upgradeSchema(DbConnection& db,
                                            const std::vector<Migration>& migrations = schemaMigrations());

class ESchemaVersion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Why a program of this build must not work on the database (empty when it may), in Portuguese:
// no schema or an older version (the message names the command to run), or a newer one.
std::string schemaVersionProblem(const SchemaState& s, int current = currentSchemaVersion());

// Brings the database to the current version (an empty one gets every migration) and installs
// the SQL functions the lookup texts use; a database missing a table of the first version
// (damaged by hand) gets it back.
void createSchema(DbConnection& db);
// True when every table of the schema exists on the connection's database.
bool schemaExists(DbConnection& db);

struct DemoOptions {
  int products = 2000;  // sellable products (last level of the product tree)
  unsigned seed = 1;
};
// Fills an empty schema in one transaction; the same options always give the same rows.
// Throws EDbError (after rolling back) when a row cannot be written, e.g. on a non-empty schema.
void loadDemoData(DbConnection& db, const DemoOptions& opt);

// Structure of the tree-coded product code CDARVPROD (also stored in PICTCODIGO, picture '0'):
// four levels of 2, 2, 3 and 4 digits, 11 of the field's 20 characters.
struct ProductCodeLevel {
  int digits;
  const char* name;
};
inline constexpr std::array<ProductCodeLevel, 4> kProductCodeLevels{
    {{2, "Departamento"}, {2, "Seção"}, {3, "Grupo"}, {4, "Produto"}}};
inline constexpr int kProductCodeLength = 11;  // accumulated length at the last level
inline constexpr const char* kProductCodeMask = "99.99.999.9999;0; ";
