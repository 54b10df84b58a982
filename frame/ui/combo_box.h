#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "frame/ui/control_base.h"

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
