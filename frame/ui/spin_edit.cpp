/*
 * Adds a blank state to a spin box by keeping empty_ beside the number, which alone cannot stand
 * for null. User input arrives through valueChanged or textEdited, opens an edit on the bound
 * field and is written through link_.save; loadField brings the field's value back. loading_ is
 * raised while code sets the value or the text, so that those changes are not taken for the user's
 * and written again.
 */
#include "frame/ui/spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "frame/ui/controls_internal.h"

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent), TControlEvents(this), TDBControl(this) {
  setRange(0, 999999);
  connect(this, &QSpinBox::valueChanged, this, [this](int v) {
    // Only a change made while the control has focus is written to the field; setValue from code
    // elsewhere just moves the number. The callback puts v back with loading_ raised, so the
    // nested valueChanged starts no second edit.
    if (!loading_ && link_.source() && hasFocus()) {
      if (!beginUserChange(link_, [&] {
            loading_ = true;
            setValue(v);
            setEmpty(false);
            loading_ = false;
          }))
        return;
      writeNow(link_);
    }
    fireChange();
  });
  // Clearing the text is a change of its own: the value may not move (a blank shows the minimum).
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    if (loading_) return;
    const bool blank = t.trimmed().isEmpty();
    // Only crossing between blank and not blank matters here: going from "5" to "57" is left to
    // valueChanged.
    if (blank == empty_) return;
    if (!blank) {
      setEmpty(false);
      return;
    }
    if (link_.source()) {
      if (!beginUserChange(link_, [&] {
            loading_ = true;
            setEmpty(true);
            loading_ = false;
          }))
        return;
      setEmpty(true);
      writeNow(link_);
    } else {
      setEmpty(true);
    }
    fireChange();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    if (empty_) link_.field()->Clear();
    else link_.field()->setAsInteger(value());
  };
  link_.stateChanged = [this] {
    if (link_.source()) QSpinBox::setReadOnly(!link_.canModify());
  };
}

void TSpinEdit::setEmpty(bool empty) {
  if (empty_ == empty) return;
  empty_ = empty;
  if (empty_) lineEdit()->clear();
  else lineEdit()->setText(textFromValue(value()));
}

void TSpinEdit::Clear() {
  const bool was = empty_;
  {
    LoadingScope loading(loading_);
    setValue(minimum());
    empty_ = true;
    lineEdit()->clear();
  }
  if (!was) fireChange();
}

void TSpinEdit::SetText(const std::string& s) {
  const QString t = QString::fromStdString(s).trimmed();
  if (t.isEmpty()) {
    Clear();
    return;
  }
  bool ok = false;
  int v = t.toInt(&ok);
  if (!ok) return;
  const bool wasEmpty = empty_;
  empty_ = false;
  // setValue emits nothing for an unchanged number. A blank control holding 0 that gets "0"
  // therefore has its text set and its change fired by hand.
  if (v != value()) setValue(v);
  else {
    lineEdit()->setText(textFromValue(value()));
    if (wasEmpty) fireChange();
  }
}

QString TSpinEdit::textFromValue(int v) const { return empty_ ? QString() : QSpinBox::textFromValue(v); }

// Blank must be acceptable here and untouched in fixup, or the spin box would replace it with a
// number when editing ends.
QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
  if (input.trimmed().isEmpty()) return QValidator::Acceptable;
  return QSpinBox::validate(input, pos);
}

void TSpinEdit::fixup(QString& input) const {
  if (input.trimmed().isEmpty()) return;
  QSpinBox::fixup(input);
}

void TSpinEdit::stepBy(int steps) {
  if (empty_) {
    // The first step out of blank lands on the minimum (a user change, written when bound).
    empty_ = false;
    // The number is already the minimum, so setValue would not signal; the edit, the write and the
    // change event are done here instead.
    if (value() == minimum()) {
      lineEdit()->setText(textFromValue(value()));
      if (link_.source() && hasFocus()) {
        if (!beginUserChange(link_, [&] {
              loading_ = true;
              empty_ = false;
              lineEdit()->setText(textFromValue(value()));
              loading_ = false;
            }))
          return;
        writeNow(link_);
      }
      fireChange();
    } else {
      setValue(minimum());
    }
    return;
  }
  QSpinBox::stepBy(steps);
}

void TSpinEdit::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  if (f && !f->IsNull()) {
    empty_ = false;
    setValue(int(f->AsInteger()));
    lineEdit()->setText(textFromValue(value()));
  } else {
    setValue(minimum());
    empty_ = true;
    lineEdit()->clear();
  }
}

void TSpinEdit::keyPressEvent(QKeyEvent* e) {
  if (link_.source() && stepsOrModifies(e) && !link_.editing()) {
    // Starting the edit reloads the text: keep the selection the key acts on.
    QLineEdit* le = lineEdit();
    const int pos = le->cursorPosition();
    const int selStart = le->selectionStart(), selLen = int(le->selectedText().size());
    const QString before = le->text();
    if (!keyMayEdit(link_, e)) return;
    // The saved positions fit only the same text; when the reload brought another, the cursor
    // stays where the reload left it.
    if (le->text() == before) {
      if (selStart >= 0) le->setSelection(selStart, selLen);
      else le->setCursorPosition(pos);
    }
  }
  QSpinBox::keyPressEvent(e);
}

bool TSpinEdit::leaving() {
  return guarded([&] { link_.updateRecord(); });
}
