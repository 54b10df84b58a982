/*
 * Binds a check box to a field's text: link_ loads the state from the field, and a click writes
 * the field and then reads the state back.
 */
#include "frame/ui/check_box.h"

#include "frame/ui/controls_internal.h"

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent), TControlEvents(this) {
  connect(this, &QCheckBox::toggled, this, [this] { fireClick(); });
}

static bool matchesValue(const std::string& text, const std::string& values) {
  QString t = QString::fromStdString(text);
  for (const QString& v : QString::fromStdString(values).split(QLatin1Char(';')))
    if (t.compare(v, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The first entry is the one stored: with "S;Y" either text shows as checked, but a click writes
// "S". Without a ';' the whole string is used.
static std::string firstValue(const std::string& values) { return values.substr(0, values.find(';')); }

TDBCheckBox::TDBCheckBox(QWidget* parent) : TCheckBox(parent), TDBControl(this) {
  link_.load = [this] { loadField(); };
  link_.save = [this] { link_.field()->setText(firstValue(isChecked() ? ValueChecked : ValueUnchecked)); };
  link_.stateChanged = [] {};
}

void TDBCheckBox::setValues(std::string checked, std::string unchecked) {
  ValueChecked = std::move(checked);
  ValueUnchecked = std::move(unchecked);
  loadField();
}

void TDBCheckBox::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  setChecked(f && matchesValue(f->Text(), ValueChecked));
}

// The base method is not called, so the box does not flip by itself; reload sets it from the
// field, and a refused write leaves the stored value showing.
void TDBCheckBox::nextCheckState() {
  bool want = !isChecked();
  if (!beginUserChange(link_, [] {})) return;
  // The new state comes back through the field, so handlers see the field already written.
  guarded([&] { link_.field()->setText(firstValue(want ? ValueChecked : ValueUnchecked)); });
  reload(link_);
}

bool TDBCheckBox::leaving() { return true; }
