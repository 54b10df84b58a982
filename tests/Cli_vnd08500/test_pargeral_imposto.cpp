// The tax page: the fiscal type texts, the grid keys that must not add or remove a tax, the
// product's tax row with its checks, the branch filter (free and bound), the abbreviation drawn
// over the tax code, and the automatic registration and export opened from the page.
#include <QApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Cli_vnd08500/pag_imposto.h"
#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08503/cad_autom_imp.h"
#include "Cli_vnd08503/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "pargeral_fixture.h"

namespace {

class ParGeralImposto : public ParGeralTest {
 protected:
  // Opens "Imposto do Produto" and enters the products grid, which loads the branch's products.
  void openProducts(bool bind = false) {
    openScreen(bind);
    selectNode("Imposto do Produto");
    imposto().dbgProdutos->setFocus();
    QApplication::processEvents();
  }
  // Moves the product list to the product and waits for its tax rows.
  void goToProduct(const std::string& cdProduto) {
    ASSERT_TRUE(imposto().cdsProdutos.Locate("CDPRODUTO", {Variant(cdProduto)}));
    QApplication::processEvents();
    ASSERT_TRUE(imposto().cdsAliqProd.Active());
  }
  long long rows(const std::string& cdProduto, const std::string& fil = "0001") {
    return std::stoll(scalar("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = :F AND CDPRODUTO = :P",
                             {{"F", Variant(fil)}, {"P", Variant(cdProduto)}}));
  }
  // A product of branch 0001 (the n-th in code order) with its tax rows removed.
  std::string productWithoutTax(int n) {
    const std::string p = scalar(
        "SELECT CDPRODUTO FROM (SELECT P.CDPRODUTO, P.CDARVPROD FROM PRODUTO P JOIN PRODFILIAL F "
        "ON F.CDPRODUTO = P.CDPRODUTO AND F.CDFILIAL = '0001' WHERE P.CDNVPRODUTO = '4' "
        "ORDER BY P.CDARVPROD LIMIT 1 OFFSET " +
        std::to_string(n) + ") X");
    db_->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", Variant(p)}});
    return p;
  }
};

TEST_F(ParGeralImposto, FiscalTypesShowTheirTextsAndTypedTextsStoreTheirLetters) {
  db_->execute("UPDATE IMPOSTO SET IDTPIMPOSFIS = 'X' WHERE CDIMPOSTO = '08'");
  openScreen();
  selectNode("Parâmetro Imposto");
  TClientDataSet& cds = imposto().cdsParaImpo;
  ASSERT_EQ(cds.RecordCount(), 9);
  const struct {
    const char* imposto;
    const char* texto;
  } shown[] = {
      {"01", "ICMS"}, {"04", "ISS"}, {"05", "Substituição Tributária"}, {"06", "Isento"}, {"07", "Não Incidência"},
      {"08", ""},     {"09", ""}};
  for (const auto& c : shown) {
    SCOPED_TRACE(c.imposto);
    ASSERT_TRUE(cds.Locate("CDIMPOSTO", {Variant(c.imposto)}));
    EXPECT_EQ(cds.FieldByName("IDTPIMPOSFIS").DisplayText(), c.texto);
  }
  // The pick list offers the five texts in their order.
  const int col = IndiceCol(imposto().dbgParImpos, "IDTPIMPOSFIS");
  ASSERT_GE(col, 0);
  EXPECT_EQ(imposto().dbgParImpos->Column(col).PickList,
            (std::vector<std::string>{"ICMS", "ISS", "Substituição Tributária", "Não Incidência", "Isento"}));

  // Entry: an exact text stores its letter; any other text (also another case) changes nothing.
  ASSERT_TRUE(cds.Locate("CDIMPOSTO", {Variant("02")}));
  cds.Edit();
  const struct {
    const char* typed;
    const char* stored;
  } typed[] = {{"Não Incidência", "N"}, {"isento", "N"}, {"Qualquer", "N"}, {"ISS", "S"}, {"", "S"}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed);
    cds.FieldByName("IDTPIMPOSFIS").setText(t.typed);
    EXPECT_EQ(cds.FieldByName("IDTPIMPOSFIS").AsString(), t.stored);
  }
  cds.Post();
  EXPECT_EQ(scalar("SELECT IDTPIMPOSFIS FROM IMPOSTO WHERE CDIMPOSTO = '02'"), "S");
  EXPECT_TRUE(takeMessages().empty());

  // A tax without a type cannot be posted; an unknown letter posts unchanged.
  ASSERT_TRUE(cds.Locate("CDIMPOSTO", {Variant("09")}));
  cds.Edit();
  EXPECT_THROW(cds.Post(), EAbort);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Tipo deve ser informada."});
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  cds.Cancel();
  ASSERT_TRUE(cds.Locate("CDIMPOSTO", {Variant("08")}));
  cds.Edit();
  EXPECT_NO_THROW(cds.Post());
  EXPECT_EQ(scalar("SELECT IDTPIMPOSFIS FROM IMPOSTO WHERE CDIMPOSTO = '08'"), "X");
}

TEST_F(ParGeralImposto, TheTaxGridsKeysAndCommandsNeitherAddNorRemoveATax) {
  openScreen();
  selectNode("Parâmetro Imposto");
  pagImposto& p = imposto();
  TDBGrid* g = p.dbgParImpos;
  g->setFocus();
  QApplication::processEvents();
  p.cdsParaImpo.Last();
  QTest::keyClick(g, Qt::Key_Insert);
  QTest::keyClick(g, Qt::Key_Down);
  QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(p.cdsParaImpo.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(p.cdsParaImpo.RecordCount(), 9);
  EXPECT_TRUE(takeMessages().empty());  // not even asked
  EXPECT_THROW(p.cdsParaImpo.Append(), EAbort);
  EXPECT_THROW(p.cdsParaImpo.Delete(), EAbort);
  EXPECT_FALSE(frm_->sbtIncluir->isEnabled());
  EXPECT_FALSE(frm_->sbtExcluir->isEnabled());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM IMPOSTO"), "9");
}

TEST_F(ParGeralImposto, AProductTakesOneTaxCheckedPaddedAndWithinTheRateLimits) {
  const std::string semImposto = productWithoutTax(3);
  const std::string comImposto = productWithoutTax(4);
  db_->execute("INSERT INTO ALIQIMPFIS VALUES ('0001', :P, '01', 18)", {{"P", Variant(comImposto)}});
  openProducts();
  pagImposto& p = imposto();
  ASSERT_TRUE(p.cdsProdutos.Active());
  EXPECT_FALSE(Cli_vnd08500::boPrVez);
  EXPECT_TRUE(p.sbtAutomatico->isEnabled());
  EXPECT_TRUE(p.sbtExportaImposto->isEnabled());

  // A second tax row is refused before any row is added.
  goToProduct(comImposto);
  ASSERT_EQ(p.cdsAliqProd.RecordCount(), 1);
  EXPECT_THROW(p.cdsAliqProd.Append(), EAbort);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Não é possível cadastrar mais de um imposto por produto"});
  EXPECT_EQ(p.cdsAliqProd.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(p.cdsAliqProd.RecordCount(), 1);

  // Refusals on posting a new row: each leaves the database as it was.
  goToProduct(semImposto);
  ASSERT_TRUE(p.cdsAliqProd.IsEmpty());
  const struct {
    const char* what;
    const char* imposto;
    Variant aliquota;
    const char* message;
  } refused[] = {
      {"no tax", "", Variant(5.0), "Imposto deve ser informado."},
      {"unknown tax", "99", Variant(5.0), "Imposto não cadastrado."},
      {"negative rate", "01", Variant(-0.01), "Valor da alíquota não pode ser negativo."},
      {"above the limit", "01", Variant(999999999999.01), "Valor de aliquota acima do limite."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    p.cdsAliqProd.Append();
    p.cdsAliqProd.FieldByName("CDIMPOSTO").setAsString(r.imposto);
    p.cdsAliqProd.FieldByName("VRPEALIMPFIS").setValue(r.aliquota);
    EXPECT_THROW(p.cdsAliqProd.Post(), EAbort);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{r.message});
    p.cdsAliqProd.Cancel();
    EXPECT_EQ(rows(semImposto), 0);
  }

  // Another user gave the product this tax meanwhile: inserting it again is refused.
  db_->execute("INSERT INTO ALIQIMPFIS VALUES ('0001', :P, '02', 12)", {{"P", Variant(semImposto)}});
  p.cdsAliqProd.Append();
  p.cdsAliqProd.FieldByName("CDIMPOSTO").setAsString("2");
  EXPECT_THROW(p.cdsAliqProd.Post(), EAbort);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Imposto já cadastrado para este produto."});
  p.cdsAliqProd.Cancel();
  db_->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", Variant(semImposto)}});

  // A one-character code is padded; an empty rate is stored as 0; branch and product are filled.
  p.cdsAliqProd.Append();
  p.cdsAliqProd.FieldByName("CDIMPOSTO").setAsString("3");
  p.cdsAliqProd.Post();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(p.cdsAliqProd.FieldByName("CDIMPOSTO").AsString(), "03");
  EXPECT_EQ(p.cdsAliqProd.FieldByName("SGIMPOSTO").AsString(), "ICMS07");
  EXPECT_EQ(scalar("SELECT CDIMPOSTO FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                   {{"P", Variant(semImposto)}}),
            "03");
  EXPECT_EQ(std::stod(scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                             {{"P", Variant(semImposto)}})),
            0.0);
  // The limit itself is accepted; only the rate of an existing row changes.
  p.cdsAliqProd.Edit();
  p.cdsAliqProd.FieldByName("VRPEALIMPFIS").setAsFloat(999999999999.0);
  p.cdsAliqProd.Post();
  EXPECT_EQ(std::stod(scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                             {{"P", Variant(semImposto)}})),
            999999999999.0);
  EXPECT_EQ(p.cdsAliqProd.FieldByName("VRPEALIMPFIS").DisplayText(), "999999999999,00");

  // Ctrl+Delete in the grid does nothing; the toolbar's delete asks and removes the row.
  p.dbgAliqProd->setFocus();
  QApplication::processEvents();
  QTest::keyClick(p.dbgAliqProd, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(rows(semImposto), 1);
  dlg_.answerMessage(mrYes);
  frm_->sbtExcluir->click();
  EXPECT_EQ(rows(semImposto), 0);
  EXPECT_TRUE(p.cdsAliqProd.IsEmpty());
}

TEST_F(ParGeralImposto, TheTaxAbbreviationIsDrawnOverTheCode) {
  openProducts();
  pagImposto& p = imposto();
  ASSERT_FALSE(p.cdsAliqProd.IsEmpty());
  const int col = IndiceCol(p.dbgAliqProd, "CDIMPOSTO");
  const QModelIndex cell = p.dbgAliqProd->model()->index(0, col);
  const QRect r = p.dbgAliqProd->visualRect(cell);
  auto grabCell = [&] { return p.dbgAliqProd->viewport()->grab(r).toImage(); };
  const QImage drawn = grabCell();
  auto hook = p.dbgAliqProd->OnDrawColumnCell;
  p.dbgAliqProd->OnDrawColumnCell = nullptr;
  p.dbgAliqProd->viewport()->update();
  const QImage plain = grabCell();
  p.dbgAliqProd->OnDrawColumnCell = hook;
  EXPECT_NE(drawn, plain);  // "ICMS18" instead of "01"
  // The value column is left as the grid draws it.
  const QRect v = p.dbgAliqProd->visualRect(p.dbgAliqProd->model()->index(0, IndiceCol(p.dbgAliqProd, "VRPEALIMPFIS")));
  const QImage withHook = p.dbgAliqProd->viewport()->grab(v).toImage();
  p.dbgAliqProd->OnDrawColumnCell = nullptr;
  const QImage without = p.dbgAliqProd->viewport()->grab(v).toImage();
  p.dbgAliqProd->OnDrawColumnCell = hook;
  EXPECT_EQ(withHook, without);
}

TEST_F(ParGeralImposto, TheProductListWaitsForABranchAndForTheNextEntryAfterAnother) {
  openScreen();
  selectNode("Imposto do Produto");
  pagImposto& p = imposto();
  EXPECT_EQ(p.medCdFilial->Text(), "0001");
  EXPECT_TRUE(p.medCdFilial->isEnabled());
  EXPECT_TRUE(p.medCdFilial->hasFocus());

  // No branch: entering the products grid sends the focus back to the branch.
  p.medCdFilial->SetText("");
  p.dbgProdutos->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial deve ser informada."});
  EXPECT_TRUE(p.medCdFilial->hasFocus());
  EXPECT_FALSE(p.cdsProdutos.Active() && !p.cdsProdutos.IsEmpty());

  // Another branch (padded): the list stays empty until the grid is entered, then it is that branch's.
  p.medCdFilial->SetText("2");
  frm_->trvParGeral->setFocus();  // leave the filter without entering the products grid
  QApplication::processEvents();
  EXPECT_EQ(p.medCdFilial->Text(), "0002");
  EXPECT_FALSE(p.edtNmFilial->text().isEmpty());
  EXPECT_TRUE(!p.cdsProdutos.Active() || p.cdsProdutos.IsEmpty());
  EXPECT_TRUE(Cli_vnd08500::boPrVez);
  p.dbgProdutos->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(p.cdsProdutos.Active());
  EXPECT_EQ(
      std::to_string(p.cdsProdutos.RecordCount()),
      scalar("SELECT COUNT(*) FROM PRODFILIAL F JOIN PRODUTO P ON P.CDPRODUTO = F.CDPRODUTO WHERE F.CDFILIAL = '0002' "
             "AND P.CDNVPRODUTO = '4'"));
  EXPECT_EQ(recorder_->last("GetAliqProd")->args.at(0), "0002");

  // An unknown branch is refused and cleared.
  p.medCdFilial->setFocus();
  p.medCdFilial->SetText("9999");
  frm_->trvParGeral->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial não cadastrada."});
  EXPECT_EQ(p.medCdFilial->Text(), "");
}

TEST_F(ParGeralImposto, ABoundBranchIsFixedAndItsProductsLoadOnOpening) {
  openScreen(true);
  selectNode("Imposto do Produto");
  pagImposto& p = imposto();
  EXPECT_EQ(p.medCdFilial->Text(), "0001");
  EXPECT_FALSE(p.medCdFilial->isEnabled());
  EXPECT_FALSE(p.btnFilial->isEnabled());
  QApplication::processEvents();
  EXPECT_TRUE(p.cdsProdutos.Active() && !p.cdsProdutos.IsEmpty());
  EXPECT_TRUE(p.cdsAliqProd.Active());
  EXPECT_EQ(recorder_->last("GetAliqProd")->args.at(0), "0001");
}

TEST_F(ParGeralImposto, TheTwoButtonsOpenTheAutomaticScreenOnItsPagesForThePagesBranch) {
  const std::string prod = productWithoutTax(2);
  openProducts();
  pagImposto& p = imposto();
  goToProduct(prod);
  ASSERT_TRUE(p.cdsAliqProd.IsEmpty());
  const std::string arv = scalar("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", Variant(prod)}});

  // Page 0 registers a range through the page's connection and refreshes the page's tax rows.
  bool ran = false;
  QTimer::singleShot(0, [&] {
    TfrmCadAutomImp* s = Cli_vnd08503::frmCadAutomImp;
    if (!s) return;
    ran = true;
    EXPECT_EQ(s->ntbCadAuto->currentIndex(), 0);
    EXPECT_EQ(s->windowTitle(), QString::fromUtf8("Cadastramento Automático"));
    s->medIniCdProduto->SetText(arv);
    s->medFinCdProduto->SetText(arv);
    s->medImposto->SetText("04");
    s->nedAliquota->setText("5");
    s->sbtConfirma->click();
    s->sbtCancel->click();
  });
  p.sbtAutomatico->click();
  EXPECT_TRUE(ran);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cadastro realizado com sucesso."});
  EXPECT_EQ(scalar("SELECT CDIMPOSTO FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                   {{"P", Variant(prod)}}),
            "04");
  ASSERT_EQ(p.cdsAliqProd.RecordCount(), 1);
  EXPECT_EQ(p.cdsAliqProd.FieldByName("CDIMPOSTO").AsString(), "04");

  // Page 1 exports the page's branch.
  ran = false;
  QTimer::singleShot(0, [&] {
    TfrmCadAutomImp* s = Cli_vnd08503::frmCadAutomImp;
    if (!s) return;
    ran = true;
    EXPECT_EQ(s->ntbCadAuto->currentIndex(), 1);
    EXPECT_EQ(s->windowTitle(), QString::fromUtf8("Exportação de imposto"));
    EXPECT_EQ(s->edtFiliOrig->text(), QString("0001"));
    s->sbtCancel->click();
  });
  p.sbtExportaImposto->click();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(Cli_vnd08503::boIdCriado);

  // Once the parameter screen is gone the automatic screen cannot be opened.
  closeScreen();
  Cli_vnd08503::CriaCadAutImp(0);
  EXPECT_EQ(takeMessages().size(), 1u);
  EXPECT_FALSE(Cli_vnd08503::boIdCriado);
}

}  // namespace

// A rate typed into the grid is read as every number is: "1.234,567" is 1234,57 (two decimals),
// "1.234.5" is refused with one sentence and the stored rate stays.
TEST_F(ParGeralImposto, ARateTypedIntoTheGridIsReadAsEveryNumberIs) {
  const std::string comImposto = productWithoutTax(4);
  db_->execute("INSERT INTO ALIQIMPFIS VALUES ('0001', :P, '01', 18)", {{"P", Variant(comImposto)}});
  openProducts();
  pagImposto& p = imposto();
  goToProduct(comImposto);
  ASSERT_EQ(p.cdsAliqProd.RecordCount(), 1);
  QAbstractItemModel* m = p.dbgAliqProd->model();
  const QModelIndex rate = m->index(0, IndiceCol(p.dbgAliqProd, "VRPEALIMPFIS"));
  TField& aliquota = p.cdsAliqProd.FieldByName("VRPEALIMPFIS");
  EXPECT_FALSE(m->setData(rate, "1.234.5"));
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"\"1.234.5\" não é um número válido."});
  EXPECT_DOUBLE_EQ(aliquota.AsFloat(), 18.0);
  EXPECT_TRUE(m->setData(rate, "1.234,567"));
  EXPECT_DOUBLE_EQ(aliquota.AsFloat(), 1234.57);
  EXPECT_EQ(rate.data().toString().toStdString(), "1234,57");
  p.cdsAliqProd.Post();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_DOUBLE_EQ(std::stod(scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
                                    {{"P", Variant(comImposto)}})),
                   1234.57);
}
