// Scanning SQL text for ":NAME" parameters, outside quoted strings, quoted identifiers,
// comments and "::" casts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct NumberedSql {
  std::string text;                // ":NAME" replaced by "$n"
  std::vector<std::string> names;  // names[n-1] is the parameter bound to $n
};

// Replaces every ":NAME" by "$n"; repeated names (case-insensitive) share one number.
NumberedSql numberSqlParams(std::string_view sql);

// The ":NAME" parameters of a text, without the ':', in order of first use, each once
// (case-insensitive).
std::vector<std::string> sqlParamNames(std::string_view sql);
