// Argument checks and SQL fragments shared by the remote objects of the bulk tools and the
// products-per-store screens. Every fragment is made from constants; values are always bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/db/connection.h"

namespace objsup {

// Width of the tree-structured product code column (CDARVPROD).
inline constexpr std::size_t kArvWidth = 20;

std::string trim(std::string_view s);

// The parts of a destination list "CODE_CDFILIAL_CODE_CDFILIAL_..." (the register export's and the
// selective copy's), in order; the caller checks their number.
std::vector<std::string> destinationListParts(const std::string& text);

// A code argument: not empty, at most `width` characters, printable. ERequestError naming the field.
void requireCode(const std::string& value, const char* field, std::size_t width);
// Optional text: at most `width` characters, no control characters.
void requireText(const std::string& value, const char* field, std::size_t width);
// "S" or "N".
void requireYesNo(const std::string& value, const char* field);
// An all-flag: empty or "T".
void requireAllFlag(const std::string& value, const char* field);
// The number of levels of the product-code structure as decimal text ("4"); 1 to 20.
std::string levelsArg(const std::string& value);

// The range bounds of the tree code: the start trimmed, the end trimmed and filled with "z" to
// the column width so that every code below the end code (its sub-tree) is inside the range.
// ERequestError when either is empty or the start is greater than the end.
struct ArvRange {
  std::string start, end;
};
ArvRange arvRange(const std::string& start, const std::string& end);

// Membership of `column` in a selection (`:selParam`): every chosen key followed by ",", as the
// multi-select list returns it, or a single typed key. A key matches only as a whole item.
// With the all-flag "T" the condition is always true.
std::string selectionCondition(std::string_view column, std::string_view selParam, const std::string& allFlag);

// The same membership as an IN list of bound keys, one parameter per distinct key of `list`
// (named `paramPrefix` + "_" + index, added to `params`): a row is found by its key rather
// than by searching the whole list text, so long lists on large tables stay fast. An empty
// list matches nothing; the all-flag "T" matches everything.
std::string keyListCondition(std::string_view column, std::string_view paramPrefix, const std::string& list,
                             const std::string& allFlag, SqlParams& params);

// Condition that a PRODUTO row (alias `p`) is a sellable product: at the last level of the
// product-code structure.
std::string lastLevelCondition(std::string_view alias);

// A number typed in a number edit: blanks, "%" and thousands separators allowed; "," or "." as
// the decimal separator (the last one when both occur). Dots alone that group thousands as the
// edit writes them ("1.000", "12.345.678") are thousands, as the edit reads them; another single
// dot is a decimal point ("12.5"). Empty text reads as 0.
double parseNumberText(const std::string& text, const char* field);

// A whole number typed in a number edit without decimals: digits, optionally grouped by "." or
// "," in threes ("1.200"). Empty text is refused.
long long parseWholeText(const std::string& text, const char* field);

// A branch and store pair that exists in LOJA; ERequestError otherwise.
void requireStore(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja);

// True when the query returns a row.
bool exists(DbConnection& db, std::string_view sql, const SqlParams& params);

}  // namespace objsup
