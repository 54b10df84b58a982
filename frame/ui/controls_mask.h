// Edit masks of the masked edits: "picture;save-literals;blank", e.g. "9999;0; ".
// Picture characters: 0 digit (required), 9 digit (optional), # digit or sign (optional),
// L letter (required), l letter (optional), A letter or digit (required), a letter or digit
// (optional), C any character (required), c any (optional); > upper case, < lower case,
// <> no case change; \ takes the next character as a literal; everything else is a literal.
// Save-literals "0": the value holds only the typed characters; otherwise it holds the
// literals too. The blank character stands for a position not filled yet (default '_').
#pragma once

#include <QString>
#include <string_view>
#include <vector>

class TEditMask {
 public:
  enum class Kind { Literal, Digit, DigitSign, Letter, Alnum, Any };
  enum class Case { Keep, Upper, Lower };
  struct Position {
    Kind kind = Kind::Literal;
    bool required = false;
    QChar literal;
    Case casing = Case::Keep;
  };

  TEditMask() = default;
  explicit TEditMask(const QString& mask);

  bool empty() const { return positions_.empty(); }
  const QString& mask() const { return mask_; }
  bool saveLiterals() const { return saveLiterals_; }
  QChar blank() const { return blank_; }
  const std::vector<Position>& positions() const { return positions_; }

  // The same picture in QLineEdit::inputMask syntax (restricts typing; blank char included).
  QString qtInputMask() const;
  // Value (with or without literals) -> display text: every position filled, unfilled ones blank.
  QString format(const QString& value) const;
  // Display text -> value as stored: literals only when saved, unfilled positions as spaces,
  // trailing spaces dropped; "" when nothing was typed.
  QString extract(const QString& display) const;
  // Whether c may stand at editable position p.
  static bool accepts(const Position& p, QChar c);

 private:
  QString mask_;
  std::vector<Position> positions_;
  bool saveLiterals_ = true;
  QChar blank_ = QLatin1Char('_');
};
