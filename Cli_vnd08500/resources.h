// The parameter screen's compiled-in data: message table, field settings and lookup SQL texts
// (resources/Cli_vnd08500).
#pragma once

#include <string>

class TParGeralData;

namespace parGeral {

// Text of a Qt resource; std::runtime_error when it is absent.
std::string loadResourceText(const char* path);

// "DATASET|FIELD|label|mask|flags" lines: declares each field on the named data set or lookup
// query of the screen's pages or shell (flags: hidden, readonly, required). An unknown data set
// is an error.
void applyFieldSettings(TParGeralData& screen, const std::string& text);

// "-- @query NAME [DIALECT]" blocks: the default text (no dialect) or the dialect's text of the
// named lookup query. An unknown query or dialect is an error.
void applyQueryTexts(TParGeralData& screen, const std::string& text);

}  // namespace parGeral
