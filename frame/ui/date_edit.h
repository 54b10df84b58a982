#pragma once

#include <QDate>
#include <QDateEdit>
#include <QString>
#include <QValidator>
#include <optional>
#include <vector>

#include "frame/ui/control_base.h"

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
