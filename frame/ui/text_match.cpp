#include "frame/ui/text_match.h"

namespace vnd::ui {

QString foldForMatch(const QString& text) {
  // Plain ASCII (most codes and many names) needs no decomposition.
  bool ascii = true;
  for (QChar c : text)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return text.toLower();
  const QString d = text.normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(d.size());
  for (QChar c : d)
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  return out.toCaseFolded();
}

}  // namespace vnd::ui
