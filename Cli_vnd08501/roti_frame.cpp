/*
 * Builds a dialog whose body is left empty for the derived screen, and routes both buttons through
 * guarded calls to virtual handlers.
 */
#include "Cli_vnd08501/roti_frame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "frame/ui/guard.h"

RotiFrame::RotiFrame(QWidget* parent) : QDialog(parent) {
  // Qt deletes the dialog after it closes, so it must live on the heap and pointers to it must be
  // dropped by then.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  panPrincipal = new QWidget(this);
  panPrincipal->setObjectName("panPrincipal");
  panBotoes = new QWidget(this);
  panBotoes->setObjectName("panBotoes");
  auto* buttons = new QHBoxLayout(panBotoes);
  buttons->setContentsMargins(0, 0, 0, 0);
  sbtConfirma = new QPushButton(QStringLiteral("&Confirmar"), panBotoes);
  sbtConfirma->setObjectName("sbtConfirma");
  // Otherwise Enter in a field of the dialog would press one of the buttons.
  sbtConfirma->setAutoDefault(false);
  sbtCancel = new QPushButton(QStringLiteral("&Cancelar"), panBotoes);
  sbtCancel->setObjectName("sbtCancel");
  sbtCancel->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(sbtConfirma);
  buttons->addWidget(sbtCancel);
  layout->addWidget(panPrincipal, 1);
  layout->addWidget(panBotoes);
  connect(sbtConfirma, &QPushButton::clicked, this, [this] { guarded([this] { sbtConfirmaClick(); }); });
  connect(sbtCancel, &QPushButton::clicked, this, [this] { guarded([this] { sbtCancelClick(); }); });
}

void RotiFrame::InitForm() {
  if (created_) return;
  created_ = true;
  FormCreate();
}

// accept, reject and the window's close button all end here.
void RotiFrame::done(int r) {
  if (!closed_) {
    // Set before the handlers run, so a handler that closes the dialog again does not start them
    // twice.
    closed_ = true;
    guarded([this] { FormClose(); });
    guarded([this] { FormDestroy(); });
  }
  QDialog::done(r);
}
