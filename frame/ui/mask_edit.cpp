#include "frame/ui/mask_edit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "frame/ui/controls_internal.h"

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent), TControlEvents(this) {
  connect(this, &QLineEdit::textChanged, this, [this] { fireChange(); });
  connect(this, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
    if (now != 0) showStartWhenLocked();
  });
}

void TMaskEdit::showStartWhenLocked() {
  // A long text in an edit the user cannot type into reads from its start, not its end.
  if ((isReadOnly() || !isEnabled()) && !hasFocus()) setCursorPosition(0);
}

void TMaskEdit::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  // A click into an empty masked edit leaves the cursor where it landed, and what is typed there
  // falls off the end of the mask: typing starts at the first position instead.
  if (!mask_.mask().isEmpty() && value().isEmpty() && !isReadOnly()) setCursorPosition(0);
}

void TMaskEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::ReadOnlyChange) showStartWhenLocked();
}

void TMaskEdit::setEditMask(const QString& mask) {
  if (mask == mask_.mask()) return;
  QString v = value();
  mask_ = TEditMask(mask);
  setInputMask(mask_.qtInputMask());
  showValue(v);
}

QString TMaskEdit::value() const { return mask_.empty() ? text() : mask_.extract(displayText()); }

void TMaskEdit::showValue(const QString& v) {
  QString shown = mask_.format(v);
  if (shown != displayText() || (mask_.empty() && v != text())) setText(shown);
  if (!mask_.empty()) setCursorPosition(0);
  showStartWhenLocked();
}

std::string TMaskEdit::Text() const { return value().toStdString(); }
void TMaskEdit::SetText(const std::string& v) { showValue(QString::fromStdString(v)); }

// --- TDBEdit

TDBEdit::TDBEdit(QWidget* parent) : TMaskEdit(parent), TDBControl(this) {
  link_.load = [this] { loadField(); };
  link_.save = [this] { link_.field()->setText(value().toStdString()); };
  link_.stateChanged = [this] { updateState(); };
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (loading_) return;
    if (!link_.editing()) {
      // A change that did not come through a key (context menu paste): start editing now.
      QString typed = displayText();
      if (!beginUserChange(link_, [&] {
            loading_ = true;
            setText(typed);
            loading_ = false;
          }))
        return;
    }
    link_.setModified();
  });
  updateState();
}

void TDBEdit::setOwnMask(const QString& mask) {
  ownMask_ = mask;
  hasOwnMask_ = !mask.isEmpty();
  loadField();
}

void TDBEdit::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  QString m = hasOwnMask_ ? ownMask_ : f ? QString::fromStdString(f->EditMask) : QString();
  if (m != mask_.mask()) {
    mask_ = TEditMask(m);
    setInputMask(mask_.qtInputMask());
  }
  if (f) {
    bool editText = hasFocus() && link_.canModify();
    showValue(QString::fromStdString(editText ? f->Text() : f->DisplayText()));
    // The field's width limits typing, unless a display handler shows longer texts.
    setMaxLength(f->Size() > 0 && mask_.empty() && !f->OnGetText ? f->Size() : 32767);
  } else {
    showValue({});
  }
}

void TDBEdit::updateState() { QLineEdit::setReadOnly(!link_.canModify()); }

bool TDBEdit::insertFits(const QString& inserted) {
  TField* f = link_.field();
  if (!f || !mask_.empty() || maxLength() >= 32767) return true;
  const qsizetype length = displayText().size() - selectedText().size() + inserted.size();
  if (length <= maxLength()) return true;
  const std::string name = f->DisplayName();
  guarded([&] {
    throw std::length_error("O valor do campo '" + name + "' passa de " + std::to_string(maxLength()) +
                            " caracteres: o texto tem " + std::to_string(length) + ".");
  });
  return false;
}

void TDBEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  // The menu's paste goes through the same width check as Ctrl+V.
  for (QAction* a : menu->actions())
    if (a->objectName() == QLatin1String("edit-paste") ||
        a->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste"))) {
      QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
      connect(a, &QAction::triggered, this, [this] {
        if (insertFits(QGuiApplication::clipboard()->text())) paste();
      });
    }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void TDBEdit::dropEvent(QDropEvent* e) {
  if (e->mimeData() && e->mimeData()->hasText() && !insertFits(e->mimeData()->text())) {
    e->ignore();
    return;
  }
  TMaskEdit::dropEvent(e);
}

void TDBEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && link_.modified()) {
    reload(link_);
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste) && !insertFits(QGuiApplication::clipboard()->text())) {
    e->accept();
    return;
  }
  if (modifiesText(e) && !link_.editing()) {
    int pos = cursorPosition();
    int selStart = selectionStart(), selLen = selectedText().size();
    QString before = displayText();
    if (!keyMayEdit(link_, e)) return;
    if (displayText() == before) {
      if (selStart >= 0) setSelection(selStart, selLen);
      else setCursorPosition(pos);
    }
  }
  QLineEdit::keyPressEvent(e);
}

void TDBEdit::inputMethodEvent(QInputMethodEvent* e) {
  if (!e->commitString().isEmpty() && !insertFits(e->commitString())) return;
  if (!e->commitString().isEmpty() && !keyMayEdit(link_, e)) return;
  QLineEdit::inputMethodEvent(e);
}

void TDBEdit::entering() {
  if (!link_.modified()) loadField();
}

bool TDBEdit::leaving() {
  bool ok = guarded([&] { link_.updateRecord(); });
  // The edit text gives way to the display text; a failing display handler does not keep the focus.
  if (ok && !link_.modified()) guarded([&] { loadField(); });
  return ok;
}
