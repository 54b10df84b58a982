#include "Cli_vnd08501/roti_frame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "frame/ui/guard.h"

RotiFrame::RotiFrame(QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  pnlCorpo = new QWidget(this);
  pnlCorpo->setObjectName("pnlCorpo");
  pnlBotoes = new QWidget(this);
  pnlBotoes->setObjectName("pnlBotoes");
  auto* buttons = new QHBoxLayout(pnlBotoes);
  buttons->setContentsMargins(0, 0, 0, 0);
  sbtConfirm = new QPushButton(tr("&Confirmar"), pnlBotoes);
  sbtConfirm->setObjectName("sbtConfirm");
  sbtCancel = new QPushButton(tr("&Cancelar"), pnlBotoes);
  sbtCancel->setObjectName("sbtCancel");
  buttons->addStretch();
  buttons->addWidget(sbtConfirm);
  buttons->addWidget(sbtCancel);
  layout->addWidget(pnlCorpo, 1);
  layout->addWidget(pnlBotoes);
  connect(sbtConfirm, &QPushButton::clicked, this, [this] { guarded([this] { sbtConfirmClick(); }); });
  connect(sbtCancel, &QPushButton::clicked, this, [this] { guarded([this] { sbtCancelClick(); }); });
  // accept, reject, done and the window's close button all end here.
  connect(this, &QDialog::finished, this, [this] {
    if (closed_) return;
    closed_ = true;
    guarded([this] { FormClose(); });
  });
}
