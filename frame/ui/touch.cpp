#include "frame/ui/touch.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"

void TouchMensErro(const std::string& text, bool abort) {
  dialogs().message(text, TMsgDlgType::mtError, mbOK, true);
  if (abort) throw EAbort();
}

RpcValue TouchCheckResultServ(RpcReply reply, bool showError, int) {
  if (reply.ok) return std::move(reply.result);
  if (showError) dialogs().message(reply.error, TMsgDlgType::mtError, mbOK, true);
  throw EServerError(reply.error, showError);
}

int TouchMessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons) {
  return dialogs().message(text, type, buttons, true);
}

std::string TecladoAlfanumerico(const std::string& text, const std::string& caption) {
  auto typed = dialogs().keyboard(text, caption);
  return typed ? *typed : text;
}

// --- TTouchButton

namespace {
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

TTouchButton::TTouchButton(const QString& caption, QWidget* parent) : QPushButton(parent) {
  QFont f = font();
  f.setPointSize(14);
  f.setBold(true);
  setFont(f);
  setMinimumSize(110, 64);
  setFocusPolicy(Qt::NoFocus);
  setCaption(caption);
}

void TTouchButton::setKey(QChar key) {
  key_ = key.toUpper();
  keySet_ = !key.isNull();
  update();
}

void TTouchButton::setCaption(const QString& caption) {
  setText(caption);
  if (!keySet_) key_ = mnemonic(caption);
  update();
}

bool TTouchButton::handleKey(int key) {
  if (key_.isNull() || !isEnabled() || !isVisible()) return false;
  QChar c = (key >= 0x20 && key <= 0xffff) ? QChar(key).toUpper() : QChar();
  if (c != key_) return false;
  click();
  return true;
}

void TTouchButton::paintEvent(QPaintEvent* e) {
  QPushButton::paintEvent(e);
  if (key_.isNull()) return;
  QPainter p(this);
  QFont f = font();
  f.setPointSize(9);
  f.setBold(false);
  p.setFont(f);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(rect().adjusted(4, 2, -6, -2), Qt::AlignRight | Qt::AlignTop, QString(key_));
}

// --- translation

namespace {
std::map<std::string, std::string>& table() {
  static std::map<std::string, std::string> t;
  return t;
}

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

void Trad(QWidget* screen) {
  if (!screen || table().empty()) return;
  translateWidget(screen);
  for (QWidget* w : screen->findChildren<QWidget*>()) translateWidget(w);
}
