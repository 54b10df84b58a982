#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/data/data_set.h"

// Links a data set to its observers and reports state changes (toolbar, controls).
class TDataSource : private TDataLink {
 public:
  explicit TDataSource(TDataSet* ds = nullptr, std::string name = {});
  ~TDataSource() override;
  TDataSet* DataSet() const { return ds_; }
  void setDataSet(TDataSet* ds);  // fires OnStateChange when the state it reports changes
  TDataSetState State() const { return ds_ ? ds_->State() : TDataSetState::dsInactive; }
  bool AutoEdit = true;  // typing into a bound control starts editing
  bool Enabled = true;
  // Sets Enabled; switching it on tells the bound controls to show the data set afresh
  // (the data set may have been changed while they were not told).
  void setEnabled(bool enabled);
  const std::string& Name() const { return name_; }

  // Edit the data set when AutoEdit and browsing; true when it is now editing or inserting.
  bool Edit();

  std::function<void(TDataSource& sender)> OnStateChange;
  std::function<void(TDataSource& sender, TField* field)> OnDataChange;

  // Controls bound to this source.
  void addLink(TDataLink* link);
  void removeLink(TDataLink* link);

 private:
  void activeChanged() override;
  void dataSetChanged() override;
  void recordChanged(TField* field) override;
  void dataSetScrolled() override;
  void editingChanged() override;
  void updateData() override;
  bool focusControl(TField* field) override;
  friend class TDataSet;
  void checkState();
  void dataChange(TField* field);
  std::vector<TDataLink*> linksCopy() const { return links_; }
  TDataSet* ds_ = nullptr;
  std::string name_;
  std::vector<TDataLink*> links_;
  TDataSetState lastState_ = TDataSetState::dsInactive;
};
