# Writes every resources/<unit>/queries.sql and queries.scope under ROOT as C++ raw strings,
# returned by lookupTextFiles(), into OUT.
file(GLOB files RELATIVE ${ROOT} ${ROOT}/*/queries.sql)
list(SORT files)
set(body "")
foreach(f ${files})
  get_filename_component(unit ${f} DIRECTORY)
  file(READ ${ROOT}/${f} sql)
  set(scope "")
  if(EXISTS ${ROOT}/${unit}/queries.scope)
    file(READ ${ROOT}/${unit}/queries.scope scope)
  endif()
  foreach(text sql scope)
    string(FIND "${${text}}" ")vndsql\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${ROOT}/${unit} contains the raw-string delimiter")
    endif()
  endforeach()
  string(APPEND body "      {\"${unit}\", R\"vndsql(${sql})vndsql\", R\"vndsql(${scope})vndsql\"},\n")
endforeach()
file(WRITE ${OUT}.tmp
  "// Generated from resources/*/queries.sql and queries.scope; do not edit.\n"
  "#include \"frame/db/lookup_texts.h\"\n"
  "const std::vector<LookupTextFile>& lookupTextFiles() {\n"
  "  static const std::vector<LookupTextFile> files{\n${body}  };\n"
  "  return files;\n"
  "}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
