/*
 * Gives touch screens their dialogs, buttons, translation and form behaviour. TfrmTouch filters
 * the whole application's events, so a key reaches FormKeyDown, and through it the buttons'
 * handleKey, before the focused widget sees it; a printable one left over then goes to
 * FormKeyPress. Closing runs through done, which calls FormClose once, while NoAltF4 refuses
 * closes that the screen did not start itself. Trad rewrites widget texts from one table shared by
 * all screens, which must be set before it is called.
 */
#include "frame/ui/touch.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaEnum>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <stdexcept>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/guard.h"

void TouchMensErro(const std::string& text, bool abort) {
  dialogs().message(text, TMsgDlgType::mtError, mbOK, true);
  if (abort) throw EAbort();
}

// A failed reply throws whether or not it was shown, so a returned value is a successful result.
// showError is also passed on in the exception.
RpcValue TouchCheckResultServ(RpcReply reply, bool showError, int) {
  if (reply.ok) return std::move(reply.result);
  if (showError) dialogs().message(reply.error, TMsgDlgType::mtError, mbOK, true);
  throw EServerError(reply.error, showError);
}

// A defaultButton of 0 means none was chosen, and the plain message call is used.
int TouchMessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, unsigned defaultButton) {
  if (defaultButton) return dialogs().question(text, type, buttons, defaultButton, true);
  return dialogs().message(text, type, buttons, true);
}

// Cancelling returns the original text, so the caller cannot tell it from confirming without a
// change.
std::string TecladoAlfanumerico(const std::string& text, const std::string& caption) {
  auto typed = dialogs().keyboard(text, caption);
  return typed ? *typed : text;
}

// --- TTouchButton

namespace {
// "&&" is a literal ampersand and is skipped as a pair: "A && &B" gives "B". The loop stops one
// short of the end, so a trailing "&" has no following character to read.
QChar mnemonic(const QString& caption) {
  for (int i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return {};
}
}  // namespace

TTouchButton::TTouchButton(QWidget* parent) : TTouchButton(QString(), parent) {}

TTouchButton::TTouchButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  QFont f = font();
  f.setPointSize(14);
  f.setBold(true);
  setFont(f);
  setMinimumSize(110, 64);
  // A tap must not take the focus from the field being edited.
  setFocusPolicy(Qt::NoFocus);
}

QChar TTouchButton::Key() const { return keySet_ ? key_ : mnemonic(text()); }

// A null key drops the explicit one, and Key() falls back to the caption's mnemonic.
void TTouchButton::setKey(QChar key) {
  key_ = key.toUpper();
  keySet_ = !key.isNull();
  update();
}

void TTouchButton::setCaption(const QString& caption) {
  setText(caption);
  update();
}

// The name is the enumerator's own, such as "SP_DialogOkButton", looked up through Qt's
// meta-object data.
void TTouchButton::setStandardIcon(const QString& name) {
  const QMetaEnum pixmaps = QMetaEnum::fromType<QStyle::StandardPixmap>();
  bool ok = false;
  const int value = pixmaps.keyToValue(name.toLatin1().constData(), &ok);
  if (!ok)
    throw std::invalid_argument("TTouchButton " + objectName().toStdString() + ": no standard icon " +
                                name.toStdString());
  standardIcon_ = name;
  setIcon(style()->standardIcon(QStyle::StandardPixmap(value)));
}

bool TTouchButton::handleKey(int key) {
  const QChar own = Key();
  if (own.isNull() || !isEnabled() || !isVisible()) return false;
  // Qt numbers keys such as F1 and the arrows from 0x01000000 up, so the range check leaves them
  // without a character and they match no button.
  QChar c = (key >= 0x20 && key <= 0xffff) ? QChar(key).toUpper() : QChar();
  if (c != own) return false;
  click();
  return true;
}

void TTouchButton::paintEvent(QPaintEvent* e) {
  QPushButton::paintEvent(e);
  const QChar own = Key();
  if (own.isNull()) return;
  QPainter p(this);
  QFont f = font();
  f.setPointSize(9);
  f.setBold(false);
  p.setFont(f);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(rect().adjusted(4, 2, -6, -2), Qt::AlignRight | Qt::AlignTop, QString(own));
}

// --- TTouchDisplay

TTouchDisplay::TTouchDisplay(QWidget* parent) : QLabel(parent) {
  setStyleSheet(
      QStringLiteral("QLabel { background: white; color: black; border: 1px solid #7f93aa; "
                     "border-radius: 4px; padding-left: 8px; padding-right: 8px; }"));
  setMinimumHeight(kTouchMinKey);
  setMinimumWidth(260);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont f = font();
  f.setPointSize(15);
  setFont(f);
}

// --- translation

namespace {
std::map<std::string, std::string>& table() {
  static std::map<std::string, std::string> t;
  return t;
}

// The lookup is by the exact text, "&" included. False means the text is unchanged and the caller
// can skip its setter.
bool translate(QString& text) {
  if (text.isEmpty()) return false;
  auto it = table().find(text.toStdString());
  if (it == table().end()) return false;
  text = QString::fromStdString(it->second);
  return true;
}

void translateWidget(QWidget* w) {
  QString s = w->windowTitle();
  if (w->isWindow() && translate(s)) w->setWindowTitle(s);
  s = w->toolTip();
  if (translate(s)) w->setToolTip(s);
  if (auto* l = qobject_cast<QLabel*>(w)) {
    s = l->text();
    if (translate(s)) l->setText(s);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    s = b->text();
    if (translate(s)) b->setText(s);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    s = g->title();
    if (translate(s)) g->setTitle(s);
  } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
    for (int i = 0; i < t->count(); ++i) {
      s = t->tabText(i);
      if (translate(s)) t->setTabText(i, s);
    }
  }
  for (QAction* a : w->actions()) {
    s = a->text();
    if (translate(s)) a->setText(s);
  }
}
}  // namespace

void setTranslationTable(std::map<std::string, std::string> t) { table() = std::move(t); }

// Lookups use the text now shown: with A to B and B to C in the table, a first call shows B and a
// second one C.
void Trad(QWidget* screen) {
  if (!screen || table().empty()) return;
  translateWidget(screen);
  for (QWidget* w : screen->findChildren<QWidget*>()) translateWidget(w);
}

// --- TfrmTouch

TfrmTouch::TfrmTouch(QWidget* parent) : QDialog(parent) {
  QFont f = font();
  f.setPointSize(14);
  setFont(f);
  setModal(true);
  qApp->installEventFilter(this);  // key preview
}

TfrmTouch::~TfrmTouch() {
  if (qApp) qApp->removeEventFilter(this);
}

// setWindowFlags hides a window that is already visible, so call this before showing the screen.
void TfrmTouch::setNoAltF4(bool on) {
  NoAltF4 = on;
  Qt::WindowFlags fl = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // Some window managers (openbox among them) keep a close box whatever the window asks; one that
  // would do nothing is not shown at all: the screen then has no frame of the window manager and
  // draws its own border.
  if (on) fl = (fl & ~Qt::WindowCloseButtonHint) | Qt::FramelessWindowHint;
  else fl = (fl | Qt::WindowCloseButtonHint) & ~Qt::FramelessWindowHint;
  setWindowFlags(fl);
}

// The old picture is dropped first; an empty path or a missing file leaves the screen without one
// and returns false.
bool TfrmTouch::setBackgroundPicture(const std::string& path) {
  background_ = QPixmap();
  const QString file = QString::fromStdString(path);
  if (!file.isEmpty() && QFileInfo(file).isFile()) background_.load(file);
  update();
  return !background_.isNull();
}

void TfrmTouch::onClick(QAbstractButton* button, std::function<void()> handler) {
  connect(button, &QAbstractButton::clicked, this, [h = std::move(handler)] { guarded(h); });
}

void TfrmTouch::TouchLeave() { CloseScreen(QDialog::Rejected); }

void TfrmTouch::CloseScreen(int result) {
  // Marks a close asked for by the screen itself, which closeEvent lets through even under
  // NoAltF4.
  closingOwn_ = true;
  done(result);
  closingOwn_ = false;
}

// Setting key to 0 marks it as consumed; eventFilter then stops the event. Escape is consumed even
// when EscLeaves is off.
void TfrmTouch::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  if (key == Qt::Key_F4 && (shift & Qt::AltModifier)) {
    if (NoAltF4) key = 0;
    return;
  }
  if (key == Qt::Key_Escape) {
    key = 0;
    if (EscLeaves) TouchLeave();
    return;
  }
  for (TTouchButton* b : findChildren<TTouchButton*>()) {
    // findChildren also reaches the buttons of dialogs owned by this screen; those belong to
    // another window.
    if (b->window() != this) continue;
    if (b->handleKey(key)) {
      key = 0;
      return;
    }
  }
}

void TfrmTouch::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show comes from the window system, such as restoring a minimized window, and is
  // no new activation.
  if (!e->spontaneous()) guarded([this] { FormActivate(); });
}

void TfrmTouch::done(int r) {
  if (!closed_) {
    // Set before FormClose runs, so a close requested inside it does not run it again.
    closed_ = true;
    guarded([this] { FormClose(); });
  }
  QDialog::done(r);
}

void TfrmTouch::paintEvent(QPaintEvent* e) {
  if (!background_.isNull()) {
    QPainter p(this);
    p.drawPixmap(rect(), background_);
  }
  if (windowFlags() & Qt::FramelessWindowHint) {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), 3));
    // The 3 pixel pen is centred on the line. At a width of 800 the sides lie at x = 1 and 798,
    // covering 0 to 2 and 797 to 799, so nothing is cut off.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
  }
  QDialog::paintEvent(e);
}

void TfrmTouch::closeEvent(QCloseEvent* e) {
  // The window manager's close (Alt+F4, a close box) is refused where the screen says so.
  if (NoAltF4 && !closingOwn_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TfrmTouch::keyPressEvent(QKeyEvent* e) {
  // QDialog's own Esc (reject) and Enter (default button) would bypass the screen's rules.
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool TfrmTouch::eventFilter(QObject* watched, QEvent* e) {
  const bool shortcut = e->type() == QEvent::ShortcutOverride;
  if ((e->type() != QEvent::KeyPress && !shortcut) || !watched->isWidgetType() || !isVisible()) return false;
  auto* w = static_cast<QWidget*>(watched);
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
  // A key event travels up the parents; preview it once, at its first receiver.
  if (w != target || (w != this && !isAncestorOf(w))) return false;
  if (shortcut) {
    // No key of a touch screen is a shortcut (Alt+letter would click a button's mnemonic
    // later, past the preview): every key comes as a key press.
    e->accept();
    return true;
  }
  auto* ke = static_cast<QKeyEvent*>(e);
  int key = ke->key();
  // A handler may destroy the screen; after that no member may be touched and the event counts as
  // handled.
  QPointer<TfrmTouch> self(this);
  guarded([&] { FormKeyDown(key, ke->modifiers()); });
  if (!self) return true;
  if (key == 0) return true;
  if (ke->text().isEmpty() || !ke->text()[0].isPrint()) return false;
  QChar ch = ke->text()[0];
  guarded([&] { FormKeyPress(ch); });
  // A handler that nulls ch swallows the character; otherwise the focused widget receives the key.
  return !self || ch.isNull();
}
