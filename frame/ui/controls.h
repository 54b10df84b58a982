// Data-aware and plain controls of the screens. Each is a Qt widget with a (QWidget* parent)
// constructor, so a Qt Designer layout can use it as a promoted widget with this header.
//
// Binding: in code with bind(source, "FIELD"), or in the layout with the dynamic properties
// "dataSource" (name of a data source) and "dataField", resolved by bindControls() once the
// screen has created its data sources.
//
// Handler properties (OnChange, OnExit, OnEnter, OnClick) are plain callables: assign to attach,
// assign nullptr to detach. They run through guarded(). OnChange/OnClick fire on every change of
// the control's value, also one made in code (that is why screens detach them while loading).
// Leaving a control first writes a pending edit into its field, then runs OnExit; when either
// ends with an exception (a validation refusing with MensErro) the focus stays in the control.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/ui/controls_mask.h"

class QButtonGroup;
class QRadioButton;
class QGridLayout;
class QHBoxLayout;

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
  std::function<void()> load;         // show the field's value (or blank when inactive)
  std::function<void()> save;         // write the control's value into the field
  std::function<void()> stateChanged; // read-only / enabled state may have changed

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

// --- edits ------------------------------------------------------------------------------------

// Line edit with an optional edit mask. Text() is the value as stored (see TEditMask).
class TMaskEdit : public QLineEdit, public TControlEvents {
  Q_OBJECT
 public:
  explicit TMaskEdit(QWidget* parent = nullptr);
  void setEditMask(const QString& mask);
  void setEditMask(const std::string& mask) { setEditMask(QString::fromStdString(mask)); }
  const TEditMask& editMask() const { return mask_; }
  std::string Text() const;
  void SetText(const std::string& value);
  void Clear() { SetText({}); }

 protected:
  // Display text for a value under the current mask (no signals).
  void showValue(const QString& value);
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void showStartWhenLocked();
  QString value() const;
  TEditMask mask_;
};

class TEdit : public TMaskEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr) : TMaskEdit(parent) {}
};

// Bound edit. Uses the field's EditMask unless the control has a mask of its own.
class TDBEdit : public TMaskEdit, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  void setOwnMask(const QString& mask);  // overrides the field's mask ("" = the field's again)

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void entering() override;
  bool leaving() override;

 private:
  void loadField();
  void updateState();
  // Whether `inserted` fits the field's width in place of the selection; when it does not, the
  // user is told so (instead of the edit keeping only what fits) and nothing is inserted.
  bool insertFits(const QString& inserted);
  QString ownMask_;
  bool hasOwnMask_ = false;
  bool loading_ = false;
};

class TDBMaskEdit : public TDBEdit {
  Q_OBJECT
 public:
  explicit TDBMaskEdit(QWidget* parent = nullptr) : TDBEdit(parent) {}
};

// Number edit: a double with a fixed number of decimals, typed the Brazilian way ("." groups
// thousands, "," separates the decimals: "1.234,56"). What it shows after leaving is what is
// stored, rounded to its decimals. Bound with bind() it reads and writes the field as a number;
// empty = null. A text that is not a number is refused on leaving (message, focus stays), and
// Value() raises for it instead of answering 0.
class TNumberEdit : public QLineEdit, public TControlEvents, public TDBControl {
  Q_OBJECT
 public:
  explicit TNumberEdit(QWidget* parent = nullptr);
  double Value() const;  // 0 when empty; throws std::invalid_argument for a text that is no number
  void setValue(double v);
  bool IsEmpty() const { return text().trimmed().isEmpty(); }
  bool IsValid() const;  // empty or a number
  void Clear() { setText({}); }
  int Decimals() const { return decimals_; }
  void setDecimals(int d);
  std::string Text() const { return text().toStdString(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void entering() override;
  bool leaving() override;

 private:
  void loadField();
  std::optional<double> parsed() const;
  int decimals_ = 2;
  bool loading_ = false;
  bool reshowing_ = false;  // the text is being shown again as stored, with the same value
};

// Date edit without time part; a calendar popup with the weekday names of WeekdayNames().
// Empty (null) is shown blank. Bound: the field's date. Dates can be typed as "ddmmaaaa" or
// "dd/mm/aaaa" (the arrows and the calendar work as well); an impossible date is refused on
// leaving with "... não é uma data válida." and the focus stays; clearing the text (Ctrl+A,
// Delete) starts the edit and stores null.
class TDateEditPlus : public QDateEdit, public TControlEvents, public TDBControl {
  Q_OBJECT
 public:
  explicit TDateEditPlus(QWidget* parent = nullptr);
  static const std::vector<QString>& WeekdayNames();  // Sunday first
  bool IsNull() const;
  // Date at midnight; a typed text that is no date raises std::invalid_argument.
  std::optional<DateTime> Date() const;
  void setDate(const std::optional<DateTime>& d);
  void Clear() { setDate(std::nullopt); }
  bool Typing() const { return typing_; }  // a typed text not yet taken as the date

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  // Tab and Shift+Tab leave the control; Qt's date edit would walk its day, month and year.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  QValidator::State validate(QString& input, int& pos) const override;
  void entering() override;
  bool leaving() override;

 private:
  void loadField();
  void showTyped();
  // The typed text as a date: nullopt for blank; throws for an impossible or malformed date.
  std::optional<QDate> typedDate() const;
  bool takeTyped();  // typed text into the value; false (text kept) when it is not a date
  bool loading_ = false;
  bool typing_ = false;
  QString typed_;
};

// Spin edit that can be empty: a null value shows blank and stays null until the user enters a
// number (typing, or an arrow step, which starts from the minimum); clearing the text makes it
// null again. Text() is "" while empty.
class TSpinEdit : public QSpinBox, public TControlEvents, public TDBControl {
  Q_OBJECT
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  int Value() const { return value(); }  // the minimum while empty
  bool IsEmpty() const { return empty_; }
  void setMinValue(int v) { setMinimum(v); }
  void setMaxValue(int v) { setMaximum(v); }
  std::string Text() const { return empty_ ? std::string() : std::to_string(value()); }
  void SetText(const std::string& s);  // "" (or blank) empties; other non-numbers are ignored
  void Clear();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool leaving() override;
  QString textFromValue(int v) const override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  void stepBy(int steps) override;

 private:
  void loadField();
  void setEmpty(bool empty);
  bool loading_ = false;
  bool empty_ = false;
};

class TDBMemo : public QPlainTextEdit, public TControlEvents, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  std::string Text() const { return toPlainText().toStdString(); }
  void SetText(const std::string& s);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void entering() override;
  bool leaving() override;

 private:
  void loadField();
  bool loading_ = false;
};

// --- lists and options ------------------------------------------------------------------------

// Pick-only combo box.
class TComboBox : public QComboBox, public TControlEvents {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  void setItems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;
  int ItemIndex() const { return currentIndex(); }
  void setItemIndex(int i) { setCurrentIndex(i); }
  std::string Text() const { return currentText().toStdString(); }
  void SetText(const std::string& s);  // selects the matching item, none when absent
};

// Bound combo box: shows the field's Text and writes the chosen item with setText, so the
// field's display/entry handlers translate between codes and captions.
class TDBComboBox : public TComboBox, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool leaving() override;

 private:
  void loadField();
  void picked(int index);
  bool loading_ = false;
};

class TCheckBox : public QCheckBox, public TControlEvents {
  Q_OBJECT
 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }
  void setCheckedValue(bool c) { setChecked(c); }
};

// Bound check box: checked when the field's text equals ValueChecked (or one of its
// ';'-separated values, letter case ignored); a click writes ValueChecked / ValueUnchecked.
class TDBCheckBox : public TCheckBox, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";
  void setValues(std::string checked, std::string unchecked);

 protected:
  void nextCheckState() override;
  bool leaving() override;

 private:
  void loadField();
  bool loading_ = false;
};

// Group of radio buttons built from Items; ItemIndex -1 = none. OnClick on every change.
class TRadioGroup : public QGroupBox, public TControlEvents {
  Q_OBJECT
 public:
  explicit TRadioGroup(QWidget* parent = nullptr);
  void setItems(const std::vector<std::string>& items);
  const std::vector<std::string>& Items() const { return items_; }
  int ItemIndex() const;
  void setItemIndex(int i);
  void setColumns(int c);
  int Columns() const { return columns_; }
  QRadioButton* button(int i) const;

 protected:
  virtual bool userPicks(int index) { return true; }  // false = the click is refused
  void changed(int index);
  virtual void indexChanged(int index) {}

 private:
  void rebuild();
  void showIndex();  // buttons follow index_
  std::vector<std::string> items_;
  std::vector<QRadioButton*> buttons_;
  QButtonGroup* group_;
  QGridLayout* grid_;
  int columns_ = 1;
  int index_ = -1;
  bool settingIndex_ = false;
};

// Bound radio group: Values[i] (or Items[i] when Values is empty) is stored for item i.
class TDBRadioGroup : public TRadioGroup, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBRadioGroup(QWidget* parent = nullptr);
  void setValues(const std::vector<std::string>& values);
  const std::vector<std::string>& Values() const { return values_; }

 protected:
  bool userPicks(int index) override;
  void indexChanged(int index) override;
  bool leaving() override;

 private:
  std::string valueOf(int index) const;
  void loadField();
  std::vector<std::string> values_;
  bool loading_ = false;
};

// Label showing a field's DisplayText.
class TDBText : public QLabel, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBText(QWidget* parent = nullptr);
};

// Navigator: first, prior, next, last (and optional edit buttons) over a data source.
enum TNavigateBtn : unsigned {
  nbFirst = 1, nbPrior = 2, nbNext = 4, nbLast = 8, nbInsert = 16, nbDelete = 32, nbEdit = 64,
  nbPost = 128, nbCancel = 256
};

class TDBNavigator : public QWidget, public TDataBound, private TDataLink {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;
  void bind(TDataSource* source);
  void bindSource(TDataSource* source, const std::string&) override { bind(source); }
  bool needsField() const override { return false; }
  TDataSource* DataSource() const { return source_; }
  void setVisibleButtons(unsigned buttons);
  unsigned VisibleButtons() const { return visible_; }
  // Enabled state of the buttons is computed from the data set; a button may be switched off.
  void setButtonEnabled(TNavigateBtn b, bool enabled);
  QToolButton* button(TNavigateBtn b) const;
  void BtnClick(TNavigateBtn b);
  std::function<void(QObject* sender, TNavigateBtn button)> OnClick;

 private:
  void activeChanged() override { updateButtons(); }
  void dataSetChanged() override { updateButtons(); }
  void dataSetScrolled() override { updateButtons(); }
  void editingChanged() override { updateButtons(); }
  void sourceDestroyed(TDataSource*) override;
  void updateButtons();
  TDataSource* source_ = nullptr;
  unsigned visible_ = nbFirst | nbPrior | nbNext | nbLast;
  unsigned disabled_ = 0;
  std::vector<std::pair<TNavigateBtn, QToolButton*>> buttons_;
};
