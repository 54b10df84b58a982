#include "exibe_help.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include "Cli_vnd08501/unit.h"
#include "ui_frmExibeHelp.h"

TfrmExibeHelp::TfrmExibeHelp(QWidget* parent) : TfrmRotiGeral(parent), ui_(new Ui::frmExibeHelp) {
  setObjectName("frmExibeHelp");
  setWindowTitle(QString::fromUtf8(Cli_vnd08501::kCaption));
  resize(480, 360);
  pnlHelp = FillWithLayout(panPrincipal, [this](QWidget* w) { ui_->setupUi(w); });
  memTitulo = ui_->memTitulo;
  scbTexto = ui_->scbTexto;
  memTexto = ui_->memTexto;
}

TfrmExibeHelp::~TfrmExibeHelp() {
  delete ui_;
  // However the screen goes, the unit must not keep pointing at it.
  if (Cli_vnd08501::frmExibeHelp == this) {
    Cli_vnd08501::frmExibeHelp = nullptr;
    Cli_vnd08501::boIdCriado = false;
  }
}

void TfrmExibeHelp::FormCreate() {
  TfrmRotiGeral::FormCreate();
  memTitulo->setText(QString::fromStdString(Cli_vnd08501::stTituloL));
  // Line breaks stay: the texts come from option hints written with several lines.
  QString text = QString::fromStdString(Cli_vnd08501::stTextoL);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  memTexto->setPlainText(text);
}

void TfrmExibeHelp::FormClose() {
  TfrmRotiGeral::FormClose();
  Cli_vnd08501::boIdCriado = false;
  if (Cli_vnd08501::frmExibeHelp == this) Cli_vnd08501::frmExibeHelp = nullptr;
}
