// Plain and bound check boxes.
#pragma once

#include <QCheckBox>
#include <string>

#include "frame/ui/control_base.h"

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
