// Functions of the touch screens: touch-size messages and refusals, the result check in touch
// size, the on-screen keyboard, the large touch button and the translation hook.
#pragma once

#include <QPushButton>
#include <map>
#include <string>

#include "frame/net/rpc.h"
#include "frame/ui/dialogs.h"

// As MensErro, in touch size: shows the error, then (abort = true) raises EAbort.
void TouchMensErro(const std::string& text, bool abort = true);
// As CheckResultServ: the data part of a reply; a failure reply is shown in touch size and
// raised as EServerError.
RpcValue TouchCheckResultServ(RpcReply reply, bool showError = true, int flags = 0);
// Touch-size message; returns the button pressed (6 = yes, 7 = no).
int TouchMessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons);
// On-screen keyboard over `text` with `caption` above the keys; returns the typed text, or the
// text unchanged when the user cancels.
std::string TecladoAlfanumerico(const std::string& text, const std::string& caption);

// A large button for a finger, with its letter key drawn in its corner. The key is taken from
// the caption's '&' letter unless set; the screen previews keys and calls handleKey.
class TTouchButton : public QPushButton {
 public:
  explicit TTouchButton(const QString& caption = {}, QWidget* parent = nullptr);
  // For layouts (Qt Designer's promoted widgets construct with the parent only).
  explicit TTouchButton(QWidget* parent) : TTouchButton(QString(), parent) {}
  QChar Key() const { return key_; }
  void setKey(QChar key);
  void setCaption(const QString& caption);  // also takes the '&' letter as key when none was set
  // Clicks the button when `key` (a Qt::Key or a character) is its letter and it is enabled and
  // visible; true when it acted.
  bool handleKey(int key);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QChar key_;
  bool keySet_ = false;
};

// Translation of screen texts: every text of the screen found in the table is replaced by its
// translation. The table is empty by default (texts stay as they are).
void setTranslationTable(std::map<std::string, std::string> table);
void Trad(QWidget* screen);
