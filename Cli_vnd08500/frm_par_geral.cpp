// The shell of the parameter screen: creation, first activation, the navigation tree (each node
// is claimed by the page that owns it), the toolbar state, the keyboard and mouse guards, the
// toolbar buttons and the helpers the pages share.
#include "Cli_vnd08500/frm_par_geral.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "Cli_vnd08500/pag_caixa.h"
#include "Cli_vnd08500/pag_cliente.h"
#include "Cli_vnd08500/pag_consumidor.h"
#include "Cli_vnd08500/pag_filial.h"
#include "Cli_vnd08500/pag_fiscal.h"
#include "Cli_vnd08500/pag_geral.h"
#include "Cli_vnd08500/pag_imposto.h"
#include "Cli_vnd08500/pag_loja.h"
#include "Cli_vnd08500/pag_produto.h"
#include "Cli_vnd08500/pag_tipo_cons.h"
#include "Cli_vnd08500/resources.h"
#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08504/unit.h"
#include "Cli_vnd08506/unit.h"
#include "frame/data/busy.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/guard.h"
#include "frame/ui/platform.h"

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
  resize(1000, 640);
  createPages();
  loadResources();
  setupShell();
  for (auto& p : pages_) p->Prepare();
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
  sbtEcpPar = AddToolButton("sbtEcpPar", style()->standardIcon(QStyle::SP_ArrowRight),
                            QString::fromUtf8("Exportação de Parametros do Caixa."), [this] { sbtEcpParClick(); });
  btnProdLoja = AddToolButton("btnProdLoja", style()->standardIcon(QStyle::SP_DirHomeIcon),
                              QStringLiteral("Produto por Loja"), [this] { btnProdLojaClick(); });
  sbtEcpPar->setEnabled(false);
  btnProdLoja->setEnabled(false);
  mniListagem->setEnabled(false);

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
  }
  return nullptr;
}

void TfrmParGeral::Load(TClientDataSet& cds, const std::string& method, RpcArgs args) {
  {
    BusyScope busy(1);
    cds.setData(CheckResultServ(netPargeral.Call(method, std::move(args)), true, 0));
  }
  for (auto& p : pages_) p->DataLoaded(cds);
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

void TfrmParGeral::ChildFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, QTabWidget* abas,
                                   QWidget* lista, TDBGrid* grade) {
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
  // Record navigators of every page.
  for (TDBNavigator* n : ntbParGeral->findChildren<TDBNavigator*>()) n->setEnabled(!st.editing);
}

// ------------------------------------------------------------------ keys and mouse

void TfrmParGeral::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  TfrmPadraoSimples::FormKeyDown(key, shift);
  if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) {
    // Grids elsewhere cannot delete rows by keyboard.
    TDataSet* ds = dtsPadrao->DataSet();
    bool takesRows = false;
    for (auto& p : pages_) takesRows |= p->TakesRows(ds);
    if (!takesRows) key = 0;
  }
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
    // The right button never chooses a node; the left one not while a filter edit is being filled.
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
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::EcpPar)) return;
}

void TfrmParGeral::btnProdLojaClick() {
  for (auto& p : pages_)
    if (p->ButtonClick(TParGeralButton::ProdLoja)) return;
  Cli_vnd08506::CriaProdutoLoja("");
}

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
