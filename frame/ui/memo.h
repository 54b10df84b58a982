// Bound multi-line text.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "frame/ui/control_base.h"

// Multi-line editor that works bound or unbound: without a source it is a plain memo, and with
// one, loading_ keeps text coming from the field from counting as a user change.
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
