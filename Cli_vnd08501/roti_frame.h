// The routine-screen frame TfrmExibeHelp derives from: a dialog with a body and the confirm and
// cancel buttons, freed on close. Stands in for the platform's TfrmRotiGeral until the help
// screen is moved onto it; the handler names are the same.
#pragma once

#include <QDialog>

class QPushButton;

class RotiFrame : public QDialog {
  Q_OBJECT
 public:
  explicit RotiFrame(QWidget* parent = nullptr);

  QWidget* panPrincipal;       // the screen's own content goes here
  QWidget* panBotoes;
  QPushButton* sbtConfirma;
  QPushButton* sbtCancel;

 protected:
  // Called once by the derived constructor when its components exist.
  virtual void FormCreate() {}
  // Runs once when the screen closes, however it is closed.
  virtual void FormClose() {}
  virtual void sbtConfirmaClick() { accept(); }
  virtual void sbtCancelClick() { reject(); }

 private:
  bool closed_ = false;
};
