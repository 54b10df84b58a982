/*
 * Registers a range of products for one store with a single set of print settings. The user picks
 * the first and last product from the branch's list, sets port, address and cancellation printing
 * on the embedded panel, and confirms, which sends everything in one server call. Branch, store,
 * range ends and result live in the variables of unit Cli_vnd08507, so they outlast the screen.
 * FormCreate resets the range and the result but leaves the branch and store, which FormActivate
 * displays.
 */
#include "cad_auto_prod_loja.h"

#include <QLabel>

#include "Cli_vnd08507/prod_loja.h"
#include "Cli_vnd08507/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/screen_resources.h"
#include "frame/ui/search.h"
#include "ui_frmCadAutoProdLoja.h"

TfrmCadAutoProdLoja::TfrmCadAutoProdLoja(QWidget* parent) : TfrmTouch(parent), ui_(new Ui::frmCadAutoProdLoja) {
  ui_->setupUi(this);
  setWindowTitle(QString::fromUtf8(Cli_vnd08507::kCaption));
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08507/messages.txt"));
  lblMostraFilial = ui_->lblMostraFilial;
  lblMostraLoja = ui_->lblMostraLoja;
  tcbProdutoInicial = ui_->tcbProdutoInicial;
  lblProdutoInicial = ui_->lblProdutoInicial;
  tcbProdutoFinal = ui_->tcbProdutoFinal;
  lblProdutoFinal = ui_->lblProdutoFinal;
  pnlImpressao = ui_->pnlImpressao;
  tcbConfirma = ui_->tcbConfirma;
  tcbSair = ui_->tcbSair;
  // The panel's own buttons get their click handlers through this screen, so they do nothing until
  // it is attached.
  pnlImpressao->attach(this);

  onClick(tcbProdutoInicial, [this] { tcbProdutoInicialClick(); });
  onClick(tcbProdutoFinal, [this] { tcbProdutoFinalClick(); });
  onClick(tcbConfirma, [this] { tcbConfirmaClick(); });
  onClick(tcbSair, [this] { tcbSairClick(); });
  vnd::screen::applyFieldSettings(vnd::screen::loadResourceText(":/Cli_vnd08507/fields.txt"), {&cdsListaProduto});
}

TfrmCadAutoProdLoja::~TfrmCadAutoProdLoja() {
  delete ui_;
  if (Cli_vnd08507::frmCadAutoProdLoja == this) {
    Cli_vnd08507::frmCadAutoProdLoja = nullptr;
    Cli_vnd08507::boIdCriado = false;
  }
}

void TfrmCadAutoProdLoja::FormCreate() {
  Trad(this);
  setBackgroundPicture(Cli_vnd08507::stFigCadAuto);
  pnlImpressao->KeyboardCaption = msgPadrao.Msg("PRODLOJA");
  // These variables survive the screen, so without the reset a new opening would start with the
  // previous range while its labels show nothing of it.
  Cli_vnd08507::boRetorno = false;
  Cli_vnd08507::stCodProdIni.clear();
  Cli_vnd08507::stCodProdFin.clear();
  prodLoja::openConnection(netProdLoja, "Vnd08500.rdmProdutoLoja");
  // On its own (the host's menu) there is no products-per-store screen to lend its product
  // connection.
  if (!prodLoja::lista()) prodLoja::openConnection(netPesqProduto, "Vnd08500.rdmParametrosImposto");
}

void TfrmCadAutoProdLoja::FormActivate() {
  lblMostraFilial->setText(prodLoja::codeName(Cli_vnd08507::stCdFilial, Cli_vnd08507::stNmFilial));
  lblMostraLoja->setText(prodLoja::codeName(Cli_vnd08507::stCdLoja, Cli_vnd08507::stNmLoja));
}

void TfrmCadAutoProdLoja::FormClose() {
  prodLoja::closeConnection(netProdLoja);
  // This connection may never have been opened; closeConnection checks for that, so no test is
  // needed here.
  prodLoja::closeConnection(netPesqProduto);
}

std::string TfrmCadAutoProdLoja::cdFilial() const { return Cli_vnd08507::stCdFilial; }

std::string TfrmCadAutoProdLoja::cdLoja() const { return Cli_vnd08507::stCdLoja; }

void TfrmCadAutoProdLoja::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The panel gets the key first and takes the left and right arrows to change the port; other
  // keys go on to the base screen.
  if (!pnlImpressao->PortKey(key)) TfrmTouch::FormKeyDown(key, shift);
}

bool TfrmCadAutoProdLoja::EscolheProduto(std::string& code, QLabel* display, const char* title) {
  // The list of the branch comes from the products-per-store screen's product connection (or
  // this screen's own when it was opened alone).
  prodLoja::TListaProdLoja* owner = prodLoja::lista();
  // No return follows, so stopping here without a branch depends on TouchMensErro itself.
  if (cdFilial().empty()) TouchMensErro(msgPadrao.Msg("lblFilial"));
  // Both ends of the range are picked from the same list, so the second pick reuses what the first
  // one loaded.
  if (!cdsListaProduto.Active() || cdsListaProduto.IsEmpty())
    // With the groups: a range may start or end at a group, whose sub-tree it then covers.
    prodLoja::loadTouch(cdsListaProduto, owner ? owner->NetPesqProduto() : netPesqProduto, "getProduto",
                        {cdFilial(), "S"});
  // The list is titled with what is being chosen, so the user knows which end of the range it is.
  if (!Pesquisa(cdsListaProduto, Cli_vnd08507::stFigCadAuto, title, "S")) return false;
  // The raw code is kept for the server, while the label shows the field's display text.
  code = cdsListaProduto.FieldByName("CDARVPROD").AsString();
  display->setText(prodLoja::codeName(cdsListaProduto.FieldByName("CDARVPROD").DisplayText(),
                                      cdsListaProduto.FieldByName("NMPRODUTO").AsString()));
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
  // The codes are compared as text, character by character, not as numbers: "02" to "0105" is
  // refused because '2' comes after '1'. Equal ends pass and give a range of one code. A missing
  // end skips this test and is caught by the label check below.
  if (!ini.empty() && !fim.empty() && ini > fim) {
    TouchMessageDlg(msgPadrao.Msg("Prodini"), TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (cdFilial().empty()) TouchMensErro(msgPadrao.Msg("lblFilial"));
  if (cdLoja().empty()) TouchMensErro(msgPadrao.Msg("lblLoja"));
  // Each label's object name doubles as the key of its error message, so renaming one in the
  // layout also means renaming the message.
  for (QLabel* display : {lblProdutoInicial, lblProdutoFinal, pnlImpressao->lblValTipoPorta})
    if (display->text().isEmpty()) TouchMensErro(msgPadrao.Msg(display->objectName().toStdString()));
  const std::string porta = pnlImpressao->Porta();
  prodLoja::callTouch(netProdLoja, "setCadAutoProdLoja",
                      {cdFilial(), cdLoja(), ini, fim, porta, pnlImpressao->Endereco(), pnlImpressao->ImpCan()});
  // Reached only once the server's reply has passed the check; a refused one raises in callTouch,
  // leaving the screen open and boRetorno false.
  Cli_vnd08507::boRetorno = true;
  CloseScreen(QDialog::Accepted);
}

void TfrmCadAutoProdLoja::tcbSairClick() {
  Cli_vnd08507::boRetorno = false;
  CloseScreen(QDialog::Rejected);
}
