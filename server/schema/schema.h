// Database schema and demo data of the point-of-sale parameter module.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// The DDL text, compiled into the library.
std::string_view schemaSql();
// Names of the tables the DDL creates, in creation order (upper case).
const std::vector<std::string>& schemaTables();

// Runs the DDL (every statement is "IF NOT EXISTS", so a second run changes nothing).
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
inline constexpr std::array<ProductCodeLevel, 4> kProductCodeLevels{{
    {2, "Departamento"}, {2, "Seção"}, {3, "Grupo"}, {4, "Produto"}}};
inline constexpr int kProductCodeLength = 11;       // accumulated length at the last level
inline constexpr const char* kProductCodeMask = "99.99.999.9999;0; ";
