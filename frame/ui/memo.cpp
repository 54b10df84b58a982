/*
 * Ties a multi-line editor to a field through the link's load, save and state callbacks. Loading
 * fills the text under loading_, typing marks the link modified, and leaving writes the record
 * back under guard.
 */
#include "frame/ui/memo.h"

#include <QKeyEvent>

#include "frame/ui/controls_internal.h"

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TControlEvents(this), TDBControl(this) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_ && link_.source()) link_.setModified();
    fireChange();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] { link_.field()->setText(toPlainText().toStdString()); };
  link_.stateChanged = [this] {
    if (link_.source()) QPlainTextEdit::setReadOnly(!link_.canModify());
  };
}

void TDBMemo::SetText(const std::string& s) { setPlainText(QString::fromStdString(s)); }

void TDBMemo::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  QString t = f ? QString::fromStdString(f->Text()) : QString();
  // Setting equal text again would still reset the cursor and the undo history.
  if (t != toPlainText()) setPlainText(t);
}

void TDBMemo::keyPressEvent(QKeyEvent* e) {
  bool changes = modifiesText(e) || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (link_.source() && changes && !link_.editing()) {
    QTextCursor c = textCursor();
    // Starting the edit can reload the text, so the cursor is put back before the key is applied.
    if (!keyMayEdit(link_, e)) return;
    setTextCursor(c);
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TDBMemo::entering() {}

bool TDBMemo::leaving() {
  return guarded([&] { link_.updateRecord(); });
}
