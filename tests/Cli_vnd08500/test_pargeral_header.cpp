// Page headers (the branch of the register, store and tax pages, the client of the consumer
// page) on real widgets: a pick with the header's lookup button is a change of header, as typing
// the code there and leaving it is, wherever the focus was; and a save never moves a listed row
// to another branch, whatever the header shows.
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Cli_vnd08500/unit.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "pargeral_fixture.h"

namespace {

// These tests drive the real pages and compare three things after each step: what the widgets and
// lists show, which server calls recorder_ logged, and what the database holds. The helpers move
// the focus, answer the lookup dialog, click the save button and read back calls, list rows or SQL
// values. The branch tests start from a list of branch 0001 and turn the header to 0002, by a pick
// or by code. Each expected value comes from SQL, or is read before the step it checks, so the
// tests depend on the fixture's rows but not on their exact contents.
class ParGeralHeader : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this check the
    // screen would be opened for a skipped test.
    if (IsSkipped()) return;
    openScreen();
  }
  // The event loop is run after the focus moves, so work posted by the enter and exit handlers is
  // finished before the test reads the page.
  void foca(QWidget* w) {
    w->setFocus();
    QApplication::processEvents();
  }
  // A click on the lookup button, answered with the row whose `field` is `value`.
  void escolhe(TBtnPesquisa* botao, const char* field, const std::string& value) {
    // The answer is registered before the click that asks for it. The lambda runs later, so it
    // captures by value; it moves the dialog's cursor to the wanted row and returns whether that
    // row was found.
    dlg_.answerPickRow([=](TDataSource& s) { return s.DataSet()->Locate(field, {Variant(value)}); });
    // A failed ASSERT returns from this helper only: the failure is recorded, no click is made,
    // and the calling test goes on to its own checks.
    ASSERT_TRUE(botao->isEnabled());
    QTest::mouseClick(botao, Qt::LeftButton);
    QApplication::processEvents();
  }
  void confirma() {
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
  }
  // Counts over the whole recording, so a test must take the count before a step and compare it
  // with the count after.
  std::size_t chamadas(const std::string& method) const {
    std::size_t n = 0;
    for (const auto& c : recorder_->calls) n += c.method == method;
    return n;
  }
  // Gives the arguments of the latest call only. A method never called gives an empty vector,
  // which fails the comparison instead of reading through a null pointer.
  std::vector<std::string> args(const std::string& method) const {
    const auto* c = recorder_->last(method);
    return c ? c->args : std::vector<std::string>{};
  }
  // The distinct values of a field over the rows of a list.
  static std::set<std::string> valores(TClientDataSet& cds, const char* field) {
    // Rows are read by position, so the current record is not scrolled. Comparing the result with
    // a set of one branch proves two things at once: the list is not empty, since that would give
    // an empty set, and no row of another branch is in it.
    std::set<std::string> out;
    const std::size_t i = std::size_t(cds.FieldByName(field).Index());
    for (int r = 0; r < cds.RecordCount(); ++r) out.insert(cds.VisibleRow(r)[i].toString());
    return out;
  }
  // The query must return a number, as a COUNT does; std::stoi throws on empty text.
  int conta(const std::string& sql, const SqlParams& p = {}) { return std::stoi(scalar(sql, p)); }
  std::string nomeFilial(const std::string& f) {
    return scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :F", {{"F", Variant(f)}});
  }
};

// ---------------------------------------------------------------- register page

TEST_F(ParGeralHeader, RegisterPickWithTheFocusInTheListListsThePickedBranch) {
  // Register 004 has to exist in both branches: a save under the wrong branch would then change a
  // real row, which the comparisons below can see.
  ASSERT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '004'"), 1);
  const std::string cota1 = scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '004'");
  const std::string cota2 = scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '004'");
  selectNode("Caixa", 0);
  pagCaixa& c = caixa();
  // Entering the header and leaving it for the list is what loads the list.
  foca(c.medFil);
  foca(c.dbgCaixa);
  ASSERT_EQ(valores(c.cdsCaixa, "CDFILIAL"), std::set<std::string>{"0001"});

  // The focus is already in the list, so no exit from the header will follow; the pick itself has
  // to reload.
  escolhe(c.btpFilial, "CDFILIAL", "0002");
  EXPECT_EQ(c.medFil->Text(), "0002");
  EXPECT_EQ(c.edtFil->text().toStdString(), nomeFilial("0002"));
  EXPECT_EQ(args("GetCaixa"), std::vector<std::string>{"0002"});
  EXPECT_EQ(valores(c.cdsCaixa, "CDFILIAL"), std::set<std::string>{"0002"});
  EXPECT_EQ(c.cdsCaixa.RecordCount(), conta("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0002'"));
  // The new branch must arrive as freshly loaded rows, not as pending changes written into the
  // listed ones.
  EXPECT_EQ(c.cdsCaixa.ChangeCount(), 0);
  EXPECT_TRUE(c.dbgCaixa->hasFocus());

  // The option ticked is the picked branch's register's; the other branch's stays as it was.
  selectNode("Gerais", 1);
  // Code 004 alone identifies the register here because the list now holds rows of 0002 only.
  ASSERT_TRUE(c.cdsCaixa.Locate("CDCAIXA", {Variant("004")}));
  QApplication::processEvents();
  // Messages gathered so far are dropped, so the check after the save sees only what the save
  // raised.
  takeMessages();
  c.chbVerCota->click();
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  // The click toggles the option: a stored S must become N, and anything else must become S.
  EXPECT_EQ(scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '004'"),
            cota2 == "S" ? "N" : "S");
  EXPECT_EQ(scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '004'"), cota1);
  EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '004'"), 1);

  // With the focus in the header the header has been entered: the pick fills it, and leaving it
  // loads the list, once.
  selectNode("Caixa", 0);
  foca(c.medFil);
  // Entering the header empties the list, which is why the pick below has nothing to refresh until
  // the header is left.
  ASSERT_TRUE(c.cdsCaixa.IsEmpty());
  // If three calls were logged by now, there must still be three after the pick and four after the
  // focus leaves, so the pick and the exit do not both load.
  const std::size_t antes = chamadas("GetCaixa");
  escolhe(c.btpFilial, "CDFILIAL", "0001");
  EXPECT_EQ(c.medFil->Text(), "0001");
  EXPECT_TRUE(c.cdsCaixa.IsEmpty());
  EXPECT_EQ(chamadas("GetCaixa"), antes);
  foca(c.dbgCaixa);
  EXPECT_EQ(chamadas("GetCaixa"), antes + 1);
  EXPECT_EQ(args("GetCaixa"), std::vector<std::string>{"0001"});
  EXPECT_EQ(valores(c.cdsCaixa, "CDFILIAL"), std::set<std::string>{"0001"});
}

// A register being edited keeps its edit: the header is closed, and no pick runs through it.
TEST_F(ParGeralHeader, NoHeaderPickWhileTheListIsEdited) {
  selectNode("Caixa", 0);
  pagCaixa& c = caixa();
  foca(c.medFil);
  foca(c.dbgCaixa);
  selectNode("Gerais", 1);
  // The click alone opens the edit; nothing is posted, so the list stays in dsEdit for the rest of
  // the test.
  c.chbVerCota->click();
  ASSERT_EQ(c.cdsCaixa.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(c.btpFilial->isEnabled());
  dlg_.shown.clear();
  // A disabled button would swallow a mouse click, so Execute is called directly to show that the
  // lookup itself refuses too.
  EXPECT_FALSE(c.btpFilial->Execute());
  // Only a row pick is forbidden here; another kind of dialog, or none, passes.
  for (const auto& s : dlg_.shown) EXPECT_NE(s.kind, "pickRow");
  EXPECT_EQ(c.cdsCaixa.State(), TDataSetState::dsEdit);
  EXPECT_EQ(c.medFil->Text(), "0001");
  EXPECT_EQ(valores(c.cdsCaixa, "CDFILIAL"), std::set<std::string>{"0001"});
}

// A header changed without a reload (code writing into it) moves no register: the save is the
// listed register's, under its own branch.
TEST_F(ParGeralHeader, AListedRegisterIsSavedUnderTheBranchItWasListedWith) {
  const std::string cota2 = scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '004'");
  const std::string cota1 = scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '004'");
  selectNode("Caixa", 0);
  pagCaixa& c = caixa();
  foca(c.medFil);
  foca(c.dbgCaixa);
  selectNode("Gerais", 1);
  ASSERT_TRUE(c.cdsCaixa.Locate("CDCAIXA", {Variant("004")}));
  QApplication::processEvents();
  // The focus is not in the header, so this text triggers no load: the header says 0002 while the
  // rows are still those of 0001.
  c.medFil->SetText("0002");
  takeMessages();
  c.chbVerCota->click();
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  // Had the save taken its branch from the header, the option of 004 in 0002 would have flipped
  // instead.
  EXPECT_EQ(scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '004'"),
            cota1 == "S" ? "N" : "S");
  EXPECT_EQ(scalar("SELECT IDVERIFCOTA FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '004'"), cota2);
}

// ---------------------------------------------------------------- store page

TEST_F(ParGeralHeader, StorePickWithTheFocusInTheListListsThePickedBranch) {
  db_->execute("INSERT INTO TABEPREC (CDFILIAL, CDTABEPREC, NMTABEPREC) VALUES ('0002', '099', 'Tabela da 0002')");
  // This update and the next have no WHERE clause, so they hold for both branches, and they come
  // before the pick that loads the store to be saved.
  db_->execute("UPDATE PARLOJA SET DSDIRUNIARQ = :D", {{"D", std::filesystem::temp_directory_path().string()}});
  db_->execute("UPDATE PARAMFILIAL SET IDUTILALMOX = 'N', IDUTILLCESTQ = 'N'");
  const std::string tabela1 =
      scalar("SELECT CDTABEPREC FROM PARLOJA WHERE CDFILIAL = '0001' AND CDLOJA = '0000000001'");
  selectNode("Loja", 0);
  pagLoja& l = loja();
  foca(l.dbgLoja);
  ASSERT_EQ(valores(l.cdsParLoja, "CDFILIAL"), std::set<std::string>{"0001"});

  escolhe(l.btpFili, "CDFILIAL", "0002");
  EXPECT_EQ(l.medFili->Text(), "0002");
  EXPECT_EQ(l.edtNmFili->text().toStdString(), nomeFilial("0002"));
  EXPECT_EQ(args("GetParLoja"), std::vector<std::string>{"0002"});
  EXPECT_EQ(args("GetParamFilial"), std::vector<std::string>{"0002"});
  EXPECT_EQ(valores(l.cdsParLoja, "CDFILIAL"), std::set<std::string>{"0002"});
  // The count is taken from LOJA, so the list must show one row for each store of the branch.
  EXPECT_EQ(l.cdsParLoja.RecordCount(), conta("SELECT COUNT(*) FROM LOJA WHERE CDFILIAL = '0002'"));

  // The price table of the picked branch is stored on the picked branch's store.
  ASSERT_TRUE(l.cdsParLoja.Locate("CDLOJA", {Variant("0000000001")}));
  selectNode("Padrão Loja", 1);
  takeMessages();
  l.cdsParLoja.Edit();
  l.dbeLjCdTabPr->setFocus();
  // The old code is selected so that the typed 099 replaces it instead of being added to it.
  l.dbeLjCdTabPr->selectAll();
  QTest::keyClicks(l.dbeLjCdTabPr, "099");
  // Leaving the field ends the entry before the save button is clicked.
  foca(l.dbeDsDirExpArq);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(scalar("SELECT CDTABEPREC FROM PARLOJA WHERE CDFILIAL = '0002' AND CDLOJA = '0000000001'"), "099");
  EXPECT_EQ(scalar("SELECT CDTABEPREC FROM PARLOJA WHERE CDFILIAL = '0001' AND CDLOJA = '0000000001'"), tabela1);
}

// ---------------------------------------------------------------- consumer page

TEST_F(ParGeralHeader, ConsumerPickWithTheFocusInTheListListsThePickedClientsConsumers) {
  // The two lowest client codes that have consumers are used, so both lists have rows; the ASSERT
  // below stops the test if there are not two.
  const std::string a = scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR");
  const std::string b = scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR WHERE CDCLIENTE > :A", {{"A", Variant(a)}});
  ASSERT_FALSE(a.empty() || b.empty());
  selectNode("Consumidor", 0);
  pagConsumidor& p = consumidor();
  foca(p.medCdCliente);
  // The header takes the client's NRINSJURCLIE, while the list and the server call use CDCLIENTE,
  // so the page has to translate one into the other.
  p.medCdCliente->SetText(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", Variant(a)}}));
  foca(p.dbgConsumidor);
  ASSERT_EQ(valores(p.cdsConsumidor, "CDCLIENTE"), std::set<std::string>{a});

  escolhe(p.btpCliente, "CDCLIENTE", b);
  EXPECT_EQ(p.medCdCliente->Text(),
            scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", Variant(b)}}));
  EXPECT_EQ(p.edtNmCliente->text().toStdString(),
            scalar("SELECT NMRAZSOCCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", Variant(b)}}));
  EXPECT_EQ(args("GetConsumidor"), std::vector<std::string>{b});
  EXPECT_EQ(valores(p.cdsConsumidor, "CDCLIENTE"), std::set<std::string>{b});
  EXPECT_EQ(p.cdsConsumidor.RecordCount(),
            conta("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", Variant(b)}}));
  // The tab is found through its sheet, so the check does not depend on the tab's position.
  EXPECT_FALSE(p.pgcConsumidor->isTabEnabled(p.pgcConsumidor->indexOf(p.tshParConsumo)));
}

// ---------------------------------------------------------------- tax page

TEST_F(ParGeralHeader, TaxPickWithTheFocusInTheProductsListsThePickedBranchsProducts) {
  // The first product in code order is sold by branch 0002 only.
  const std::string so2 = scalar("SELECT CDPRODUTO FROM PRODUTO WHERE CDNVPRODUTO = '4' ORDER BY CDARVPROD LIMIT 1");
  // Removing this product from 0001 makes it one that only the reload for 0002 can bring into the
  // list, and there it comes first.
  for (const char* t : {"ALIQIMPFIS", "PERCACRPROD", "PRODLOJA", "PRODFILIAL"})
    db_->execute(std::string("DELETE FROM ") + t + " WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                 {{"P", Variant(so2)}});
  selectNode("Imposto do Produto");
  pagImposto& t = imposto();
  foca(t.dbgProdutos);
  ASSERT_TRUE(t.cdsProdutos.Active() && !t.cdsProdutos.IsEmpty());
  const std::string produtos2 = scalar(
      "SELECT COUNT(*) FROM PRODFILIAL F JOIN PRODUTO P ON P.CDPRODUTO = F.CDPRODUTO WHERE F.CDFILIAL = '0002' "
      "AND P.CDNVPRODUTO = '4'");
  // With equal counts, the check after the pick would also pass on a list that was never reloaded.
  ASSERT_NE(std::to_string(t.cdsProdutos.RecordCount()), produtos2) << "the two branches must sell different products";

  escolhe(t.btnFilial, "CDFILIAL", "0002");
  EXPECT_EQ(t.medCdFilial->Text(), "0002");
  EXPECT_EQ(t.edtNmFilial->text().toStdString(), nomeFilial("0002"));
  EXPECT_EQ(std::to_string(t.cdsProdutos.RecordCount()), produtos2);
  ASSERT_FALSE(t.cdsProdutos.IsEmpty());
  // No Locate is made after the pick, so the reloaded list must stand on its first product, and
  // the rates must be those of that product.
  EXPECT_EQ(t.cdsProdutos.FieldByName("CDPRODUTO").AsString(), so2);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(args("GetAliqProd"), (std::vector<std::string>{"0002", so2}));
  EXPECT_EQ(t.cdsAliqProd.RecordCount(),
            conta("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", Variant(so2)}}));
}

// A rate listed for one branch is saved under it while the filter shows another.
TEST_F(ParGeralHeader, AListedRateIsSavedUnderTheBranchItWasListedWith) {
  selectNode("Imposto do Produto");
  pagImposto& t = imposto();
  foca(t.dbgProdutos);
  // The join picks a product with a rate in both branches, so a save under the wrong one would
  // overwrite an existing rate and show up in the last check.
  const std::string prod = scalar(
      "SELECT MIN(A.CDPRODUTO) FROM ALIQIMPFIS A JOIN ALIQIMPFIS B ON B.CDPRODUTO = A.CDPRODUTO AND B.CDFILIAL = '0002' "
      "WHERE A.CDFILIAL = '0001'");
  ASSERT_FALSE(prod.empty());
  const std::string taxa2 =
      scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", Variant(prod)}});
  ASSERT_TRUE(t.cdsProdutos.Locate("CDPRODUTO", {Variant(prod)}));
  // The rates follow the product cursor, so pending events are run before they are counted.
  QApplication::processEvents();
  ASSERT_EQ(t.cdsAliqProd.RecordCount(), 1);
  // As with the registers, the text is set by code and the listed rate still belongs to 0001.
  t.medCdFilial->SetText("0002");
  takeMessages();
  t.cdsAliqProd.Edit();
  t.cdsAliqProd.FieldByName("VRPEALIMPFIS").setAsFloat(7.25);
  // Posting the rate is the whole save here: the save button is not clicked, and the database is
  // read right after.
  guarded([&] { t.cdsAliqProd.Post(); });
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  // 7.25 is exact in binary, so the value read back as text can be compared without a tolerance of
  // its own.
  EXPECT_DOUBLE_EQ(std::stod(scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                                    {{"P", Variant(prod)}})),
                   7.25);
  EXPECT_EQ(scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P",
                   {{"P", Variant(prod)}}),
            taxa2);
}

// ---------------------------------------------------------------- price percentages

TEST_F(ParGeralHeader, PercentagePickWithTheFocusInTheListListsThePickedBranch) {
  selectNode("Percentual para Cálculo do Preço do Produto");
  pagProduto& p = produto();
  foca(p.medFilialAcr);
  foca(p.dbgPERCACRPROD);
  ASSERT_EQ(valores(p.cdsPERCACRPROD, "CDFILIAL"), std::set<std::string>{"0001"});
  const int de2 = conta("SELECT COUNT(*) FROM PERCACRPROD WHERE CDFILIAL = '0002'");
  // An empty 0002 would leave nothing to tell a reloaded list from a cleared one.
  ASSERT_GT(de2, 0);

  escolhe(p.btnFilialAcr, "CDFILIAL", "0002");
  EXPECT_EQ(p.medFilialAcr->Text(), "0002");
  EXPECT_EQ(p.edtFilialAcr->text().toStdString(), nomeFilial("0002"));
  EXPECT_EQ(p.cdsPERCACRPROD.RecordCount(), de2);
  EXPECT_EQ(valores(p.cdsPERCACRPROD, "CDFILIAL"), std::set<std::string>{"0002"});
  // Recorded names are compared exactly, so the lower-case start of this one matters.
  EXPECT_EQ(args("getPERCACRPROD"), std::vector<std::string>{"0002"});
}

}  // namespace
