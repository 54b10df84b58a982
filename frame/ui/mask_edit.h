#pragma once

#include <QLineEdit>
#include <QString>
#include <string>

#include "frame/ui/control_base.h"
#include "frame/ui/controls_mask.h"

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
