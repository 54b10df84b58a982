// The shell of the parameter screen: creation, first activation, the navigation tree (each node
// is claimed by the page that owns it), the toolbar state, the keyboard and mouse guards, the
// toolbar buttons and the helpers the pages share.
#include "frm_par_geral.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08504/unit.h"
#include "Cli_vnd08506/unit.h"
#include "Cli_vnd08511/unit.h"
#include "frame/data/busy.h"
#include "frame/net/lib_functions.h"
#include "frame/net/save_pattern.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"
#include "frm_historico.h"
#include "pag_caixa.h"
#include "pag_cliente.h"
#include "pag_consumidor.h"
#include "pag_filial.h"
#include "pag_fiscal.h"
#include "pag_geral.h"
#include "pag_imposto.h"
#include "pag_loja.h"
#include "pag_produto.h"
#include "pag_tipo_cons.h"
#include "resources.h"

namespace {

int nodeLevel(const QTreeWidgetItem* it) {
  int level = 0;
  for (const QTreeWidgetItem* p = it ? it->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

}  // namespace

TfrmParGeral::TfrmParGeral(QWidget* parent) : TfrmPadraoSimples(parent) {
  setObjectName("frmParGeral");
  setCaption(QString::fromUtf8(Cli_vnd08500::kCaption));
  lblCodTela->setText(QStringLiteral("VND08500"));
  HelpText =
      "Parâmetros de Vendas: escolha na árvore à esquerda a página dos parâmetros gerais, de uma filial, "
      "das lojas, dos caixas, dos clientes, dos consumidores, dos impostos ou dos produtos.\n\n"
      "Teclas:\n"
      "Ctrl+S - Confirmar o registro em edição\n"
      "Esc - Cancelar a edição\n"
      "F4 - Lista de pesquisa do campo\n"
      "F5 - Atualizar a página\n"
      "F1 - Ajuda do campo (quando houver) ou desta tela\n"
      "Tab, Shift+Tab - Próximo campo, campo anterior\n\n"
      "Enquanto um filtro (filial, cliente) está sendo preenchido, informe-o ou saia do campo antes de trocar de página.";
  resize(1000, 640);
  createPages();
  loadResources();
  setupShell();
  for (auto& p : pages_) p->Prepare();
  // A pick with a header's lookup button changes the header as typing the code there would.
  for (auto& p : pages_)
    for (const TParGeralHeader& h : p->Headers()) TParGeralPage::WireHeaderPick(h);
  for (auto& p : pages_)
    for (QWidget* w : p->FilterEdits()) {
      filterEdits_.push_back(w);
      w->installEventFilter(this);
    }
  pronta_ = true;
}

TfrmParGeral::~TfrmParGeral() {
  // Data-set events point into the pages; the sets go with them, but a handler must not run on
  // a half-destroyed screen while they are emptied.
  pronta_ = false;
  for (auto& p : pages_) p->Detach();
  if (Cli_vnd08500::frmParGeral == this) {
    Cli_vnd08500::frmParGeral = nullptr;
    Cli_vnd08500::boIdCriado = false;
  }
  if (Cli_vnd05510::parGeralAberto() == &vizinhos_) Cli_vnd05510::registraParGeral(nullptr);
}

// The shell's layout with one empty widget per page in the book; each page fills its own.
void TfrmParGeral::createPages() {
  auto* body = new QHBoxLayout(panPrincipal);
  body->setContentsMargins(0, 0, 0, 0);
  auto* shell = new QWidget(panPrincipal);
  Ui::frmParGeral::setupUi(shell);
  body->addWidget(shell);
  pages_.push_back(std::make_unique<pagGeral>(*this, pgGeral));
  pages_.push_back(std::make_unique<pagFilial>(*this, pgFilial));
  pages_.push_back(std::make_unique<pagLoja>(*this, pgLoja));
  pages_.push_back(std::make_unique<pagCaixa>(*this, pgCaixa));
  pages_.push_back(std::make_unique<pagCliente>(*this, pgCliente));
  pages_.push_back(std::make_unique<pagConsumidor>(*this, pgConsumidor));
  pages_.push_back(std::make_unique<pagTipoCons>(*this, pgTipoCons));
  pages_.push_back(std::make_unique<pagImposto>(*this, pgImposto));
  pages_.push_back(std::make_unique<pagProduto>(*this, pgProduto));
  pages_.push_back(std::make_unique<pagFiscal>(*this, pgFiscal));
  for (auto& p : pages_)
    if (p->Host()->layout()) p->Host()->layout()->setContentsMargins(4, 4, 4, 4);
}

void TfrmParGeral::loadResources() {
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08500/messages.txt"));
  parGeral::applyFieldSettings(*this, parGeral::loadResourceText(":/Cli_vnd08500/fields.txt"));
  parGeral::applyQueryTexts(*this, parGeral::loadResourceText(":/Cli_vnd08500/queries.sql"));
}

void TfrmParGeral::setupShell() {
  splParGeral->setStretchFactor(1, 1);
  splParGeral->setSizes({300, 700});
  trvParGeral->expandAll();

  // Own toolbar buttons, disabled until a node asks for them.
  sbtEcpPar = AddToolButton("sbtEcpPar", StandardIcon(this, QStyle::SP_ArrowRight),
                            QString::fromUtf8("Exportação de Parametros do Caixa."), [this] { sbtEcpParClick(); });
  btnProdLoja = AddToolButton("btnProdLoja", StandardIcon(this, QStyle::SP_DirHomeIcon),
                              QStringLiteral("Produto por Loja"), [this] { btnProdLojaClick(); });
  sbtEcpSel = AddToolButton(
      "sbtEcpSel", StandardIcon(this, QStyle::SP_FileDialogDetailedView), QString::fromUtf8("Exportar selecionados"),
      [this] { sbtEcpSelClick(); }, QString::fromUtf8("Exportar selecio&nados..."));
  sbtCompConf = AddToolButton(
      "sbtCompConf", StandardIcon(this, QStyle::SP_FileDialogContentsView), QString::fromUtf8("Comparar parâmetros"),
      [this] { sbtCompConfClick(); }, QString::fromUtf8("Co&mparar parâmetros..."));
  sbtEcpPar->setEnabled(false);
  btnProdLoja->setEnabled(false);
  // Keys the menu documents: Esc cancels like Cancelar; F4 opens the lookup list of the field.
  mniCancelar->setText(QStringLiteral("C&ancelar\tEsc"));
  mniPesquisaCampo = new QAction(QString::fromUtf8("Lista de pes&quisa do campo\tF4"), this);
  mniPesquisaCampo->setObjectName("mniPesquisaCampo");
  mnuOperacoes->insertAction(mniListagem, mniPesquisaCampo);
  connect(mniPesquisaCampo, &QAction::triggered, this, [this] {
    guarded([this] {
      if (TBtnPesquisa* b = lookupOfFocus()) b->Execute();
    });
  });
  sbtAtualizar = AddToolButton(
      "sbtAtualizar", StandardIcon(this, QStyle::SP_DriveNetIcon), QStringLiteral("Atualizar (F5)"),
      [this] { sbtAtualizarClick(); }, QStringLiteral("A&tualizar\tF5"));
  sbtHistorico = AddToolButton(
      "sbtHistorico", StandardIcon(this, QStyle::SP_FileDialogInfoView), QString::fromUtf8("Histórico do registro"),
      [this] { sbtHistoricoClick(); }, QString::fromUtf8("&Histórico"));
  sbtHistorico->setEnabled(false);

  // Data-aware controls of every page find their source by name among the pages' sources.
  bindControls(this, [this](const std::string& name) -> TDataSource* {
    for (auto& p : pages_)
      for (TDataSource* s : p->DataSources())
        if (s->Name() == name) return s;
    throw std::invalid_argument("frmParGeral: no data source " + name);
  });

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
}

// ------------------------------------------------------------------ creation and activation

void TfrmParGeral::FormCreate() {
  TfrmPadraoSimples::FormCreate();
  TraduzArvore();
  boAltConfCaixa = false;
  inTpConfCaixa = 0;
  Cli_vnd08500::boPrimVez = true;
  // The first page is shown as a tree choice shows it (toolbar data set and all): whether and
  // when the tree gets the focus, and so chooses its first node, depends on the window manager.
  if (QTreeWidgetItem* first = trvParGeral->topLevelItem(0)) {
    const QSignalBlocker quiet(trvParGeral);
    trvParGeral->setCurrentItem(first);
  }
  trvParGeralClick();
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
  if (!Cli_vnd08500::boPrimVez) {
    retryStale();
    return;
  }
  BusyScope busy(1);
  auto phase = [this](TParGeralPhase f) {
    for (auto& p : pages_) p->FirstActivation(f);
  };
  phase(TParGeralPhase::Load);
  panMenu->setEnabled(false);
  try {
    phase(TParGeralPhase::Prepare);
    Cli_vnd08500::boPrimVez = false;
    phase(TParGeralPhase::Server);
    const std::string mask = DBPict(0);
    for (auto& p : pages_) p->ApplyProductMask(mask);
  } catch (...) {
    // A failed load must not leave the toolbar (and its close button) dead.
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
  phase(TParGeralPhase::Branches);
}

// ------------------------------------------------------------------ pages

void TfrmParGeral::SetActivePage(QStackedWidget* book, const std::string& caption) {
  TParGeralPage::SetActivePage(book, caption);
}

std::string TfrmParGeral::ActivePage(const QStackedWidget* book) { return TParGeralPage::ActivePage(book); }

bool TfrmParGeral::ShowsPage(const QStackedWidget* book, const std::string& caption) {
  return TParGeralPage::ShowsPage(book, caption);
}

void TfrmParGeral::ShowPage(const std::string& caption) { SetActivePage(ntbParGeral, caption); }

bool TfrmParGeral::ShowsPage(const std::string& caption) const { return ShowsPage(ntbParGeral, caption); }

bool TfrmParGeral::EhNo(const QTreeWidgetItem* node, const char* caption) const {
  return node && node->text(0).toStdString() == msgPadrao.Msg(caption);
}

QTreeWidgetItem* TfrmParGeral::CurrentNode() const { return trvParGeral->currentItem(); }

TDataSet* TfrmParGeral::DataSetPadrao() const { return dtsPadrao->DataSet(); }

QToolButton* TfrmParGeral::Button(TParGeralButton which) {
  switch (which) {
    case TParGeralButton::Alterar: return sbtAlterar;
    case TParGeralButton::Incluir: return sbtIncluir;
    case TParGeralButton::Excluir: return sbtExcluir;
    case TParGeralButton::EcpPar: return sbtEcpPar;
    case TParGeralButton::ProdLoja: return btnProdLoja;
    case TParGeralButton::Atualizar: return sbtAtualizar;
    case TParGeralButton::EcpSel: return sbtEcpSel;
    case TParGeralButton::CompConf: return sbtCompConf;
  }
  return nullptr;
}

void TfrmParGeral::Load(TClientDataSet& cds, const std::string& method, RpcArgs args) {
  SettleEdit(cds);
  loads_[&cds] = LoadCall{method, args};
  {
    BusyScope busy(1);
    LoadPacket(cds, CheckResultServ(netPargeral.Call(method, std::move(args)), true, 0));
  }
  for (auto& p : pages_) p->DataLoaded(cds);
}

bool TfrmParGeral::Reread(TClientDataSet& cds, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  const auto call = loads_.find(&cds);
  if (call == loads_.end()) return fail(msgPadrao.Msg("NAOCARREGADO"));
  SettleEdit(cds);
  // The record to come back to: its key values, or its position when the set has no key.
  std::string keys;
  std::vector<Variant> values;
  if (cds.Active() && !cds.IsEmpty())
    for (const auto& f : cds.Fields())
      if (f->Def().key) {
        keys += (keys.empty() ? "" : ";") + f->FieldName();
        values.push_back(f->Value());
      }
  const int recNo = cds.Active() ? cds.RecNo() : 0;
  RpcReply reply;
  {
    BusyScope busy(1);
    try {
      reply = netPargeral.Call(call->second.method, call->second.args);
    } catch (const ENetError& e) {
      reply = RpcReply::failure(e.what());
    }
  }
  if (!reply.ok) return fail(reply.error);
  LoadPacket(cds, CheckResultServ(std::move(reply), false, 0));
  for (auto& p : pages_) p->DataLoaded(cds);
  if (!cds.IsEmpty()) {
    const bool found = !keys.empty() && cds.Locate(keys, values);
    if (!found && recNo > 0) cds.setRecNo(std::min(recNo, cds.RecordCount()));
  }
  // Unbound controls load on scroll; the record may be the one the reload stopped on.
  if (cds.AfterScroll) cds.AfterScroll(cds);
  stale_.erase(std::remove(stale_.begin(), stale_.end(), &cds), stale_.end());
  return true;
}

// Every reload and replacement of rows passes here: nothing typed is dropped without asking.
void TfrmParGeral::SettleEdit(TDataSet& ds) {
  if (!SettlePendingEdit(ds, TPendingEditMoment::Action)) Abort();
}

void TfrmParGeral::WireSave(TClientDataSet& cds, const std::string& entity) {
  WireSavePattern(cds, netPargeral, entity, [this, &cds](const std::string& text) { saveRefused(cds, text); });
  entities_[&cds] = entity;
}

// One message: why the save was refused, and what the screen shows now.
void TfrmParGeral::saveRefused(TClientDataSet& cds, const std::string& text) {
  std::string why;
  std::string note;
  if (Reread(cds, &why)) {
    note = msgPadrao.Msg("RELIDO");
  } else {
    if (std::find(stale_.begin(), stale_.end(), &cds) == stale_.end()) stale_.push_back(&cds);
    note = msgPadrao.Msg("NRELIDO") + "\n" + why;
  }
  dialogs().message(text + "\n\n" + note, TMsgDlgType::mtError, mbOK);
}

// Refused saves whose re-read could not be done: tried again at every chance, silently.
void TfrmParGeral::retryStale() {
  for (TClientDataSet* cds : std::vector<TClientDataSet*>(stale_))
    if (!TParGeralPage::Editing(*cds)) Reread(*cds);
}

TClientDataSet& TfrmParGeral::Vizinhos::ParametrosFilial() { return tela.Page<pagFilial>().cdsParaVend; }

bool TfrmParGeral::Vizinhos::ProdutosCarregados() const { return tela.Page<pagProduto>().cdsCadProduto.Active(); }

std::string TfrmParGeral::TipoPessoaCliente() const {
  const TClientDataSet& clientes = Page<pagCliente>().cdsCliente;
  const TField* tipo = clientes.Active() ? clientes.FindField("IDTPIJURCLIE") : nullptr;
  return tipo ? tipo->AsString() : std::string();
}

void TfrmParGeral::EsvaziaClientes() {
  TClientDataSet& clientes = Page<pagCliente>().cdsCliente;
  if (clientes.Active()) TParGeralPage::EmptyWithoutLog(clientes);
}

TClientDataSet* TfrmParGeral::DataSetByName(const std::string& name) {
  for (auto& p : pages_)
    for (TClientDataSet* c : p->DataSets())
      if (sameText(c->Name(), name)) return c;
  return nullptr;
}

TADOIBQuery* TfrmParGeral::QueryByName(const std::string& name) {
  for (TADOIBQuery* q : {&qryTabePreco, &qryValTabePreco, &qryPFilial, &qryValFil})
    if (sameText(q->Name(), name)) return q;
  for (auto& p : pages_)
    for (TADOIBQuery* q : p->Queries())
      if (sameText(q->Name(), name)) return q;
  return nullptr;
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
  retryStale();
  const int nivel = nodeLevel(no);
  // The owning page turns on what its node offers.
  btnProdLoja->setEnabled(false);
  sbtEcpPar->setEnabled(false);
  for (auto& p : pages_)
    if (p->ShowNode(no, nivel)) return;
}

void TfrmParGeral::BranchFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, TDBGrid* grade,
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

void TfrmParGeral::ChildFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, QTabWidget* abas, QWidget* lista,
                                   TDBGrid* grade) {
  if (EmptyString(filtro->Text())) {
    TrataFili(filtro, nome, botao);
  } else {
    abas->setCurrentWidget(lista);
    grade->setFocus();
  }
}

void TfrmParGeral::VdFilial(TMaskEdit* codigo, QLineEdit* nome, const std::function<void()>& achou,
                            const std::function<void()>& falhou) {
  try {
    std::string filial = codigo->Text();
    if (EmptyString(filial)) return;
    filial = Ajusta(filial, 4);
    codigo->SetText(filial);
    qryValFil.Close();
    qryValFil.ParamByName("P_CDFILIAL").setAsString(filial);
    qryValFil.Open();
    if (qryValFil.IsEmpty()) {
      codigo->SetText({});
      MensErro(msgPadrao.Msg("FILNCAD"), true);
    }
    nome->setText(QString::fromStdString(qryValFil.FieldByName("NMFILIAL").AsString()));
    if (achou) achou();
  } catch (...) {
    if (falhou) falhou();
    codigo->setFocus();
    throw;
  }
}

void TfrmParGeral::VdTabePreco(TDBEdit* codigo, QLineEdit* nome, const std::string& filial, TClientDataSet* alvo) {
  try {
    std::string tabela = codigo->Text();
    if (EmptyString(tabela)) return;
    tabela = Ajusta(tabela, 3);
    parGeral::poeValor(codigo, tabela);
    qryValTabePreco.Close();
    qryValTabePreco.ParamByName("P_CDFILIAL").setAsString(filial);
    qryValTabePreco.ParamByName("P_CDTABEPREC").setAsString(tabela);
    qryValTabePreco.Open();
    if (qryValTabePreco.IsEmpty()) MensErro(msgPadrao.Msg("TABELA_NCAD"), true);
    const std::string cd = qryValTabePreco.FieldByName("CDTABEPREC").AsString();
    const std::string nm = qryValTabePreco.FieldByName("NMTABEPREC").AsString();
    if (auto* dbeNome = dynamic_cast<TDBEdit*>(nome)) parGeral::poeValor(dbeNome, nm);
    else nome->setText(QString::fromStdString(nm));
    if (alvo && TParGeralPage::Editing(*alvo)) {
      alvo->FieldByName("CDTABEPREC").setAsString(cd);
      alvo->FieldByName("NMTABEPREC").setAsString(nm);
    }
  } catch (...) {
    codigo->setFocus();
    throw;
  }
}

// ------------------------------------------------------------------ toolbar state

void TfrmParGeral::dtsPadraoStateChange(TDataSource& sender) {
  TfrmPadraoSimples::dtsPadraoStateChange(sender);
  if (!pronta_) return;
  TParGeralToolbarState st;
  st.dataSet = dtsPadrao->DataSet();
  st.state = dtsPadrao->State();
  st.browse = st.state == TDataSetState::dsBrowse;
  st.idle = st.state == TDataSetState::dsInactive || st.browse;
  st.editing = st.state == TDataSetState::dsEdit || st.state == TDataSetState::dsInsert;
  bool takesRows = false;
  for (auto& p : pages_) takesRows |= p->TakesRows(st.dataSet);
  // Insert and delete only on the lists that take rows.
  st.insert = st.browse && takesRows;
  st.remove = st.insert && st.dataSet && !st.dataSet->IsEmpty();
  for (auto& p : pages_) p->StateChanged(st);

  // No other node while a record is edited.
  trvParGeral->setEnabled(st.idle);
  sbtIncluir->setEnabled(st.insert);
  sbtExcluir->setEnabled(st.remove);
  if (!st.edit) sbtAlterar->setEnabled(false);
  sbtAtualizar->setEnabled(st.idle);
  sbtHistorico->setEnabled(st.browse && st.dataSet && !st.dataSet->IsEmpty() && !HistoryTable(st.dataSet).empty());
  // Record navigators of every page.
  for (TDBNavigator* n : ntbParGeral->findChildren<TDBNavigator*>()) n->setEnabled(!st.editing);
}

// ------------------------------------------------------------------ keys and mouse

void TfrmParGeral::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  TfrmPadraoSimples::FormKeyDown(key, shift);
  if (key == Qt::Key_F5 && shift == Qt::NoModifier) {
    key = 0;
    if (sbtAtualizar->isEnabled()) sbtAtualizarClick();
    return;
  }
  // Esc ends the edit in progress as Cancelar does (popups and dialogs get their own Esc).
  if (key == Qt::Key_Escape && shift == Qt::NoModifier) {
    if (TDataSet* ds = dtsPadrao->DataSet(); ds && TParGeralPage::Editing(*ds) && sbtCancelar->isEnabled()) {
      key = 0;
      sbtCancelarClick();
    }
    return;
  }
  if (key == Qt::Key_F4 && shift == Qt::NoModifier) {
    if (TBtnPesquisa* b = lookupOfFocus()) {
      key = 0;
      b->Execute();
    }
    return;
  }
  if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) {
    // Grids elsewhere cannot delete rows by keyboard.
    TDataSet* ds = dtsPadrao->DataSet();
    bool takesRows = false;
    for (auto& p : pages_) takesRows |= p->TakesRows(ds);
    if (!takesRows) key = 0;
  }
}

// The lookup button serving the control that has the focus (enabled and on show), if any.
TBtnPesquisa* TfrmParGeral::lookupOfFocus() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !isAncestorOf(focus)) return nullptr;
  for (TBtnPesquisa* b : findChildren<TBtnPesquisa*>())
    if (b->Associate == focus && b->isEnabled() && b->isVisible()) return b;
  return nullptr;
}

bool TfrmParGeral::filterEditFocused() const {
  return std::any_of(filterEdits_.begin(), filterEdits_.end(), [](QWidget* w) { return w->hasFocus(); });
}

bool TfrmParGeral::eventFilter(QObject* watched, QEvent* e) {
  if (pronta_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) &&
      std::find(filterEdits_.begin(), filterEdits_.end(), watched) != filterEdits_.end()) {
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
    // The right button never chooses a node; the left one not while a filter edit is being
    // filled, and the status bar says why the click did nothing.
    if (b == Qt::LeftButton && t == QEvent::MouseButtonPress && filterEditFocused()) {
      const bool cliente = std::any_of(filterEdits_.begin(), filterEdits_.end(), [](QWidget* w) {
        return w->hasFocus() && w->objectName() == QStringLiteral("medCdCliente");
      });
      ShowStatusMessage(this, cliente ? "Informe o cliente ou saia do campo para trocar de página"
                                      : "Informe a filial ou saia do campo para trocar de página");
    }
    return b == Qt::RightButton || (b == Qt::LeftButton && filterEditFocused());
  }
  return TfrmPadraoSimples::eventFilter(watched, e);
}

// ------------------------------------------------------------------ toolbar buttons

void TfrmParGeral::sbtExcluirClick() {
  for (auto& p : pages_)
    if (p->DeleteClick()) return;
  TfrmPadraoSimples::sbtExcluirClick();
}

void TfrmParGeral::sbtProcurarClick() {
  for (auto& p : pages_)
    if (p->FindClick(dtsPadrao->DataSet())) return;
  TfrmPadraoSimples::sbtProcurarClick();
}

void TfrmParGeral::sbtVerificarClick() {
  for (auto& p : pages_) p->VerifyClick();
}

void TfrmParGeral::sbtImprimirClick() { Cli_vnd08504::CriaRelParVenda(); }

void TfrmParGeral::sbtEcpParClick() {
  // The export copies what is stored and the list is read again after it: the register being
  // edited is saved or given up first.
  if (TDataSet* ds = dtsPadrao->DataSet()) SettleEdit(*ds);
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::EcpPar)) return;
}

// Both copy or compare what is stored: the record being edited is saved or given up first.
void TfrmParGeral::sbtEcpSelClick() {
  if (TDataSet* ds = dtsPadrao->DataSet()) SettleEdit(*ds);
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::EcpSel)) return;
  dialogs().message("Escolha um caixa (Caixa > Gerais) ou uma loja para exportar parâmetros selecionados.",
                    TMsgDlgType::mtInformation, mbOK);
}

void TfrmParGeral::sbtCompConfClick() {
  if (TDataSet* ds = dtsPadrao->DataSet()) SettleEdit(*ds);
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::CompConf)) return;
  Cli_vnd08511::CriaCompConfig("caixa", "", "");
}

void TfrmParGeral::sbtAtualizarClick() {
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::Atualizar)) return;
  auto* cds = dynamic_cast<TClientDataSet*>(dtsPadrao->DataSet());
  if (!cds || TParGeralPage::Editing(*cds)) return;  // an edit in progress is the user's to end
  retryStale();
  if (loads_.count(cds) == 0) return;  // the node shows nothing loaded yet
  std::string why;
  if (!Reread(*cds, &why)) MensErro(msgPadrao.Msg("ATUERR") + "\n" + why, true);
}

// The saving entity of each set (WireSave) names the table its records are audited under.
std::string TfrmParGeral::HistoryTable(const TDataSet* ds) const {
  static const std::map<std::string, std::string> tables{{"ParGeral", "PARGERAL"},  {"ParaVend", "PARAVEND"},
                                                         {"Caixa", "CAIXA"},        {"ParLoja", "PARLOJA"},
                                                         {"Cliente", "CLIENTE"},    {"Consumidor", "CONSUMIDOR"},
                                                         {"TipoCons", "TIPOCONS"},  {"ParaImpo", "IMPOSTO"},
                                                         {"CadProduto", "PRODUTO"}, {"PERCACRPROD", "PERCACRPROD"},
                                                         {"ParFiscal", "PARFISCAL"}};
  auto e = entities_.find(ds);
  if (e == entities_.end()) return {};
  auto t = tables.find(e->second);
  return t == tables.end() ? std::string() : t->second;
}

void TfrmParGeral::sbtHistoricoClick() {
  auto* cds = dynamic_cast<TClientDataSet*>(dtsPadrao->DataSet());
  if (!cds || !cds->Active() || cds->IsEmpty()) return;
  const std::string table = HistoryTable(cds);
  if (table.empty()) return;
  SettleEdit(*cds);  // the history of what is stored
  TfrmHistorico dlg(this, *cds, table);
  dlg.exec();
  // An undo changed the record: show what is stored now.
  if (dlg.Alterou()) {
    std::string why;
    if (!Reread(*cds, &why)) MensErro(msgPadrao.Msg("ATUERR") + "\n" + why, true);
  }
}

void TfrmParGeral::btnProdLojaClick() {
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::ProdLoja)) return;
  Cli_vnd08506::CriaProdutoLoja("");
}

// ------------------------------------------------------------------ opening size

const char* TfrmParGeral::kSizeKey = "frmParGeral/tamanho";

namespace {
// The module's own user settings (window sizes): QSettings' user scope.
const QString kSettingsOrg = QStringLiteral("VND"), kSettingsApp = QStringLiteral("VND08500");
}  // namespace

QWidget* TfrmParGeral::frameWidget() {
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  return sub ? static_cast<QWidget*>(sub) : this;
}

// Widest caption with its indentation, the frame and room for a vertical scroll bar.
int TfrmParGeral::treeWidth() const {
  const QAbstractItemModel* m = trvParGeral->model();
  int widest = 0;
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int r = 0; r < m->rowCount(parent); ++r) {
      const QModelIndex i = m->index(r, 0, parent);
      const int indent = trvParGeral->indentation() * (depth + (trvParGeral->rootIsDecorated() ? 1 : 0));
      widest = std::max(widest, indent + trvParGeral->sizeHintForIndex(i).width());
      walk(i, depth + 1);
    }
  };
  walk(QModelIndex(), 0);
  return widest + 2 * trvParGeral->frameWidth() + trvParGeral->verticalScrollBar()->sizeHint().width() + 8;
}

QSize TfrmParGeral::WholeSize() {
  // The layouts add up what the tree's captions and the widest page ask for.
  const QSize treeMin = trvParGeral->minimumSize(), bookMin = ntbParGeral->minimumSize();
  trvParGeral->setMinimumWidth(treeWidth());
  ntbParGeral->setMinimumSize(ntbParGeral->sizeHint());
  const QSize whole = frameWidget()->sizeHint().expandedTo(frameWidget()->minimumSizeHint());
  trvParGeral->setMinimumSize(treeMin);
  ntbParGeral->setMinimumSize(bookMin);
  return whole;
}

void TfrmParGeral::applyOpenSize() {
  QWidget* frame = frameWidget();
  QSize size = WholeSize();
  const QVariant saved = QSettings(kSettingsOrg, kSettingsApp).value(kSizeKey);
  if (saved.canConvert<QSize>() && saved.toSize().isValid()) size = saved.toSize();
  // Never larger than where it is shown.
  QRect area;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && sub->mdiArea()) area = sub->mdiArea()->viewport()->rect();
  else if (QScreen* sc = frame->screen()) area = sc->availableGeometry();
  if (area.isValid()) size = size.boundedTo(area.size());
  frame->resize(size);
  openedSize_ = frame->size();
  if (area.isValid() && qobject_cast<QMdiSubWindow*>(frame)) {
    QPoint at = frame->pos();
    at.setX(std::max(0, std::min(at.x(), area.width() - size.width())));
    at.setY(std::max(0, std::min(at.y(), area.height() - size.height())));
    frame->move(at);
  }
  // The tree keeps the width its captions need; the page gets the rest.
  if (layout()) layout()->activate();
  if (QLayout* l = panPrincipal->layout()) l->activate();
  const int room = std::max(0, splParGeral->width() - splParGeral->handleWidth());
  const int tree = std::min(treeWidth(), room / 2);
  // Nor does a narrow window cut the captions later: the page beside it scrolls instead.
  trvParGeral->setMinimumWidth(std::max(trvParGeral->minimumWidth(), tree));
  splParGeral->setSizes({tree, room - tree});
}

void TfrmParGeral::showEvent(QShowEvent* e) {
  if (!sized_) {
    sized_ = true;
    applyOpenSize();
  }
  TfrmPadraoSimples::showEvent(e);
}

// ------------------------------------------------------------------ closing

void TfrmParGeral::FormClose() {
  TfrmPadraoSimples::FormClose();
  // The size the user gave the screen is the one it opens with next time (a size only bounded
  // by a small work area is not the user's).
  if (sized_ && frameWidget()->size() != openedSize_)
    QSettings(kSettingsOrg, kSettingsApp).setValue(kSizeKey, frameWidget()->size());
  Cli_vnd08500::boIdCriado = false;
  netPargeral.Close();
  netCustProd.Close();
}

void TfrmParGeral::FormDestroy() {
  if (Cli_vnd08500::frmParGeral == this) Cli_vnd08500::frmParGeral = nullptr;
}
