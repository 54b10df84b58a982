// Helpers shared by the data set's own files (data set, fields, record store, filter); not for
// use outside frame/data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frame/data/packet.h"

namespace vnd_data_detail {

inline bool storageMatches(const Variant& v, FieldType t) {
  switch (t) {
    case FieldType::String:
    case FieldType::Memo: return v.isString();
    case FieldType::Integer: return v.isInteger();
    case FieldType::Float: return v.isFloat();
    case FieldType::DateTime: return v.isDateTime();
    case FieldType::Boolean: return v.isBool();
  }
  return false;
}

// Case folding for comparisons: ASCII plus the Latin-1 letters of Portuguese text (UTF-8 "Ç" -> "ç").
inline std::string foldCase(std::string_view s) {
  std::string r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (c >= 'A' && c <= 'Z') {
      r[i] = char(c + 32);
    } else if (c == 0xC3 && i + 1 < r.size()) {
      unsigned char d = static_cast<unsigned char>(r[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) r[i + 1] = char(d + 0x20);
      ++i;
    }
  }
  return r;
}

inline std::string_view trimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// While it lives, the data set's fields read the row given instead of the current record.
struct RowOverride {
  const Row*& slot;
  const Row* saved;
  RowOverride(const Row*& s, const Row* r) : slot(s), saved(s) { slot = r; }
  ~RowOverride() { slot = saved; }
};

}  // namespace vnd_data_detail

// The data set's files call these helpers unqualified.
using namespace vnd_data_detail;
