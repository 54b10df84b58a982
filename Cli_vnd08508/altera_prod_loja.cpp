/*
 * Includes a product into a store or changes the print settings of one already there, depending on
 * inTipoAlter. The branch, the store and the list come from the products-per-store screen through
 * owner(), stAuxCdProduto holds the product code, and pnlImpressao holds the port, address and
 * cancel flag. Confirming checks these, asks the server whether the product is registered, saves,
 * reloads the owner's list and closes. FormCreate opens netProdLoja, which the checks and saves
 * depend on.
 */
#include "altera_prod_loja.h"

#include <QLabel>

#include "Cli_vnd08507/prod_loja.h"
#include "Cli_vnd08508/unit.h"
#include "frame/ui/screen_resources.h"
#include "frame/ui/search.h"
#include "ui_frmAlteraProdLoja.h"

namespace {
// The inTipoAlter value for including a product; any other value is handled as a change.
constexpr int kIncluir = 1;
}

TfrmAlteraProdLoja::TfrmAlteraProdLoja(QWidget* parent) : TfrmTouch(parent), ui_(new Ui::frmAlteraProdLoja) {
  ui_->setupUi(this);
  setWindowTitle(QString::fromUtf8(Cli_vnd08508::kCaption));
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08508/messages.txt"));
  lblMostraFilial = ui_->lblMostraFilial;
  lblMostraLoja = ui_->lblMostraLoja;
  tcbProdCad = ui_->tcbProdCad;
  lblMostraProdCad = ui_->lblMostraProdCad;
  pnlImpressao = ui_->pnlImpressao;
  sbtconfirma = ui_->sbtconfirma;
  sbtCancela = ui_->sbtCancela;
  pnlImpressao->attach(this);

  onClick(tcbProdCad, [this] { tcbProdCadClick(); });
  onClick(sbtconfirma, [this] { sbtconfirmaClick(); });
  onClick(sbtCancela, [this] { sbtCancelaClick(); });
  vnd::screen::applyFieldSettings(vnd::screen::loadResourceText(":/Cli_vnd08508/fields.txt"),
                                  {&cdsIncluiProd, &cdsEditaProd});
  // The pick list shows the stored port and flag as the list screen does.
  cdsEditaProd.FieldByName("CDPORIMPPROD").OnGetText = [](TField& f, std::string& t, bool) {
    // Changes only the text shown: a stored "0" appears as the first port name, while
    // TomaImpressao reads the stored value through AsString.
    t = f.AsString() == "0" ? std::string(kTipoPortaNames[0]) : f.AsString();
  };
  cdsEditaProd.FieldByName("IDIMPCANITEM").OnGetText = [](TField& f, std::string& t, bool) {
    // Anything other than "N", an empty flag included, is shown as "Sim", the same split setImpCan
    // makes.
    t = f.AsString() == "N" ? "Não" : "Sim";
  };
}

TfrmAlteraProdLoja::~TfrmAlteraProdLoja() {
  delete ui_;
  // The flag and pointer are cleared here because runTouchModal only deletes the screen; a flag
  // left true would make the next run take this freed screen for a live one.
  if (Cli_vnd08508::frmAlteraProdLoja == this) {
    Cli_vnd08508::frmAlteraProdLoja = nullptr;
    Cli_vnd08508::boCriado = false;
  }
}

prodLoja::TListaProdLoja* TfrmAlteraProdLoja::owner() const { return prodLoja::lista(); }

void TfrmAlteraProdLoja::FormCreate() {
  Trad(this);
  setBackgroundPicture(Cli_vnd08508::stFigFundo);
  pnlImpressao->KeyboardCaption = msgPadrao.Msg("PRODLOJA");
  Cli_vnd08508::boRetorno = false;
  Cli_vnd08508::stAuxCdProduto.clear();
  // Stays open until FormClose, since the change list, the registration check, the save and the
  // final reload all use it.
  prodLoja::openConnection(netProdLoja, "Vnd08500.rdmProdutoLoja");
}

void TfrmAlteraProdLoja::FormActivate() {
  prodLoja::TListaProdLoja* p = owner();
  if (!p) {
    pnlImpressao->MostraPorta({});
    return;
  }
  prodLoja::showSelection(lblMostraFilial, lblMostraLoja);
  TClientDataSet& list = p->ProdutosDaLoja();
  const bool row = list.Active() && !list.IsEmpty();
  // Only a change with a current row starts with that row's product and settings on screen;
  // including, or a closed or empty list, starts with no port.
  if (Cli_vnd08508::inTipoAlter != kIncluir && row) {
    MostraProduto(list);
    TomaImpressao(list);
  } else pnlImpressao->MostraPorta({});  // index 0: "Nenhuma"
  // Both modes start on the product of the list's current row, shown or not.
  Cli_vnd08508::stAuxCdProduto = row ? list.FieldByName("CDPRODUTO").AsString() : std::string();
}

void TfrmAlteraProdLoja::FormClose() { prodLoja::closeConnection(netProdLoja); }

void TfrmAlteraProdLoja::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The port selector gets the key first: Left and Right step the port and stop there, other keys
  // go on to the base screen.
  if (!pnlImpressao->PortKey(key)) TfrmTouch::FormKeyDown(key, shift);
}

void TfrmAlteraProdLoja::MostraProduto(TDataSet& ds) {
  Cli_vnd08508::stAuxCdProduto = ds.FieldByName("CDPRODUTO").AsString();
  // The label shows CDARVPROD in its display form, while the code kept for the server is
  // CDPRODUTO, so the two must not be swapped.
  lblMostraProdCad->setText(
      prodLoja::codeName(ds.FieldByName("CDARVPROD").DisplayText(), ds.FieldByName("NMPRODUTO").AsString()));
}

void TfrmAlteraProdLoja::LimpaProduto() {
  // With the code empty, sbtconfirmaClick stops at "Prod_Deve" until another product is picked.
  Cli_vnd08508::stAuxCdProduto.clear();
  lblMostraProdCad->clear();
}

void TfrmAlteraProdLoja::TomaImpressao(TDataSet& ds) {
  // The stored text is turned into an index: "LPT3" gives 3, "COM1" gives 10, and text that is not
  // a known port gives 0.
  pnlImpressao->MostraPorta(ds.FieldByName("CDPORIMPPROD").AsString());
  pnlImpressao->setEndereco(ds.FieldByName("DSENDIMPPROD").AsString());
  pnlImpressao->setImpCan(ds.FieldByName("IDIMPCANITEM").AsString());
}

void TfrmAlteraProdLoja::tcbProdCadClick() {
  prodLoja::TListaProdLoja* p = owner();
  if (!p || p->CdFilial().empty()) {
    TouchMessageDlg(msgPadrao.Msg("Filial_deve"), TMsgDlgType::mtError, mbOK);
    return;
  }
  if (Cli_vnd08508::inTipoAlter == kIncluir) {
    // This list depends on the branch alone and comes over the owner's connection. It is not
    // narrowed by store, so a product already in the store is caught on confirming.
    prodLoja::loadTouch(cdsIncluiProd, p->NetPesqProduto(), "getProduto", {p->CdFilial()});
    if (Pesquisa(cdsIncluiProd, Cli_vnd08508::stFigFundo, "Produto", "S")) MostraProduto(cdsIncluiProd);
    else LimpaProduto();
    return;
  }
  // Loaded into the screen's own dataset, so moving through the pick list does not move the
  // current row of the owner's list.
  prodLoja::loadTouch(cdsEditaProd, netProdLoja, "getProdLoja", {p->CdFilial(), p->CdLoja()});
  if (cdsEditaProd.IsEmpty()) {
    TouchMessageDlg(msgPadrao.Msg("Prod_N_Cad"), TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (!Pesquisa(cdsEditaProd, Cli_vnd08508::stFigFundo, "Produto", "S")) {
    LimpaProduto();
    return;
  }
  MostraProduto(cdsEditaProd);
  TomaImpressao(cdsEditaProd);
}

void TfrmAlteraProdLoja::sbtconfirmaClick() {
  const std::string porta = pnlImpressao->Porta();
  prodLoja::TListaProdLoja* p = owner();
  const std::string filial = p ? p->CdFilial() : std::string();
  const std::string loja = p ? p->CdLoja() : std::string();
  const std::string& produto = Cli_vnd08508::stAuxCdProduto;
  // The first gap in this order is the one reported: with a branch but neither store nor product,
  // the message is "Loja_deve". Without an owner the branch is empty, so that case stops here too.
  const char* missing = filial.empty()               ? "Filial_deve"
                        : loja.empty()               ? "Loja_deve"
                        : produto.empty()            ? "Prod_Deve"
                        : pnlImpressao->PortaVazia() ? "Porta_deve"
                                                     : nullptr;
  if (missing) {
    TouchMessageDlg(msgPadrao.Msg(missing), TMsgDlgType::mtError, mbOK);
    return;
  }
  // A row in the reply means the product is already registered in this store. Including refuses it
  // then; a change does not look at the result.
  prodLoja::loadTouch(cdsValProdloja, netProdLoja, "getValProdLoja", {filial, loja, produto});
  const RpcArgs args{filial, loja, produto, porta, pnlImpressao->Endereco(), pnlImpressao->ImpCan()};
  if (Cli_vnd08508::inTipoAlter == kIncluir) {
    if (!cdsValProdloja.IsEmpty()) {
      TouchMessageDlg(msgPadrao.Msg("Prod_Cad"), TMsgDlgType::mtError, mbOK);
      lblMostraProdCad->clear();
      return;
    }
    prodLoja::callTouch(netProdLoja, "setIncluiProdLoja", args);
  } else {
    prodLoja::callTouch(netProdLoja, "setEditaProdLoja", args);
  }
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): without an owner the branch is empty and we returned above
  prodLoja::loadTouch(p->ProdutosDaLoja(), netProdLoja, "getProdLoja", {filial, loja});
  // Reached only after the save and the reload went through. A refused reply raises earlier, which
  // leaves boRetorno false and skips the close.
  Cli_vnd08508::boRetorno = true;
  CloseScreen(QDialog::Accepted);
}

void TfrmAlteraProdLoja::sbtCancelaClick() {
  // TouchLeave ends here as well, so leaving the screen that way counts as a cancel.
  Cli_vnd08508::boRetorno = false;
  CloseScreen(QDialog::Rejected);
}
