// The compiled filter of a data set: the expression tree filter_parser.cpp builds from the
// Filter text and its evaluation against a row. Not for use outside frame/data.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/data/data_set.h"
#include "frame/data/dataset_internal.h"

namespace vnd_data_detail {

// Ordering of two values for filters: strings exactly, numbers numerically, dates by time;
// a string meets a number or a date by conversion. nullopt when they cannot be compared.
inline std::optional<int> compareValues(const Variant& a, const Variant& b, bool caseInsensitive = false) {
  if (a.isNull() || b.isNull()) return std::nullopt;
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  auto numeric = [](const Variant& v) { return v.isInteger() || v.isFloat() || v.isBool(); };
  if (a.isString() && b.isString()) {
    const std::string& x = std::get<std::string>(a.storage());
    const std::string& y = std::get<std::string>(b.storage());
    int c = caseInsensitive ? foldCase(x).compare(foldCase(y)) : x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (numeric(a) && numeric(b)) {
    if (a.isInteger() && b.isInteger()) return sign(a.toInt(), b.toInt());
    return sign(a.toDouble(), b.toDouble());
  }
  try {
    if (a.isDateTime() || b.isDateTime()) return sign(a.toDateTime(), b.toDateTime());
    if (a.isBool() || b.isBool()) return sign(a.toBool(), b.toBool());
    return sign(a.toDouble(), b.toDouble());
  } catch (const EConvertError&) {
    if (a.isDateTime() || b.isDateTime()) return std::nullopt;
    return sign(a.toString(), b.toString());
  }
}

// Length in bytes of the UTF-8 character that starts at s[i] (1 for a stray byte).
inline std::size_t utf8CharLength(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Byte `i` of UTF-8 text folded as foldCase folds it (ASCII and the Latin-1 letters).
inline char foldedByte(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c >= 'A' && c <= 'Z') return char(c + 32);
  if (i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97)
    return char(c + 0x20);
  return char(c);
}

// SQL LIKE over UTF-8 text: '%' any run of characters (none too), '_' exactly one character,
// the escape character (when not '\0') makes the next pattern character literal. With `fold`
// the text is compared folded, byte by byte, against a pattern folded beforehand. Iterative with
// one back-track point, so a long text against many '%' stays linear in practice.
inline bool likeMatch(std::string_view text, std::string_view pat, char escape, bool fold = false) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  auto same = [&](std::size_t ti, std::size_t pi, std::size_t n) {
    if (ti + n > text.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
      if ((fold ? foldedByte(text, ti + k) : text[ti + k]) != pat[pi + k]) return false;
    return true;
  };
  while (t < text.size()) {
    if (p < pat.size()) {
      const char pc = pat[p];
      if (pc == '%') {
        starP = ++p;
        starT = t;
        continue;
      }
      if (pc == '_') {
        t += utf8CharLength(text, t);
        ++p;
        continue;
      }
      std::size_t lit = p;
      if (escape != '\0' && pc == escape && p + 1 < pat.size()) lit = p + 1;
      const std::size_t n = utf8CharLength(pat, lit);
      if (same(t, lit, n)) {
        t += n;
        p = lit + n;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    starT += utf8CharLength(text, starT);
    t = starT;
    p = starP;
  }
  while (p < pat.size() && pat[p] == '%') ++p;
  return p == pat.size();
}

}  // namespace vnd_data_detail

struct TDataSet::FilterExpr {
  enum class Kind { Or, And, Not, Compare, IsNull, Like, Constant };
  enum class Op { Eq, Ne, Lt, Gt, Le, Ge };
  struct Operand {
    bool isField = false;
    std::string name;
    int col = -1;
    Variant literal;
    const Variant& value(const Row& r) const { return isField ? r[std::size_t(col)] : literal; }
  };
  struct Node {
    Kind kind = Kind::Constant;
    Op op = Op::Eq;
    bool negate = false;
    bool constant = false;
    char escape = '\0';         // LIKE: escape character of the pattern (r), none when '\0'
    std::string foldedPattern;  // LIKE, case-insensitive: the literal pattern folded
    std::unique_ptr<Node> a, b;
    // OR, AND: the terms in order, in one node, so that a long chain is walked and freed
    // without a call per term.
    std::vector<std::unique_ptr<Node>> terms;
    Operand l, r;
  };

  std::unique_ptr<Node> root;
  bool caseInsensitive = false;  // from the data set's FilterOptions at bind time
  class Parser;

  static std::shared_ptr<FilterExpr> parse(const std::string& text);

  void bind(const std::vector<FieldDef>& layout, bool ci) {
    caseInsensitive = ci;
    bindNode(*root, layout);
  }
  static void foldPatterns(Node& n) {
    if (n.a) foldPatterns(*n.a);
    if (n.b) foldPatterns(*n.b);
    for (const auto& t : n.terms) foldPatterns(*t);
    if (n.kind == Kind::Like && !n.r.isField && !n.r.literal.isNull())
      n.foldedPattern = foldCase(n.r.literal.toString());
  }

  bool eval(const Row& row) const { return evalNode(*root, row); }

 private:
  static void bindOperand(Operand& o, const std::vector<FieldDef>& layout) {
    if (!o.isField) return;
    o.col = -1;
    for (std::size_t i = 0; i < layout.size(); ++i)
      if (sameText(layout[i].name, o.name)) {
        o.col = int(i);
        break;
      }
    if (o.col < 0) throw EDatabaseError("Filter: field '" + o.name + "' not found");
  }
  static void bindNode(Node& n, const std::vector<FieldDef>& layout) {
    if (n.a) bindNode(*n.a, layout);
    if (n.b) bindNode(*n.b, layout);
    for (const auto& t : n.terms) bindNode(*t, layout);
    if (n.kind == Kind::Compare || n.kind == Kind::IsNull || n.kind == Kind::Like) {
      bindOperand(n.l, layout);
      bindOperand(n.r, layout);
    }
  }
  bool evalNode(const Node& n, const Row& row) const {
    switch (n.kind) {
      case Kind::Or:
        for (const auto& t : n.terms)
          if (evalNode(*t, row)) return true;
        return false;
      case Kind::And:
        for (const auto& t : n.terms)
          if (!evalNode(*t, row)) return false;
        return true;
      case Kind::Not: return !evalNode(*n.a, row);
      case Kind::Constant: return n.constant;
      case Kind::IsNull: return n.l.value(row).isNull() != n.negate;
      case Kind::Like: {
        // A null on either side matches neither LIKE nor NOT LIKE, as in SQL.
        const Variant& v = n.l.value(row);
        const Variant& pat = n.r.value(row);
        if (v.isNull() || pat.isNull()) return false;
        bool m;
        if (caseInsensitive) {
          // The pattern is folded once (a literal at parse time), the text as it is compared.
          const std::string text = v.isString() ? std::string() : v.toString();
          const std::string_view tv = v.isString() ? std::string_view(std::get<std::string>(v.storage())) : text;
          m = n.r.isField ? likeMatch(tv, foldCase(pat.toString()), n.escape, true)
                          : likeMatch(tv, n.foldedPattern, n.escape, true);
        } else {
          m = v.isString() && pat.isString()
                  ? likeMatch(std::get<std::string>(v.storage()), std::get<std::string>(pat.storage()), n.escape)
                  : likeMatch(v.toString(), pat.toString(), n.escape);
        }
        return m != n.negate;
      }
      case Kind::Compare: {
        auto c = compareValues(n.l.value(row), n.r.value(row), caseInsensitive);
        if (!c) return false;
        switch (n.op) {
          case Op::Eq: return *c == 0;
          case Op::Ne: return *c != 0;
          case Op::Lt: return *c < 0;
          case Op::Gt: return *c > 0;
          case Op::Le: return *c <= 0;
          case Op::Ge: return *c >= 0;
        }
      }
    }
    return false;
  }
};
