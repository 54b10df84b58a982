// The shell of the parameter screen: first activation, the node table, the toolbar state rules,
// the keyboard and mouse guards.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08505/exp_conf_caix.h"
#include "Cli_vnd08505/unit.h"
#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08506/unit.h"
#include "frame/data/busy.h"
#include "frame/ui/grid.h"
#include "frame/ui/platform.h"
#include "pargeral_fixture.h"

namespace {

// Calls are checked by position in the recorder's log, so an extra server call placed before
// GetParGeral fails the test just as a missing one does.
TEST_F(ParGeralTest, FirstActivationLoadsInOrderWithTheBranchFilterOfAnUnboundModule) {
  openScreen(false);
  const auto m = recorder_->methods();
  // An ASSERT rather than an EXPECT, because the next line indexes the list and must not run on an
  // empty one.
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[0], "GetParGeral");
  // The cost types come through their own object between the two reads.
  const auto ins = std::find(m.begin(), m.end(), "InsParaVend");
  // Both searches start at the beginning, so the first call of each method is compared. The end()
  // check has to come before the order check: a GetParaVend that was never called would give
  // end(), which lies after any found position and would pass as "later".
  const auto get = std::find(m.begin(), m.end(), "GetParaVend");
  ASSERT_TRUE(ins != m.end() && get != m.end());
  EXPECT_LT(ins, get);
  // With no branch bound, the branch argument is empty and "T" goes in the second place. The bound
  // case in the next test is the mirror image, "0001" and "". The two globals below must hold the
  // same pair.
  EXPECT_EQ(recorder_->last("GetParaVend")->args, (std::vector<std::string>{"", "T"}));
  EXPECT_EQ(Cli_vnd08500::stFilial, "");
  EXPECT_EQ(Cli_vnd08500::stTFilial, "T");
  EXPECT_FALSE(Cli_vnd08500::boPrimVez);
  // The expected count is read from the table itself, so rows added to FILIAL in the test data
  // need no change here.
  EXPECT_EQ(filial().cdsParaVend.RecordCount(), std::stoi(scalar("SELECT COUNT(*) FROM FILIAL")));
  EXPECT_EQ(geral().cdsParGeral.RecordCount(), 1);
  // Cost types listed, none chosen; the toolbar panel is back on.
  EXPECT_EQ(filial().cbbCusFormPreco->count(), 4);
  EXPECT_EQ(filial().cbbCusFormPreco->ItemIndex(), -1);
  EXPECT_TRUE(frm_->panMenu->isEnabled());
  // The screen's own buttons: exact hints, disabled with their menu entries until a node asks.
  EXPECT_EQ(frm_->sbtEcpPar->toolTip(), QString::fromUtf8("Exportação de Parametros do Caixa."));
  EXPECT_EQ(frm_->btnProdLoja->toolTip(), QStringLiteral("Produto por Loja"));
  for (QToolButton* b : {frm_->sbtEcpPar, frm_->btnProdLoja}) {
    EXPECT_FALSE(b->isEnabled());
    ASSERT_NE(frm_->menuEntryOf(b), nullptr);
    EXPECT_FALSE(frm_->menuEntryOf(b)->isEnabled());
  }
  // The branch list and the product query each carry their own copy of the mask. Both are checked
  // because a change to one would not reach the other.
  EXPECT_EQ(filial().cdsParaVend.FieldByName("CDARVPROD").EditMask, "99.99.999.9999;0; ");
  EXPECT_EQ(filial().qryProduto.Query().FindField("CDARVPROD")->EditMask, "99.99.999.9999;0; ");
  EXPECT_TRUE(takeMessages().empty());

  // A later activation does not load again.
  const std::size_t n = recorder_->calls.size();
  frm_->FormActivate();
  EXPECT_EQ(recorder_->calls.size(), n);
}

TEST_F(ParGeralTest, FirstActivationOfABoundModuleAsksForTheLoginBranchOnly) {
  openScreen(true);
  EXPECT_EQ(recorder_->last("GetParaVend")->args, (std::vector<std::string>{"0001", ""}));
  EXPECT_EQ(Cli_vnd08500::stFilial, "0001");
  EXPECT_EQ(Cli_vnd08500::stTFilial, "");
  // The single row must be assured before its CDFILIAL is read, since the field read works on the
  // current record.
  ASSERT_EQ(filial().cdsParaVend.RecordCount(), 1);
  EXPECT_EQ(filial().cdsParaVend.FieldByName("CDFILIAL").AsString(), "0001");
  // The filters of the later pages show the login branch and are locked to it.
  selectNode("Caixa", 0);
  EXPECT_EQ(caixa().medFil->Text(), "0001");
  EXPECT_FALSE(caixa().medFil->isEnabled());
  EXPECT_FALSE(caixa().btpFilial->isEnabled());
}

TEST_F(ParGeralTest, ASecondCallShowsTheSameScreenWithoutLoadingAgain) {
  openScreen();
  const std::size_t n = recorder_->calls.size();
  // Called while the screen is still open, so it has to reuse the form the global already points
  // to. Closing must reset both boIdCriado and frmParGeral, and the growing call count after the
  // next openScreen shows that a new screen loads afresh.
  Cli_vnd08500::criaParGeral();
  EXPECT_EQ(Cli_vnd08500::frmParGeral, frm_.data());
  EXPECT_EQ(recorder_->calls.size(), n);
  closeScreen();
  EXPECT_FALSE(Cli_vnd08500::boIdCriado);
  EXPECT_EQ(Cli_vnd08500::frmParGeral, nullptr);
  openScreen();
  EXPECT_GT(recorder_->calls.size(), n);
}

// One row of the node table. An empty innerBook or loads means the check is skipped, not that the
// opposite is asserted: a node with an empty loads may still call the server without failing.
struct NodeCase {
  const char* caption;
  // Needed because captions repeat: "Consumidor" is a level 1 node showing the Filial page and
  // also a level 0 node with a page of its own.
  int level;
  const char* page;
  const char* innerBook;  // member name of the inner book, "" when none
  const char* inner;
  const char* dataSet;
  const char* loads;  // server method the node calls, "" when none
};

// Turns the name in a table row into the widget of the open screen. A row that names another inner
// book needs a branch here too, otherwise the lookup yields null.
QStackedWidget* innerBook(ParGeralTest& t, const std::string& name) {
  if (name == "ntbFilial") return t.filial().ntbFilial;
  if (name == "ntbLoja") return t.loja().ntbLoja;
  if (name == "ntbCaixa") return t.caixa().ntbCaixa;
  if (name == "ntbConsumidor") return t.consumidor().ntbConsumidor;
  if (name == "ntbImposto") return t.imposto().ntbImposto;
  if (name == "ntbProduto") return t.produto().ntbProduto;
  return nullptr;
}

// All rows run on one open screen, in table order, so each node is entered from the state the
// previous one left behind. A parent node may open the same inner page as one of its children, as
// "Loja" and "Padrão Loja" do.
TEST_F(ParGeralTest, EachNodeShowsItsPageAndPointsTheToolbarAtItsDataSet) {
  openScreen();
  const NodeCase cases[] = {
      {"Filial", 0, "Filial", "", "", "cdsParaVend", ""},
      {"Tabela Preço", 1, "Filial", "ntbFilial", "TabPreco", "cdsParaVend", ""},
      {"Definição de Padrões", 1, "Filial", "ntbFilial", "Padrao", "cdsParaVend", ""},
      {"Grupo de Produto", 1, "Filial", "ntbFilial", "GrupoProd", "cdsParaVend", ""},
      {"Consolidação das Vendas", 1, "Filial", "ntbFilial", "Consolidacao", "cdsParaVend", ""},
      {"Segurança via DLL", 1, "Filial", "ntbFilial", "Seguranca", "cdsParaVend", ""},
      {"Consumidor", 1, "Filial", "ntbFilial", "consumidor", "cdsParaVend", ""},
      {"Controle de Caixa (Cxa)", 1, "Filial", "ntbFilial", "CtrlCaixa", "cdsParaVend", ""},
      {"Outros", 1, "Filial", "ntbFilial", "outros", "cdsParaVend", ""},
      {"Parâmetros Gerais", 0, "Geral", "", "", "cdsParGeral", ""},
      {"Loja", 0, "Loja", "ntbLoja", "PadraoLoja", "cdsParLoja", ""},
      {"Padrão Loja", 1, "Loja", "ntbLoja", "PadraoLoja", "cdsParLoja", ""},
      {"Módulo Restaurante", 1, "Loja", "ntbLoja", "Restaurante", "cdsParLoja", ""},
      {"Geral", 2, "Loja", "ntbLoja", "Restaurante", "cdsParLoja", ""},
      {"Caixa", 0, "Caixa", "", "", "cdsCaixa", ""},
      {"Gerais", 1, "Caixa", "ntbCaixa", "PadraoCaixa", "cdsCaixa", ""},
      {"Config.Diretórios", 1, "Caixa", "ntbCaixa", "Diretorio", "cdsCaixa", ""},
      {"Cliente", 0, "Cliente", "", "", "cdsCliente", "GetCliente"},
      {"Consumidor", 0, "Consumidor", "", "", "cdsConsumidor", ""},
      {"Saldo", 1, "Consumidor", "ntbConsumidor", "Saldo", "cdsConsumidor", ""},
      {"Regra Consumo", 1, "Consumidor", "ntbConsumidor", "RegraConsumo", "cdsConsumidor", "GetPesqConsumo"},
      {"Tipo de Consumidor", 0, "Tipo de Consumidor", "", "", "cdsTipoCons", "GetTipoCons"},
      {"Imposto Imp. Fiscal", 0, "Imposto", "ntbImposto", "ParImpos", "cdsParaImpo", "GetParaImpo"},
      {"Parâmetro Imposto", 1, "Imposto", "ntbImposto", "ParImpos", "cdsParaImpo", "GetParaImpo"},
      {"Imposto do Produto", 1, "Imposto", "ntbImposto", "ImpProd", "cdsAliqProd", ""},
      {"Produto", 0, "Produto", "ntbProduto", "CodBarra", "cdsCadProduto", ""},
      {"Parâmetros Gerais Produto", 1, "Produto", "ntbProduto", "CodBarra", "cdsCadProduto", "GetCadProduto"},
      // The login branch is filled in and may be changed: the list loads on leaving the branch.
      {"Percentual para Cálculo do Preço do Produto", 1, "Produto", "ntbProduto", "PrecoProduto", "cdsPERCACRPROD", ""},
      {"Fiscal", 0, "Fiscal", "", "", "cdsParFiscal", "GetParFiscal"},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + " level " + std::to_string(c.level));
    // Only calls made after this mark count for the row. "Imposto Imp. Fiscal" and "Parâmetro
    // Imposto" both expect GetParaImpo one after the other, and without the mark the first call
    // would satisfy the second row.
    const std::size_t before = recorder_->calls.size();
    selectNode(c.caption, c.level);
    EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), c.page);
    if (*c.innerBook) {
      EXPECT_EQ(TfrmParGeral::ActivePage(innerBook(*this, c.innerBook)), c.inner);
    }
    ASSERT_NE(frm_->dtsPadrao->DataSet(), nullptr);
    EXPECT_EQ(frm_->dtsPadrao->DataSet()->Name(), c.dataSet);
    if (*c.loads) {
      bool called = false;
      // Looks for at least one matching call among the new ones; repeated calls are not noticed
      // here. The exact number is checked for GetCliente in EveryChoiceOfALoadingNodeLoadsOnce.
      for (std::size_t i = before; i < recorder_->calls.size(); ++i) called |= recorder_->calls[i].method == c.loads;
      EXPECT_TRUE(called) << c.loads;
    }
    EXPECT_TRUE(takeMessages().empty());
  }
}

TEST_F(ParGeralTest, BranchListAndDetailTabsFollowTheNodes) {
  openScreen();
  selectNode("Filial", 0);
  // The tab's position is looked up from its widget, because isTabEnabled takes an index and a
  // fixed number would break if tabs were reordered.
  const int detail = filial().pgcFilial->indexOf(filial().tshDadosFilial);
  EXPECT_EQ(filial().pgcFilial->currentWidget(), filial().tshFilial);
  EXPECT_FALSE(filial().pgcFilial->isTabEnabled(detail));
  EXPECT_FALSE(frm_->sbtAlterar->isEnabled());
  selectNode("Tabela Preço");
  EXPECT_TRUE(filial().pgcFilial->isTabEnabled(detail));
  EXPECT_EQ(filial().pgcFilial->currentWidget(), filial().tshDadosFilial);
  // Only the two product nodes offer the products-per-store button.
  EXPECT_FALSE(frm_->btnProdLoja->isEnabled());
  selectNode("Produto", 0);
  EXPECT_TRUE(frm_->btnProdLoja->isEnabled());
  EXPECT_TRUE(frm_->menuEntryOf(frm_->btnProdLoja)->isEnabled());
  selectNode("Fiscal", 0);
  EXPECT_FALSE(frm_->btnProdLoja->isEnabled());
}

TEST_F(ParGeralTest, ProductsPerStoreButtonOpensTheTouchScreen) {
  openScreen();
  selectNode("Produto", 0);
  ASSERT_TRUE(frm_->btnProdLoja->isEnabled());
  bool opened = false;
  // The click further down does not return until the modal window closes, so the window has to be
  // handled from inside its own event loop. The timer must therefore be running before the click.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    // Gives null while no modal window is up or while the active one is of another type; the timer
    // then simply tries again 5 ms later.
    auto* touch = dynamic_cast<TfrmProdutoLoja*>(QApplication::activeModalWidget());
    if (!touch) return;
    // Stopped before the window is closed so that it cannot fire again, and released with
    // deleteLater because this code runs inside the timer's own signal.
    poll->stop();
    poll->deleteLater();
    opened = true;
    EXPECT_EQ(touch->windowTitle(), QStringLiteral("Cadastro de Produtos por Loja"));
    EXPECT_FALSE(touch->backgroundShown());  // opened with an empty picture path
    QTest::mouseClick(touch->sbtSair, Qt::LeftButton);
  });
  poll->start();
  frm_->btnProdLoja->click();
  EXPECT_TRUE(opened);
  EXPECT_EQ(Cli_vnd08506::frmProdutoLoja, nullptr);
  EXPECT_TRUE(takeMessages().empty());
}

TEST_F(ParGeralTest, TheTreeIsLockedWhileARecordIsEdited) {
  openScreen();
  selectNode("Definição de Padrões");
  ASSERT_TRUE(frm_->trvParGeral->isEnabled());
  // Goes through the toolbar button, so the whole chain is covered: the button puts the branch
  // list into edit, and that state locks the tree and the navigator. Choosing another node would
  // point the toolbar at a different data set while this record is still pending.
  frm_->sbtAlterar->click();
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(frm_->trvParGeral->isEnabled());
  EXPECT_FALSE(filial().dbnFilial->isEnabled());
  EXPECT_TRUE(frm_->sbtConfirmar->isEnabled());
  frm_->sbtCancelar->click();
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(frm_->trvParGeral->isEnabled());
  EXPECT_TRUE(filial().dbnFilial->isEnabled());
}

TEST_F(ParGeralTest, InsertAndDeleteOnlyOnTheTwoListsThatTakeRows) {
  openScreen();
  selectNode("Definição de Padrões");
  EXPECT_FALSE(frm_->sbtIncluir->isEnabled());
  EXPECT_FALSE(frm_->sbtExcluir->isEnabled());

  selectNode("Percentual para Cálculo do Preço do Produto");
  // The branch filter holds the focus once the node opens, so moving to the grid is what triggers
  // the load. Events are processed before the data set is checked.
  produto().dbgPERCACRPROD->setFocus();  // leaving the branch loads its percentages
  QApplication::processEvents();
  ASSERT_TRUE(produto().cdsPERCACRPROD.Active());
  EXPECT_TRUE(frm_->sbtIncluir->isEnabled());
  // Delete depends on there being a row to delete, so the expectation is taken from the list
  // itself and holds for an empty as well as a filled one.
  EXPECT_EQ(frm_->sbtExcluir->isEnabled(), !produto().cdsPERCACRPROD.IsEmpty());
  EXPECT_EQ(frm_->menuEntryOf(frm_->sbtIncluir)->isEnabled(), frm_->sbtIncluir->isEnabled());

  // The tax-rate list takes rows only when the product list has one.
  selectNode("Imposto do Produto");
  EXPECT_FALSE(frm_->sbtIncluir->isEnabled());
  EXPECT_FALSE(imposto().dbgAliqProd->isEnabled());
}

TEST_F(ParGeralTest, FilterPanelsFollowTheStateAndTheBranchBinding) {
  // The module must be unbound here: in a bound one the branch filter is locked even while
  // browsing, and the effect of the edit state could not be seen.
  openScreen(false);
  selectNode("Definição de Padrões");
  EXPECT_TRUE(caixa().panCaixa->isEnabled());
  EXPECT_TRUE(consumidor().pnlClieCons->isEnabled());
  // Edit is called on the data set and not through the toolbar, which shows that the panels react
  // to the state change itself. They must also follow when the edited record belongs to another
  // page.
  filial().cdsParaVend.Edit();
  EXPECT_FALSE(caixa().panCaixa->isEnabled());
  EXPECT_FALSE(produto().medFilialAcr->isEnabled());
  EXPECT_FALSE(consumidor().pnlClieCons->isEnabled());
  filial().cdsParaVend.Cancel();
  EXPECT_TRUE(produto().medFilialAcr->isEnabled());
}

TEST_F(ParGeralTest, CtrlDeleteIsSwallowedExceptOnTheTwoDeletableLists) {
  openScreen();
  struct Case {
    TDataSet* ds;
    bool swallowed;
  } cases[] = {{&filial().cdsParaVend, true},
               {&caixa().cdsCaixa, true},
               {&imposto().cdsAliqProd, false},
               {&produto().cdsPERCACRPROD, false}};
  for (const Case& c : cases) {
    // The list is handed to the toolbar directly, without choosing a node, so the key rule is
    // tested on the current data set alone.
    frm_->SetDataSetPadrao(c.ds);
    int key = Qt::Key_Delete;
    // The key is passed by reference, and the handler swallows it by setting it to 0.
    frm_->FormKeyDown(key, Qt::ControlModifier);
    EXPECT_EQ(key == 0, c.swallowed) << c.ds->Name();
    // The key is set again because the previous call may have zeroed it. A plain Delete must come
    // back unchanged for all four lists, as it is needed for editing text.
    key = Qt::Key_Delete;
    frm_->FormKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, Qt::Key_Delete);
  }
}

TEST_F(ParGeralTest, TreeIgnoresRightClicksAndLeftClicksWhileAFilterHasTheFocus) {
  openScreen();
  selectNode("Fiscal", 0);
  QTreeWidgetItem* noLoja = findNode("Loja", 0);
  // The position is relative to the tree's viewport, so the clicks below have to be sent to the
  // viewport and not to the tree widget.
  const QPoint at = frm_->trvParGeral->visualItemRect(noLoja).center();
  QWidget* vp = frm_->trvParGeral->viewport();

  QTest::mouseClick(vp, Qt::RightButton, {}, at);
  EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), "Fiscal");

  selectNode("Caixa", 0);
  caixa().medFil->setFocus();
  QApplication::processEvents();
  // Without the real focus in the filter the guard would not apply, and the check after the click
  // would prove nothing about it.
  ASSERT_TRUE(caixa().medFil->hasFocus());
  QTest::mouseClick(vp, Qt::LeftButton, {}, at);
  EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), "Caixa");

  // Same click on the same point, with the focus now in the grid: the page changes to Loja, so the
  // focus alone made the difference.
  caixa().dbgCaixa->setFocus();
  QApplication::processEvents();
  QTest::mouseClick(vp, Qt::LeftButton, {}, at);
  EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), "Loja");

  // Only the register, store and consumer filters hold the tree; the tax and price-percentage
  // branch filters, focused when their nodes open, do not.
  struct Case {
    const char* node;
    int level;
    QWidget* filter;
    const char* page;
    bool guarded;
  } cases[] = {
      {"Padrão Loja", 1, loja().medFili, "Loja", true},
      {"Consumidor", 0, consumidor().medCdCliente, "Consumidor", true},
      {"Imposto do Produto", 1, imposto().medCdFilial, "Imposto", false},
      {"Percentual para Cálculo do Preço do Produto", 1, produto().medFilialAcr, "Produto", false},
  };
  // "Fiscal" serves as the target because no row of the table shows that page: staying on c.page
  // and moving to "Fiscal" can never be confused.
  QTreeWidgetItem* fiscal = findNode("Fiscal", 0);
  const QPoint fiscalAt = frm_->trvParGeral->visualItemRect(fiscal).center();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    selectNode(c.node, c.level);
    ASSERT_TRUE(c.filter->isEnabled());
    c.filter->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(c.filter->hasFocus());
    QTest::mouseClick(vp, Qt::LeftButton, {}, fiscalAt);
    QApplication::processEvents();
    EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), c.guarded ? c.page : "Fiscal");
    // Messages raised while leaving a filter are thrown away here and not checked, so they do not
    // carry over into the next row.
    takeMessages();
  }
}

TEST_F(ParGeralTest, TheConsumerNodeEmptiesTheClientListWithoutLoggingDeletes) {
  openScreen();
  selectNode("Cliente", 0);
  // The list must hold clients first, or finding it empty afterwards would say nothing.
  ASSERT_GT(cliente().cdsCliente.RecordCount(), 0);
  selectNode("Consumidor", 0);
  EXPECT_TRUE(cliente().cdsCliente.IsEmpty());
  // Rows removed through the normal delete would stay in the change log and be sent as deletions
  // at the next save. A count of 0 shows that the list was emptied without leaving any.
  EXPECT_EQ(cliente().cdsCliente.ChangeCount(), 0);
  EXPECT_TRUE(consumidor().medCdCliente->hasFocus());
}

TEST_F(ParGeralTest, RegisterExportDoesNothingWhileTheRegisterListIsEmpty) {
  openScreen();
  selectNode("Caixa", 0);
  EXPECT_FALSE(frm_->sbtEcpPar->isEnabled());
  const std::size_t n = recorder_->calls.size();
  // The handler is called directly because a disabled button ignores click(). This reaches the
  // handler's own check for an empty list.
  frm_->sbtEcpParClick();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(recorder_->calls.size(), n);
}

TEST_F(ParGeralTest, TranslatedTreeCaptionsStillSelectTheirPages) {
  openScreen();
  // A table that renames a node renames it in the tree and in every comparison.
  frm_->msgPadrao.Add("Fiscal", "Fiscal (ECF)");
  frm_->TraduzArvore();
  ASSERT_NE(findNode("Fiscal (ECF)", 0), nullptr);
  selectNode("Fiscal (ECF)", 0);
  EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), "Fiscal");
  EXPECT_EQ(frm_->dtsPadrao->DataSet(), &fiscal().cdsParFiscal);
}

}  // namespace

namespace {

// Counts the busy animation's shows and hides.
struct CountingBusy : BusyIndicator {
  int shown = 0, hidden = 0;
  // The tests compare the two counts, so each show needs its own hide, even when an exception cuts
  // the operation short.
  void show(int) override { ++shown; }
  void hide() override { ++hidden; }
};

TEST_F(ParGeralTest, AFailedRegisterReloadAfterTheExportLeavesNoDeletesBehind) {
  openScreen();
  selectNode("Caixa", 0);
  caixa().CarregaCaixas();
  ASSERT_GT(caixa().cdsCaixa.RecordCount(), 1);
  // A fresh load could land on the first row by itself. With more than one register, the last row
  // has a number above 1, so finding it again proves that the position was restored.
  caixa().cdsCaixa.Last();
  const int row = caixa().cdsCaixa.RecNo();

  // The export screen is left at once each time.
  auto leaveExport = [] {
    // Queued with no delay, the close runs once the export screen's event loop turns. It works a
    // single time, so leaveExport has to be called before each sbtEcpParClick.
    QTimer::singleShot(0, [] {
      if (Cli_vnd08505::frmExpConfCaix) Cli_vnd08505::frmExpConfCaix->close();
    });
  };

  // Reloaded: the same row number again, nothing pending.
  leaveExport();
  frm_->sbtEcpParClick();
  EXPECT_EQ(caixa().cdsCaixa.RecNo(), row);
  EXPECT_EQ(caixa().cdsCaixa.ChangeCount(), 0);

  // The reload fails: the emptied list must not hold the registers as deleted, or the next save
  // of the register page would remove them from the database.
  // (The export screen connects afresh, straight to the server, and still loads its list.)
  recorder_->failing["GetCaixa"] = "servidor fora do ar";
  setEmbeddedDispatcher(registry_.get());
  CountingBusy busy;
  {
    // The swap lives in an inner block so that it ends before the counts are compared, and busy is
    // declared outside because it must outlive the swap.
    ScopedBusyIndicator swap(busy);
    leaveExport();
    // Called directly and not by a button click, so that the exception comes back to this line.
    EXPECT_ANY_THROW(frm_->sbtEcpParClick());
  }
  // Puts the recorder back in place for whatever connects after this point.
  setEmbeddedDispatcher(recorder_.get());
  EXPECT_EQ(busy.shown, busy.hidden);
  EXPECT_EQ(caixa().cdsCaixa.ChangeCount(), 0);
}

TEST_F(ParGeralTest, AFailedFirstLoadLeavesTheToolbarUsable) {
  // Table of the first activation's calls: a failure of any of them reaches the user, hides
  // the animation and leaves the toolbar panel on.
  for (const char* method : {"GetParGeral", "InsParaVend", "GetParaVend"}) {
    SCOPED_TRACE(method);
    // Clears the previous round's entry so that exactly one method fails each time. Otherwise
    // GetParGeral would stop the later rounds before their own method was reached.
    recorder_->failing.clear();
    recorder_->failing[method] = "falha no servidor";
    CountingBusy busy;
    {
      ScopedBusyIndicator swap(busy);
      openScreen();
    }
    const auto msgs = takeMessages();
    // Exactly one message: the error must neither vanish nor be reported twice. The text is
    // searched for and not compared whole, so wording around it is allowed.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("falha no servidor"), std::string::npos) << msgs[0];
    EXPECT_EQ(busy.shown, busy.hidden);
    EXPECT_TRUE(frm_->panMenu->isEnabled());
    // Loading happens only on the first activation of a screen, so each round needs the old one
    // closed before it opens its own.
    closeScreen();
  }
}

}  // namespace

namespace {

TEST_F(ParGeralTest, EveryChoiceOfALoadingNodeLoadsOnce) {
  openScreen();
  // Counts over the whole log and is never reset, so the expected values below rise by one with
  // each choice: 1, 2, 3, 4.
  auto count = [&] {
    return std::count_if(recorder_->calls.begin(), recorder_->calls.end(),
                         [](const RecordingDispatcher::Call& c) { return c.method == "GetCliente"; });
  };
  QWidget* vp = frm_->trvParGeral->viewport();
  auto click = [&](const char* caption) {
    // The node's rectangle is looked up at each click, since the tree may have scrolled since the
    // last one.
    QTest::mouseClick(vp, Qt::LeftButton, {}, frm_->trvParGeral->visualItemRect(findNode(caption, 0)).center());
    QApplication::processEvents();
  };
  // A click on another node selects it once, not once for the change and again for the click.
  click("Cliente");
  EXPECT_EQ(count(), 1);
  // A click on the node already chosen reloads it, also when the keyboard chose it.
  click("Cliente");
  EXPECT_EQ(count(), 2);
  // Moving to "Fiscal" first makes "Cliente" a real change of node, which accounts for the third
  // load. The click after it changes nothing in the selection and must still load a fourth time.
  selectNode("Fiscal", 0);
  selectNode("Cliente", 0);  // as a keyboard move does
  EXPECT_EQ(count(), 3);
  click("Cliente");
  EXPECT_EQ(count(), 4);
}

}  // namespace

namespace {

TEST_F(ParGeralTest, InsertingAPercentageRowOpensItsProductCodeAndLocksTheTree) {
  openScreen();
  selectNode("Percentual para Cálculo do Preço do Produto");
  produto().dbgPERCACRPROD->setFocus();  // leaving the branch loads its percentages
  QApplication::processEvents();
  ASSERT_TRUE(produto().cdsPERCACRPROD.Active());
  // The column is found by field name, so the test does not depend on the order of the grid's
  // columns.
  const int col = IndiceCol(produto().dbgPERCACRPROD, "CDARVPROD");
  ASSERT_GE(col, 0);
  struct Case {
    bool inserting;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inserting ? "inserting" : "browsing");
    if (c.inserting) frm_->sbtIncluir->click();
    else produto().cdsPERCACRPROD.Cancel();
    ASSERT_EQ(produto().cdsPERCACRPROD.State() == TDataSetState::dsInsert, c.inserting);
    const TColumn& k = produto().dbgPERCACRPROD->Column(col);
    EXPECT_EQ(k.ButtonStyle == TColumnButtonStyle::cbsEllipsis, c.inserting);
    // The product code can be entered only on a new row; on existing rows the column stays locked.
    EXPECT_EQ(k.ReadOnly, !c.inserting);
    EXPECT_EQ(frm_->trvParGeral->isEnabled(), !c.inserting);
    EXPECT_EQ(frm_->sbtIncluir->isEnabled(), !c.inserting);
    EXPECT_EQ(produto().pnlFilialAcr->isEnabled(), !c.inserting);
    EXPECT_EQ(filial().dbnFilial->isEnabled(), !c.inserting);
  }
}

}  // namespace
