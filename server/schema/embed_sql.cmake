# Writes the SQL file IN as a C++ raw string returned by schemaSqlText() into OUT.
file(READ ${IN} sql)
string(FIND "${sql}" ")vndsql\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE ${OUT}
  "// Generated from schema.sql; do not edit.\n"
  "#include <string_view>\n"
  "std::string_view schemaSqlText() {\n"
  "  static constexpr std::string_view text = R\"vndsql(${sql})vndsql\";\n"
  "  return text;\n"
  "}\n")
