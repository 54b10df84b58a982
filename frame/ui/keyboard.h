// The on-screen keyboard of the touch screens: large letter and digit keys, space, backspace,
// clear, OK and cancel over a line that shows the text being typed.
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
  // The key whose face shows `face` ("A", "7", "Espaço", "Apagar", "Limpar", "OK", "Cancelar").
  QPushButton* key(const QString& face) const;

  QLabel* lblCaption = nullptr;
  QLineEdit* edtTexto = nullptr;

 private:
  QPushButton* addKey(const QString& face, const QString& objectName, int minWidth = 72);
};
