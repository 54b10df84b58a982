/*
 * Turns a mask string into a list of positions and carries text through it in both directions. The
 * constructor parses the picture once; after that format(), extract() and qtInputMask() walk the
 * same positions_, so a display character belongs to the position with its index. A mask without
 * positions passes text through unchanged and gives an empty Qt mask.
 */
#include "frame/ui/controls_mask.h"

namespace {
// Splits at the last two unescaped ';' (picture may hold escaped ones).
std::vector<QString> splitMask(const QString& m) {
  std::vector<int> seps;
  for (int i = 0; i < m.size(); ++i) {
    // The character after a backslash is skipped, so an escaped ';' does not count as a separator.
    if (m[i] == QLatin1Char('\\')) {
      ++i;
      continue;
    }
    if (m[i] == QLatin1Char(';')) seps.push_back(i);
  }
  std::vector<QString> parts;
  if (seps.empty()) return {m};
  // Only the last two separators split; earlier ones belong to the picture.
  std::size_t first = seps.size() >= 2 ? seps.size() - 2 : 0;
  int start = 0;
  // "9999;0; " has separators at 4 and 6 and gives "9999", "0" and " "; with a single separator
  // there is no blank part.
  parts.push_back(m.left(seps[first]));
  start = seps[first] + 1;
  for (std::size_t k = first + 1; k < seps.size(); ++k) {
    parts.push_back(m.mid(start, seps[k] - start));
    start = seps[k] + 1;
  }
  parts.push_back(m.mid(start));
  return parts;
}

QChar applyCase(QChar c, TEditMask::Case cs) {
  if (cs == TEditMask::Case::Upper) return c.toUpper();
  if (cs == TEditMask::Case::Lower) return c.toLower();
  return c;
}
}  // namespace

TEditMask::TEditMask(const QString& mask) : mask_(mask) {
  if (mask.isEmpty()) return;
  std::vector<QString> parts = splitMask(mask);
  const QString& pic = parts[0];
  if (parts.size() >= 2) saveLiterals_ = parts[1].trimmed() != QLatin1String("0");
  // Not trimmed like the flag before it, since a space is a valid blank character.
  if (parts.size() >= 3 && !parts[2].isEmpty()) blank_ = parts[2][0];
  Case cs = Case::Keep;
  for (int i = 0; i < pic.size(); ++i) {
    QChar c = pic[i];
    Position p;
    // Case marks add no position of their own; each later position carries the case in force, so
    // ">LL<>-00" gives two upper-case letters, a literal and two digits.
    p.casing = cs;
    switch (c.unicode()) {
      case '\\':
        // A backslash at the very end of the picture stands for itself.
        if (i + 1 < pic.size()) p.literal = pic[++i];
        else p.literal = c;
        break;
      case '>': cs = Case::Upper; continue;
      case '<':
        if (i + 1 < pic.size() && pic[i + 1] == QLatin1Char('>')) {
          cs = Case::Keep;
          ++i;
        } else cs = Case::Lower;
        continue;
      case '!': continue;  // blank-side flag of the picture: no effect on a left-aligned edit
      case '0':
        p.kind = Kind::Digit;
        p.required = true;
        break;
      case '9': p.kind = Kind::Digit; break;
      case '#': p.kind = Kind::DigitSign; break;
      case 'L':
        p.kind = Kind::Letter;
        p.required = true;
        break;
      case 'l': p.kind = Kind::Letter; break;
      case 'A':
        p.kind = Kind::Alnum;
        p.required = true;
        break;
      case 'a': p.kind = Kind::Alnum; break;
      case 'C':
        p.kind = Kind::Any;
        p.required = true;
        break;
      case 'c': p.kind = Kind::Any; break;
      default: p.literal = c; break;
    }
    positions_.push_back(p);
  }
}

bool TEditMask::accepts(const Position& p, QChar c) {
  switch (p.kind) {
    case Kind::Literal: return c == p.literal;
    case Kind::Digit: return c.isDigit();
    case Kind::DigitSign: return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case Kind::Letter: return c.isLetter();
    case Kind::Alnum: return c.isLetterOrNumber();
    case Kind::Any: return !c.isNull();
  }
  return false;
}

QString TEditMask::qtInputMask() const {
  if (positions_.empty()) return {};
  static const QString meta = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}|;");
  QString out;
  Case cs = Case::Keep;
  for (const Position& p : positions_) {
    if (p.casing != cs) {
      // Qt's '!' ends case conversion, which the picture writes as "<>".
      out += p.casing == Case::Upper ? QLatin1Char('>') : p.casing == Case::Lower ? QLatin1Char('<') : QLatin1Char('!');
      cs = p.casing;
    }
    switch (p.kind) {
      case Kind::Literal:
        // Literals that Qt would read as mask characters are escaped.
        if (meta.contains(p.literal)) out += QLatin1Char('\\');
        out += p.literal;
        break;
      // Qt reads these two the other way round: its '9' is the required digit and its '0' the
      // optional one, so "00/99" becomes "99/00".
      case Kind::Digit: out += p.required ? QLatin1Char('9') : QLatin1Char('0'); break;
      case Kind::DigitSign: out += QLatin1Char('#'); break;
      case Kind::Letter: out += p.required ? QLatin1Char('A') : QLatin1Char('a'); break;
      case Kind::Alnum: out += p.required ? QLatin1Char('N') : QLatin1Char('n'); break;
      case Kind::Any: out += p.required ? QLatin1Char('X') : QLatin1Char('x'); break;
    }
  }
  out += QLatin1Char(';');
  out += blank_;
  return out;
}

// The value is read with its own index v, which moves past a literal only where the value has it:
// for "00/00" both "1234" and "12/34" show "12/34". A character the position refuses is used up
// and shown as blank.
QString TEditMask::format(const QString& value) const {
  if (positions_.empty()) return value;
  QString out;
  int v = 0;
  for (const Position& p : positions_) {
    if (p.kind == Kind::Literal) {
      // A value saved with literals carries them; skip the matching one.
      if (v < value.size() && value[v] == p.literal) ++v;
      out += p.literal;
      continue;
    }
    QChar c = v < value.size() ? value[v++] : blank_;
    if (c == QLatin1Char(' ') || c == blank_ || !accepts(p, c)) c = blank_;
    else c = applyCase(c, p.casing);
    out += c;
  }
  return out;
}

QString TEditMask::extract(const QString& display) const {
  if (positions_.empty()) return display;
  QString out;
  bool typed = false;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const Position& p = positions_[i];
    QChar c = int(i) < display.size() ? display[int(i)] : blank_;
    if (p.kind == Kind::Literal) {
      if (saveLiterals_) out += p.literal;
      continue;
    }
    if (c == blank_ || c == QLatin1Char(' ')) {
      // A gap keeps its place as a space: under "00/00;0;_" the display "__/34" gives "  34",
      // which format() shows as "__/34" again.
      out += QLatin1Char(' ');
    } else {
      out += c;
      typed = true;
    }
  }
  // Saved literals alone are no value, so an untouched "__/__" gives an empty string.
  if (!typed) return {};
  while (!out.isEmpty() && out.back() == QLatin1Char(' ')) out.chop(1);
  return out;
}
