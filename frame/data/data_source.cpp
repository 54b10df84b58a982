/*
 * Relays the events of one data set to the controls bound to it. The source registers itself as a
 * link of the data set; each event is passed first to its own links, after which checkState and
 * dataChange may call OnStateChange and OnDataChange, so handlers run after the controls were
 * told. While Enabled is false nothing is passed on, and setEnabled makes up for it with one
 * activeChanged.
 */
#include "frame/data/data_source.h"

#include <algorithm>

TDataSource::TDataSource(TDataSet* ds, std::string name) : name_(std::move(name)) { setDataSet(ds); }

TDataSource::~TDataSource() {
  // Walks a copy of the list, because a link may remove itself from links_ when it is told.
  for (TDataLink* l : linksCopy()) l->sourceDestroyed(this);
  if (ds_) {
    ds_->removeLink(this);
    auto& s = ds_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
}

void TDataSource::setDataSet(TDataSet* ds) {
  if (ds == ds_) return;
  if (ds_) {
    // The old data set must forget this source in both of its lists before ds_ changes, or it
    // would go on calling it.
    ds_->removeLink(this);
    auto& s = ds_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  ds_ = ds;
  if (ds_) {
    ds_->addLink(this);
    ds_->sources_.push_back(this);
  }
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->activeChanged();
  checkState();
  dataChange(nullptr);
}

void TDataSource::addLink(TDataLink* link) {
  if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::removeLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::setEnabled(bool enabled) {
  bool wasEnabled = Enabled;
  Enabled = enabled;
  if (enabled && !wasEnabled) activeChanged();
}

bool TDataSource::Edit() {
  if (!ds_ || !Enabled) return false;
  if (AutoEdit && ds_->State() == TDataSetState::dsBrowse) ds_->Edit();
  return ds_->State() == TDataSetState::dsEdit || ds_->State() == TDataSetState::dsInsert;
}

void TDataSource::checkState() {
  TDataSetState s = State();
  // Several events can report one state; lastState_ lets the handler run once per change, such as
  // dsBrowse to dsEdit.
  if (s == lastState_) return;
  lastState_ = s;
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::dataChange(TField* field) {
  if (OnDataChange && ds_ && ds_->Active()) OnDataChange(*this, field);
}

void TDataSource::activeChanged() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->activeChanged();
  checkState();
  dataChange(nullptr);
}

void TDataSource::dataSetChanged() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->dataSetChanged();
  checkState();
  dataChange(nullptr);
}

void TDataSource::recordChanged(TField* field) {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->recordChanged(field);
  checkState();
  dataChange(field);
}

void TDataSource::dataSetScrolled() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->dataSetScrolled();
  dataChange(nullptr);
}

void TDataSource::editingChanged() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->editingChanged();
  checkState();
}

void TDataSource::updateData() {
  if (!Enabled) return;
  for (TDataLink* l : linksCopy()) l->updateData();
}

bool TDataSource::focusControl(TField* field) {
  if (!Enabled) return false;
  for (TDataLink* l : linksCopy())
    if (l->focusControl(field)) return true;
  return false;
}
