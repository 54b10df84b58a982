// The shell of the parameter screen: creation, first activation, the navigation tree and its
// node table, the toolbar state, the keyboard and mouse guards and the toolbar buttons.
#include "Cli_vnd08500/frm_par_geral.h"

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Cli_vnd08500/resources.h"
#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08504/unit.h"
#include "Cli_vnd08505/unit.h"
#include "Cli_vnd08506/unit.h"
#include "frame/data/busy.h"
#include "frame/net/lib_functions.h"
#include "frame/net/save_pattern.h"
#include "frame/ui/guard.h"
#include "frame/ui/consist.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"

namespace {

int nodeLevel(const QTreeWidgetItem* it) {
  int level = 0;
  for (const QTreeWidgetItem* p = it ? it->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

bool editingState(TDataSetState s) { return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert; }

}  // namespace

TfrmParGeral::TfrmParGeral(QWidget* parent) : TfrmPadraoSimples(parent) {
  setObjectName("frmParGeral");
  setCaption(QString::fromUtf8(Cli_vnd08500::kCaption));
  lblCodTela->setText(QStringLiteral("VND08500"));
  resize(1000, 640);
  loadResources();
  setupPages();
  wireDataSets();
  PrepareLookups();
  LigaValidacoesFilial();
  LigaLoja();
  pronta_ = true;
}

TfrmParGeral::~TfrmParGeral() {
  // Data-set events point into this screen; the sets go with it, but a handler must not run on
  // a half-destroyed screen while they are emptied.
  for (TClientDataSet* cds : {&cdsParGeral, &cdsParaVend, &cdsParLoja}) {
    cds->AfterOpen = cds->AfterScroll = cds->BeforePost = cds->AfterPost = cds->AfterCancel = nullptr;
    cds->AfterDelete = cds->BeforeInsert = nullptr;
  }
  if (Cli_vnd08500::frmParGeral == this) {
    Cli_vnd08500::frmParGeral = nullptr;
    Cli_vnd08500::boIdCriado = false;
  }
}

void TfrmParGeral::loadResources() {
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08500/messages.txt"));
  parGeral::applyFieldSettings(*this, parGeral::loadResourceText(":/Cli_vnd08500/fields.txt"));
  parGeral::applyQueryTexts(*this, parGeral::loadResourceText(":/Cli_vnd08500/queries.sql"));
}

void TfrmParGeral::setupPages() {
  auto* body = new QHBoxLayout(panPrincipal);
  body->setContentsMargins(0, 0, 0, 0);
  auto* shell = new QWidget(panPrincipal);
  Ui::frmParGeral::setupUi(shell);
  body->addWidget(shell);
  Ui::pagGeral::setupUi(pgGeral);
  Ui::pagFilial::setupUi(pgFilial);
  Ui::pagLoja::setupUi(pgLoja);
  Ui::pagCaixa::setupUi(pgCaixa);
  Ui::pagCliente::setupUi(pgCliente);
  Ui::pagConsumidor::setupUi(pgConsumidor);
  Ui::pagTipoCons::setupUi(pgTipoCons);
  Ui::pagImposto::setupUi(pgImposto);
  Ui::pagProduto::setupUi(pgProduto);
  Ui::pagFiscal::setupUi(pgFiscal);
  splParGeral->setStretchFactor(1, 1);
  splParGeral->setSizes({300, 700});
  trvParGeral->expandAll();

  // The page widgets from the layout files fill their page of the book.
  for (QWidget* w : {pgGeral, pgFilial, pgLoja, pgCaixa, pgCliente, pgConsumidor, pgTipoCons, pgImposto, pgProduto,
                     pgFiscal})
    if (w->layout()) w->layout()->setContentsMargins(4, 4, 4, 4);

  // Own toolbar buttons, disabled until a node asks for them.
  sbtEcpPar = AddToolButton("sbtEcpPar", style()->standardIcon(QStyle::SP_ArrowRight),
                            QString::fromUtf8("Exportação de Parametros do Caixa."), [this] { sbtEcpParClick(); });
  btnProdLoja = AddToolButton("btnProdLoja", style()->standardIcon(QStyle::SP_DirHomeIcon),
                              QStringLiteral("Produto por Loja"), [this] { btnProdLojaClick(); });
  sbtEcpPar->setEnabled(false);
  btnProdLoja->setEnabled(false);
  mniListagem->setEnabled(false);

  // Lists: branch list shows code and name only.
  dbgFilial->setColumns({{"CDFILIAL", "Código", 70}, {"NMFILIAL", "Nome", 260}});
  for (TDBGrid* g : {dbgFilial, dbgLoja, dbgCaixa, dbgCliente, dbgConsumidor, dbgTipoCons, dbgParaImpo, dbgProdutos,
                     dbgCadProduto})
    g->SetReadOnly(true);
  for (TDBGrid* g : {dbgFilial, dbgLoja, dbgCaixa, dbgCliente, dbgConsumidor, dbgTipoCons, dbgProdutos, dbgCadProduto})
    g->setRowSelect(true);

  // Filter edits of the later pages: branch codes and the client's registration number.
  for (TMaskEdit* m : {medFil, medFili, medFilImp, medFilPerc}) m->setEditMask(std::string("9999;0; "));

  bindControls(this, [this](const std::string& name) -> TDataSource* {
    for (TDataSource* s : {&dtsParGeral, &dtsParaVend, &dtsParLoja, &dtsCaixa, &dtsCliente, &dtsConsumidor, &dtsTipoCons,
                           &dtsParaImpo, &dtsAliqProd, &dtsProdutos, &dtsCadProduto, &dtsPERCACRPROD, &dtsParFiscal,
                           &dtsItRegraCons})
      if (s->Name() == name) return s;
    throw std::invalid_argument("frmParGeral: no data source " + name);
  });
  dbnFilial->bind(&dtsParaVend);
  dbnLoja->bind(&dtsParLoja);
  dbnCaixa->bind(&dtsCaixa);
  dbnCliente->bind(&dtsCliente);
  dbnConsumidor->bind(&dtsConsumidor);
  dbnImposto->bind(&dtsParaImpo);

  // Tree: clicks and keyboard moves select; the mouse guards look at the viewport.
  trvParGeral->viewport()->installEventFilter(this);
  // A click on another node changes the current node first; that change already selected it.
  connect(trvParGeral, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) {
    if (it == noMudado_) {
      noMudado_ = nullptr;
      return;
    }
    guarded([this] { trvParGeralClick(); });
  });
  connect(trvParGeral, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
    // Only a change made by a mouse press has a click to follow; after a keyboard move the
    // next click on the node is a choice of its own.
    noMudado_ = QApplication::mouseButtons() != Qt::NoButton ? it : nullptr;
    guarded([this] { trvParGeralChange(); });
  });

  // The later pages' list loaders that the shell's rules rely on.
  medFil->OnExit = [this](QObject*) { CarregaCaixas(); };
  dbgCaixa->OnEnter = [this](QObject*) { if (!cdsCaixa.Active() && !EmptyString(medFil->Text())) CarregaCaixas(); };
  medFilPerc->OnExit = [this](QObject* s) { medFilPercExit(s); };
  btnCadAutomatico->setEnabled(false);
}

void TfrmParGeral::wireDataSets() {
  // General parameters.
  cdsParGeral.AfterOpen = [this](TDataSet& ds) { cdsParGeralAfterScroll(ds); };
  cdsParGeral.AfterScroll = [this](TDataSet& ds) { cdsParGeralAfterScroll(ds); };
  cdsParGeral.BeforePost = [this](TDataSet& ds) { cdsParGeralBeforePost(ds); };
  WireSavePattern(cdsParGeral, netPargeral, "ParGeral");
  cdsParGeral.AfterCancel = [this](TDataSet& ds) { cdsParGeralAfterCancel(ds); };

  // Branch sales parameters.
  cdsParaVend.AfterOpen = [this](TDataSet& ds) { cdsParaVendAfterOpen(ds); };
  cdsParaVend.AfterScroll = [this](TDataSet& ds) { cdsParaVendAfterScroll(ds); };
  cdsParaVend.BeforeInsert = [this](TDataSet& ds) { cdsParaVendBeforeInsert(ds); };
  cdsParaVend.BeforePost = [this](TDataSet& ds) { cdsParaVendBeforePost(ds); };
  WireSavePattern(cdsParaVend, netPargeral, "ParaVend");
  cdsParaVend.AfterCancel = [this](TDataSet& ds) { cdsParaVendAfterCancel(ds); };
  if (TField* f = cdsParaVend.FindField("IDFORMAPRECO")) {
    f->OnGetText = [this](TField& s, std::string& t, bool d) { IDFORMAPRECOGetText(s, t, d); };
    f->OnSetText = [this](TField& s, const std::string& t) { IDFORMAPRECOSetText(s, t); };
  }

  // The toolbar follows the node's data set and the branch source.
  ListenStateOf(dtsParaVend);
}

// ------------------------------------------------------------------ creation and activation

void TfrmParGeral::FormCreate() {
  TfrmPadraoSimples::FormCreate();
  TraduzArvore();
  boAltConfCaixa = false;
  inTpConfCaixa = 0;
  Cli_vnd08500::boPrimVez = true;
  SetActivePage(ntbParGeral, "Geral");
  netPargeral.BeforeConnect = NetBeforeConnect;
  netCustProd.BeforeConnect = NetBeforeConnect;
  BusyScope busy(0);
  netPargeral.Open();
  netCustProd.Open();
}

void TfrmParGeral::TraduzArvore() {
  for (QTreeWidgetItemIterator it(trvParGeral); *it; ++it) {
    const std::string text = msgPadrao.Msg((*it)->text(0).toStdString());
    if (!text.empty()) (*it)->setText(0, QString::fromStdString(text));
  }
}

void TfrmParGeral::FormActivate() {
  update();
  if (!Cli_vnd08500::boPrimVez) return;
  BusyScope busy(1);
  cdsParGeral.setData(CheckResultServ(netPargeral.Call("GetParGeral"), true, 0));
  panMenu->setEnabled(false);
  try {
    cbbCusFormPreco->OnChange = nullptr;
    cbbCusFormPreco->setItems(ListaTipoCusto(netCustProd, nullptr));
    cbbCusFormPreco->setItemIndex(-1);
    cbbCusFormPreco->OnChange = [this](QObject* s) { EditaSeNaoEditando(s); };
    Cli_vnd08500::boPrimVez = false;
    CheckResultServ(netPargeral.Call("InsParaVend"), true, 0);
    applyProductMask();
  } catch (...) {
    // A failed load must not leave the toolbar (and its close button) dead.
    cbbCusFormPreco->OnChange = [this](QObject* s) { EditaSeNaoEditando(s); };
    panMenu->setEnabled(true);
    throw;
  }
  panMenu->setEnabled(true);
  if (ModuFili()) {
    Cli_vnd08500::stFilial = FiliProc();
    Cli_vnd08500::stTFilial.clear();
  } else {
    Cli_vnd08500::stFilial.clear();
    Cli_vnd08500::stTFilial = "T";
  }
  cdsParaVend.setData(
      CheckResultServ(netPargeral.Call("GetParaVend", {Cli_vnd08500::stFilial, Cli_vnd08500::stTFilial}), true, 0));
}

void TfrmParGeral::applyProductMask() {
  const std::string mask = DBPict(0);
  auto put = [&](TDataSet& ds, const char* field) {
    if (TField* f = ds.FindField(field)) f->EditMask = mask;
    else ds.DeclareField(FieldSettings{field, "", mask});
  };
  put(cdsParaVend, "CDARVPROD");
  put(qryProduto.Query(), "CDARVPROD");
  put(qryPesqProduto.Query(), "CDARVPROD");
  put(qryPesqProdTaxa.Query(), "CDARVPROD");
  put(cdsProdutos, "CDARVPROD");
  put(cdsCadProduto, "CDARVPROD");
  for (const char* f : {"CDARVCONSUM", "CDARVCONSUF", "CDARVCOUVER", "CDARVPRODCOMVEN"}) put(cdsParLoja, f);
}

// ------------------------------------------------------------------ pages

void TfrmParGeral::SetActivePage(QStackedWidget* book, const std::string& caption) {
  for (int i = 0; i < book->count(); ++i)
    if (sameText(book->widget(i)->windowTitle().toStdString(), caption)) {
      book->setCurrentIndex(i);
      return;
    }
}

std::string TfrmParGeral::ActivePage(const QStackedWidget* book) {
  const QWidget* w = book->currentWidget();
  return w ? w->windowTitle().toStdString() : std::string();
}

bool TfrmParGeral::ShowsPage(const QStackedWidget* book, const std::string& caption) {
  return sameText(ActivePage(book), caption);
}

bool TfrmParGeral::EhNo(QTreeWidgetItem* node, const char* caption) const {
  return node && node->text(0).toStdString() == msgPadrao.Msg(caption);
}

void TfrmParGeral::TrataFili(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao) {
  filtro->SetText(FiliProc());
  nome->setText(QString::fromStdString(NomeFiliProc()));
  filtro->setEnabled(!ModuFili());
  if (botao) botao->setEnabled(filtro->isEnabled());
}

// ------------------------------------------------------------------ node selection

void TfrmParGeral::trvParGeralClick() {
  QTreeWidgetItem* no = trvParGeral->currentItem();
  if (!no) return;
  const int nivel = nodeLevel(no);
  btnProdLoja->setEnabled(EhNo(no, "Produto") || EhNo(no, "Parâmetros Gerais Produto"));
  sbtEcpPar->setEnabled(EhNo(no, "Gerais") || EhNo(no, "Config.Diretórios"));

  auto filialDetalhe = [&](const char* inner) {
    SetActivePage(ntbParGeral, "Filial");
    tshDadosFilial->setEnabled(true);
    pgcFilial->setTabEnabled(pgcFilial->indexOf(tshDadosFilial), true);
    pgcFilial->setCurrentWidget(tshDadosFilial);
    SetActivePage(ntbFilial, inner);
    SetDataSetPadrao(&cdsParaVend);
  };
  auto enableTab = [](QTabWidget* tabs, QWidget* tab, bool on) { tabs->setTabEnabled(tabs->indexOf(tab), on); };

  if (EhNo(no, "Parâmetros Gerais")) {
    SetActivePage(ntbParGeral, "Geral");
    SetDataSetPadrao(&cdsParGeral);
  } else if (EhNo(no, "Filial")) {
    SetActivePage(ntbParGeral, "Filial");
    pgcFilial->setCurrentWidget(tshFilial);
    enableTab(pgcFilial, tshDadosFilial, false);
    SetDataSetPadrao(&cdsParaVend);
    sbtAlterar->setEnabled(false);
  } else if (EhNo(no, "Tabela Preço")) {
    filialDetalhe("TabPreco");
  } else if (EhNo(no, "Definição de Padrões")) {
    filialDetalhe("Padrao");
  } else if (EhNo(no, "Grupo de Produto")) {
    filialDetalhe("GrupoProd");
  } else if (EhNo(no, "Consolidação das Vendas")) {
    filialDetalhe("Consolidacao");
  } else if (EhNo(no, "Segurança via DLL")) {
    filialDetalhe("Seguranca");
  } else if (EhNo(no, "Consumidor") && nivel == 1) {
    filialDetalhe("consumidor");
  } else if (EhNo(no, "Controle de Caixa (Cxa)")) {
    filialDetalhe("CtrlCaixa");
  } else if (EhNo(no, "Outros")) {
    filialDetalhe("outros");
  } else if (EhNo(no, "Loja")) {
    SetActivePage(ntbParGeral, "Loja");
    SetActivePage(ntbLoja, "PadraoLoja");
    pgcLoja->setCurrentWidget(tshLojas);
    enableTab(pgcLoja, tshDadosLoja, false);
    SetDataSetPadrao(&cdsParLoja);
    sbtAlterar->setEnabled(false);
    applyBranchFilterRule(medFili, edtNmFili, btpFili, dbgLoja, nullptr);
  } else if (EhNo(no, "Padrão Loja")) {
    SetActivePage(ntbParGeral, "Loja");
    SetActivePage(ntbLoja, "PadraoLoja");
    SetDataSetPadrao(&cdsParLoja);
    applyChildFilterRule(medFili, edtNmFili, btpFili, pgcLoja, tshLojas, dbgLoja);
    applyListOrDetail();
  } else if (EhNo(no, "Módulo Restaurante") || (EhNo(no, "Geral") && nivel == 2)) {
    SetActivePage(ntbParGeral, "Loja");
    SetActivePage(ntbLoja, "Restaurante");
    SetActivePage(ntbRest, "Restaurante");
    SetDataSetPadrao(&cdsParLoja);
    if (EhNo(no, "Módulo Restaurante")) {
      pgcLoja->setCurrentWidget(tshLojas);
      enableTab(pgcLoja, tshDadosLoja, false);
    }
    applyChildFilterRule(medFili, edtNmFili, btpFili, pgcLoja, tshLojas, dbgLoja);
    applyListOrDetail();
    applyRegistrationMasks();
  } else if (EhNo(no, "Caixa")) {
    SetActivePage(ntbParGeral, "Caixa");
    pgcCaixa->setCurrentWidget(tshCaixas);
    enableTab(pgcCaixa, tshParCaixa, false);
    enableTab(pgcCaixa, tshParCaixa2, false);
    sbtEcpPar->setEnabled(false);
    SetDataSetPadrao(&cdsCaixa);
    applyBranchFilterRule(medFil, edtNmFil, btpFil, dbgCaixa, nullptr);
    sbtAlterar->setEnabled(false);
  } else if (EhNo(no, "Gerais") || EhNo(no, "Config.Diretórios")) {
    const bool gerais = EhNo(no, "Gerais");
    SetActivePage(ntbParGeral, "Caixa");
    SetActivePage(ntbCaixa, gerais ? "PadraoCaixa" : "Diretorio");
    SetDataSetPadrao(&cdsCaixa);
    applyChildFilterRule(medFil, edtNmFil, btpFil, pgcCaixa, tshCaixas, dbgCaixa);
    applyRegisterRule(gerais);
  } else if (EhNo(no, "Cliente")) {
    SetActivePage(ntbParGeral, "Cliente");
    pgcCliente->setCurrentWidget(tshCliente);
    SetDataSetPadrao(&cdsCliente);
    carrega(cdsCliente, [this] { return netPargeral.Call("GetCliente"); });
    if (TField* t = cdsCliente.FindField("IDTPIJURCLIE")) medCdCliente->setEditMask(PictPess(t->AsString()));
  } else if (EhNo(no, "Consumidor") && nivel == 0) {
    SetActivePage(ntbParGeral, "Consumidor");
    pgcConsumidor->setCurrentWidget(tshConsumidor);
    SetDataSetPadrao(&cdsConsumidor);
    if (cdsCliente.Active()) {
      // Emptying the client list is no deletion of clients: nothing may reach SetCliente.
      const bool log = cdsCliente.LogChanges;
      cdsCliente.LogChanges = false;
      cdsCliente.EmptyDataSet();
      cdsCliente.LogChanges = log;
    }
    EntraFiltroCliente();
    sbtAlterar->setEnabled(false);
  } else if (EhNo(no, "Saldo") || EhNo(no, "Regra Consumo")) {
    const bool regra = EhNo(no, "Regra Consumo");
    SetActivePage(ntbParGeral, "Consumidor");
    SetActivePage(ntbConsumidor, regra ? "RegraConsumo" : "Saldo");
    SetDataSetPadrao(&cdsConsumidor);
    applyConsumerRule();
    if (regra) ControlaItens();
  } else if (EhNo(no, "Tipo de Consumidor")) {
    SetActivePage(ntbParGeral, "Tipo de Consumidor");
    SetDataSetPadrao(&cdsTipoCons);
    carrega(cdsTipoCons, [this] { return netPargeral.Call("GetTipoCons"); });
  } else if (EhNo(no, "Imposto Imp. Fiscal") || EhNo(no, "Parâmetro Imposto")) {
    SetActivePage(ntbParGeral, "Imposto");
    SetActivePage(ntbImposto, "ParImpos");
    SetDataSetPadrao(&cdsParaImpo);
    carrega(cdsParaImpo, [this] { return netPargeral.Call("GetParaImpo"); });
  } else if (EhNo(no, "Imposto do Produto")) {
    SetActivePage(ntbParGeral, "Imposto");
    SetActivePage(ntbImposto, "ImpProd");
    SetDataSetPadrao(&cdsAliqProd);
    applyBranchFilterRule(medFilImp, edtNmFilImp, btpFilImp, dbgProdutos, [] { Cli_vnd08500::boPrVez = true; });
  } else if (EhNo(no, "Produto")) {
    SetActivePage(ntbParGeral, "Produto");
    SetActivePage(ntbProduto, "CodBarra");
    SetDataSetPadrao(&cdsCadProduto);
  } else if (EhNo(no, "Parâmetros Gerais Produto")) {
    SetActivePage(ntbParGeral, "Produto");
    SetActivePage(ntbProduto, "CodBarra");
    SetDataSetPadrao(&cdsCadProduto);
    Atualiza_SQL();
    btnCadAutomatico->setEnabled(true);
  } else if (EhNo(no, "Percentual para Cálculo do Preço do Produto")) {
    SetActivePage(ntbParGeral, "Produto");
    SetActivePage(ntbProduto, "PrecoProduto");
    SetDataSetPadrao(&cdsPERCACRPROD);
    applyBranchFilterRule(medFilPerc, edtNmFilPerc, btpFilPerc, dbgPERCACRPROD, [this] { medFilPercExit(medFilPerc); });
  } else if (EhNo(no, "Fiscal")) {
    SetActivePage(ntbParGeral, "Fiscal");
    SetDataSetPadrao(&cdsParFiscal);
    carrega(cdsParFiscal, [this] { return netPargeral.Call("GetParFiscal"); });
  }
}

template <class F>
void TfrmParGeral::carrega(TClientDataSet& cds, F&& call) {
  BusyScope busy(1);
  cds.setData(CheckResultServ(call(), true, 0));
}

void TfrmParGeral::applyBranchFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, TDBGrid* grade,
                                         const std::function<void()>& antes) {
  if (EmptyString(filtro->Text())) {
    TrataFili(filtro, nome, botao);
    // With the filter filled by the login branch, the page's own step (reload flag, list load)
    // comes before the focus moves.
    if (antes) antes();
    if (filtro->isEnabled()) filtro->setFocus();
    else grade->setFocus();
  } else {
    grade->setFocus();
  }
}

void TfrmParGeral::applyChildFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, QTabWidget* abas,
                                        QWidget* lista, TDBGrid* grade) {
  if (EmptyString(filtro->Text())) {
    TrataFili(filtro, nome, botao);
  } else {
    abas->setCurrentWidget(lista);
    grade->setFocus();
  }
}

void TfrmParGeral::applyListOrDetail() {
  const int detalhe = pgcLoja->indexOf(tshDadosLoja);
  if (!cdsParLoja.Active() || cdsParLoja.IsEmpty()) {
    pgcLoja->setTabEnabled(detalhe, false);
    pgcLoja->setCurrentWidget(tshLojas);
    dbgLoja->setFocus();
  } else {
    pgcLoja->setTabEnabled(detalhe, true);
    pgcLoja->setCurrentWidget(tshDadosLoja);
  }
}

void TfrmParGeral::applyRegisterRule(bool gerais) {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) {
    pgcCaixa->setCurrentWidget(tshCaixas);
    EntraFiltroCaixa();
    if (gerais) dbgCaixa->setFocus();
  } else {
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), true);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), gerais);
    sbtEcpPar->setEnabled(true);
    pgcCaixa->setCurrentWidget(tshParCaixa);
  }
}

void TfrmParGeral::applyConsumerRule() {
  if (!cdsConsumidor.Active() || cdsConsumidor.IsEmpty()) {
    pgcConsumidor->setCurrentWidget(tshConsumidor);
    EntraFiltroCliente();
  } else {
    pgcConsumidor->setTabEnabled(pgcConsumidor->indexOf(tshParConsumo), true);
    pgcConsumidor->setCurrentWidget(tshParConsumo);
  }
}

void TfrmParGeral::applyRegistrationMasks() {
  TField* tipo = cdsCliente.Active() ? cdsCliente.FindField("IDTPIJURCLIE") : nullptr;
  const std::string mask = PictPess(tipo ? tipo->AsString() : std::string());
  if (TField* f = cdsParLoja.FindField("NRINSJURRATE")) f->EditMask = mask;
}

// ------------------------------------------------------------------ toolbar state

void TfrmParGeral::dtsPadraoStateChange(TDataSource& sender) {
  TfrmPadraoSimples::dtsPadraoStateChange(sender);
  if (!pronta_) return;
  const TDataSetState st = dtsPadrao->State();
  TDataSet* ds = dtsPadrao->DataSet();
  const bool browse = st == TDataSetState::dsBrowse;
  const bool parado = st == TDataSetState::dsInactive || browse;
  const bool editando = editingState(st);
  const bool impProd = ShowsPage(ntbImposto, "ImpProd");

  // 1. No other node while a record is edited.
  trvParGeral->setEnabled(parado);
  // 2. Insert only on the two lists that take new rows.
  bool incluir = browse && (ds == &cdsAliqProd || ds == &cdsPERCACRPROD);
  if (impProd && ds == &cdsAliqProd && (!cdsProdutos.Active() || cdsProdutos.IsEmpty())) incluir = false;
  sbtIncluir->setEnabled(incluir);
  // 3.
  if (impProd && ds == &cdsProdutos && dbgProdutos->hasFocus()) sbtAlterar->setEnabled(false);
  // 4.
  sbtExcluir->setEnabled(browse && ds && !ds->IsEmpty() && (ds == &cdsAliqProd || ds == &cdsPERCACRPROD));
  // 5. Navigators.
  for (TDBNavigator* n : {dbnImposto, dbnCaixa, dbnCliente, dbnConsumidor, dbnLoja, dbnFilial}) n->setEnabled(!editando);
  // 6. Filter panels.
  for (QWidget* p : {pnlFilImp, pnlFilCaixa, pnlFilPerc}) {
    p->setEnabled(parado && !ModuFili());
    SetChildEnabled(p, parado && !ModuFili());
  }
  pnlClieCons->setEnabled(parado);
  // 7. Tax grids.
  dbgProdutos->setEnabled(!editingState(cdsAliqProd.State()));
  dbgAliqProd->setEnabled(cdsProdutos.Active() && !cdsProdutos.IsEmpty());
  // 8. Code columns editable (with their pick button) only while inserting.
  auto codeColumn = [](TDBGrid* grid, TClientDataSet& cds, const char* field) {
    const int i = IndiceCol(grid, field);
    if (i < 0) return;
    const bool inserting = cds.State() == TDataSetState::dsInsert;
    grid->Column(i).ButtonStyle = inserting ? TColumnButtonStyle::cbsEllipsis : TColumnButtonStyle::cbsNone;
    grid->Column(i).ReadOnly = !inserting;
    grid->updateColumns();
  };
  codeColumn(dbgAliqProd, cdsAliqProd, "CDIMPOSTO");
  codeColumn(dbgPERCACRPROD, cdsPERCACRPROD, "CDARVPROD");
}

// ------------------------------------------------------------------ keys and mouse

void TfrmParGeral::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  TfrmPadraoSimples::FormKeyDown(key, shift);
  if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) {
    TDataSet* ds = dtsPadrao->DataSet();
    if (ds != &cdsPERCACRPROD && ds != &cdsAliqProd) key = 0;
  }
}

bool TfrmParGeral::filterEditFocused() const {
  return medFil->hasFocus() || medFili->hasFocus() || medCdCliente->hasFocus();
}

bool TfrmParGeral::eventFilter(QObject* watched, QEvent* e) {
  if (pronta_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) &&
      (watched == medFil || watched == medFili || watched == medCdCliente)) {
    // A press on the tree would take the focus before the guard below sees it: while a filter
    // edit is being filled the tree takes the focus from the keyboard only.
    trvParGeral->setFocusPolicy(e->type() == QEvent::FocusIn ? Qt::TabFocus : Qt::StrongFocus);
    return false;
  }
  if (pronta_ && watched == trvParGeral->viewport()) {
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
      return false;
    const Qt::MouseButton b = static_cast<QMouseEvent*>(e)->button();
    // The right button never chooses a node; the left one not while a filter edit is being filled.
    return b == Qt::RightButton || (b == Qt::LeftButton && filterEditFocused());
  }
  return TfrmPadraoSimples::eventFilter(watched, e);
}

// ------------------------------------------------------------------ toolbar buttons

void TfrmParGeral::sbtExcluirClick() {
  if (!EhNo(trvParGeral->currentItem(), "Imposto do Produto")) {
    TfrmPadraoSimples::sbtExcluirClick();
    return;
  }
  if (msgMensagensPadroes.ShowMsg("Excl", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes &&
      cdsAliqProd.Active() && !cdsAliqProd.IsEmpty())
    cdsAliqProd.Delete();
}

void TfrmParGeral::sbtProcurarClick() {
  if (dtsPadrao->DataSet() == &cdsAliqProd) {
    if (cdsProdutos.Active()) Procura(cdsProdutos);
    return;
  }
  TfrmPadraoSimples::sbtProcurarClick();
}

void TfrmParGeral::sbtVerificarClick() {
  if (ShowsPage(ntbParGeral, "Produto") && ShowsPage(ntbProduto, "PrecoProduto")) medFilPercExit(medFilPerc);
  Atualiza_SQL();
}

void TfrmParGeral::sbtImprimirClick() { Cli_vnd08504::CriaRelParVenda(); }

void TfrmParGeral::sbtEcpParClick() {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return;
  Cli_vnd08505::CriaExpConfCaixa("", cdsCaixa.FieldByName("CDCAIXA").AsString(),
                                 cdsCaixa.FieldByName("CDFILIAL").AsString());
  const int posicao = cdsCaixa.RecNo();
  // Emptying the list deletes no register: a failed reload must leave nothing for SetCaixa.
  const bool log = cdsCaixa.LogChanges;
  cdsCaixa.LogChanges = false;
  cdsCaixa.EmptyDataSet();
  cdsCaixa.LogChanges = log;
  {
    BusyScope busy(1);
    cdsCaixa.setData(CheckResultServ(netPargeral.Call("GetCaixa", {medFil->Text()}), true, 0));
  }
  if (posicao > 0 && !cdsCaixa.IsEmpty()) cdsCaixa.setRecNo(std::min(posicao, cdsCaixa.RecordCount()));
}

void TfrmParGeral::btnProdLojaClick() { Cli_vnd08506::CriaProdutoLoja(""); }

// ------------------------------------------------------------------ closing

void TfrmParGeral::FormClose() {
  TfrmPadraoSimples::FormClose();
  Cli_vnd08500::boIdCriado = false;
  netPargeral.Close();
  netCustProd.Close();
}

void TfrmParGeral::FormDestroy() {
  if (Cli_vnd08500::frmParGeral == this) Cli_vnd08500::frmParGeral = nullptr;
}
