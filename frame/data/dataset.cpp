#include "frame/data/dataset.h"

#include "frame/data/number_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

void Abort() { throw EAbort(); }

namespace {

bool storageMatches(const Variant& v, FieldType t) {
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

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Case folding for comparisons: ASCII plus the Latin-1 letters of Portuguese text (UTF-8 "Ç" -> "ç").
std::string foldCase(std::string_view s) {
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

// The order of texts in a sorted view: as a reader expects it, letters before their case and
// accents ("água" beside "Agua", before "Banana"), then the bytes, so equal keys are equal texts.
// Digits and codes keep their byte order.
std::string sortKey(std::string_view s) {
  // The base letters of UTF-8 "\xC3\x80" .. "\xC3\xBF" (0 keeps the letter as it is).
  static constexpr char kBase[64] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
                                     'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   's',
                                     'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
                                     'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y'};
  std::string r;
  r.reserve(2 * s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      r += char(c + 32);
    } else if (c == 0xC3 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 &&
               kBase[static_cast<unsigned char>(s[i + 1]) - 0x80] != 0) {
      r += kBase[static_cast<unsigned char>(s[++i]) - 0x80];
    } else {
      r += char(c);
    }
  }
  r += '\0';
  r.append(s);
  return r;
}

std::string_view trimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int lowerBound(const std::vector<int>& v, int pos) {
  return int(std::lower_bound(v.begin(), v.end(), pos) - v.begin());
}

// Ordering of two values for filters: strings exactly, numbers numerically, dates by time;
// a string meets a number or a date by conversion. nullopt when they cannot be compared.
std::optional<int> compareValues(const Variant& a, const Variant& b, bool caseInsensitive = false) {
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
std::size_t utf8CharLength(std::string_view s, std::size_t i) {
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
  if (i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97) return char(c + 0x20);
  return char(c);
}

// SQL LIKE over UTF-8 text: '%' any run of characters (none too), '_' exactly one character,
// the escape character (when not '\0') makes the next pattern character literal. With `fold`
// the text is compared folded, byte by byte, against a pattern folded beforehand. Iterative with
// one back-track point, so a long text against many '%' stays linear in practice.
bool likeMatch(std::string_view text, std::string_view pat, char escape, bool fold = false) {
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

}  // namespace

std::string QuotedStr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string LikeEscape(std::string_view text, char escape) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == escape) out += escape;
    out += c;
  }
  return out;
}

std::string LikePrefixFilter(std::string_view field, std::string_view prefix) {
  return "[" + std::string(field) + "] LIKE " + QuotedStr(LikeEscape(prefix, '\\') + "%") + " ESCAPE '\\'";
}

// ======================================================================== filter expressions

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
    char escape = '\0';  // LIKE: escape character of the pattern (r), none when '\0'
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
    if (n.kind == Kind::Like && !n.r.isField && !n.r.literal.isNull()) n.foldedPattern = foldCase(n.r.literal.toString());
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

class TDataSet::FilterExpr::Parser {
 public:
  explicit Parser(const std::string& t) : text_(t) {}

  struct Token {
    enum Type { End, Ident, Field, String, Number, Op, LParen, RParen } type = End;
    std::string text;
  };

  [[noreturn]] void fail(const std::string& why) const {
    throw EDatabaseError("Filter expression '" + text_ + "': " + why);
  }

  Token next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
    Token t;
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    auto isIdentStart = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (c == '(') { ++pos_; t.type = Token::LParen; return t; }
    if (c == ')') { ++pos_; t.type = Token::RParen; return t; }
    if (c == '\'' || c == '"') {
      char q = c;
      ++pos_;
      t.type = Token::String;
      for (;;) {
        if (pos_ >= text_.size()) fail("unterminated string");
        char ch = text_[pos_++];
        if (ch == q) {
          if (pos_ < text_.size() && text_[pos_] == q) {
            t.text.push_back(q);
            ++pos_;
            continue;
          }
          break;
        }
        t.text.push_back(ch);
      }
      return t;
    }
    if (c == '[') {
      std::size_t end = text_.find(']', pos_);
      if (end == std::string::npos) fail("unterminated field name");
      t.type = Token::Field;
      t.text = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return t;
    }
    if (isDigit(c) || ((c == '-' || c == '.') && pos_ + 1 < text_.size() && (isDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '.'))) {
      std::size_t start = pos_++;
      while (pos_ < text_.size() && (isDigit(text_[pos_]) || text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
                                     ((text_[pos_] == '-' || text_[pos_] == '+') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))))
        ++pos_;
      t.type = Token::Number;
      t.text = text_.substr(start, pos_ - start);
      return t;
    }
    if (isIdentStart(c)) {
      std::size_t start = pos_;
      while (pos_ < text_.size() && (isIdentStart(text_[pos_]) || isDigit(text_[pos_]))) ++pos_;
      t.type = Token::Ident;
      t.text = text_.substr(start, pos_ - start);
      return t;
    }
    static const char* ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">"};
    for (const char* op : ops) {
      std::size_t n = std::char_traits<char>::length(op);
      if (text_.compare(pos_, n, op) == 0) {
        pos_ += n;
        t.type = Token::Op;
        t.text = op;
        return t;
      }
    }
    fail(std::string("unexpected character '") + c + "'");
  }

  const Token& peek() {
    if (!peeked_) {
      look_ = next();
      peeked_ = true;
    }
    return look_;
  }
  Token take() {
    peek();
    peeked_ = false;
    return look_;
  }
  bool keyword(const char* kw) {
    const Token& t = peek();
    if (t.type == Token::Ident && sameText(t.text, kw)) {
      take();
      return true;
    }
    return false;
  }

  using Node = TDataSet::FilterExpr::Node;
  using Kind = TDataSet::FilterExpr::Kind;
  using Op = TDataSet::FilterExpr::Op;
  using Operand = TDataSet::FilterExpr::Operand;

  std::unique_ptr<Node> parseAll() {
    auto n = parseOr();
    if (peek().type != Token::End) fail("unexpected '" + peek().text + "'");
    return n;
  }

 private:
  std::unique_ptr<Node> binary(Kind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
  }
  // A chain of ORs or ANDs: one node holding its terms.
  template <typename Term>
  std::unique_ptr<Node> chain(Kind k, const char* word, Term term) {
    auto first = term();
    if (!keyword(word)) return first;
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->terms.push_back(std::move(first));
    do n->terms.push_back(term());
    while (keyword(word));
    return n;
  }
  std::unique_ptr<Node> parseOr() {
    return chain(Kind::Or, "OR", [this] { return parseAnd(); });
  }
  std::unique_ptr<Node> parseAnd() {
    return chain(Kind::And, "AND", [this] { return parseNot(); });
  }
  // Parentheses and NOTs nest by recursion: bounded, so that no text can exhaust the stack.
  static constexpr int kMaxNesting = 256;
  void enter() {
    if (++nesting_ > kMaxNesting) fail("nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  std::unique_ptr<Node> parseNot() {
    if (keyword("NOT")) {
      enter();
      auto n = binary(Kind::Not, parseNot(), nullptr);
      --nesting_;
      return n;
    }
    return parsePrimary();
  }
  bool isNullLiteral(const Operand& o, bool wasNull) const { return !o.isField && wasNull; }

  Operand parseOperand(bool& isNull) {
    isNull = false;
    Token t = take();
    Operand o;
    switch (t.type) {
      case Token::Field: o.isField = true; o.name = t.text; return o;
      case Token::String: o.literal = Variant(t.text); return o;
      case Token::Number: {
        bool isFloat = t.text.find_first_of(".eE") != std::string::npos;
        try {
          o.literal = isFloat ? Variant(Variant(t.text).toDouble()) : Variant(Variant(t.text).toInt());
        } catch (const EConvertError&) {
          fail("bad number '" + t.text + "'");
        }
        return o;
      }
      case Token::Ident:
        if (sameText(t.text, "NULL")) { isNull = true; return o; }
        if (sameText(t.text, "TRUE")) { o.literal = Variant(true); return o; }
        if (sameText(t.text, "FALSE")) { o.literal = Variant(false); return o; }
        if (sameText(t.text, "AND") || sameText(t.text, "OR") || sameText(t.text, "NOT") || sameText(t.text, "IS") ||
            sameText(t.text, "LIKE") || sameText(t.text, "ESCAPE"))
          fail("operand expected before '" + t.text + "'");
        o.isField = true;
        o.name = t.text;
        return o;
      case Token::End: fail("operand expected at the end");
      default: fail("operand expected before '" + t.text + "'");
    }
  }

  std::unique_ptr<Node> parsePrimary() {
    if (peek().type == Token::LParen) {
      take();
      enter();
      auto n = parseOr();
      if (take().type != Token::RParen) fail("')' expected");
      --nesting_;
      return n;
    }
    bool lNull = false, rNull = false;
    auto n = std::make_unique<Node>();
    n->l = parseOperand(lNull);
    if (keyword("IS")) {
      n->kind = Kind::IsNull;
      n->negate = keyword("NOT");
      if (!keyword("NULL")) fail("NULL expected after IS");
      if (lNull) { n->kind = Kind::Constant; n->constant = !n->negate; }
      return n;
    }
    {
      const bool negated = keyword("NOT");
      if (keyword("LIKE")) return parseLike(std::move(n), lNull, negated);
      if (negated) fail("LIKE expected after NOT");
    }
    Token op = take();
    if (op.type != Token::Op) fail(op.type == Token::End ? "comparison expected at the end" : "comparison expected before '" + op.text + "'");
    if (op.text == "=") n->op = Op::Eq;
    else if (op.text == "<>" || op.text == "!=") n->op = Op::Ne;
    else if (op.text == "<") n->op = Op::Lt;
    else if (op.text == ">") n->op = Op::Gt;
    else if (op.text == "<=") n->op = Op::Le;
    else n->op = Op::Ge;
    n->r = parseOperand(rNull);
    n->kind = Kind::Compare;
    if (lNull || rNull) {
      // "X = NULL" reads as "X IS NULL", "X <> NULL" as "X IS NOT NULL".
      if (n->op != Op::Eq && n->op != Op::Ne) fail("NULL can only be compared with = or <>");
      bool negate = n->op == Op::Ne;
      if (lNull && rNull) {
        n->kind = Kind::Constant;
        n->constant = !negate;
      } else {
        if (lNull) n->l = n->r;
        n->kind = Kind::IsNull;
        n->negate = negate;
      }
    }
    return n;
  }

  // "X [NOT] LIKE pattern [ESCAPE 'c']"; the left operand is already in n->l.
  std::unique_ptr<Node> parseLike(std::unique_ptr<Node> n, bool lNull, bool negated) {
    bool rNull = false;
    n->kind = Kind::Like;
    n->negate = negated;
    n->r = parseOperand(rNull);
    if (lNull || rNull) {
      // Nothing is LIKE (or NOT LIKE) a null.
      n->kind = Kind::Constant;
      n->constant = false;
    }
    if (keyword("ESCAPE")) {
      Token e = take();
      if (e.type != Token::String || e.text.size() != 1) fail("ESCAPE takes one quoted character");
      n->escape = e.text[0];
    }
    return n;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  int nesting_ = 0;  // parentheses and NOTs open at the current token
  Token look_;
  bool peeked_ = false;
};

std::shared_ptr<TDataSet::FilterExpr> TDataSet::FilterExpr::parse(const std::string& text) {
  auto e = std::make_shared<FilterExpr>();
  Parser p(text);
  e->root = p.parseAll();
  foldPatterns(*e->root);
  return e;
}

// ======================================================================== PackedRow

namespace {

enum PackTag : unsigned char { pkNull, pkString, pkInt, pkFloat, pkDate, pkFalse, pkTrue };
constexpr std::size_t kPackHeader = 8;

std::uint32_t readU32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

template <class T>
T readRaw(const char*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

std::size_t readLength(const char*& p) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char b = static_cast<unsigned char>(*p++);
    n |= std::size_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return n;
  }
}

// Builds `out` from the value at p and moves p past it.
void readValue(const char*& p, Variant& out) {
  Variant::Storage& st = out.storage();
  switch (static_cast<unsigned char>(*p++)) {
    case pkString: {
      std::size_t n = readLength(p);
      if (auto* s = std::get_if<std::string>(&st)) s->assign(p, n);
      else st.emplace<std::string>(p, n);
      p += n;
      break;
    }
    case pkInt: st.emplace<std::int64_t>(readRaw<std::int64_t>(p)); break;
    case pkFloat: st.emplace<double>(readRaw<double>(p)); break;
    case pkDate: st.emplace<DateTime>(DateTime::fromMillis(readRaw<std::int64_t>(p))); break;
    case pkFalse: st.emplace<bool>(false); break;
    case pkTrue: st.emplace<bool>(true); break;
    default: st.emplace<std::monostate>(); break;
  }
}

void skipValue(const char*& p) {
  switch (static_cast<unsigned char>(*p++)) {
    case pkString: {
      std::size_t n = readLength(p);
      p += n;
      break;
    }
    case pkInt:
    case pkFloat:
    case pkDate: p += 8; break;
    default: break;
  }
}

}  // namespace

PackedRow::PackedRow(const Row& row) {
  std::size_t n = kPackHeader;
  for (const Variant& v : row) {
    n += 1;
    if (v.isString()) {
      std::size_t len = std::get<std::string>(v.storage()).size();
      n += len + 1;
      for (std::size_t l = len >> 7; l; l >>= 7) ++n;
    } else if (v.isInteger() || v.isFloat() || v.isDateTime()) {
      n += 8;
    }
  }
  if (n > 0xFFFFFFFFu) throw EDatabaseError("record too large");
  data_.reset(new char[n]);
  char* p = data_.get();
  const std::uint32_t total = std::uint32_t(n), count = std::uint32_t(row.size());
  std::memcpy(p, &total, 4);
  std::memcpy(p + 4, &count, 4);
  p += kPackHeader;
  auto raw = [&](auto v) {
    std::memcpy(p, &v, sizeof(v));
    p += sizeof(v);
  };
  for (const Variant& v : row) {
    const Variant::Storage& st = v.storage();
    switch (st.index()) {
      case 1: {
        const std::string& s = std::get<std::string>(st);
        *p++ = char(pkString);
        std::size_t len = s.size();
        while (len >= 0x80) {
          *p++ = char((len & 0x7F) | 0x80);
          len >>= 7;
        }
        *p++ = char(len);
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        break;
      }
      case 2: *p++ = char(pkInt); raw(std::get<std::int64_t>(st)); break;
      case 3: *p++ = char(pkFloat); raw(std::get<double>(st)); break;
      case 4: *p++ = char(pkDate); raw(std::get<DateTime>(st).millis()); break;
      case 5: *p++ = char(std::get<bool>(st) ? pkTrue : pkFalse); break;
      default: *p++ = char(pkNull); break;
    }
  }
}

PackedRow::PackedRow(const PackedRow& o) {
  if (!o.data_) return;
  std::size_t n = o.bytes();
  data_.reset(new char[n]);
  std::memcpy(data_.get(), o.data_.get(), n);
}

PackedRow& PackedRow::operator=(const PackedRow& o) {
  if (this != &o) *this = PackedRow(o);
  return *this;
}

std::size_t PackedRow::bytes() const { return data_ ? readU32(data_.get()) : 0; }
std::size_t PackedRow::size() const { return data_ ? readU32(data_.get() + 4) : 0; }

void PackedRow::unpackInto(Row& out) const {
  const std::size_t n = size();
  out.resize(n);
  const char* p = data_ ? data_.get() + kPackHeader : nullptr;
  for (std::size_t i = 0; i < n; ++i) readValue(p, out[i]);
}

Row PackedRow::unpack() const {
  Row out;
  unpackInto(out);
  return out;
}

Variant PackedRow::at(std::size_t index) const {
  if (index >= size()) return {};
  const char* p = data_.get() + kPackHeader;
  for (std::size_t i = 0; i < index; ++i) skipValue(p);
  Variant v;
  readValue(p, v);
  return v;
}

namespace {

// Wire-format value tags (docs/wire-format.md); a record keeps the same tags.
static_assert(int(pkNull) == wtNull && int(pkString) == wtString && int(pkInt) == wtInt && int(pkFloat) == wtFloat &&
              int(pkDate) == wtDate && int(pkFalse) == wtFalse && int(pkTrue) == wtTrue);

bool wireKindMatches(unsigned char tag, FieldType t) {
  switch (tag) {
    case pkNull: return true;
    case pkString: return t == FieldType::String || t == FieldType::Memo;
    case pkInt: return t == FieldType::Integer;
    case pkFloat: return t == FieldType::Float;
    case pkDate: return t == FieldType::DateTime;
    default: return t == FieldType::Boolean;
  }
}

// One wire value at p into out; p moves past it. The input is a WirePacket's, so well formed.
void readWireValue(const char*& p, Variant& out) {
  Variant::Storage& st = out.storage();
  switch (static_cast<unsigned char>(*p++)) {
    case pkString: {
      const std::size_t n = wireU32(p);
      p += 4;
      st.emplace<std::string>(p, n);
      p += n;
      break;
    }
    case pkInt: st.emplace<std::int64_t>(wireI64(p)); p += 8; break;
    case pkFloat: st.emplace<double>(std::bit_cast<double>(wireI64(p))); p += 8; break;
    case pkDate: st.emplace<DateTime>(DateTime::fromMillis(wireI64(p))); p += 8; break;
    case pkFalse: st.emplace<bool>(false); break;
    case pkTrue: st.emplace<bool>(true); break;
    default: st.emplace<std::monostate>(); break;
  }
}

}  // namespace

PackedRow PackedRow::fromWire(const char*& p, const std::vector<FieldDef>& defs) {
  const std::size_t width = wireU32(p);
  const char* const start = p + 4;
  // A row whose every value already has its field's kind is re-encoded byte for byte (the
  // common case): one pass to size the record, one to write it. Otherwise the row goes through
  // Variants to be converted.
  bool direct = std::endian::native == std::endian::little && width == defs.size();
  std::size_t n = kPackHeader;
  const char* q = start;
  for (std::size_t i = 0; direct && i < width; ++i) {
    const unsigned char tag = static_cast<unsigned char>(*q++);
    if (!wireKindMatches(tag, defs[i].type)) {
      direct = false;
      break;
    }
    ++n;
    if (tag == pkString) {
      const std::size_t len = wireU32(q);
      q += 4 + len;
      n += len + 1;
      for (std::size_t l = len >> 7; l; l >>= 7) ++n;
    } else if (tag == pkInt || tag == pkFloat || tag == pkDate) {
      q += 8;
      n += 8;
    }
  }
  if (direct) {
    if (n > 0xFFFFFFFFu) throw EDatabaseError("record too large");
    PackedRow r;
    r.data_.reset(new char[n]);
    char* out = r.data_.get();
    const std::uint32_t total = std::uint32_t(n), count = std::uint32_t(width);
    std::memcpy(out, &total, 4);
    std::memcpy(out + 4, &count, 4);
    out += kPackHeader;
    for (const char* v = start; v < q;) {
      const unsigned char tag = static_cast<unsigned char>(*v++);
      *out++ = char(tag);
      if (tag == pkString) {
        std::size_t len = wireU32(v);
        v += 4;
        const std::size_t bytes = len;
        while (len >= 0x80) {
          *out++ = char((len & 0x7F) | 0x80);
          len >>= 7;
        }
        *out++ = char(len);
        std::memcpy(out, v, bytes);
        out += bytes;
        v += bytes;
      } else if (tag == pkInt || tag == pkFloat || tag == pkDate) {
        std::memcpy(out, v, 8);
        out += 8;
        v += 8;
      }
    }
    p = q;
    return r;
  }
  Row row(width);
  p = start;
  for (Variant& v : row) readWireValue(p, v);
  for (std::size_t c = 0; c < row.size() && c < defs.size(); ++c)
    if (!row[c].isNull() && !storageMatches(row[c], defs[c].type)) row[c] = row[c].as(defs[c].type);
  return PackedRow(row);
}

// ======================================================================== TField

TField::TField(TDataSet& owner, FieldDef def) : owner_(&owner), def_(std::move(def)) { Required = def_.required; }

Variant TField::Value() const {
  if (index_ < 0) return {};
  const Row* r = owner_->currentRow();
  if (!r || std::size_t(index_) >= r->size()) return {};
  return (*r)[std::size_t(index_)];
}

void TField::setValue(const Variant& v) {
  TDataSet& ds = *owner_;
  if (!ds.editing()) throw EDatabaseError(ds.label() + ": Dataset not in edit or insert mode");
  if (index_ < 0) throw EDatabaseError(ds.label() + ": field '" + def_.name + "' is not in the data packet");
  if (ReadOnly) throw EDatabaseError("O campo '" + DisplayName() + "' não pode ser alterado.");
  Variant nv = v.as(def_.type);
  if (nv.isString() && def_.size > 0 && utf8Length(std::get<std::string>(nv.storage())) > std::size_t(def_.size))
    throw EDatabaseError("O valor do campo '" + DisplayName() + "' passa de " + std::to_string(def_.size) +
                         " caracteres.");
  Variant& slot = ds.editBuffer_[std::size_t(index_)];
  Variant old = std::move(slot);
  slot = std::move(nv);
  if (OnValidate) {
    try {
      OnValidate(*this);
    } catch (...) {
      ds.editBuffer_[std::size_t(index_)] = std::move(old);
      throw;
    }
  }
  ds.modified_ = true;
  if (OnChange) OnChange(*this);
  ds.notifyRecord(this);
}

void TField::setAsString(const std::string& s) {
  if (def_.type == FieldType::String || def_.type == FieldType::Memo) {
    setValue(Variant(s));
    return;
  }
  if (trimView(s).empty()) {
    setValue(Variant());
    return;
  }
  setValue(Variant(s));
}

Variant TField::OldValue() const {
  TDataSet& ds = *owner_;
  if (index_ < 0 || !ds.Active() || ds.state_ == TDataSetState::dsInsert) return {};
  std::int64_t id = ds.currentId();
  if (id < 0) return {};
  bool inserted = false;
  if (const Row* orig = ds.originalValues(id, inserted)) return (*orig)[std::size_t(index_)];
  if (inserted) return {};
  int pos = ds.positionOf(id);
  return pos < 0 ? Variant() : ds.records_[std::size_t(pos)].values.at(std::size_t(index_));
}

Variant TField::NewValue() const { return Value(); }

namespace {
// A value as its field's text: numbers in the users' form, everything else as stored.
std::string userText(const TField& f, bool display) {
  const Variant v = f.Value();
  if (f.DataType() == FieldType::Float && !v.isNull()) return formatUserNumber(v.toDouble(), f.Decimals, display);
  return v.toString();
}
}  // namespace

std::string TField::Text() const {
  std::string t = userText(*this, false);
  if (OnGetText) OnGetText(const_cast<TField&>(*this), t, false);
  return t;
}

std::string FormatMaskText(const std::string& mask, const std::string& value) {
  if (mask.empty() || value.empty()) return value;
  const std::size_t semi = mask.find(';');
  const std::string picture = mask.substr(0, semi);
  if (semi != std::string::npos) {
    const std::size_t second = mask.find(';', semi + 1);
    const std::string save = mask.substr(semi + 1, second == std::string::npos ? std::string::npos : second - semi - 1);
    if (!save.empty() && save != "0") return value;  // stored with its literals already
  }
  // Literals are written between the value's characters; the display ends with the value, so a
  // shorter code (a group of a tree-coded product) shows only its own levels.
  std::string out;
  std::size_t v = 0;
  std::string pendingLiterals;
  for (std::size_t i = 0; i < picture.size() && v < value.size(); ++i) {
    const char c = picture[i];
    if (c == '\\' && i + 1 < picture.size()) {
      pendingLiterals += picture[++i];
      continue;
    }
    if (c == '>' || c == '<') continue;
    if (std::string_view("09#LlAaCc").find(c) != std::string_view::npos) {
      out += pendingLiterals;
      pendingLiterals.clear();
      out += value[v++];
      continue;
    }
    pendingLiterals += c;
  }
  out += value.substr(v);
  return out;
}

std::string TField::DisplayText() const {
  std::string t = userText(*this, true);
  // A masked field shows masked wherever it is shown (grids, pick lists, reports).
  if (OnGetText) OnGetText(const_cast<TField&>(*this), t, true);
  else if (!EditMask.empty() && def_.type == FieldType::String) t = FormatMaskText(EditMask, t);
  return t;
}

void TField::setText(const std::string& text) {
  if (OnSetText) {
    OnSetText(*this, text);
  } else if (def_.type == FieldType::Float || def_.type == FieldType::Integer) {
    const std::optional<double> v = parseUserNumber(text, def_.type == FieldType::Integer ? 0 : Decimals);
    if (!v) setValue(Variant());
    else if (def_.type == FieldType::Integer) setValue(Variant(std::int64_t(*v)));
    else setValue(Variant(*v));
  } else {
    setAsString(text);
  }
}

void TField::FocusControl() {
  for (TDataLink* l : std::vector<TDataLink*>(owner_->links_))
    if (l->focusControl(this)) return;
}

namespace {
struct RowOverride {
  const Row*& slot;
  const Row* saved;
  RowOverride(const Row*& s, const Row* r) : slot(s), saved(s) { slot = r; }
  ~RowOverride() { slot = saved; }
};
}  // namespace

Variant TField::ValueAt(int index) const {
  const Row& r = owner_->VisibleRow(index);
  if (index_ < 0) return {};
  return r[std::size_t(index_)];
}

std::string TField::DisplayTextAt(int index) const {
  const Row& r = owner_->VisibleRow(index);
  RowOverride o(owner_->overrideRow_, &r);
  return DisplayText();
}

// ======================================================================== TDataSet

TDataSet::TDataSet(std::string name) : name_(std::move(name)) {}

TDataSet::~TDataSet() {
  for (TDataSource* s : sources_) s->ds_ = nullptr;
}

const Row* TDataSet::currentRow() const {
  if (overrideRow_) return overrideRow_;
  if (editing()) return &editBuffer_;
  if (state_ != TDataSetState::dsInactive && cur_ >= 0 && std::size_t(cur_) < view_.size())
    return &rowAt(std::size_t(view_[std::size_t(cur_)]));
  return nullptr;
}

const Row& TDataSet::VisibleRow(int index) const {
  if (!Active() || index < 0 || std::size_t(index) >= view_.size())
    throw EDatabaseError(label() + ": record index out of range");
  if (state_ == TDataSetState::dsEdit && index == cur_) return editBuffer_;
  return rowAt(std::size_t(view_[std::size_t(index)]));
}

const Row& TDataSet::rowAt(std::size_t pos) const {
  const Record& rec = records_[pos];
  auto [it, fresh] = rowCache_.try_emplace(rec.id);
  if (!fresh) return it->second;
  rec.values.unpackInto(it->second);
  rowCacheOrder_.push_back(rec.id);
  // Enough for every row a grid shows and a caller holding a few rows at once.
  constexpr std::size_t kCachedRows = 512;
  if (rowCacheOrder_.size() > kCachedRows) {
    rowCache_.erase(rowCacheOrder_.front());
    rowCacheOrder_.pop_front();
  }
  return it->second;
}

void TDataSet::dropRowCache() const {
  rowCache_.clear();
  rowCacheOrder_.clear();
}

void TDataSet::checkActive() const {
  if (!Active()) throw EDatabaseError(label() + ": Cannot perform this operation on a closed dataset");
}

int TDataSet::positionOf(std::int64_t id) const {
  if (posDirty_) {
    posById_.assign(std::size_t(nextId_), -1);
    for (std::size_t i = 0; i < records_.size(); ++i) posById_[std::size_t(records_[i].id)] = int(i);
    posDirty_ = false;
  }
  if (id < 0 || id >= std::int64_t(posById_.size())) return -1;
  return posById_[std::size_t(id)];
}

std::int64_t TDataSet::currentId() const {
  if (cur_ < 0 || std::size_t(cur_) >= view_.size()) return -1;
  return records_[std::size_t(view_[std::size_t(cur_)])].id;
}

bool TDataSet::filtering() const { return filtered_ && (compiled_ || OnFilterRecord); }

bool TDataSet::passes(const Row& r) const {
  if (!filtering()) return true;
  if (compiled_ && !compiled_->eval(r)) return false;
  if (OnFilterRecord) {
    auto* self = const_cast<TDataSet*>(this);
    RowOverride o(self->overrideRow_, &r);
    if (!OnFilterRecord(*self)) return false;
  }
  return true;
}

void TDataSet::rebuildView() {
  dropRowCache();
  std::vector<int> v;
  v.reserve(records_.size());
  if (filtering()) {
    if (compiled_) compiled_->bind(layout_, FilterOptions & foCaseInsensitive);
    Row row;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      records_[i].values.unpackInto(row);
      if (passes(row)) v.push_back(int(i));
    }
  } else {
    for (std::size_t i = 0; i < records_.size(); ++i) v.push_back(int(i));
  }
  sortView(v);
  view_ = std::move(v);
  posDirty_ = true;
}

int TDataSet::indexColumn() const {
  if (indexField_.empty()) return -1;
  for (std::size_t c = 0; c < layout_.size(); ++c)
    if (sameText(layout_[c].name, indexField_)) return int(c);
  return -1;
}

void TDataSet::sortView(std::vector<int>& v) {
  const int col = indexColumn();
  sorted_ = col >= 0;
  if (!sorted_) return;
  // One key per visible record, read once; the records stay where they are. Equal keys keep
  // their load order (the position in v), so the order is the same on every sort.
  std::vector<int> order(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  const bool desc = indexDescending_;
  const FieldType type = layout_[std::size_t(col)].type;
  if (type == FieldType::String || type == FieldType::Memo) {
    // Texts by their sort keys (sortKey); null before every text, the empty one included.
    std::vector<std::string> keys(v.size());
    std::vector<char> null(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      Variant k = records_[std::size_t(v[i])].values.at(std::size_t(col));
      null[i] = k.isNull();
      if (!null[i]) keys[i] = sortKey(std::get<std::string>(k.storage()));
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const std::size_t x = std::size_t(desc ? b : a), y = std::size_t(desc ? a : b);
      if (null[x] != null[y]) return bool(null[x]);
      const int c = null[x] ? 0 : keys[x].compare(keys[y]);
      return c != 0 ? c < 0 : a < b;
    });
  } else {
    // Values of one field share their kind (converted at load), so the storage order is the
    // value order, with null (the first alternative) before everything.
    std::vector<Variant> keys(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) keys[i] = records_[std::size_t(v[i])].values.at(std::size_t(col));
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Variant::Storage& x = keys[std::size_t(a)].storage();
      const Variant::Storage& y = keys[std::size_t(b)].storage();
      if (x < y) return !desc;
      if (y < x) return desc;
      return a < b;
    });
  }
  std::vector<int> sortedView(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) sortedView[i] = v[std::size_t(order[i])];
  v = std::move(sortedView);
}

int TDataSet::sortedPlace(std::size_t pos, const Row& values) const {
  const int col = indexColumn();
  const FieldType type = layout_[std::size_t(col)].type;
  const bool text = type == FieldType::String || type == FieldType::Memo;
  // Texts compare by their sort keys, as rebuildView orders them (a null key stays null).
  auto keyOf = [&](const Variant& v) {
    return text && !v.isNull() ? Variant(sortKey(std::get<std::string>(v.storage()))) : v;
  };
  const Variant mine = keyOf(values[std::size_t(col)]);
  const Variant::Storage& key = mine.storage();
  // The first visible record that comes after the new one (ties in record order).
  int lo = 0, hi = int(view_.size());
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int other = view_[std::size_t(mid)];
    const Variant k = keyOf(records_[std::size_t(other)].values.at(std::size_t(col)));
    const Variant::Storage& y = k.storage();
    const bool before = indexDescending_ ? (key > y || (key == y && int(pos) < other))
                                         : (key < y || (key == y && int(pos) < other));
    if (before) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

int TDataSet::viewIndexOf(int pos) const {
  if (!sorted_) {
    const int idx = lowerBound(view_, pos);
    return idx < int(view_.size()) && view_[std::size_t(idx)] == pos ? idx : -1;
  }
  const auto it = std::find(view_.begin(), view_.end(), pos);
  return it == view_.end() ? -1 : int(it - view_.begin());
}

void TDataSet::setIndexField(std::string_view field, bool descending) {
  indexField_ = std::string(trimView(field));
  indexDescending_ = descending;
  if (!Active()) return;
  // The record to keep current: the one being shown or edited, or the one an insert sits before.
  const bool inserting = state_ == TDataSetState::dsInsert;
  const bool appending = inserting && insertView_ >= int(view_.size());
  const std::int64_t keep = currentId();
  rebuildView();
  const int pos = keep >= 0 ? positionOf(keep) : -1;
  const int idx = pos >= 0 ? viewIndexOf(pos) : -1;
  if (idx >= 0) cur_ = idx;
  if (inserting) {
    insertView_ = appending || idx < 0 ? int(view_.size()) : idx;
    savedCur_ = cur_;
  }
  notify(&TDataLink::dataSetChanged);
}

void TDataSet::refreshView(std::int64_t keepId) {
  rebuildView();
  if (view_.empty()) {
    cur_ = -1;
    bof_ = eof_ = true;
    return;
  }
  int pos = keepId >= 0 ? positionOf(keepId) : -1;
  if (pos >= 0 && sorted_) {
    const int idx = viewIndexOf(pos);
    cur_ = idx >= 0 ? idx : std::clamp(cur_, 0, int(view_.size()) - 1);
  } else if (pos >= 0) {
    cur_ = std::min(lowerBound(view_, pos), int(view_.size()) - 1);
  } else {
    cur_ = std::clamp(cur_, 0, int(view_.size()) - 1);
  }
  bof_ = eof_ = false;
}

void TDataSet::notify(void (TDataLink::*fn)()) {
  if (disableCount_ > 0) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) (l->*fn)();
}

void TDataSet::notifyRecord(TField* f) {
  if (disableCount_ > 0) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->recordChanged(f);
}

void TDataSet::addLink(TDataLink* link) {
  if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSet::removeLink(TDataLink* link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

void TDataSet::DisableControls() {
  if (disableCount_++ == 0) disabledState_ = state_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  bool wasActive = disabledState_ != TDataSetState::dsInactive;
  bool wasEditing = disabledState_ == TDataSetState::dsEdit || disabledState_ == TDataSetState::dsInsert;
  if (wasActive != Active()) notify(&TDataLink::activeChanged);
  else if (wasEditing != editing()) notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
}

// --- content

void TDataSet::checkContent(std::vector<FieldDef>& defs, std::vector<Row>& rows) const {
  // A join can return two columns of one name; the later ones become NAME_1, NAME_2, ...
  auto taken = [&](std::string_view name, std::size_t upTo) {
    for (std::size_t j = 0; j < upTo; ++j)
      if (sameText(defs[j].name, name)) return true;
    return false;
  };
  for (std::size_t i = 1; i < defs.size(); ++i) {
    if (!taken(defs[i].name, i)) continue;
    std::string base = defs[i].name, name;
    for (int n = 1; taken(name = base + "_" + std::to_string(n), defs.size()); ++n) {
    }
    defs[i].name = name;
  }
  for (const FieldSettings& s : declared_) {
    bool found = std::any_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return sameText(d.name, s.name); });
    if (!found) throw EDatabaseError(label() + ": Field '" + s.name + "' not found");
  }
  for (Row& r : rows) {
    if (r.size() != defs.size()) throw EDatabaseError(label() + ": row width does not match the fields");
    for (std::size_t c = 0; c < r.size(); ++c)
      if (!r[c].isNull() && !storageMatches(r[c], defs[c].type)) r[c] = r[c].as(defs[c].type);
  }
}

TField* TDataSet::takeField(std::string_view name) {
  for (auto* list : {&fields_, &retired_})
    for (auto& f : *list)
      if (f && sameText(f->def_.name, name)) return f.release();
  return nullptr;
}

void TDataSet::setLayout(std::vector<FieldDef> defs) {
  auto colOf = [&](std::string_view name) {
    for (std::size_t i = 0; i < defs.size(); ++i)
      if (sameText(defs[i].name, name)) return int(i);
    return -1;
  };
  std::vector<std::unique_ptr<TField>> fresh;
  fresh.reserve(defs.size());
  std::vector<bool> placed(defs.size(), false);
  // Declared fields first, in declaration order; then the rest in packet order. Existing field
  // objects are reused by name, so pointers and handlers stay.
  for (const FieldSettings& s : declared_) {
    int col = colOf(s.name);
    if (col < 0 || placed[std::size_t(col)]) continue;
    std::unique_ptr<TField> f(takeField(s.name));
    if (!f) f = std::make_unique<TField>(*this, defs[std::size_t(col)]);
    f->def_ = defs[std::size_t(col)];
    f->index_ = col;
    placed[std::size_t(col)] = true;
    fresh.push_back(std::move(f));
  }
  for (std::size_t c = 0; c < defs.size(); ++c) {
    if (placed[c]) continue;
    std::unique_ptr<TField> f(takeField(defs[c].name));
    if (!f) f = std::make_unique<TField>(*this, defs[c]);
    f->def_ = defs[c];
    f->index_ = int(c);
    fresh.push_back(std::move(f));
  }
  for (auto& f : fields_)
    if (f) {
      f->index_ = -1;
      retired_.push_back(std::move(f));
    }
  retired_.erase(std::remove(retired_.begin(), retired_.end(), nullptr), retired_.end());
  fields_ = std::move(fresh);
  layout_ = std::move(defs);

  dropRowCache();
}

void TDataSet::setContent(std::vector<FieldDef> defs, std::vector<Row> rows) {
  setLayout(std::move(defs));
  records_.clear();
  records_.reserve(rows.size());
  // Each row is freed as soon as it is packed: the peak stays near one copy of the list.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    records_.push_back(Record{std::int64_t(i), PackedRow(rows[i])});
    Row().swap(rows[i]);
  }
  resetRecords();
}

void TDataSet::setContent(std::vector<FieldDef> defs, std::vector<PackedRow> rows) {
  setLayout(std::move(defs));
  records_.clear();
  records_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) records_.push_back(Record{std::int64_t(i), std::move(rows[i])});
  resetRecords();
}

void TDataSet::resetRecords() {
  nextId_ = std::int64_t(records_.size());
  posById_.resize(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) posById_[i] = int(i);
  posDirty_ = false;
  view_.clear();
  cur_ = -1;
  editBuffer_.clear();
  modified_ = false;
  hasContent_ = true;
}

std::vector<FieldDef> TDataSet::FieldDefs() const { return layout_; }

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (sameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(label() + ": Field '" + std::string(name) + "' not found");
  return *f;
}

void TDataSet::DeclareField(const FieldSettings& s) {
  int col = -1;
  for (std::size_t i = 0; i < layout_.size(); ++i)
    if (sameText(layout_[i].name, s.name)) col = int(i);
  if (Active() && col < 0) throw EDatabaseError(label() + ": Field '" + s.name + "' not found");
  TField* f = FindField(s.name);
  if (!f) {
    std::unique_ptr<TField> nf(takeField(s.name));
    retired_.erase(std::remove(retired_.begin(), retired_.end(), nullptr), retired_.end());
    if (!nf) nf = std::make_unique<TField>(*this, col >= 0 ? layout_[std::size_t(col)] : FieldDef{s.name});
    nf->index_ = col;  // the kept content of a closed set counts too: Open() reuses it
    f = nf.get();
    fields_.push_back(std::move(nf));
  }
  f->DisplayLabel = s.displayLabel;
  f->EditMask = s.editMask;
  f->Visible = s.visible;
  f->Required = s.required;
  f->ReadOnly = s.readOnly;
  f->DisplayWidth = s.displayWidth;
  auto it = std::find_if(declared_.begin(), declared_.end(), [&](const FieldSettings& d) { return sameText(d.name, s.name); });
  if (it != declared_.end()) *it = s;
  else declared_.push_back(s);
}

// --- state and cursor

void TDataSet::Open() {
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(*this);
  rebuildView();  // may throw on a filter naming an unknown field; the set stays closed
  state_ = TDataSetState::dsBrowse;
  cur_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  modified_ = false;
  notify(&TDataLink::activeChanged);
  if (AfterOpen) AfterOpen(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(*this);
  state_ = TDataSetState::dsInactive;
  editBuffer_.clear();
  modified_ = false;
  cur_ = -1;
  bof_ = eof_ = true;
  notify(&TDataLink::activeChanged);
  if (AfterClose) AfterClose(*this);
}

bool TDataSet::IsEmpty() const { return !Active() || (view_.empty() && state_ != TDataSetState::dsInsert); }
bool TDataSet::Eof() const { return !Active() || eof_; }
bool TDataSet::Bof() const { return !Active() || bof_; }
int TDataSet::RecordCount() const { return Active() ? int(view_.size()) : 0; }

int TDataSet::RecNo() const {
  if (!Active()) return 0;
  if (state_ == TDataSetState::dsInsert) return insertView_ + 1;
  return cur_ + 1;
}

void TDataSet::scrollTo(int index, bool bof, bool eof) {
  if (BeforeScroll) BeforeScroll(*this);
  bool moved = index != cur_;
  cur_ = index;
  bof_ = bof;
  eof_ = eof;
  if (moved) notify(&TDataLink::dataSetScrolled);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::setRecNo(int recNo) {
  checkBrowseMode();
  if (view_.empty()) return;
  int idx = std::clamp(recNo, 1, int(view_.size())) - 1;
  if (idx == cur_) return;
  scrollTo(idx, false, false);
}

void TDataSet::First() {
  checkBrowseMode();
  scrollTo(view_.empty() ? -1 : 0, true, view_.empty());
}

void TDataSet::Last() {
  checkBrowseMode();
  scrollTo(int(view_.size()) - 1, view_.empty(), true);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::MoveBy(int distance) {
  checkBrowseMode();
  int n = int(view_.size());
  int idx = cur_;
  bool bof = bof_, eof = eof_;
  if (n == 0) {
    bof = eof = true;
  } else if (distance > 0 && !eof_) {
    bof = false;
    long long target = (long long)cur_ + distance;
    if (target >= n) {
      idx = n - 1;
      eof = true;
    } else {
      idx = int(target);
    }
  } else if (distance < 0 && !bof_) {
    eof = false;
    long long target = (long long)cur_ + distance;
    if (target < 0) {
      idx = 0;
      bof = true;
    } else {
      idx = int(target);
    }
  }
  scrollTo(idx, bof, eof);
}

void TDataSet::checkBrowseMode() {
  checkActive();
  if (!editing()) return;
  UpdateRecord();
  if (modified_) Post();
  else Cancel();
}

// --- editing

void TDataSet::UpdateRecord() {
  if (!editing()) throw EDatabaseError(label() + ": Dataset not in edit or insert mode");
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->updateData();
}

void TDataSet::Edit() {
  checkActive();
  if (editing()) return;
  if (view_.empty()) {
    Insert();
    return;
  }
  if (ReadOnly) throw EDatabaseError("Estes dados são somente para consulta e não podem ser alterados.");
  if (BeforeEdit) BeforeEdit(*this);
  // The handler may have started the edit itself or changed the records.
  if (editing() || !Active() || cur_ < 0 || std::size_t(cur_) >= view_.size()) return;
  editBuffer_ = rowAt(std::size_t(view_[std::size_t(cur_)]));
  state_ = TDataSetState::dsEdit;
  modified_ = false;
  notify(&TDataLink::editingChanged);
  notifyRecord(nullptr);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Insert() { beginInsert(false); }
void TDataSet::Append() { beginInsert(true); }

void TDataSet::beginInsert(bool append) {
  checkBrowseMode();
  if (ReadOnly) throw EDatabaseError("Estes dados são somente para consulta e não podem ser alterados.");
  if (BeforeInsert) BeforeInsert(*this);
  if (BeforeScroll) BeforeScroll(*this);
  checkBrowseMode();  // a handler may have started an edit
  if (append || cur_ < 0 || view_.empty()) {
    insertPos_ = int(records_.size());
    insertView_ = int(view_.size());
  } else {
    insertPos_ = view_[std::size_t(cur_)];
    insertView_ = cur_;
  }
  savedCur_ = cur_;
  savedBof_ = bof_;
  savedEof_ = eof_;
  editBuffer_.assign(layout_.size(), Variant());
  state_ = TDataSetState::dsInsert;
  bof_ = eof_ = false;
  notify(&TDataLink::editingChanged);
  try {
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    state_ = TDataSetState::dsBrowse;
    editBuffer_.clear();
    cur_ = savedCur_;
    bof_ = savedBof_;
    eof_ = savedEof_;
    modified_ = false;
    notify(&TDataLink::editingChanged);
    notify(&TDataLink::dataSetChanged);
    throw;
  }
  // Defaults set by OnNewRecord do not count as a user change.
  modified_ = false;
  notify(&TDataLink::dataSetChanged);
  if (AfterInsert) AfterInsert(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Post() {
  checkActive();
  UpdateRecord();  // throws when not editing
  if (BeforePost) BeforePost(*this);
  if (!editing()) return;  // the handler ended the edit itself
  for (const auto& f : fields_) {
    if (f->index_ >= 0 && f->Required && !f->ReadOnly && editBuffer_[std::size_t(f->index_)].isNull())
      throw EDatabaseError("O campo '" + f->DisplayName() + "' deve ser informado.");
  }
  if (state_ == TDataSetState::dsInsert) {
    std::size_t pos = std::min(std::size_t(std::max(insertPos_, 0)), records_.size());
    bool atEnd = pos == records_.size();
    dropRowCache();
    Row row = std::move(editBuffer_);
    records_.insert(records_.begin() + std::ptrdiff_t(pos), Record{nextId_++, PackedRow(row)});
    if (sorted_) {
      for (int& p : view_)
        if (p >= int(pos)) ++p;
    } else {
      for (auto it = view_.begin() + lowerBound(view_, int(pos)); it != view_.end(); ++it) ++*it;
    }
    if (atEnd && !posDirty_) {
      posById_.resize(std::size_t(nextId_), -1);
      posById_[std::size_t(nextId_ - 1)] = int(pos);
    } else {
      posDirty_ = true;
    }
    int idx = sorted_ ? sortedPlace(pos, row) : lowerBound(view_, int(pos));
    if (passes(row)) {
      view_.insert(view_.begin() + idx, int(pos));
      cur_ = idx;
    } else {
      cur_ = view_.empty() ? -1 : std::min(idx, int(view_.size()) - 1);
    }
    state_ = TDataSetState::dsBrowse;
    editBuffer_.clear();
    modified_ = false;
    bof_ = eof_ = view_.empty();
    recordInserted(records_[pos]);
  } else {
    std::size_t pos = std::size_t(view_[std::size_t(cur_)]);
    dropRowCache();
    Record before{records_[pos].id, std::move(records_[pos].values)};
    Row row = std::move(editBuffer_);
    records_[pos].values = PackedRow(row);
    if (filtering() && !passes(row)) {
      view_.erase(view_.begin() + cur_);
      if (cur_ >= int(view_.size())) cur_ = int(view_.size()) - 1;
    } else if (sorted_) {
      // A changed key takes the record to its place in the order.
      view_.erase(view_.begin() + cur_);
      cur_ = sortedPlace(pos, row);
      view_.insert(view_.begin() + cur_, int(pos));
    }
    state_ = TDataSetState::dsBrowse;
    editBuffer_.clear();
    modified_ = false;
    bof_ = eof_ = view_.empty();
    recordModified(before, records_[pos]);
  }
  notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (!editing()) return;
  if (BeforeCancel) BeforeCancel(*this);
  if (!editing()) return;
  if (state_ == TDataSetState::dsInsert) {
    cur_ = view_.empty() ? -1 : std::clamp(savedCur_, 0, int(view_.size()) - 1);
    bof_ = savedBof_;
    eof_ = savedEof_;
  }
  state_ = TDataSetState::dsBrowse;
  editBuffer_.clear();
  modified_ = false;
  notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  checkActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (view_.empty()) throw EDatabaseError("Não há registro para esta operação.");
  if (ReadOnly) throw EDatabaseError("Estes dados são somente para consulta e não podem ser alterados.");
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  if (!Active() || state_ == TDataSetState::dsInsert || cur_ < 0 || std::size_t(cur_) >= view_.size()) return;
  bool wasEditing = state_ == TDataSetState::dsEdit;
  std::size_t pos = std::size_t(view_[std::size_t(cur_)]);
  dropRowCache();
  Record rec = std::move(records_[pos]);
  records_.erase(records_.begin() + std::ptrdiff_t(pos));
  view_.erase(view_.begin() + cur_);
  if (sorted_) {
    for (int& p : view_)
      if (p > int(pos)) --p;
  } else {
    for (auto it = view_.begin() + cur_; it != view_.end(); ++it) --*it;
  }
  posDirty_ = true;
  if (cur_ >= int(view_.size())) cur_ = int(view_.size()) - 1;
  bof_ = eof_ = view_.empty();
  state_ = TDataSetState::dsBrowse;
  editBuffer_.clear();
  modified_ = false;
  recordDeleted(rec, pos);
  if (wasEditing) notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

// --- searching

bool TDataSet::Locate(std::string_view keyFields, const std::vector<Variant>& values, unsigned options) {
  checkBrowseMode();
  std::vector<TField*> keys;
  std::string_view rest = keyFields;
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view name = trimView(rest.substr(0, semi));
    if (!name.empty()) keys.push_back(&FieldByName(name));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  if (keys.empty() || keys.size() != values.size())
    throw EDatabaseError(label() + ": Locate needs one value per key field");
  bool ci = options & loCaseInsensitive, partial = options & loPartialKey;
  struct Key {
    int col;
    bool text;
    std::string s;
    Variant v;
  };
  std::vector<Key> prepared;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TField* f = keys[i];
    if (f->index_ < 0) return false;
    Key k{f->index_, f->DataType() == FieldType::String || f->DataType() == FieldType::Memo, {}, {}};
    if (k.text) {
      k.s = values[i].toString();
      if (ci) k.s = foldCase(k.s);
    } else {
      try {
        k.v = values[i].as(f->DataType());
      } catch (const EConvertError&) {
        return false;  // "abc" is no integer key: nothing can match
      }
    }
    prepared.push_back(std::move(k));
  }
  auto matches = [&](const Row& r) {
    for (const Key& k : prepared) {
      const Variant& v = r[std::size_t(k.col)];
      if (k.text) {
        // A null text field and an empty key are the same for a search.
        const std::string empty;
        const std::string& raw = v.isString() ? std::get<std::string>(v.storage()) : empty;
        std::string folded;
        const std::string& s = ci ? (folded = foldCase(raw)) : raw;
        if (partial ? s.compare(0, k.s.size(), k.s) != 0 : s != k.s) return false;
      } else if (!(v == k.v)) {
        return false;
      }
    }
    return true;
  };
  Row row;
  for (std::size_t i = 0; i < view_.size(); ++i) {
    records_[std::size_t(view_[i])].values.unpackInto(row);
    if (matches(row)) {
      scrollTo(int(i), false, false);
      return true;
    }
  }
  return false;
}

void TDataSet::setFilter(const std::string& expr) {
  std::shared_ptr<FilterExpr> parsed;
  if (!trimView(expr).empty()) parsed = FilterExpr::parse(expr);
  if (Active() && filtered_) {
    checkBrowseMode();
    if (parsed) parsed->bind(layout_, FilterOptions & foCaseInsensitive);
    filter_ = expr;
    compiled_ = std::move(parsed);
    rebuildView();
    notify(&TDataLink::dataSetChanged);
    First();
  } else {
    filter_ = expr;
    compiled_ = std::move(parsed);
  }
}

void TDataSet::setFiltered(bool f) {
  if (f == filtered_) return;
  if (!Active()) {
    filtered_ = f;
    return;
  }
  checkBrowseMode();
  if (f && compiled_) compiled_->bind(layout_, FilterOptions & foCaseInsensitive);
  filtered_ = f;
  rebuildView();
  notify(&TDataLink::dataSetChanged);
  First();
}

// --- bookmarks

TBookmark TDataSet::GetBookmark() const {
  if (!Active() || state_ == TDataSetState::dsInsert) return {};
  return TBookmark{currentId()};
}

bool TDataSet::BookmarkValid(const TBookmark& b) const { return Active() && b.valid() && positionOf(b.id) >= 0; }

void TDataSet::GotoBookmark(const TBookmark& b) {
  checkBrowseMode();
  int pos = b.valid() ? positionOf(b.id) : -1;
  if (pos < 0) throw EDatabaseError(label() + ": Record not found");
  int idx = viewIndexOf(pos);
  if (idx < 0)
    throw EDatabaseError(label() + ": Record not found (hidden by the filter)");
  scrollTo(idx, false, false);
}

// ======================================================================== TClientDataSet

struct TClientDataSet::ChangeLog {
  struct Entry {
    std::int64_t id;
    ChangeKind kind;
    Row original;
    bool live = true;
    std::int64_t anchor = -1;  // deleted: nearest preceding record that existed when read
    std::uint64_t deletedSeq = 0;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::int64_t, std::size_t> byId;
  std::size_t live = 0;
  std::uint64_t seq = 0;

  void clear() {
    entries.clear();
    byId.clear();
    live = 0;
  }
  Entry* find(std::int64_t id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &entries[it->second];
  }
  const Entry* find(std::int64_t id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &entries[it->second];
  }
  Entry& add(std::int64_t id, ChangeKind kind, Row original) {
    byId[id] = entries.size();
    entries.push_back(Entry{id, kind, std::move(original)});
    ++live;
    return entries.back();
  }
  void drop(Entry& e) {
    e.live = false;
    e.original.clear();
    byId.erase(e.id);
    --live;
    // Reclaim dropped entries once they dominate, keeping the order of the rest.
    if (entries.size() > 64 && entries.size() > 2 * live) {
      std::vector<Entry> kept;
      kept.reserve(live);
      for (Entry& x : entries)
        if (x.live) kept.push_back(std::move(x));
      entries = std::move(kept);
      byId.clear();
      for (std::size_t i = 0; i < entries.size(); ++i) byId[entries[i].id] = i;
    }
  }
};

TClientDataSet::TClientDataSet(std::string name) : TDataSet(std::move(name)), log_(std::make_unique<ChangeLog>()) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::Open() {
  if (Active()) return;
  if (!hasContent()) throw EDatabaseError(label() + ": Missing data provider or data packet");
  TDataSet::Open();
}

void TClientDataSet::setData(DataPacket packet) {
  checkContent(packet.fields, packet.rows);
  Close();
  setContent(std::move(packet.fields), std::move(packet.rows));
  log_->clear();
  Open();
}

void TClientDataSet::setData(WirePacket packet) {
  std::vector<FieldDef> defs = packet.fields();
  std::vector<Row> none;
  checkContent(defs, none);
  // Every record is packed before anything changes: a value that does not convert refuses the
  // whole packet.
  std::vector<PackedRow> rows;
  rows.reserve(packet.rowCount());
  const char* p = packet.rowBytes().data();
  for (std::size_t i = 0; i < packet.rowCount(); ++i) rows.push_back(PackedRow::fromWire(p, defs));
  packet = WirePacket();
  Close();
  setContent(std::move(defs), std::move(rows));
  log_->clear();
  Open();
}

DataPacket TClientDataSet::Data() const {
  DataPacket p;
  p.fields = FieldDefs();
  p.rows.reserve(records().size());
  for (const Record& r : records()) p.rows.push_back(r.values.unpack());
  return p;
}

void TClientDataSet::recordInserted(const Record& rec) {
  if (LogChanges) log_->add(rec.id, ChangeKind::Insert, {});
}

void TClientDataSet::recordModified(const Record& before, const Record& after) {
  if (!LogChanges) return;
  if (ChangeLog::Entry* e = log_->find(after.id)) {
    if (e->kind == ChangeKind::Modify && e->original == after.values.unpack()) log_->drop(*e);  // back as read
    return;
  }
  Row was = before.values.unpack();
  if (was == after.values.unpack()) return;
  log_->add(after.id, ChangeKind::Modify, std::move(was));
}

void TClientDataSet::recordDeleted(const Record& rec, std::size_t pos) {
  if (!LogChanges) return;
  // Records inserted since the last merge do not count as neighbours: they go away on cancel.
  // The anchor is therefore present or itself deleted later (and restored first), which keeps
  // the restored order exact.
  std::int64_t anchor = -1;
  const std::vector<Record>& recs = records();
  for (std::size_t i = std::min(pos, recs.size()); i-- > 0;) {
    const ChangeLog::Entry* e = log_->find(recs[i].id);
    if (!e || e->kind != ChangeKind::Insert) {
      anchor = recs[i].id;
      break;
    }
  }
  logDelete(rec, anchor);
}

void TClientDataSet::logDelete(const Record& rec, std::int64_t anchor) {
  ChangeLog::Entry* e = log_->find(rec.id);
  if (e && e->kind == ChangeKind::Insert) {
    log_->drop(*e);  // never reached the server: nothing to send
    return;
  }
  if (e) e->kind = ChangeKind::Delete;  // keeps the values as read
  else e = &log_->add(rec.id, ChangeKind::Delete, rec.values.unpack());
  e->anchor = anchor;
  e->deletedSeq = ++log_->seq;
}

const Row* TClientDataSet::originalValues(std::int64_t id, bool& inserted) const {
  inserted = false;
  const ChangeLog::Entry* e = log_->find(id);
  if (!e) return nullptr;
  if (e->kind == ChangeKind::Insert) {
    inserted = true;
    return nullptr;
  }
  return &e->original;
}

ChangeSet TClientDataSet::Delta() const {
  ChangeSet cs;
  cs.fields = FieldDefs();
  cs.rows.reserve(log_->live);
  for (const ChangeLog::Entry& e : log_->entries) {
    if (!e.live) continue;
    ChangeRow row;
    row.kind = e.kind;
    if (e.kind != ChangeKind::Delete) {
      int pos = positionOf(e.id);
      if (pos < 0) continue;
      row.values = records()[std::size_t(pos)].values.unpack();
    }
    if (e.kind != ChangeKind::Insert) row.original = e.original;
    if (e.kind == ChangeKind::Modify) {
      row.changed.resize(row.values.size());
      for (std::size_t i = 0; i < row.values.size(); ++i) row.changed[i] = !(row.values[i] == row.original[i]);
    }
    cs.rows.push_back(std::move(row));
  }
  return cs;
}

int TClientDataSet::ChangeCount() const { return int(log_->live); }

void TClientDataSet::MergeChangeLog() { log_->clear(); }

void TClientDataSet::CancelUpdates() {
  if (Active() && editing()) Cancel();
  if (log_->live == 0) {
    log_->clear();
    return;
  }
  std::int64_t keepId = currentId();
  std::vector<Record>& recs = records();

  // Modified records get their values as read; inserted ones are skipped when rebuilding.
  std::unordered_set<std::int64_t> inserted;
  std::vector<ChangeLog::Entry*> deleted;
  for (ChangeLog::Entry& e : log_->entries) {
    if (!e.live) continue;
    if (e.kind == ChangeKind::Insert) inserted.insert(e.id);
    else if (e.kind == ChangeKind::Modify) {
      int pos = positionOf(e.id);
      if (pos >= 0) recs[std::size_t(pos)].values = e.original;
    } else {
      deleted.push_back(&e);
    }
  }
  // Deleted records go back right after their anchor (a present or restored record), in the
  // order they were deleted; those without one go first.
  std::sort(deleted.begin(), deleted.end(), [](auto* a, auto* b) { return a->deletedSeq < b->deletedSeq; });
  std::unordered_map<std::int64_t, std::vector<std::size_t>> after;
  std::vector<std::size_t> front;
  for (std::size_t i = 0; i < deleted.size(); ++i) {
    if (deleted[i]->anchor < 0) front.push_back(i);
    else after[deleted[i]->anchor].push_back(i);
  }
  std::vector<Record> rebuilt;
  rebuilt.reserve(recs.size() + deleted.size());
  // Iterative walk: a long run of neighbours (records deleted from the last one backwards)
  // must not recurse.
  struct Task {
    bool output;
    bool restored;
    std::size_t index;
  };
  std::vector<Task> stack;
  auto idOf = [&](const Task& t) { return t.restored ? deleted[t.index]->id : recs[t.index].id; };
  auto visit = [&](Task t) {
    stack.push_back(t);
    while (!stack.empty()) {
      Task cur = stack.back();
      stack.pop_back();
      if (cur.output) {
        if (cur.restored) rebuilt.push_back(Record{deleted[cur.index]->id, deleted[cur.index]->original});
        else if (!inserted.count(recs[cur.index].id)) rebuilt.push_back(std::move(recs[cur.index]));
        continue;
      }
      // Pushed in reverse: itself, then the records anchored after it.
      if (auto it = after.find(idOf(cur)); it != after.end())
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) stack.push_back(Task{false, true, *r});
      stack.push_back(Task{true, cur.restored, cur.index});
    }
  };
  for (std::size_t i : front) visit(Task{false, true, i});
  for (std::size_t i = 0; i < recs.size(); ++i) visit(Task{false, false, i});
  recs = std::move(rebuilt);
  log_->clear();
  if (Active()) {
    refreshView(keepId);
    notify(&TDataLink::dataSetChanged);
  } else {
    recordsChanged();
  }
}

void TClientDataSet::EmptyDataSet() {
  checkBrowseMode();
  std::vector<Record>& recs = records();
  if (LogChanges) {
    // As if deleted one by one from the first: none has a preceding record left.
    for (const Record& r : recs) logDelete(r, -1);
  }
  recs.clear();
  refreshView(-1);
  notify(&TDataLink::dataSetChanged);
}

void TClientDataSet::CreateDataSet() {
  std::vector<FieldDef> defs = createDefs_;
  if (createDefs_.empty())
    for (const FieldSettings& s : declaredFields())
      if (TField* f = FindField(s.name)) defs.push_back(f->Def());
  if (defs.empty()) defs = FieldDefs();
  if (defs.empty()) throw EDatabaseError(label() + ": no field definitions to create the data set from");
  std::vector<Row> none;
  checkContent(defs, none);
  Close();
  setContent(std::move(defs), std::vector<Row>{});
  log_->clear();
  Open();
}

// ======================================================================== TDataSource

TDataSource::TDataSource(TDataSet* ds, std::string name) : name_(std::move(name)) { setDataSet(ds); }

TDataSource::~TDataSource() {
  for (TDataLink* l : linksCopy()) l->sourceDestroyed(this);
  if (ds_) {
    ds_->removeLink(this);
    auto& s = ds_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
}

void TDataSource::setDataSet(TDataSet* ds) {
  if (ds == ds_) return;
  if (ds_) {
    ds_->removeLink(this);
    auto& s = ds_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  ds_ = ds;
  if (ds_) {
    ds_->addLink(this);
    ds_->sources_.push_back(this);
  }
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->activeChanged();
  checkState();
  dataChange(nullptr);
}

void TDataSource::addLink(TDataLink* link) {
  if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::removeLink(TDataLink* link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

void TDataSource::setEnabled(bool enabled) {
  bool wasEnabled = Enabled;
  Enabled = enabled;
  if (enabled && !wasEnabled) activeChanged();
}

bool TDataSource::Edit() {
  if (!ds_ || !Enabled) return false;
  if (AutoEdit && ds_->State() == TDataSetState::dsBrowse) ds_->Edit();
  return ds_->State() == TDataSetState::dsEdit || ds_->State() == TDataSetState::dsInsert;
}

void TDataSource::checkState() {
  TDataSetState s = State();
  if (s == lastState_) return;
  lastState_ = s;
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::dataChange(TField* field) {
  if (OnDataChange && ds_ && ds_->Active()) OnDataChange(*this, field);
}

void TDataSource::activeChanged() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->activeChanged();
  checkState();
  dataChange(nullptr);
}

void TDataSource::dataSetChanged() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->dataSetChanged();
  checkState();
  dataChange(nullptr);
}

void TDataSource::recordChanged(TField* field) {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->recordChanged(field);
  checkState();
  dataChange(field);
}

void TDataSource::dataSetScrolled() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->dataSetScrolled();
  dataChange(nullptr);
}

void TDataSource::editingChanged() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->editingChanged();
  checkState();
}

void TDataSource::updateData() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->updateData();
}

bool TDataSource::focusControl(TField* field) {
  if (!Enabled) return false;
  for (TDataLink* l : linksCopy())
    if (l->focusControl(field)) return true;
  return false;
}
