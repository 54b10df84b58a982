/*
 * Builds a row of buttons that move through and edit the data set of a data source. The navigator
 * registers itself as a link on the source, whose notifications lead to updateButtons, the one
 * place that works out visibility and enabled state. A click runs the data set operation and then
 * OnClick under guard, and refreshes the buttons afterwards.
 */
#include "frame/ui/navigator.h"

#include <QHBoxLayout>

#include "frame/ui/guard.h"

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  const std::pair<TNavigateBtn, const char*> defs[] = {{nbFirst, "|<"}, {nbPrior, "<"},     {nbNext, ">"},
                                                       {nbLast, ">|"},  {nbInsert, "+"},    {nbDelete, "-"},
                                                       {nbEdit, "^"},   {nbPost, "\u2713"}, {nbCancel, "x"}};
  // Must stay in the order of defs: k pairs the two, giving object names such as "nbFirst".
  static const char* names[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel"};
  int k = 0;
  for (auto [b, text] : defs) {
    auto* btn = new QToolButton(this);
    btn->setText(QString::fromUtf8(text));
    btn->setObjectName(QStringLiteral("nb") + QLatin1String(names[k++]));
    btn->setFocusPolicy(Qt::NoFocus);
    connect(btn, &QToolButton::clicked, this, [this, b = b] { BtnClick(b); });
    row->addWidget(btn);
    buttons_.emplace_back(b, btn);
  }
  row->addStretch();
  updateButtons();
}

TDBNavigator::~TDBNavigator() {
  if (source_) source_->removeLink(this);
}

void TDBNavigator::bind(TDataSource* source) {
  // The old source must drop its link first, or it would go on notifying a navigator that no
  // longer follows it.
  if (source_) source_->removeLink(this);
  source_ = source;
  if (source_) source_->addLink(this);
  updateButtons();
}

void TDBNavigator::sourceDestroyed(TDataSource* s) {
  // Forgetting the dying source keeps the destructor and a later bind from calling removeLink on
  // it.
  if (s == source_) source_ = nullptr;
}

void TDBNavigator::setVisibleButtons(unsigned b) {
  visible_ = b;
  updateButtons();
}

// The mask can only switch a button off. Clearing its bit hands the decision back to the data
// set's state, so an enabled button may still show greyed.
void TDBNavigator::setButtonEnabled(TNavigateBtn b, bool enabled) {
  if (enabled) disabled_ &= ~unsigned(b);
  else disabled_ |= unsigned(b);
  updateButtons();
}

QToolButton* TDBNavigator::button(TNavigateBtn b) const {
  for (auto& [k, btn] : buttons_)
    if (k == b) return btn;
  return nullptr;
}

void TDBNavigator::updateButtons() {
  TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  bool active = ds && ds->Active() && source_->Enabled;
  bool editing = active && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
  int rec = active ? ds->RecNo() : 0, count = active ? ds->RecordCount() : 0;
  // On record 1 of 5 First and Prior are off while Next and Last are on. During an edit or insert
  // all four are off, leaving Post and Cancel.
  bool canBack = active && !editing && rec > 1;
  bool canFwd = active && !editing && rec < count;
  bool writable = active && !ds->ReadOnly;
  for (auto& [b, btn] : buttons_) {
    bool on = false;
    switch (b) {
      case nbFirst:
      case nbPrior: on = canBack; break;
      case nbNext:
      case nbLast: on = canFwd; break;
      case nbInsert: on = writable && !editing; break;
      case nbDelete: on = writable && !editing && count > 0; break;
      case nbEdit: on = writable && !editing && count > 0; break;
      case nbPost:
      case nbCancel: on = editing; break;
    }
    // Buttons are single bits, so a set is their sum: the default of the four moves is 1 + 2 + 4 +
    // 8 = 15.
    btn->setVisible(visible_ & b);
    btn->setEnabled(on && !(disabled_ & b));
  }
}

void TDBNavigator::BtnClick(TNavigateBtn b) {
  guarded([&] {
    TDataSet* ds = source_ ? source_->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    switch (b) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete: ds->Delete(); break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
    }
    // Reached only when the operation did not throw, so OnClick hears of completed actions.
    if (OnClick) {
      auto h = OnClick;
      h(this, b);
    }
  });
  // Outside the guarded call, so the buttons match the data set's state after a failed operation
  // too.
  updateButtons();
}
