// Helpers shared by the controls' files; not for use outside frame/ui.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <functional>

#include "frame/ui/control_base.h"
#include "frame/ui/guard.h"

namespace vnd_ui_detail {

// Marks a control as showing its field: its own change signals are then not user changes.
// Cleared on every path, so a display handler that throws leaves the control working.
struct LoadingScope {
  explicit LoadingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~LoadingScope() { flag_ = false; }
  bool& flag_;
};

// Shows the field's value again from a Qt event: the field's display handler is screen code.
inline void reload(TFieldDataLink& link) {
  guarded([&] { link.reset(); });
}

// Starts editing for a user change of a value control, keeping the value the user chose
// (the edit reloads the record). False when the control may not edit.
inline bool beginUserChange(TFieldDataLink& link, const std::function<void()>& reapply) {
  bool ok = false;
  guarded([&] {
    if (link.editing()) {
      ok = link.canModify();
      return;
    }
    ok = link.edit();
  });
  if (!ok) {
    reload(link);
    return false;
  }
  reapply();
  return true;
}

// Writes the control's value now; on failure the field's value is shown again.
inline void writeNow(TFieldDataLink& link) {
  link.setModified();
  if (!guarded([&] { link.updateRecord(); })) reload(link);
}

inline bool modifiesText(QKeyEvent* e) {
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
      e->matches(QKeySequence::Redo) || e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
      e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  QString t = e->text();
  return !t.isEmpty() && t[0].isPrint();
}

// Keys that change a date or spin value: typing and the arrow steps.
inline bool stepsOrModifies(QKeyEvent* e) {
  return modifiesText(e) || e->key() == Qt::Key_Up || e->key() == Qt::Key_Down;
}

// A key (or input) that changes the value starts editing (AutoEdit); false when the control may
// not edit: the event is then accepted and dropped.
inline bool keyMayEdit(TFieldDataLink& link, QEvent* e) {
  if (link.editing()) return true;
  bool ok = false;
  guarded([&] { ok = link.edit(); });
  if (!ok) e->accept();
  return ok;
}

}  // namespace vnd_ui_detail

// The controls' files call these helpers unqualified.
using namespace vnd_ui_detail;
