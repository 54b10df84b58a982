// The page interface of the parameter screen: the shell's branch check shared by the register
// and store headers, nodes no page claims, and loads one page hears of from another.
#include <QApplication>
#include <QTreeWidget>

#include <map>
#include <string>
#include <vector>

#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/lookup_button.h"
#include "pargeral_fixture.h"

namespace {

TEST_F(ParGeralTest, TheBranchCheckPadsShowsTheNameOrRefusesKeepingTheFocus) {
  openScreen();
  selectNode("Caixa", 0);
  pagCaixa& c = caixa();
  // The shell's check alone: the page's own header and list handlers stay out of the way.
  c.medFil->OnExit = c.medFil->OnEnter = c.medFil->OnChange = nullptr;
  c.dbgCaixa->OnEnter = nullptr;
  const std::string unknown = "9999";
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = :F", {{"F", Variant(unknown)}}), "0");
  struct Case {
    const char* typed;
    bool refused;
    const char* code;  // the edit afterwards
    bool failingStep;  // the page's own step after a found branch fails
  } cases[] = {
      {"", false, "", false},          // blank: nothing at all
      {"1", false, "0001", false},     // padded to four digits
      {"0002", false, "0002", false},  // already four digits
      {"9999", true, "", false},       // unknown: cleared and refused
      {"3", true, "0003", true},       // found, but the page's step fails
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    c.edtFil->setText(QStringLiteral("(antes)"));
    c.medFil->SetText(k.typed);
    c.dbgCaixa->setFocus();  // the user has left the edit
    QApplication::processEvents();
    int found = 0, failed = 0;
    auto run = [&] {
      frm_->VdFilial(
          c.medFil, c.edtFil,
          [&] {
            ++found;
            if (k.failingStep) MensErro("falha da página", true);
          },
          [&] { ++failed; });
    };
    if (k.refused) EXPECT_THROW(run(), EAbort);
    else EXPECT_NO_THROW(run());
    QApplication::processEvents();
    EXPECT_EQ(c.medFil->Text(), k.code);
    EXPECT_EQ(failed, k.refused ? 1 : 0);
    const auto msgs = takeMessages();
    if (!*k.typed) {
      EXPECT_EQ(found, 0);
      EXPECT_TRUE(msgs.empty());
      EXPECT_EQ(c.edtFil->text(), QStringLiteral("(antes)"));
      continue;
    }
    if (k.refused) {
      EXPECT_TRUE(c.medFil->hasFocus());
    }
    if (k.refused && !k.failingStep) {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(msgs, std::vector<std::string>{"Filial não cadastrada."});
      continue;
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(c.edtFil->text().toStdString(),
              scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :F", {{"F", Variant(std::string(k.code))}}));
    EXPECT_EQ(msgs, k.failingStep ? std::vector<std::string>{"falha da página"} : std::vector<std::string>{});
  }
}

TEST_F(ParGeralTest, ANodeNoPageClaimsChangesNothing) {
  openScreen();
  selectNode("Fiscal", 0);
  auto* extra = new QTreeWidgetItem(frm_->trvParGeral, QStringList{QStringLiteral("Nó sem página")});
  const std::size_t calls = recorder_->calls.size();
  selectNode("Nó sem página", 0);
  EXPECT_EQ(frm_->trvParGeral->currentItem(), extra);
  EXPECT_EQ(TfrmParGeral::ActivePage(frm_->ntbParGeral), "Fiscal");
  EXPECT_EQ(frm_->dtsPadrao->DataSet(), &fiscal().cdsParFiscal);
  EXPECT_EQ(recorder_->calls.size(), calls);
  EXPECT_FALSE(frm_->btnProdLoja->isEnabled());
  EXPECT_TRUE(takeMessages().empty());
}

TEST_F(ParGeralTest, TheClientLoadGivesTheConsumerFilterTheClientsMask) {
  openScreen();
  selectNode("Cliente", 0);
  ASSERT_GT(cliente().cdsCliente.RecordCount(), 0);
  const std::string tipo = cliente().cdsCliente.FieldByName("IDTPIJURCLIE").AsString();
  ASSERT_FALSE(PictPess(tipo).empty());
  EXPECT_EQ(consumidor().medCdCliente->editMask().mask().toStdString(), PictPess(tipo));
  // Each page lists only its own data sets; the shell finds any of them by name.
  for (const auto& p : frm_->Pages())
    for (TClientDataSet* ds : p->DataSets()) EXPECT_EQ(frm_->DataSetByName(ds->Name()), ds) << ds->Name();
  EXPECT_EQ(frm_->DataSetByName("cdsNenhum"), nullptr);
}

// Every page's grids show column titles, never field names: on each page as it first shows,
// before a branch or client has loaded its lists, and the titles stay the same once loaded.
TEST_F(ParGeralTest, GridsShowColumnTitlesBeforeAndAfterTheirListsLoad) {
  openScreen();
  std::map<const TDBGrid*, std::vector<std::string>> before;
  int columns = 0;
  for (const char* node : {"Tabela Preço", "Caixa", "Cliente", "Consumidor", "Tipo de Consumidor", "Parâmetro Imposto",
                           "Imposto do Produto"}) {
    selectNode(node);
    QApplication::processEvents();
    for (TDBGrid* g : frm_->findChildren<TDBGrid*>()) {
      if (!g->isVisible()) continue;
      std::vector<std::string>& titles = before[g];
      titles.clear();
      for (int c = 0; c < g->model()->columnCount(); ++c) {
        const std::string title = g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
        const auto* model = qobject_cast<const TDataSetModel*>(g->model());
        ASSERT_NE(model, nullptr);
        const TColumn* col = model->columnAt(c);
        ASSERT_NE(col, nullptr);
        SCOPED_TRACE(std::string(node) + ": " + g->objectName().toStdString() + " " + col->FieldName);
        EXPECT_FALSE(title.empty());
        EXPECT_NE(title, col->FieldName);
        titles.push_back(title);
        ++columns;
      }
    }
  }
  EXPECT_GT(columns, 15);
  // The products of a branch, loaded: the same titles as before.
  selectNode("Imposto do Produto");
  pagImposto& p = imposto();
  p.medCdFilial->setFocus();
  QApplication::processEvents();
  p.medCdFilial->SetText("0001");
  p.dbgProdutos->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(p.cdsProdutos.IsEmpty());
  for (const TDBGrid* g : {static_cast<const TDBGrid*>(p.dbgProdutos), static_cast<const TDBGrid*>(p.dbgAliqProd)}) {
    std::vector<std::string> now;
    for (int c = 0; c < g->model()->columnCount(); ++c)
      now.push_back(g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(now, before[g]) << g->objectName().toStdString();
  }
}

// The filter panels are switched on and off with the toolbar state; the branch name beside the
// code is shown, never typed, whatever the switch did before.
TEST_F(ParGeralTest, FilterPanelsKeepTheBranchNameDisabled) {
  openScreen();
  struct Case {
    const char* node;
    QWidget* code;
    QWidget* name;
  };
  const std::vector<Case> cases = {
      {"Imposto do Produto", imposto().medCdFilial, imposto().edtNmFilial},
      {"Caixa", caixa().medFil, caixa().edtFil},
      {"Loja", loja().medFili, loja().edtNmFili},
      {"Percentual para Cálculo do Preço do Produto", produto().medFilialAcr, produto().edtFilialAcr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    selectNode(c.node);
    // Every switch of the toolbar state runs the page's panel rule again.
    frm_->SetDataSetPadrao(&geral().cdsParGeral);
    selectNode(c.node);
    EXPECT_TRUE(c.code->isEnabled());
    EXPECT_FALSE(c.name->isEnabled());
  }
  takeMessages();
}

// Pick lists show their columns under titles, never under the field names.
TEST_F(ParGeralTest, LookupListsTitleTheirColumns) {
  openScreen();
  int columns = 0;
  for (TBtnPesquisa* b : frm_->findChildren<TBtnPesquisa*>())
    for (const PickColumn& c : b->Columns) {
      SCOPED_TRACE(b->objectName().toStdString() + " " + c.field);
      ++columns;
      // An empty caption shows the field's own label.
      std::string title = c.caption;
      if (title.empty() && b->DataSource && b->DataSource->DataSet())
        if (TField* f = b->DataSource->DataSet()->FindField(c.field)) title = f->DisplayLabel;
      EXPECT_FALSE(title.empty());
      EXPECT_NE(title, c.field);
    }
  EXPECT_GT(columns, 40);
}

}  // namespace
