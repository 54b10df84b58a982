/*
 * Shows a list of texts as radio buttons, keeps the picked index, and in the bound variant mirrors
 * that index in a dataset field. A click passes through userPicks first; an accepted pick goes to
 * changed, which stores the index, calls indexChanged and fires the click event. The bound variant
 * instead writes the field, reloads from it and refuses the click, so the index arrives through
 * loadField.
 */
#include "frame/ui/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "frame/ui/controls_internal.h"

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), TControlEvents(this) {
  group_ = new QButtonGroup(this);
  grid_ = new QGridLayout(this);
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (settingIndex_ || id == index_) return;
    if (!userPicks(id)) {
      showIndex();  // refused, or already applied through the field
      return;
    }
    changed(id);
  });
}

void TRadioGroup::setItems(const std::vector<std::string>& items) {
  items_ = items;
  rebuild();
}

void TRadioGroup::setColumns(int c) {
  columns_ = std::max(1, c);
  rebuild();
}

void TRadioGroup::rebuild() {
  for (QRadioButton* b : buttons_) delete b;
  buttons_.clear();
  // Rounds up and fills column by column: 5 items in 2 columns give 3 rows, so item 3 lands in row
  // 0 of column 1.
  int rows = (int(items_.size()) + columns_ - 1) / columns_;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items_[i]), this);
    b->setObjectName(QStringLiteral("item%1").arg(i));
    group_->addButton(b, int(i));
    grid_->addWidget(b, rows ? int(i) % rows : 0, rows ? int(i) / rows : 0);
    buttons_.push_back(b);
  }
  int keep = index_ < int(items_.size()) ? index_ : -1;
  // With index_ cleared first, setItemIndex takes a kept index for a change and fires the hooks
  // again; an index past the new items becomes -1 without an event.
  index_ = -1;
  setItemIndex(keep);
}

int TRadioGroup::ItemIndex() const { return index_; }

QRadioButton* TRadioGroup::button(int i) const {
  return i >= 0 && std::size_t(i) < buttons_.size() ? buttons_[std::size_t(i)] : nullptr;
}

void TRadioGroup::showIndex() {
  settingIndex_ = true;
  // An exclusive QButtonGroup will not let its checked button be unchecked, so index -1 could not
  // be shown without lifting this.
  group_->setExclusive(false);
  for (std::size_t k = 0; k < buttons_.size(); ++k) buttons_[k]->setChecked(int(k) == index_);
  group_->setExclusive(true);
  settingIndex_ = false;
}

void TRadioGroup::setItemIndex(int i) {
  if (i < -1 || i >= int(items_.size())) i = -1;
  if (i == index_) {
    showIndex();
    return;
  }
  index_ = i;
  showIndex();
  changed(i);
}

void TRadioGroup::changed(int index) {
  index_ = index;
  indexChanged(index);
  fireClick();
}

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : TRadioGroup(parent), TDBControl(this) {
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    // With no item picked the field keeps its text, which may match none of the items.
    if (ItemIndex() >= 0) link_.field()->setText(valueOf(ItemIndex()));
  };
  link_.stateChanged = [] {};
}

void TDBRadioGroup::setValues(const std::vector<std::string>& values) {
  values_ = values;
  loadField();
}

std::string TDBRadioGroup::valueOf(int index) const {
  const auto& src = values_.empty() ? Items() : values_;
  return index >= 0 && std::size_t(index) < src.size() ? src[std::size_t(index)] : std::string();
}

void TDBRadioGroup::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  int found = -1;
  if (f) {
    std::string t = f->Text();
    const auto& src = values_.empty() ? Items() : values_;
    for (std::size_t i = 0; i < src.size(); ++i)
      if (sameText(src[i], t)) {
        found = int(i);
        break;
      }
  }
  setItemIndex(found);
}

bool TDBRadioGroup::userPicks(int index) {
  if (loading_) return true;
  if (!beginUserChange(link_, [] {})) return false;
  guarded([&] { link_.field()->setText(valueOf(index)); });
  reload(link_);
  return false;  // the index came back through the field
}

void TDBRadioGroup::indexChanged(int) {}

bool TDBRadioGroup::leaving() { return true; }
