// The routine-screen frame TfrmExibeHelp derives from: a dialog with a body and the confirm and
// cancel buttons, freed on close. Stands in for the platform's TfrmRotiGeral, with its member and
// handler names and its life cycle, until the help screen is moved onto it.
#pragma once

#include <QDialog>

#include <memory>
#include <utility>

class QPushButton;

// Constructs a screen and runs its FormCreate (after the derived constructor, so the override runs).
template <class T, class... Args>
T* CreateForm(Args&&... args) {
  std::unique_ptr<T> form(new T(std::forward<Args>(args)...));
  form->InitForm();
  return form.release();
}

class RotiFrame : public QDialog {
  Q_OBJECT
 public:
  explicit RotiFrame(QWidget* parent = nullptr);
  void InitForm();

  QWidget* panPrincipal;  // the screen's own content goes here
  QWidget* panBotoes;
  QPushButton* sbtConfirma;
  QPushButton* sbtCancel;

  virtual void FormCreate() {}
  // FormClose then FormDestroy run once when the screen closes, however it is closed.
  virtual void FormClose() {}
  virtual void FormDestroy() {}
  virtual void sbtConfirmaClick() {}
  virtual void sbtCancelClick() { reject(); }

  void done(int r) override;

 private:
  bool created_ = false, closed_ = false;
};
