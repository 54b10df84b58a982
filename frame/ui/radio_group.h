#pragma once

#include <QGroupBox>
#include <string>
#include <vector>

#include "frame/ui/control_base.h"

class QButtonGroup;
class QRadioButton;
class QGridLayout;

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
