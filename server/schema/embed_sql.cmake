# Writes the migration files IN ("|"-separated paths, named NNNN_name[.sqlite|.postgresql].sql)
# as C++ raw strings into OUT: embeddedMigrationFiles() lists them in the order given.
string(REPLACE "|" ";" files "${IN}")
set(body "")
foreach(f IN LISTS files)
  file(READ ${f} sql)
  string(FIND "${sql}" ")vndsql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${f} contains the raw-string delimiter")
  endif()
  get_filename_component(name ${f} NAME)
  string(APPEND body "      {\"${name}\", R\"vndsql(${sql})vndsql\"},\n")
endforeach()
file(WRITE ${OUT}.new
  "// Generated from server/schema/migrations; do not edit.\n"
  "#include <string_view>\n"
  "#include <utility>\n"
  "#include <vector>\n"
  "const std::vector<std::pair<std::string_view, std::string_view>>& embeddedMigrationFiles() {\n"
  "  static const std::vector<std::pair<std::string_view, std::string_view>> files{\n"
  "${body}"
  "  };\n"
  "  return files;\n"
  "}\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
