// Texts for a data set's Filter (the expression is read by filter_parser.cpp).
#pragma once

#include <string>
#include <string_view>

// Filter-expression helpers. QuotedStr: the text as a quoted literal, apostrophes doubled.
// LikeEscape: the text with '%', '_' and the escape character escaped, so a LIKE pattern built
// from it matches the text literally. LikePrefixFilter: "field starts with prefix", literally.
std::string QuotedStr(std::string_view text);
std::string LikeEscape(std::string_view text, char escape = '\\');
std::string LikePrefixFilter(std::string_view field, std::string_view prefix);
