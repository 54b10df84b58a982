// How the touch lists and the product find compare what a user typed with what a list shows:
// letter case and accents ignored ("feijao" finds "Feijão", "ÇA" finds "ça").
#pragma once

#include <QString>

namespace vnd::ui {

// The text with its letters folded: case folded, accents dropped (decomposed, marks removed).
QString foldForMatch(const QString& text);

}  // namespace vnd::ui
