// The photo of a product (PRODUTO.NMFOTOPROD): the name of a file inside the registers' photo
// directory (the register's DSDIRFOTOPR), never a path. One rule for the product grid, the
// automatic product change and the server, so that a name one of them accepts is accepted by
// all and stored the same.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::size_t kPhotoNameWidth = 30;  // the column's width, in characters

// The name as it is stored: leading and trailing blanks removed. Empty means no photo.
std::string photoNameStored(std::string_view typed);

// Empty when `typed` (after photoNameStored) may be stored; else the Portuguese reason, which
// quotes the name. A name is at most kPhotoNameWidth characters of valid UTF-8 without control
// characters, holds no directory ("/", "\", ":"), none of the characters a register's file
// system refuses in a file name (< > " | ? *), is not "." or ".." and does not end in ".".
std::string photoNameError(std::string_view typed);
