#include "frame/ui/keyboard.h"

#include "frame/ui/touch.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {
// The line keeps the caret and never selects everything on focus: a key press adds to the text
// being edited instead of replacing it.
class KeyboardLine : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* e) override {
    const int pos = cursorPosition();
    QLineEdit::focusInEvent(e);
    if (e->reason() != Qt::MouseFocusReason) {
      deselect();
      setCursorPosition(pos);
    }
  }
};

// The accented letters of Portuguese have keys of their own, so "FEIJÃO" is typed as it is written.
const char* const kRows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKLÇ", "ZXCVBNM,.-", "ÁÀÂÃÉÊÍÓÔÕÚ", "@:/_'"};
}  // namespace

TOnScreenKeyboard::TOnScreenKeyboard(const QString& text, const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName("frmTeclado");
  setWindowTitle(caption.isEmpty() ? QStringLiteral("Teclado") : caption);
  QFont big = font();
  big.setPointSize(18);
  setFont(big);

  auto* layout = new QVBoxLayout(this);
  lblCaption = new QLabel(caption, this);
  lblCaption->setObjectName("lblCaption");
  layout->addWidget(lblCaption);
  edtTexto = new KeyboardLine(text, this);
  edtTexto->setObjectName("edtTexto");
  edtTexto->setMinimumHeight(56);
  layout->addWidget(edtTexto);

  for (const char* row : kRows) {
    auto* line = new QHBoxLayout;
    const bool last = row == kRows[std::size(kRows) - 1];
    if (last) {
      // The case key heads the punctuation row; its face shows what the letters become.
      caseKey_ = addKey(QStringLiteral("abc"), "key_case", 160);
      connect(caseKey_, &QPushButton::clicked, this, [this] { setLowerCase(!lower_); });
      line->addWidget(caseKey_);
    }
    for (QChar c : QString::fromUtf8(row)) {
      QPushButton* b = addKey(QString(c), QStringLiteral("key_%1").arg(c.unicode()));
      // A letter types the face it shows, so the case key decides its case.
      connect(b, &QPushButton::clicked, this, [this, b] { edtTexto->insert(b->text()); });
      line->addWidget(b);
    }
    if (last) line->addStretch(1);
    layout->addLayout(line);
  }

  auto* bottom = new QHBoxLayout;
  QPushButton* space = addKey(QStringLiteral("Espaço"), "key_space", 320);
  connect(space, &QPushButton::clicked, this, [this] { edtTexto->insert(QStringLiteral(" ")); });
  QPushButton* back = addKey(QStringLiteral("Apagar"), "key_backspace", 140);
  connect(back, &QPushButton::clicked, this, [this] { edtTexto->backspace(); });
  QPushButton* clear = addKey(QStringLiteral("Limpar"), "key_clear", 140);
  connect(clear, &QPushButton::clicked, edtTexto, &QLineEdit::clear);
  QPushButton* ok = addKey(QStringLiteral("OK"), "key_ok", 140);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Enter (the main one and the keypad's) does what OK does.
  ok->setDefault(true);
  connect(edtTexto, &QLineEdit::returnPressed, this, &QDialog::accept);
  QPushButton* cancel = addKey(QStringLiteral("Cancelar"), "key_cancel", 140);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  for (QPushButton* b : {space, back, clear, ok, cancel}) bottom->addWidget(b);
  layout->addLayout(bottom);

  edtTexto->setFocus();
  edtTexto->end(false);
}

QPushButton* TOnScreenKeyboard::addKey(const QString& face, const QString& objectName, int minWidth) {
  auto* b = new QPushButton(face, this);
  b->setObjectName(objectName);
  b->setMinimumSize(std::max(minWidth, kTouchMinKey), std::max(64, kTouchMinKey));
  // Keys never take the focus, so the typing position in the line stays where it is.
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  return b;
}

QString TOnScreenKeyboard::text() const { return edtTexto->text(); }

void TOnScreenKeyboard::setLowerCase(bool lower) {
  lower_ = lower;
  for (QPushButton* b : findChildren<QPushButton*>()) {
    const QString face = b->text();
    if (face.size() != 1 || !face[0].isLetter()) continue;
    b->setText(lower ? face.toLower() : face.toUpper());
  }
  caseKey_->setText(lower ? QStringLiteral("ABC") : QStringLiteral("abc"));
}

QPushButton* TOnScreenKeyboard::key(const QString& face) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == face) return b;
  return nullptr;
}
