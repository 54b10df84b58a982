#include "frame/ui/number_edit.h"

#include <QKeyEvent>
#include <stdexcept>

#include "frame/data/number_text.h"
#include "frame/ui/controls_internal.h"

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent), TControlEvents(this), TDBControl(this) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!reshowing_) fireChange();
  });
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!loading_ && link_.source()) link_.setModified();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    TField* f = link_.field();
    // A text that is not a number raises here: the field keeps its value and the focus stays.
    if (auto v = parsed()) f->setAsFloat(*v);
    else f->Clear();
  };
  link_.stateChanged = [this] {
    if (link_.source()) QLineEdit::setReadOnly(!link_.canModify());
  };
}

std::optional<double> TNumberEdit::parsed() const {
  const std::string typed = text().toStdString();
  const std::string error = userNumberError(typed, decimals_);
  if (!error.empty()) throw std::invalid_argument(error);
  return parseUserNumber(typed, decimals_);
}

bool TNumberEdit::IsValid() const { return userNumberError(text().toStdString(), decimals_).empty(); }

double TNumberEdit::Value() const { return parsed().value_or(0.0); }

void TNumberEdit::setValue(double v) {
  QString s = QString::fromStdString(formatUserNumber(v, decimals_, true));
  if (s != text()) setText(s);
}

void TNumberEdit::setDecimals(int d) {
  decimals_ = std::max(0, d);
  if (!IsEmpty() && IsValid()) setValue(Value());
}

void TNumberEdit::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  if (f && !f->IsNull()) setValue(f->AsFloat());
  else setText({});
}

void TNumberEdit::keyPressEvent(QKeyEvent* e) {
  QString t = e->text();
  bool printable = !t.isEmpty() && t[0].isPrint() && !(e->modifiers() & Qt::ControlModifier);
  if (printable && !QStringLiteral("0123456789,.-").contains(t[0])) {
    e->accept();
    return;
  }
  if (link_.source() && modifiesText(e) && !link_.editing()) {
    // Starting the edit reloads the text: keep the selection the key acts on.
    const int pos = cursorPosition();
    const int selStart = selectionStart(), selLen = int(selectedText().size());
    const QString before = text();
    if (!keyMayEdit(link_, e)) return;
    if (text() == before) {
      if (selStart >= 0) setSelection(selStart, selLen);
      else setCursorPosition(pos);
    }
  }
  QLineEdit::keyPressEvent(e);
}

void TNumberEdit::entering() {}

bool TNumberEdit::leaving() {
  // Bound or not, a text that is not a number is refused with its message and keeps the focus.
  bool ok = guarded([&] {
    (void)parsed();
    link_.updateRecord();
  });
  if (ok && !IsEmpty()) {
    // Shown as stored: rounded to its decimals. The new text is no change of the value ("600"
    // shown "600,00"), so OnChange, which screens use to start an edit, does not hear of it.
    const double v = Value();
    LoadingScope loading(loading_);
    reshowing_ = parseUserNumber(text().toStdString()) == v;  // as typed, not rounded
    setValue(v);
    reshowing_ = false;
  }
  return ok;
}
