/*
 * Offers a non-editable list and, in the bound version, keeps the selection in step with a field's
 * text. Loading selects the item equal to that text; a user's pick is written at once and then
 * read back. While the link cannot be modified, the wheel, mouse presses and keys other than Tab
 * are stopped before they reach QComboBox.
 */
#include "frame/ui/combo_box.h"

#include <QKeyEvent>

#include "frame/ui/controls_internal.h"

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent), TControlEvents(this) {
  setEditable(false);
  connect(this, &QComboBox::currentIndexChanged, this, [this] { fireChange(); });
  connect(this, &QComboBox::activated, this, [this] { fireClick(); });
}

void TComboBox::setItems(const std::vector<std::string>& items) {
  QStringList l;
  for (const auto& s : items) l << QString::fromStdString(s);
  clear();
  addItems(l);
  // Qt selects the first item when an empty list is filled, so this goes back to no selection.
  setCurrentIndex(-1);
}

std::vector<std::string> TComboBox::Items() const {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) out.push_back(itemText(i).toStdString());
  return out;
}

void TComboBox::SetText(const std::string& s) {
  setCurrentIndex(findText(QString::fromStdString(s), Qt::MatchExactly));
}

TDBComboBox::TDBComboBox(QWidget* parent) : TComboBox(parent), TDBControl(this) {
  // The activated signal fires for user choices only, so the setCurrentIndex in loadField does not
  // write back.
  connect(this, &QComboBox::activated, this, [this](int i) { picked(i); });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    // A stored text missing from the list shows as index -1; skipping the write keeps it intact.
    if (currentIndex() >= 0) link_.field()->setText(currentText().toStdString());
  };
  link_.stateChanged = [] {};
}

void TDBComboBox::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  setCurrentIndex(f ? findText(QString::fromStdString(f->Text()), Qt::MatchExactly) : -1);
}

void TDBComboBox::picked(int index) {
  if (loading_ || index < 0) return;
  // Kept as text because starting the change may move the index; the callback then selects it
  // again.
  QString chosen = itemText(index);
  if (!beginUserChange(link_, [&] {
        loading_ = true;
        setCurrentIndex(findText(chosen, Qt::MatchExactly));
        loading_ = false;
      }))
    return;
  writeNow(link_);
  reload(link_);  // an entry the field refused shows the stored value again
}

void TDBComboBox::keyPressEvent(QKeyEvent* e) {
  if (!link_.canModify() && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) {
    e->accept();
    return;
  }
  QComboBox::keyPressEvent(e);
}

void TDBComboBox::mousePressEvent(QMouseEvent* e) {
  if (!link_.canModify()) {
    setFocus(Qt::MouseFocusReason);
    e->accept();
    return;
  }
  QComboBox::mousePressEvent(e);
}

void TDBComboBox::wheelEvent(QWheelEvent* e) {
  if (!link_.canModify()) {
    e->accept();
    return;
  }
  QComboBox::wheelEvent(e);
}

bool TDBComboBox::leaving() {
  return guarded([&] { link_.updateRecord(); });
}
