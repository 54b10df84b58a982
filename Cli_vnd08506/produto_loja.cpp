/*
 * Lets the user pick a branch, then one of its stores, and lists that store's products for
 * searching, adding, editing and deleting. The chosen codes and names stay in members that the
 * screens opened from here can read through TListaProdLoja. Each choice discards what depends on
 * it: choosing a branch drops the store, and dropping the store closes the product list.
 * Controlabutton sets the buttons from the store label and the row count, so it has to run after
 * the label and the list have been updated.
 */
#include "produto_loja.h"

#include <QHeaderView>
#include <QLabel>

#include "Cli_vnd08506/unit.h"
#include "Cli_vnd08507/unit.h"
#include "Cli_vnd08508/unit.h"
#include "Cli_vnd08509/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/messages.h"
#include "frame/ui/screen_resources.h"
#include "frame/ui/search.h"
#include "ui_frmProdutoLoja.h"

TfrmProdutoLoja::TfrmProdutoLoja(QWidget* parent) : TfrmTouch(parent), ui_(new Ui::frmProdutoLoja) {
  ui_->setupUi(this);
  setWindowTitle(QString::fromUtf8(Cli_vnd08506::kCaption));
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08506/messages.txt"));
  lblFilial = ui_->lblFilial;
  tcbFilial = ui_->tcbFilial;
  lblMostraFilial = ui_->lblMostraFilial;
  lblLoja = ui_->lblLoja;
  tcbLoja = ui_->tcbLoja;
  lblMostraLoja = ui_->lblMostraLoja;
  dbgProdutos = ui_->dbgProdutos;
  sbtPrimeiro = ui_->sbtPrimeiro;
  sbtAnterior = ui_->sbtAnterior;
  sbtProximo = ui_->sbtProximo;
  sbtUltimo = ui_->sbtUltimo;
  sbtPesquisar = ui_->sbtPesquisar;
  tcbAtualizar = ui_->tcbAtualizar;
  sbtIncluir = ui_->sbtIncluir;
  sbtEditar = ui_->sbtEditar;
  sbtExcluir = ui_->sbtExcluir;
  sbtAutomatico = ui_->sbtAutomatico;
  tcbImprimir = ui_->tcbImprimir;
  tcbAjuda = ui_->tcbAjuda;
  sbtSair = ui_->sbtSair;

  bindControls(this, [this](const std::string& name) { return name == dtsProdLoja.Name() ? &dtsProdLoja : nullptr; });
  dbgProdutos->setColumns({{"CDARVPROD", "Código", 160},
                           {"NMPRODUTO", "Nome", 370},
                           {"CDPORIMPPROD", "Porta", 100},
                           {"DSENDIMPPROD", "Endereço", 150},
                           {"IDIMPCANITEM", "Imp. Cancelamento", 200}});
  dbgProdutos->horizontalHeader()->setStretchLastSection(true);
  dbgProdutos->SetReadOnly(true);
  dbgProdutos->setRowSelect(true);
  dbgProdutos->verticalHeader()->setDefaultSectionSize(40);

  onClick(tcbFilial, [this] { tcbFilialClick(); });
  onClick(tcbLoja, [this] { tcbLojaClick(); });
  onClick(sbtPesquisar, [this] { sbtPesquisarClick(); });
  onClick(tcbAtualizar, [this] { tcbAtualizarClick(); });
  onClick(sbtIncluir, [this] { sbtIncluirClick(); });
  onClick(sbtEditar, [this] { sbtEditarClick(); });
  onClick(sbtExcluir, [this] { sbtExcluirClick(); });
  onClick(sbtAutomatico, [this] { sbtAutomaticoClick(); });
  onClick(sbtSair, [this] { sbtSairClick(); });
  // The list stays closed until a store is chosen, so the four navigation handlers check that it
  // is open before moving.
  onClick(sbtPrimeiro, [this] {
    if (cdsProdLoja.Active()) cdsProdLoja.First();
  });
  onClick(sbtAnterior, [this] {
    if (cdsProdLoja.Active()) cdsProdLoja.Prior();
  });
  onClick(sbtProximo, [this] {
    if (cdsProdLoja.Active()) cdsProdLoja.Next();
  });
  onClick(sbtUltimo, [this] {
    if (cdsProdLoja.Active()) cdsProdLoja.Last();
  });

  vnd::screen::applyFieldSettings(vnd::screen::loadResourceText(":/Cli_vnd08506/fields.txt"),
                                  {&cdsFilial, &cdsLoja, &cdsProdLoja});
  cdsProdLoja.FieldByName("CDPORIMPPROD").OnGetText = [this](TField& f, std::string& t, bool d) {
    CDPORIMPPRODGetText(f, t, d);
  };
  cdsProdLoja.FieldByName("IDIMPCANITEM").OnGetText = [this](TField& f, std::string& t, bool d) {
    IDIMPCANITEMGetText(f, t, d);
  };
}

TfrmProdutoLoja::~TfrmProdutoLoja() {
  delete ui_;
  // The unit's pointer and flag are cleared only if they refer to this instance, so destroying
  // another instance leaves them alone.
  if (Cli_vnd08506::frmProdutoLoja == this) {
    Cli_vnd08506::frmProdutoLoja = nullptr;
    Cli_vnd08506::boIdCriado = false;
  }
  // Unregisters the screen so that prodLoja::lista() does not go on returning a destroyed object.
  if (prodLoja::lista() == this) prodLoja::registraLista(nullptr);
}

void TfrmProdutoLoja::FormCreate() {
  Trad(this);
  // The list screen takes the whole screen of the touch terminal.
  setWindowState(windowState() | Qt::WindowMaximized);
  setBackgroundPicture(Cli_vnd08506::stFigura);
  prodLoja::openConnection(netProdLoja, "Vnd08500.rdmProdutoLoja");
  prodLoja::openConnection(netPesqProduto, "Vnd08500.rdmParametrosImposto");
  // A store can only be picked within a branch, so this button waits for tcbFilialClick to enable
  // it.
  tcbLoja->setEnabled(false);
  PesqFilial(false);
  Controlabutton();
}

void TfrmProdutoLoja::FormActivate() {
  // The touch terminal brings the screen to the front when it opens.
  raise();
  activateWindow();
}

void TfrmProdutoLoja::FormClose() {
  prodLoja::closeConnection(netProdLoja);
  prodLoja::closeConnection(netPesqProduto);
}

void TfrmProdutoLoja::CDPORIMPPRODGetText(TField& sender, std::string& text, bool) {
  const std::string port = sender.AsString();
  // A stored "0" is shown as the first entry of kTipoPortaNames; other values are shown as they
  // are stored.
  text = port == "0" ? std::string(kTipoPortaNames[0]) : port;
}

void TfrmProdutoLoja::IDIMPCANITEMGetText(TField& sender, std::string& text, bool) {
  // Only an exact "N" reads as no; an empty flag shows the yes text, the same rule
  // TPrintSettings::setImpCan follows.
  text = sender.AsString() == "N" ? msgPadrao.Msg("NAO") : msgPadrao.Msg("SIM");
}

// Clears the store's code, name and label and closes its list together, so that no products stay
// on show without a store. The buttons are left to the caller.
void TfrmProdutoLoja::EsqueceLoja() {
  stCdLoja.clear();
  stNmLoja.clear();
  lblMostraLoja->clear();
  cdsProdLoja.Close();
}

void TfrmProdutoLoja::tcbFilialClick() {
  // The branch list is fetched once and reused on later clicks; it is requested again only while
  // it is closed or empty.
  if (!cdsFilial.Active() || cdsFilial.IsEmpty()) prodLoja::loadTouch(cdsFilial, netProdLoja, "getFilial");
  // The store is dropped before the search opens, so even picking the same branch again means
  // choosing the store anew.
  EsqueceLoja();
  if (Pesquisa(cdsFilial, Cli_vnd08506::stFigura, msgPadrao.Msg("Fili"))) {
    stCdFilial = cdsFilial.FieldByName("CDFILIAL").AsString();
    stNmFilial = cdsFilial.FieldByName("NMFILIAL").AsString();
    lblMostraFilial->setText(prodLoja::codeName(stCdFilial, stNmFilial));
    tcbLoja->setEnabled(true);
  } else {
    // Leaving the search without a choice also forgets the previous branch, and the store button
    // goes off with it.
    tcbLoja->setEnabled(false);
    stCdFilial.clear();
    stNmFilial.clear();
    lblMostraFilial->clear();
    EsqueceLoja();
  }
  PesqFilial(false);
  Controlabutton();
}

void TfrmProdutoLoja::tcbLojaClick() {
  if (stCdFilial.empty()) {
    TouchMessageDlg(msgPadrao.Msg("Filial_deve"), TMsgDlgType::mtError, mbOK);
    return;
  }
  // The stores depend on the branch, so they are fetched on each click. If the branch has none,
  // the method returns with the current selection untouched.
  prodLoja::loadTouch(cdsLoja, netProdLoja, "getLoja", {stCdFilial});
  if (cdsLoja.IsEmpty()) {
    TouchMessageDlg(msgPadrao.Msg("Lojas_NCad"), TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (Pesquisa(cdsLoja, Cli_vnd08506::stFigura, msgPadrao.Msg("loj"))) {
    const std::string loja = cdsLoja.FieldByName("CDLOJA").AsString();
    const std::string nome = cdsLoja.FieldByName("NMLOJA").AsString();
    prodLoja::loadTouch(cdsProdLoja, netProdLoja, "getProdLoja", {stCdFilial, loja});
    // The store counts as chosen once its list is loaded: a refused load keeps the old choice.
    stCdLoja = loja;
    stNmLoja = nome;
    lblMostraLoja->setText(prodLoja::codeName(stCdLoja, stNmLoja));
    PesqFilial(true);
  } else {
    EsqueceLoja();
    // Without a store the list is closed: nothing to find, refresh or step through.
    PesqFilial(false);
  }
  // PesqFilial(true) has just enabled the whole group; this call then narrows it. For a store with
  // no products, search, edit and delete go off again, while include, automatic registration,
  // refresh and navigation stay on.
  Controlabutton();
}

void TfrmProdutoLoja::PesqFilial(bool enabled) {
  for (TTouchButton* b : {sbtPesquisar, tcbAtualizar, sbtPrimeiro, sbtAnterior, sbtProximo, sbtUltimo, sbtIncluir,
                          sbtExcluir, sbtEditar, sbtAutomatico})
    b->setEnabled(enabled);
}

void TfrmProdutoLoja::Controlabutton() {
  // The label text serves as the test for a chosen store. Without one only these four buttons are
  // switched off here; the callers that drop the store use PesqFilial(false) for the rest.
  if (lblMostraLoja->text().isEmpty()) {
    for (TTouchButton* b : {sbtIncluir, sbtExcluir, sbtEditar, sbtAutomatico}) b->setEnabled(false);
    return;
  }
  sbtIncluir->setEnabled(true);
  sbtAutomatico->setEnabled(true);
  const bool rows = cdsProdLoja.Active() && !cdsProdLoja.IsEmpty();
  sbtExcluir->setEnabled(rows);
  sbtEditar->setEnabled(rows);
  sbtPesquisar->setEnabled(rows);
  if (rows) cdsProdLoja.FieldByName("CDARVPROD").EditMask = DBPict(0);
}

// Needs a branch and a store already chosen, since both codes go to the server as they stand; the
// buttons that lead here are enabled only with a store.
void TfrmProdutoLoja::CarregaProdutos() {
  prodLoja::loadTouch(cdsProdLoja, netProdLoja, "getProdLoja", {stCdFilial, stCdLoja});
}

void TfrmProdutoLoja::tcbAtualizarClick() {
  CarregaProdutos();
  Controlabutton();
}

void TfrmProdutoLoja::sbtIncluirClick() {
  // Mode 1 adds a product and mode 2, in sbtEditarClick, changes one. Neither handler reloads the
  // list; the opened screen can reach this dataset through ProdutosDaLoja.
  Cli_vnd08508::CriaCadProdutoLoja(1, Cli_vnd08506::stFigura);
  Controlabutton();
}

void TfrmProdutoLoja::sbtEditarClick() {
  Cli_vnd08508::CriaCadProdutoLoja(2, Cli_vnd08506::stFigura);
  Controlabutton();
}

void TfrmProdutoLoja::sbtAutomaticoClick() {
  Cli_vnd08507::CriaCadAutoProdutoLoja(Cli_vnd08506::stFigura);
  // The list is reloaded whether the range was registered or the screen was just left, because the
  // outcome is not looked at here.
  CarregaProdutos();
  Controlabutton();
}

void TfrmProdutoLoja::sbtExcluirClick() {
  if (!cdsProdLoja.Active() || cdsProdLoja.IsEmpty()) return;
  // The question names the product as the grid shows it; Enter answers the cautious "Não".
  const std::string produto =
      cdsProdLoja.FieldByName("CDARVPROD").DisplayText() + " " + cdsProdLoja.FieldByName("NMPRODUTO").DisplayText();
  if (TouchMessageDlg(FormatMsg(msgPadrao.Msg("Exclui_Prod"), {produto}), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                      mbNo) == mrYes) {
    // The server is given CDPRODUTO, while the question shows the user CDARVPROD: the two codes
    // are separate fields and must not be swapped.
    prodLoja::callTouch(netProdLoja, "setExcluiProdLoja",
                        {stCdFilial, stCdLoja, cdsProdLoja.FieldByName("CDPRODUTO").AsString()});
    CarregaProdutos();
  }
  // Deleting the last product leaves an empty list, and this turns off edit, delete and search.
  Controlabutton();
}

void TfrmProdutoLoja::sbtPesquisarClick() {
  const std::string key =
      Cli_vnd08509::CriaLocalizar(this, dbgProdutos, &cdsProdLoja, Cli_vnd08506::stFigura, msgPadrao.Msg("PRODUTO"));
  // Leaving the find screen is no search: nothing to report, the list stays where it was.
  if (key == Cli_vnd08509::kSair) return;
  // The position is saved before Locate so that a failed search can put the user back on the same
  // row. An empty key skips Locate and is reported as not found.
  const TBookmark here = cdsProdLoja.GetBookmark();
  if (!key.empty() && cdsProdLoja.Locate("CDPRODUTO", {Variant(key)}, loCaseInsensitive)) return;
  if (cdsProdLoja.BookmarkValid(here)) cdsProdLoja.GotoBookmark(here);
  TouchMessageDlg(msgPadrao.Msg("PROD_NAO"), TMsgDlgType::mtError, mbOK);
}

void TfrmProdutoLoja::sbtSairClick() { CloseScreen(QDialog::Rejected); }
