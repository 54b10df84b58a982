#pragma once

#include <QLineEdit>
#include <optional>
#include <string>

#include "frame/ui/control_base.h"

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
