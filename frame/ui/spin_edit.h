#pragma once

#include <QSpinBox>
#include <QValidator>
#include <string>

#include "frame/ui/control_base.h"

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
