// What users hit on the shell of the parameter screen: the first page on every path, the
// "Listagem" entry, a refused save and the refresh, Esc and the lookup key, the opening size.
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08504/unit.h"
#include "frame/ui/unit_support.h"
#include "tests/pargeral/pargeral_fixture.h"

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
  PlatformSettings s;
  s.branch = "0001";
  s.dbSpec = tdb_->spec();
  setPlatformSettings(s);
  // Created, never shown: the first activation runs when this code says so.
  frm_ = CreateForm<TfrmParGeral>();
  expectGeneralPageChosen(*frm_, geral());
  frm_->FormActivate();
  ASSERT_TRUE(geral().cdsParGeral.Active());
  expectGeneralPageChosen(*frm_, geral());
  geral().chkIdCadProdCmp->click();
  expectEditLocksTheTree(*frm_, geral());
  delete frm_.data();
}

TEST_F(ParGeralTest, TheListingEntryFollowsThePrintButtonAndOpensTheReport) {
  PlatformSettings s;
  s.branch = "0001";
  s.dbSpec = tdb_->spec();
  setPlatformSettings(s);
  frm_ = CreateForm<TfrmParGeral>();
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
  frm_->mniListagem->trigger();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{vnd::unit::unavailableText(Cli_vnd08504::kCaption)});
  delete frm_.data();
}

}  // namespace

namespace {

TEST_F(ParGeralTest, WithTheSecurityLibraryOffStaleIdentifiersAreShownEmptyAndDoNotOutliveAPost) {
  db_->execute("UPDATE PARAVEND SET IDUTDLLEXSEG = '1', CDPDVDLLSEG = 'OLD2', CDPOODLLSEG = 'OLD3', "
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
