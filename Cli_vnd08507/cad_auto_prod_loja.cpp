#include "Cli_vnd08507/cad_auto_prod_loja.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Cli_vnd08506/prod_loja_support.h"
#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08506/unit.h"
#include "Cli_vnd08507/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/search.h"

using prodLoja::makeButton;
using prodLoja::makeCaption;
using prodLoja::makeDisplay;

TfrmCadAutoProdLoja::TfrmCadAutoProdLoja(QWidget* parent) : TfrmTouch(parent) {
  setObjectName("frmCadAutoProdLoja");
  setWindowTitle(QString::fromUtf8(Cli_vnd08507::kCaption));
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08507/messages.txt"));
  resize(980, 640);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(20, 16, 20, 12);
  main->setSpacing(12);
  QGridLayout* g = prodLoja::addSelectionRows(this, main, lblMostraFilial, lblMostraLoja);
  tcbProdutoInicial = makeButton(this, "tcbProdutoInicial", QStringLiteral("&Inicial"), {},
                                 QStringLiteral("Escolher o produto inicial."));
  lblProdutoInicial = makeDisplay(this, "lblProdutoInicial");
  tcbProdutoFinal = makeButton(this, "tcbProdutoFinal", QStringLiteral("Fi&nal"), {},
                               QStringLiteral("Escolher o produto final."));
  lblProdutoFinal = makeDisplay(this, "lblProdutoFinal");
  g->addWidget(makeCaption(this, QStringLiteral("Produto inicial"), prodLoja::kCaptionWidth), 2, 0);
  g->addWidget(tcbProdutoInicial, 2, 1);
  g->addWidget(lblProdutoInicial, 2, 2);
  g->addWidget(makeCaption(this, QStringLiteral("Produto final"), prodLoja::kCaptionWidth), 3, 0);
  g->addWidget(tcbProdutoFinal, 3, 1);
  g->addWidget(lblProdutoFinal, 3, 2);

  pnlImpressao = new TPrintSettings(this, this);
  main->addWidget(pnlImpressao);
  main->addStretch(1);

  prodLoja::addConfirmBar(this, main, "Vnd08507", tcbConfirma, "tcbConfirma", tcbSair, "tcbSair");

  onClick(tcbProdutoInicial, [this] { tcbProdutoInicialClick(); });
  onClick(tcbProdutoFinal, [this] { tcbProdutoFinalClick(); });
  onClick(tcbConfirma, [this] { tcbConfirmaClick(); });
  onClick(tcbSair, [this] { tcbSairClick(); });
  prodLoja::declareProductList(cdsListaProduto);
}

TfrmCadAutoProdLoja::~TfrmCadAutoProdLoja() {
  if (Cli_vnd08507::frmCadAutoProdLoja == this) {
    Cli_vnd08507::frmCadAutoProdLoja = nullptr;
    Cli_vnd08507::boIdCriado = false;
  }
}

void TfrmCadAutoProdLoja::FormCreate() {
  Trad(this);
  setBackgroundPicture(Cli_vnd08507::stFigCadAuto);
  pnlImpressao->KeyboardCaption = msgPadrao.Msg("PRODLOJA");
  Cli_vnd08507::boRetorno = false;
  Cli_vnd08507::stCodProdIni.clear();
  Cli_vnd08507::stCodProdFin.clear();
  prodLoja::openConnection(netProdLoja, "Vnd08500.rdmProdutoLoja");
}

void TfrmCadAutoProdLoja::FormActivate() { prodLoja::showSelection(lblMostraFilial, lblMostraLoja); }

void TfrmCadAutoProdLoja::FormClose() { prodLoja::closeConnection(netProdLoja); }

std::string TfrmCadAutoProdLoja::cdFilial() const {
  return Cli_vnd08506::frmProdutoLoja ? Cli_vnd08506::frmProdutoLoja->stCdFilial : std::string();
}

std::string TfrmCadAutoProdLoja::cdLoja() const {
  return Cli_vnd08506::frmProdutoLoja ? Cli_vnd08506::frmProdutoLoja->stCdLoja : std::string();
}

void TfrmCadAutoProdLoja::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  if (!pnlImpressao->PortKey(key)) TfrmTouch::FormKeyDown(key, shift);
}

bool TfrmCadAutoProdLoja::EscolheProduto(std::string& code, QLabel* display, const char* title) {
  // The list of the branch comes from the products-per-store screen's product connection.
  TfrmProdutoLoja* owner = Cli_vnd08506::frmProdutoLoja;
  if (!owner || owner->stCdFilial.empty()) TouchMensErro(msgPadrao.Msg("lblFilial"));
  if (!cdsListaProduto.Active() || cdsListaProduto.IsEmpty())
    prodLoja::loadTouch(cdsListaProduto, owner->netPesqProduto, "getProduto", {owner->stCdFilial});
  // The list is titled with what is being chosen, so the user knows which end of the range it is.
  if (!Pesquisa(cdsListaProduto, Cli_vnd08507::stFigCadAuto, title, "S")) return false;
  code = cdsListaProduto.FieldByName("CDARVPROD").AsString();
  display->setText(prodLoja::codeName(code, cdsListaProduto.FieldByName("NMPRODUTO").AsString()));
  return true;
}

void TfrmCadAutoProdLoja::tcbProdutoInicialClick() {
  EscolheProduto(Cli_vnd08507::stCodProdIni, lblProdutoInicial, "Produto inicial");
}

void TfrmCadAutoProdLoja::tcbProdutoFinalClick() {
  EscolheProduto(Cli_vnd08507::stCodProdFin, lblProdutoFinal, "Produto final");
}

void TfrmCadAutoProdLoja::tcbConfirmaClick() {
  const std::string& ini = Cli_vnd08507::stCodProdIni;
  const std::string& fim = Cli_vnd08507::stCodProdFin;
  if (!ini.empty() && !fim.empty() && ini > fim) {
    TouchMessageDlg(msgPadrao.Msg("Prodini"), TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (cdFilial().empty()) TouchMensErro(msgPadrao.Msg("lblFilial"));
  if (cdLoja().empty()) TouchMensErro(msgPadrao.Msg("lblLoja"));
  for (QLabel* display : {lblProdutoInicial, lblProdutoFinal, pnlImpressao->lblValTipoPorta})
    if (display->text().isEmpty()) TouchMensErro(msgPadrao.Msg(display->objectName().toStdString()));
  const std::string porta = pnlImpressao->Porta();
  prodLoja::callTouch(netProdLoja, "setCadAutoProdLoja",
                      {cdFilial(), cdLoja(), ini, fim, porta, pnlImpressao->Endereco(), pnlImpressao->ImpCan()});
  Cli_vnd08507::boRetorno = true;
  CloseScreen(QDialog::Accepted);
}

void TfrmCadAutoProdLoja::tcbSairClick() {
  Cli_vnd08507::boRetorno = false;
  CloseScreen(QDialog::Rejected);
}
