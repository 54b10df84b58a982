// TfrmExibeHelp: shows an explanatory text under a title, read-only.
#pragma once

#include "frame/ui/base_screens.h"

class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace Ui {
class frmExibeHelp;
}

class TfrmExibeHelp : public TfrmRotiGeral {
  Q_OBJECT
 public:
  explicit TfrmExibeHelp(QWidget* parent = nullptr);
  ~TfrmExibeHelp() override;

  QWidget* pnlHelp;
  QLineEdit* memTitulo;
  QScrollArea* scbTexto;
  QPlainTextEdit* memTexto;

  void FormCreate() override;
  void FormClose() override;
  // Nothing to confirm: the confirm button runs the cancel action.
  void sbtConfirmaClick() override { sbtCancelClick(); }

 private:
  Ui::frmExibeHelp* ui_;
};
