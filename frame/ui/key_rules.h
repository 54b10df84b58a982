// Keyboard rules every window of the screens shares, installed once by the first base screen
// (InstallKeyRules is idempotent):
// - Enter (Return or the keypad's Enter) on a focused push or tool button presses it; touch
//   screens keep their own keys;
// - F1 shows the help of the focused field (its "What's this" text, else its hint, or those of
//   the group around it) through the help viewer.
// The base screens add, each for its own kind: the focus in the first field when a window opens
// without one, Enter in a routine's last field confirms, Esc cancels.
#pragma once

#include <QChar>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

void InstallKeyRules();

// The controls of `container`'s tab chain that take the keyboard now (enabled, shown, Tab focus;
// a widget whose focus goes to a proxy counts once), in tab order.
std::vector<QWidget*> KeyboardFields(QWidget* container);
// Puts the focus on the first of them that is not a push or tool button (else the first); false
// when none.
bool FocusFirstField(QWidget* container);

// Shows a help text under a title: the package installs its help screen; without one, a message.
using THelpViewer = std::function<void(const std::string& title, const std::string& text)>;
void setHelpViewer(THelpViewer viewer);
void ShowHelp(const std::string& title, const std::string& text);
// The help of `field` inside `screen`: true with a title and text when it or a group around it
// has one.
bool FieldHelp(QWidget* field, QWidget* screen, std::string& title, std::string& text);

// The Alt letters a user can press in `window` (upper case) with the caption that owns each: the
// captions of its shown buttons, labels with a buddy, group boxes, tabs and menu-bar titles.
struct TMnemonic {
  QChar letter;
  QString caption;
};
std::vector<TMnemonic> MnemonicsOf(QWidget* window);
