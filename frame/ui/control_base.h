// What every control shares: enter/exit/change/click handlers, the link to a field, binding.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <string>

#include "frame/data/dataset.h"

using TNotifyEvent = std::function<void(QObject* sender)>;

// Enter/exit/change/click handlers shared by every control. Focus moves between controls of one
// window are watched in one place, so a refused exit can keep the focus before the next
// control sees an enter.
class TControlEvents {
 public:
  TNotifyEvent OnChange, OnExit, OnEnter, OnClick;
  virtual ~TControlEvents() = default;

  QWidget* widget() const { return self_; }
  // The control that owns w (w itself or an ancestor); nullptr when none.
  static TControlEvents* controlOf(QWidget* w);

 protected:
  explicit TControlEvents(QWidget* self);
  void fireChange() { fire(OnChange); }
  void fireClick() { fire(OnClick); }
  void fire(const TNotifyEvent& handler);

  // Focus arrives / leaves. leave() returns false when the control refuses to be left.
  virtual void entering() {}
  virtual bool leaving() { return true; }  // write a pending edit; false = refused
  friend struct FocusWatch;

 private:
  QWidget* self_;
};

// The link of one control to one field of a data source's data set.
class TFieldDataLink : public TDataLink {
 public:
  explicit TFieldDataLink(QWidget* control);
  ~TFieldDataLink() override;
  TFieldDataLink(const TFieldDataLink&) = delete;
  TFieldDataLink& operator=(const TFieldDataLink&) = delete;

  void bind(TDataSource* source, const std::string& fieldName);
  void unbind() { bind(nullptr, {}); }
  TDataSource* source() const { return source_; }
  const std::string& fieldName() const { return fieldName_; }
  TDataSet* dataSet() const { return source_ ? source_->DataSet() : nullptr; }
  TField* field() const;  // nullptr when unbound, closed or absent
  bool active() const { return field() != nullptr; }
  // Field, data set and control all writable.
  bool canModify() const;
  bool editing() const;
  // Puts the data set in edit mode (AutoEdit) when needed; false when the control may not edit.
  bool edit();
  void setModified() { modified_ = true; }
  bool modified() const { return modified_; }
  // Reloads the control from the field (drops a pending edit).
  void reset();
  // Writes a pending edit into the field now (no-op when nothing was typed).
  void updateRecord() { updateData(); }
  bool controlReadOnly = false;

  // Set by the control.
  std::function<void()> load;          // show the field's value (or blank when inactive)
  std::function<void()> save;          // write the control's value into the field
  std::function<void()> stateChanged;  // read-only / enabled state may have changed

 private:
  void activeChanged() override;
  void dataSetChanged() override { reset(); }
  void recordChanged(TField* f) override;
  void dataSetScrolled() override { reset(); }
  void editingChanged() override;
  void updateData() override;
  bool focusControl(TField* f) override;
  void sourceDestroyed(TDataSource* s) override;

  QWidget* control_;
  TDataSource* source_ = nullptr;
  std::string fieldName_;
  bool modified_ = false;
  bool saving_ = false;
};

// What bindControls() binds: controls with a field, and grid/navigator with a source only.
class TDataBound {
 public:
  virtual ~TDataBound() = default;
  virtual void bindSource(TDataSource* source, const std::string& fieldName) = 0;
  virtual bool needsField() const { return true; }
};

// Binds every descendant of root that has the "dataSource" property: lookup(name) gives the
// source (throws std::invalid_argument for a name it does not know, or a missing "dataField").
void bindControls(QWidget* root, const std::function<TDataSource*(const std::string&)>& lookup);

// Mixin of the bound controls: the link and its settings.
class TDBControl : public TDataBound {
 public:
  void bind(TDataSource* source, const std::string& fieldName) { link_.bind(source, fieldName); }
  void bindSource(TDataSource* source, const std::string& fieldName) override { bind(source, fieldName); }
  TDataSource* DataSource() const { return link_.source(); }
  const std::string& DataField() const { return link_.fieldName(); }
  TField* Field() const { return link_.field(); }
  bool ReadOnly() const { return link_.controlReadOnly; }
  void SetReadOnly(bool r);  // the control's own read-only switch (field/data set rules apply too)
  TFieldDataLink& dataLink() { return link_; }

 protected:
  explicit TDBControl(QWidget* self) : link_(self) {}
  TFieldDataLink link_;
};
