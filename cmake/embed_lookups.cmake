# Writes every resources/<unit>/queries.sql and queries.scope under ROOT as C++ raw strings,
# returned by lookupTextFiles(), and every report definition (reportTextFiles()), into OUT.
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
# Report definitions (resources/reports/*.rep): their queries are the unit "reports", whose
# queries.scope stands beside them.
if(EXISTS ${ROOT}/reports/queries.scope)
  file(READ ${ROOT}/reports/queries.scope scope)
  string(APPEND body "      {\"reports\", \"\", R\"vndsql(${scope})vndsql\"},\n")
endif()
file(GLOB reports ${ROOT}/reports/*.rep)
list(SORT reports)
set(rbody "")
foreach(f ${reports})
  get_filename_component(code ${f} NAME_WE)
  file(READ ${f} text)
  string(FIND "${text}" ")vndsql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${f} contains the raw-string delimiter")
  endif()
  string(APPEND rbody "      {\"${code}\", R\"vndsql(${text})vndsql\"},\n")
endforeach()
file(WRITE ${OUT}.tmp
  "// Generated from resources/*/queries.sql and queries.scope; do not edit.\n"
  "#include \"frame/db/lookup_texts.h\"\n"
  "const std::vector<LookupTextFile>& lookupTextFiles() {\n"
  "  static const std::vector<LookupTextFile> files{\n${body}  };\n"
  "  return files;\n"
  "}\n"
  "const std::vector<ReportTextFile>& reportTextFiles() {\n"
  "  static const std::vector<ReportTextFile> files{\n${rbody}  };\n"
  "  return files;\n"
  "}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
