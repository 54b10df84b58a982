// The on-screen keyboard of the touch screens: large letter and digit keys, the accented letters
// of Portuguese (Á À Â Ã É Ê Í Ó Ô Õ Ú), the punctuation the screens need (",", ".", "-", "/", "@",
// ":", "_", "'"), a case key that switches the letters
// between upper and lower case, space, backspace, clear, OK and cancel, over a line that shows
// the text being typed. Every key is at least kTouchMinKey pixels on each side. Enter (the main
// one and the keypad's) does what OK does.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TOnScreenKeyboard : public QDialog {
  Q_OBJECT
 public:
  TOnScreenKeyboard(const QString& text, const QString& caption, QWidget* parent = nullptr);

  QString text() const;
  // The key whose face shows `face` ("A", "7", "@", "Espaço", "Apagar", "Limpar", "OK",
  // "Cancelar", and "abc"/"ABC" for the case key). Letters are found by the face they show now.
  QPushButton* key(const QString& face) const;
  bool lowerCase() const { return lower_; }
  void setLowerCase(bool lower);

  QLabel* lblCaption = nullptr;
  QLineEdit* edtTexto = nullptr;

 private:
  QPushButton* addKey(const QString& face, const QString& objectName, int minWidth = 72);
  QPushButton* caseKey_ = nullptr;
  bool lower_ = false;
};
