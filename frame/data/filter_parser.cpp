/*
 * Turns Filter text into the tree that FilterExpr::eval walks, and builds filter texts whose
 * values are read back literally. The parser is a recursive descent over tokens cut on demand,
 * with one token of look-ahead: OR terms are made of AND terms, those of optional NOTs, and those
 * of a parenthesis or a single test, so AND binds tighter than OR. Fields are kept by name here;
 * bind must give them columns before eval may run. Syntax errors are raised as EDatabaseError
 * carrying the whole text.
 */
#include "frame/data/filter_parser.h"

#include "frame/data/filter_expr.h"

#include <memory>
#include <string>

// Parser::next turns a doubled apostrophe back into one, so O'Neil becomes 'O''Neil' and is read
// back unchanged.
std::string QuotedStr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// The escape character is escaped too, otherwise one in the text would be dropped from the match
// and make the character after it literal. With a backslash, 5%_a becomes 5\%\_a. The pattern
// needs an ESCAPE clause naming the same character.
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
  // Escaping comes before the final % is added, so that one stays a wildcard, and quoting comes
  // last, over the whole pattern. Field name with prefix 50% gives [name] LIKE '50\%%' ESCAPE '\';
  // string tokens give the backslash no special meaning, so '\' is one character.
  return "[" + std::string(field) + "] LIKE " + QuotedStr(LikeEscape(prefix, '\\') + "%") + " ESCAPE '\\'";
}

class TDataSet::FilterExpr::Parser {
 public:
  explicit Parser(const std::string& t) : text_(t) {}

  struct Token {
    // Ident is a bare word, either a keyword or a field; Field is a bracketed name and is not
    // tried as a keyword. End is the default, so a token returned untouched means the text is
    // over.
    enum Type { End, Ident, Field, String, Number, Op, LParen, RParen } type = End;
    std::string text;
  };

  [[noreturn]] void fail(const std::string& why) const {
    throw EDatabaseError("Filter expression '" + text_ + "': " + why);
  }

  Token next() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
    Token t;
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    auto isIdentStart = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (c == '(') {
      ++pos_;
      t.type = Token::LParen;
      return t;
    }
    if (c == ')') {
      ++pos_;
      t.type = Token::RParen;
      return t;
    }
    if (c == '\'' || c == '"') {
      char q = c;
      ++pos_;
      t.type = Token::String;
      // The delimiter written twice stands for itself: 'a''b' yields a'b. The other kind of quote
      // needs no doubling.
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
    if (isDigit(c) ||
        ((c == '-' || c == '.') && pos_ + 1 < text_.size() && (isDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '.'))) {
      std::size_t start = pos_++;
      // Gathers the characters a number may contain without checking their arrangement. A sign is
      // taken only right after e or E, so 1e-5 is one token; 1.2.3 is one token too, and its
      // conversion is left to parseOperand.
      while (pos_ < text_.size() &&
             (isDigit(text_[pos_]) || text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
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
    // Two-character operators stand before the one-character ones they begin with; otherwise <=
    // would be read as < and then a stray =.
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

  // The reference points at look_, which the next read overwrites; use take() for a copy that must
  // outlive further parsing.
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
  // Consumes the word only when it matches, so callers can try alternatives one after another.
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
    // Without this check, "a = 1 b = 2" would be accepted and its second test ignored.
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
    // A lone term is returned without a wrapper, so an Or or And node holds at least two terms.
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
    // Callers lower nesting_ again after the nested part. An exception skips that, which does no
    // harm because the parser is dropped with it.
    if (++nesting_ > kMaxNesting) fail("nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  std::unique_ptr<Node> parseNot() {
    // NOT covers just the test or parenthesis after it: NOT a = 1 AND b = 2 means (NOT a = 1) AND
    // b = 2.
    if (keyword("NOT")) {
      enter();
      auto n = binary(Kind::Not, parseNot(), nullptr);
      --nesting_;
      return n;
    }
    return parsePrimary();
  }
  bool isNullLiteral(const Operand& o, bool wasNull) const { return !o.isField && wasNull; }

  // Sets isNull for the keyword NULL, whose operand carries no value; the caller must then choose
  // another kind of node.
  Operand parseOperand(bool& isNull) {
    isNull = false;
    Token t = take();
    Operand o;
    switch (t.type) {
      case Token::Field:
        o.isField = true;
        o.name = t.text;
        return o;
      case Token::String: o.literal = Variant(t.text); return o;
      case Token::Number: {
        // Whole numbers stay integers, so comparing them with integer fields does not pass through
        // double: 10 is an integer, 1e1 a double.
        bool isFloat = t.text.find_first_of(".eE") != std::string::npos;
        try {
          o.literal = isFloat ? Variant(Variant(t.text).toDouble()) : Variant(Variant(t.text).toInt());
        } catch (const EConvertError&) {
          fail("bad number '" + t.text + "'");
        }
        return o;
      }
      case Token::Ident:
        if (sameText(t.text, "NULL")) {
          isNull = true;
          return o;
        }
        if (sameText(t.text, "TRUE")) {
          o.literal = Variant(true);
          return o;
        }
        if (sameText(t.text, "FALSE")) {
          o.literal = Variant(false);
          return o;
        }
        // Reserved words are refused as bare field names; a field with such a name has to be
        // written in brackets.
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
      if (lNull) {
        n->kind = Kind::Constant;
        n->constant = !n->negate;
      }
      return n;
    }
    {
      // After an operand, NOT can only introduce LIKE, so it is consumed without a way back.
      const bool negated = keyword("NOT");
      if (keyword("LIKE")) return parseLike(std::move(n), lNull, negated);
      if (negated) fail("LIKE expected after NOT");
    }
    Token op = take();
    if (op.type != Token::Op)
      fail(op.type == Token::End ? "comparison expected at the end" : "comparison expected before '" + op.text + "'");
    if (op.text == "=") n->op = Op::Eq;
    else if (op.text == "<>" || op.text == "!=") n->op = Op::Ne;
    else if (op.text == "<") n->op = Op::Lt;
    else if (op.text == ">") n->op = Op::Gt;
    else if (op.text == "<=") n->op = Op::Le;
    else n->op = Op::Ge;
    n->r = parseOperand(rNull);
    n->kind = Kind::Compare;
    // A null operand in a Compare node would make the test false for every row, so it is rewritten
    // here.
    if (lNull || rNull) {
      // "X = NULL" reads as "X IS NULL", "X <> NULL" as "X IS NOT NULL".
      if (n->op != Op::Eq && n->op != Op::Ne) fail("NULL can only be compared with = or <>");
      bool negate = n->op == Op::Ne;
      if (lNull && rNull) {
        n->kind = Kind::Constant;
        n->constant = !negate;
      } else {
        // The IsNull evaluation looks at the left operand alone, so for NULL = x the field or
        // value moves there.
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
    // Read even when the node has become a constant, or the clause would be left over as
    // unexpected text.
    if (keyword("ESCAPE")) {
      Token e = take();
      if (e.type != Token::String || e.text.size() != 1) fail("ESCAPE takes one quoted character");
      n->escape = e.text[0];
    }
    return n;
  }

  // A reference, not a copy: the text must outlive the parser.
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
  // The case option arrives later, with bind, so literal patterns are folded in advance whether or
  // not they will be used.
  foldPatterns(*e->root);
  return e;
}
