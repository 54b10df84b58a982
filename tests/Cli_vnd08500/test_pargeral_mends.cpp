// What users hit on the shell of the parameter screen: the first page on every path, the
// "Listagem" entry, a refused save and the refresh, Esc and the lookup key, the opening size.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Cli_vnd08500/pag_loja.h"
#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08504/frm_rel_par_venda.h"
#include "Cli_vnd08504/unit.h"
#include "frame/ui/platform.h"
#include "pargeral_fixture.h"

namespace {

// The general page as first shown behaves as when chosen in the tree: a change starts an edit
// that locks the tree and offers Confirmar and Cancelar.
void expectGeneralPageChosen(TfrmParGeral& f, pagGeral& g) {
  ASSERT_NE(f.trvParGeral->currentItem(), nullptr);
  EXPECT_EQ(f.trvParGeral->currentItem()->text(0), QString::fromUtf8("Parâmetros Gerais"));
  EXPECT_EQ(TfrmParGeral::ActivePage(f.ntbParGeral), "Geral");
  EXPECT_EQ(f.dtsPadrao->DataSet(), &g.cdsParGeral);
}

void expectEditLocksTheTree(TfrmParGeral& f, pagGeral& g) {
  EXPECT_EQ(g.cdsParGeral.State(), TDataSetState::dsEdit);
  EXPECT_TRUE(f.sbtConfirmar->isEnabled());
  EXPECT_TRUE(f.sbtCancelar->isEnabled());
  EXPECT_FALSE(f.trvParGeral->isEnabled());
  f.sbtCancelar->click();
  EXPECT_EQ(g.cdsParGeral.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(f.trvParGeral->isEnabled());
}

TEST_F(ParGeralTest, TheFirstPageFollowsTheTreeChoiceRulesWhenOpened) {
  openScreen();
  expectGeneralPageChosen(*frm_, geral());
  // Typed into, as a user does.
  geral().dbeCdGrOper->setFocus();
  QApplication::processEvents();
  QTest::keyClicks(geral().dbeCdGrOper, "5");
  expectEditLocksTheTree(*frm_, geral());
}

TEST_F(ParGeralTest, TheFirstPageFollowsTheTreeChoiceRulesWithoutAnyWindowActivation) {
  // Created, never shown: the first activation runs when this code says so.
  createScreen();
  expectGeneralPageChosen(*frm_, geral());
  frm_->FormActivate();
  ASSERT_TRUE(geral().cdsParGeral.Active());
  expectGeneralPageChosen(*frm_, geral());
  geral().chkIdCadProdCmp->click();
  expectEditLocksTheTree(*frm_, geral());
  delete frm_.data();
}

TEST_F(ParGeralTest, TheListingEntryFollowsThePrintButtonAndOpensTheReport) {
  createScreen();
  auto same = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(frm_->mniListagem->isEnabled(), frm_->sbtImprimir->isEnabled());
    EXPECT_TRUE(frm_->mniListagem->isEnabled());
  };
  same("created");
  frm_->FormActivate();
  same("after the first activation");
  selectNode("Fiscal", 0);
  same("on another node");
  // The entry opens the sales parameter report (modal): seen, then closed.
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (TfrmRelParVenda* r = Cli_vnd08504::frmRelParVenda) {
      opened = true;
      r->reject();
    }
  });
  frm_->mniListagem->trigger();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(takeMessages().empty());
  delete frm_.data();
}

}  // namespace

namespace {

TEST_F(ParGeralTest, WithTheSecurityLibraryOffStaleIdentifiersAreShownEmptyAndDoNotOutliveAPost) {
  db_->execute(
      "UPDATE PARAVEND SET IDUTDLLEXSEG = '1', CDPDVDLLSEG = 'OLD2', CDPOODLLSEG = 'OLD3', "
      "CDCXADLLSEG = 'OLD4' WHERE CDFILIAL = '0002'");
  openScreen();
  pagFilial& f = filial();
  selectNode("Segurança via DLL");
  // Table of ways to reach the record: the first one shown after a move, and coming back.
  for (const char* via : {"locate", "scroll back"}) {
    SCOPED_TRACE(via);
    if (std::string(via) == "scroll back") {
      f.cdsParaVend.First();
      f.cdsParaVend.Next();
      ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
    }
    ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0002"))}));
    EXPECT_EQ(f.cdsParaVend.State(), TDataSetState::dsBrowse);
    for (TDBEdit* e : {f.dbeDLLPdv, f.dbeDLLPoo, f.dbeDLLCxa}) {
      EXPECT_EQ(e->Text(), "") << e->objectName().toStdString();
      EXPECT_FALSE(e->isEnabled());
    }
  }
  // Another change of the record is saved: the identifiers go with the library off.
  f.speDia->setValue(11);
  frm_->sbtConfirmar->click();
  EXPECT_TRUE(takeMessages().empty());
  for (const char* c : {"CDPDVDLLSEG", "CDPOODLLSEG", "CDCXADLLSEG"})
    EXPECT_EQ(scalar(std::string("SELECT ") + c + " FROM PARAVEND WHERE CDFILIAL = '0002'"), "") << c;
  EXPECT_EQ(scalar("SELECT NRDIAFATVEND FROM PARAVEND WHERE CDFILIAL = '0002'"), "11");
}

}  // namespace

namespace {

// After a refused save every control, bound or not, shows what the server holds, and the next
// save of the record goes through.
TEST_F(ParGeralTest, ARefusedSaveReadsTheRecordAgainAndTheNextSaveGoesThrough) {
  openScreen();
  pagFilial& f = filial();
  struct Case {
    const char* what;
    bool serverDown;  // the save and the re-read get no answer
  } cases[] = {{"another administrator saved first", false}, {"the server does not answer", true}};
  int day = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    selectNode("Outros");
    ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0002"))}));
    // The other administrator: a bound field and an unbound one (the change percentage).
    const std::string theirs = std::to_string(++day);
    db_->execute("UPDATE PARAVEND SET NRDIAFATVEND = :D, VRPEEMITROCO = 7 WHERE CDFILIAL = '0002'",
                 {{"D", Variant(theirs)}});
    if (c.serverDown) {
      recorder_->failing["SetParaVend"] = "servidor fora do ar";
      recorder_->failing["GetParaVend"] = "servidor fora do ar";
    }
    f.speDia->setValue(3);
    f.medPerTrocTckt->SetText("9");
    frm_->sbtConfirmar->click();
    const auto msgs = takeMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(f.cdsParaVend.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(f.cdsParaVend.ChangeCount(), 0);
    if (c.serverDown) {
      EXPECT_NE(msgs[0].find("servidor fora do ar"), std::string::npos) << msgs[0];
      EXPECT_NE(msgs[0].find("Não foi possível reler"), std::string::npos) << msgs[0];
      // Once the server answers (here: the next node choice), the record is read again.
      recorder_->failing.clear();
      const std::size_t calls = recorder_->calls.size();
      selectNode("Definição de Padrões");
      bool reread = false;
      for (std::size_t i = calls; i < recorder_->calls.size(); ++i)
        reread |= recorder_->calls[i].method == "GetParaVend";
      EXPECT_TRUE(reread);
      EXPECT_TRUE(takeMessages().empty());
      selectNode("Outros");
    } else {
      EXPECT_NE(msgs[0].find("relidos do servidor"), std::string::npos) << msgs[0];
    }
    EXPECT_EQ(f.cdsParaVend.FieldByName("CDFILIAL").AsString(), "0002");
    EXPECT_EQ(f.speDia->Value(), std::stoi(theirs));
    EXPECT_EQ(f.medPerTrocTckt->Text(), "7");
    // Saving again does not conflict with the value read back.
    f.speDia->setValue(4);
    frm_->sbtConfirmar->click();
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(scalar("SELECT NRDIAFATVEND FROM PARAVEND WHERE CDFILIAL = '0002'"), "4");
  }
}

TEST_F(ParGeralTest, RefreshReadsTheCurrentNodesDataAgainFromToolbarMenuAndF5) {
  openScreen();
  pagFilial& f = filial();
  selectNode("Outros");
  ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0003"))}));
  ASSERT_NE(frm_->menuEntryOf(frm_->sbtAtualizar), nullptr);
  EXPECT_EQ(frm_->sbtAtualizar->toolTip(), QStringLiteral("Atualizar (F5)"));
  EXPECT_TRUE(frm_->menuEntryOf(frm_->sbtAtualizar)->text().contains(QStringLiteral("F5")));
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"toolbar", [&] { frm_->sbtAtualizar->click(); }},
      {"menu", [&] { frm_->menuEntryOf(frm_->sbtAtualizar)->trigger(); }},
      {"F5",
       [&] {
         f.medPerTrocTckt->setFocus();
         QApplication::processEvents();
         QTest::keyClick(f.medPerTrocTckt, Qt::Key_F5);
       }},
  };
  int day = 10;
  for (const auto& [way, run] : ways) {
    SCOPED_TRACE(way);
    const std::string theirs = std::to_string(++day);
    db_->execute("UPDATE PARAVEND SET NRDIAFATVEND = :D WHERE CDFILIAL = '0003'", {{"D", Variant(theirs)}});
    run();
    QApplication::processEvents();
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(f.cdsParaVend.FieldByName("CDFILIAL").AsString(), "0003");
    EXPECT_EQ(f.cdsParaVend.FieldByName("NRDIAFATVEND").AsString(), theirs);
    EXPECT_EQ(f.speDia->Value(), std::stoi(theirs));
  }
  // Not while a record is edited: the edit is the user's to confirm or cancel.
  f.speDia->setValue(2);
  ASSERT_EQ(f.cdsParaVend.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(frm_->sbtAtualizar->isEnabled());
  const std::size_t calls = recorder_->calls.size();
  int key = Qt::Key_F5;
  frm_->FormKeyDown(key, Qt::NoModifier);
  EXPECT_EQ(recorder_->calls.size(), calls);
  EXPECT_EQ(f.speDia->Value(), 2);
  frm_->sbtCancelar->click();
  // A failed refresh says so and keeps what is shown.
  recorder_->failing["GetParaVend"] = "servidor fora do ar";
  frm_->sbtAtualizar->click();
  const auto msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find("servidor fora do ar"), std::string::npos) << msgs[0];
  EXPECT_EQ(f.cdsParaVend.FieldByName("NRDIAFATVEND").AsString(), std::to_string(day));
}

}  // namespace

namespace {

TEST_F(ParGeralTest, EscCancelsTheEditInProgressAsCancelarDoes) {
  openScreen();
  pagFilial& f = filial();
  selectNode("Definição de Padrões");
  ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
  const std::string loja = f.cdsParaVend.FieldByName("CDLOJA").AsString();
  EXPECT_TRUE(frm_->mniCancelar->text().contains(QStringLiteral("Esc")));
  // Typed into a bound edit and into an unbound one.
  struct Case {
    const char* what;
    QWidget* (*control)(pagFilial&);
    const char* typed;
  } cases[] = {
      {"bound code", [](pagFilial& p) -> QWidget* { return p.dbeCdLoja; }, "77"},
      {"unbound client", [](pagFilial& p) -> QWidget* { return p.medCdClie; }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cliente = f.medCdClie->Text();
    QWidget* w = c.control(f);
    w->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(w, c.typed);
    ASSERT_EQ(f.cdsParaVend.State(), TDataSetState::dsEdit);
    ASSERT_FALSE(frm_->trvParGeral->isEnabled());
    QTest::keyClick(w, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(f.cdsParaVend.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(frm_->trvParGeral->isEnabled());
    EXPECT_EQ(f.cdsParaVend.FieldByName("CDLOJA").AsString(), loja);
    EXPECT_EQ(f.medCdClie->Text(), cliente);
    EXPECT_EQ(f.cdsParaVend.ChangeCount(), 0);
    takeMessages();  // leaving an unknown code may have said so
  }
  // Without an edit Esc changes nothing: the screen stays open on its node.
  QTest::keyClick(f.dbeCdTpCons, Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_TRUE(frm_);
  EXPECT_TRUE(frm_->isVisible());
  EXPECT_EQ(TfrmParGeral::ActivePage(f.ntbFilial), "Padrao");
}

TEST_F(ParGeralTest, F4OpensTheLookupListOfTheCodeFieldWithTheFocus) {
  openScreen();
  pagFilial& f = filial();
  selectNode("Definição de Padrões");
  ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
  ASSERT_NE(frm_->mniPesquisaCampo, nullptr);
  EXPECT_TRUE(frm_->mniPesquisaCampo->text().contains(QStringLiteral("F4")));
  struct Case {
    const char* title;
    QWidget* (*control)(pagFilial&);
    const char* field;
    const char* column;
    bool viaMenu;
  } cases[] = {
      {"Loja Padrão", [](pagFilial& p) -> QWidget* { return p.dbeCdLoja; }, "CDLOJA", "CDLOJA", false},
      {"Tipo de Consumidor", [](pagFilial& p) -> QWidget* { return p.dbeCdTpCons; }, "CDTIPOCONS", "CDTIPOCONS", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string picked;
    dlg_.answerPickRow([&](TDataSource& s) {
      s.DataSet()->Last();
      picked = s.DataSet()->FieldByName(c.column).AsString();
      return true;
    });
    QWidget* w = c.control(f);
    w->setFocus();
    QApplication::processEvents();
    if (c.viaMenu) frm_->mniPesquisaCampo->trigger();
    else QTest::keyClick(w, Qt::Key_F4);
    const auto shown = dlg_.shown;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, "pickRow");
    EXPECT_EQ(shown.back().text, c.title);
    EXPECT_FALSE(picked.empty());
    EXPECT_EQ(f.cdsParaVend.FieldByName(c.field).AsString(), picked);
    dlg_.shown.clear();
    f.cdsParaVend.Cancel();
  }
  // A control without a lookup list: nothing opens.
  f.speDia->setFocus();
  QApplication::processEvents();
  QTest::keyClick(f.speDia, Qt::Key_F4);
  EXPECT_TRUE(dlg_.shown.empty());
  EXPECT_EQ(f.cdsParaVend.State(), TDataSetState::dsBrowse);
}

}  // namespace

namespace {

// As in the host: a main window whose work area frames the screens.
class ParGeralInHost : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    if (IsSkipped()) return;
    QSettings(QStringLiteral("VND"), QStringLiteral("VND08500")).remove(TfrmParGeral::kSizeKey);
    main_ = std::make_unique<QMainWindow>();
    mdi_ = new QMdiArea;
    main_->setCentralWidget(mdi_);
    main_->resize(1600, 1000);
    main_->show();
    setMainWindow(main_.get());
  }
  void TearDown() override {
    closeScreen();
    setMainWindow(nullptr);
    main_.reset();
    ParGeralTest::TearDown();
  }
  QMdiSubWindow* frame() const { return qobject_cast<QMdiSubWindow*>(frm_->parentWidget()); }
  std::unique_ptr<QMainWindow> main_;
  QMdiArea* mdi_ = nullptr;
};

TEST_F(ParGeralInHost, TheScreenOpensShowingTheTreeCaptionsAndTheWidestPageWhole) {
  openScreen();
  ASSERT_NE(frame(), nullptr);
  QTreeWidget* tree = frm_->trvParGeral;
  const QFontMetrics fm(tree->font());
  int shown = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = 1;  // root decoration
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    const int needed = tree->indentation() * depth + fm.horizontalAdvance((*it)->text(0));
    EXPECT_LE(needed, tree->viewport()->width()) << (*it)->text(0).toStdString();
    EXPECT_LE(needed, tree->columnWidth(0)) << (*it)->text(0).toStdString();
    ++shown;
  }
  EXPECT_GT(shown, 25);
  for (int i = 0; i < frm_->ntbParGeral->count(); ++i) {
    QWidget* page = frm_->ntbParGeral->widget(i);
    SCOPED_TRACE(page->windowTitle().toStdString());
    EXPECT_LE(page->sizeHint().width(), frm_->ntbParGeral->width());
    EXPECT_LE(page->minimumSizeHint().height(), frm_->ntbParGeral->height());
  }
  // Inside the work area.
  EXPECT_TRUE(mdi_->viewport()->rect().contains(frame()->geometry()));
}

TEST_F(ParGeralInHost, InASmallHostWindowTheTreeCaptionsStayWholeAndThePageScrolls) {
  main_->resize(1024, 700);  // the host's own opening size
  QApplication::processEvents();
  openScreen();
  ASSERT_NE(frame(), nullptr);
  QTreeWidget* tree = frm_->trvParGeral;
  const QFontMetrics fm(tree->font());
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = 1;  // root decoration
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    const int needed = tree->indentation() * depth + fm.horizontalAdvance((*it)->text(0));
    EXPECT_LE(needed, tree->viewport()->width()) << (*it)->text(0).toStdString();
  }
  EXPECT_TRUE(mdi_->viewport()->rect().contains(frame()->geometry()));
}

TEST_F(ParGeralInHost, TheRestaurantPageShowsItsLookedUpNamesWhole) {
  // The minimum-consumption products: the two of the branch with the longest names.
  const DataPacket longest = db_->query(
      "SELECT P.CDPRODUTO FROM PRODUTO P JOIN PRODFILIAL F ON F.CDPRODUTO = P.CDPRODUTO AND F.CDFILIAL = '0001' "
      "WHERE P.CDNVPRODUTO = '4' ORDER BY LENGTH(P.NMPRODUTO) DESC, P.CDPRODUTO");
  ASSERT_GE(longest.rows.size(), 2u);
  db_->execute(
      "UPDATE PARLOJA SET IDCONSUMAMIN = 'S', CDPRODCONSUM = :M, CDPRODCONSUF = :F "
      "WHERE CDFILIAL = '0001' AND CDLOJA = '0000000002'",
      {{"M", longest.rows[0][0]}, {"F", longest.rows[1][0]}});
  openScreen();
  ASSERT_NE(frame(), nullptr);
  selectNode("Loja", 0);
  pagLoja& l = loja();
  l.dbgLoja->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(l.cdsParLoja.Active());
  // The store with every restaurant option and lookup filled.
  ASSERT_TRUE(l.cdsParLoja.Locate("CDLOJA", {Variant(std::string("0000000002"))}));
  selectNode("Geral", 2);
  frame()->showMaximized();  // as wide as the host gives it
  QApplication::processEvents();
  int names = 0;
  for (QLineEdit* e : l.pnlRestGeralRol->findChildren<QLineEdit*>()) {
    if (e->isEnabled() || e->text().isEmpty()) continue;  // only the looked-up names beside the codes
    ++names;
    EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()) + 8, e->width()) << e->objectName().toStdString();
  }
  EXPECT_GE(names, 7);
}

TEST_F(ParGeralInHost, TheScreenOpensAtTheSizeTheUserGaveItWithinTheWorkArea) {
  struct Case {
    QSize given, expected;
  } cases[] = {{{1200, 760}, {1200, 760}}, {{1100, 700}, {1100, 700}}, {{5000, 4000}, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.given.width()) + "x" + std::to_string(c.given.height()));
    openScreen();
    ASSERT_NE(frame(), nullptr);
    frame()->resize(c.given);
    closeScreen();
    openScreen();
    ASSERT_NE(frame(), nullptr);
    const QSize area = mdi_->viewport()->size();
    const QSize expected = c.expected.isEmpty() ? c.given.boundedTo(area) : c.expected;
    EXPECT_EQ(frame()->size(), expected);
    EXPECT_TRUE(mdi_->viewport()->rect().contains(frame()->geometry()));
    closeScreen();
  }
}

TEST_F(ParGeralInHost, ASizeOnlyBoundedByASmallWorkAreaIsNotKeptAsTheUsers) {
  main_->resize(700, 450);
  QApplication::processEvents();
  openScreen();
  ASSERT_NE(frame(), nullptr);
  const QSize small = frame()->size();
  closeScreen();
  main_->resize(1600, 1000);
  QApplication::processEvents();
  openScreen();
  ASSERT_NE(frame(), nullptr);
  EXPECT_GT(frame()->width(), small.width());
  EXPECT_EQ(frame()->size(), frm_->WholeSize().boundedTo(mdi_->viewport()->size()));
}

// On a small screen's work area the register options keep their captions whole: the page scrolls
// instead of squeezing its boxes and labels below what their texts need.
TEST_F(ParGeralInHost, RegisterOptionsKeepTheirCaptionsWholeInASmallWorkArea) {
  main_->resize(1024, 700);
  QApplication::processEvents();
  openScreen();
  ASSERT_NE(frame(), nullptr);
  pagCaixa& c = caixa();
  selectNode("Caixa", 0);
  c.medFil->setFocus();
  QApplication::processEvents();
  c.medFil->SetText("0001");
  c.dbgCaixa->setFocus();
  QApplication::processEvents();
  selectNode("Gerais", 1);
  QApplication::processEvents();
  ASSERT_TRUE(c.pgPadraoCaixa->isVisible());
  ASSERT_FALSE(c.cdsCaixa.IsEmpty());
  EXPECT_TRUE(mdi_->viewport()->rect().contains(frame()->geometry()));
  int checked = 0;
  std::vector<QWidget*> captioned;
  for (QCheckBox* b : c.pgPadraoCaixa->findChildren<QCheckBox*>())
    if (!b->text().isEmpty()) captioned.push_back(b);
  for (QLabel* l : c.pgPadraoCaixa->findChildren<QLabel*>())
    if (!l->wordWrap()) captioned.push_back(l);
  for (QWidget* w : captioned) {
    if (!w->isVisibleTo(c.pgPadraoCaixa)) continue;
    const QString text =
        qobject_cast<QCheckBox*>(w) ? qobject_cast<QCheckBox*>(w)->text() : qobject_cast<QLabel*>(w)->text();
    SCOPED_TRACE(text.toStdString());
    EXPECT_GE(w->width(), w->sizeHint().width());
    EXPECT_GE(w->height(), w->minimumSizeHint().height());
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // What does not fit is reached by scrolling down: the page is inside a scroll area whose
  // content is taller than the room it has here.
  auto* area =
      qobject_cast<QScrollArea*>(c.ntbCaixa->parentWidget() ? c.ntbCaixa->parentWidget()->parentWidget() : nullptr);
  ASSERT_NE(area, nullptr);
  EXPECT_GT(c.ntbCaixa->height(), area->viewport()->height());
  EXPECT_GE(area->viewport()->width(), c.ntbCaixa->minimumSizeHint().width());
}

}  // namespace
