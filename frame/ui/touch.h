// Functions of the touch screens: touch-size messages and refusals, the result check in touch
// size, the on-screen keyboard, the large touch button and the translation hook.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <functional>
#include <map>
#include <string>

#include "frame/net/rpc.h"
#include "frame/ui/dialogs.h"

// As MensErro, in touch size: shows the error, then (abort = true) raises EAbort.
void TouchMensErro(const std::string& text, bool abort = true);
// As CheckResultServ: the data part of a reply; a failure reply is shown in touch size and
// raised as EServerError.
RpcValue TouchCheckResultServ(RpcReply reply, bool showError = true, int flags = 0);
// Touch-size message; returns the button pressed (6 = yes, 7 = no). `defaultButton` (one of
// `buttons`) is the one Enter presses; 0 leaves it to the dialog.
int TouchMessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, unsigned defaultButton = 0);
// On-screen keyboard over `text` with `caption` above the keys; returns the typed text, or the
// text unchanged when the user cancels.
std::string TecladoAlfanumerico(const std::string& text, const std::string& caption);

// Smallest side of anything a finger presses on a touch screen, in pixels.
inline constexpr int kTouchMinKey = 48;

// A large button for a finger, with its letter key drawn in its corner. The key is the caption's
// '&' letter unless set; the screen previews keys and calls handleKey. Layout files set the key
// and a style's standard picture through the properties "key" ("F") and "standardIcon"
// ("SP_ArrowLeft", a QStyle::StandardPixmap name).
class TTouchButton : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString key READ keyText WRITE setKeyText)
  Q_PROPERTY(QString standardIcon READ standardIcon WRITE setStandardIcon)
 public:
  explicit TTouchButton(QWidget* parent = nullptr);
  explicit TTouchButton(const QString& caption, QWidget* parent = nullptr);
  QChar Key() const;
  void setKey(QChar key);
  void setCaption(const QString& caption);
  QString keyText() const { return keySet_ ? QString(key_) : QString(); }
  void setKeyText(const QString& key) { setKey(key.isEmpty() ? QChar() : key[0]); }
  QString standardIcon() const { return standardIcon_; }
  // An unknown name is a fault of the layout: std::invalid_argument.
  void setStandardIcon(const QString& name);
  // Clicks the button when `key` (a Qt::Key or a character) is its letter and it is enabled and
  // visible; true when it acted.
  bool handleKey(int key);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QChar key_;
  bool keySet_ = false;
  QString standardIcon_;
};

// A chosen value shown read-only on a touch screen: a white framed field, large, at least a
// finger high, that reads as a value over any background picture.
class TTouchDisplay : public QLabel {
 public:
  explicit TTouchDisplay(QWidget* parent = nullptr);
};

// Translation of screen texts: every text of the screen found in the table is replaced by its
// translation. The table is empty by default (texts stay as they are).
void setTranslationTable(std::map<std::string, std::string> table);
void Trad(QWidget* screen);

// Base of the touch screens: a modal window drawn over an optional background picture, whose
// handlers run through guarded().
// - Background: setBackgroundPicture(path) shows the picture scaled over the whole screen when the
//   file can be read; an empty path, a missing or unreadable file shows the screen without it
//   (never an error).
// - Keys: every key pressed inside the screen is previewed by FormKeyDown first (setting key to 0
//   swallows it); the default previews Esc (leaves through TouchLeave when EscLeaves), Alt+F4
//   (swallowed when NoAltF4) and the letters of the screen's TTouchButtons (whatever modifier is
//   held; a disabled or hidden button does nothing); FormKeyPress then sees the typed character.
// - Closing: CloseScreen(result) ends the modal loop. With NoAltF4 the window manager's close
//   (Alt+F4, a close box) is refused as well; the screen then has no close box: it is shown
//   without the window manager's frame (which may keep a close box anyway) and draws its own
//   border, so it shows its caption itself where it needs one.
// - Life cycle: CreateForm<T>(...) constructs the screen and runs FormCreate (an exception frees
//   it and reaches the caller); FormActivate runs at each show; FormClose once, when the screen
//   ends its modal loop. The entry point frees the screen after its modal run.
class TfrmTouch : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTouch(QWidget* parent = nullptr);
  ~TfrmTouch() override;

  void InitForm() { FormCreate(); }
  virtual void FormCreate() {}
  virtual void FormActivate() {}
  virtual void FormClose() {}
  void done(int r) override;

  bool EscLeaves = true;
  bool NoAltF4 = false;
  void setNoAltF4(bool on);

  // True when the picture was loaded (the file exists and is a readable image).
  bool setBackgroundPicture(const std::string& path);
  bool backgroundShown() const { return !background_.isNull(); }

  // Connects a button's click to a handler run through guarded().
  void onClick(QAbstractButton* button, std::function<void()> handler);

  virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  // Then, for a key FormKeyDown left alone that types a character: setting it to a null QChar
  // swallows it.
  virtual void FormKeyPress(QChar& key) {}
  // What Esc does when EscLeaves: CloseScreen(Rejected) unless overridden.
  virtual void TouchLeave();
  void CloseScreen(int result);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QPixmap background_;
  bool closingOwn_ = false;
  bool closed_ = false;
};
