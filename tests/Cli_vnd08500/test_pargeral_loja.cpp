// Page "Loja" and its restaurant options: coded fields, the branch's stock rules at post, the
// warehouse/location pair, the directory questions, padding, and the restaurant checks that run
// only from the restaurant page, each with its message and the focus left in the failed field.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>
#include <filesystem>

#include "Cli_vnd08500/pag_loja.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "pargeral_fixture.h"

namespace {

const std::string kLoja = "0000000001";  // no restaurant in the demo
const std::string kRest = "0000000002";  // restaurant with cover charge and minimum consumption

class ParGeralLoja : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    if (IsSkipped()) return;
    // Exchange directories that exist here, so that only a change asks.
    db_->execute("UPDATE PARLOJA SET DSDIRUNIARQ = :D", {{"D", dirExiste()}});
    // The restaurant's products: stock products of the small demo.
    produto_ = scalar("SELECT MIN(CDPRODUTO) FROM PRODUTO WHERE CDPRODESTO IS NOT NULL");
    db_->execute(
        "UPDATE PARLOJA SET CDPRODCONSUM = :P, CDPRODCONSUF = :P, CDPRODCOUVER = :P "
        "WHERE CDFILIAL = '0001' AND CDLOJA = :L",
        {{"P", produto_}, {"L", kRest}});
    openScreen();
  }
  std::string produto_;
  static std::string dirExiste() { return std::filesystem::temp_directory_path().string(); }
  // Lists the branch's stores (the header filled by the login branch, then left) and shows
  // the node's page on the store `cdLoja`.
  pagLoja& abre(const char* no, const std::string& cdLoja, int nivel = -1) {
    selectNode("Loja", 0);
    pagLoja& l = loja();
    l.dbgLoja->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(l.cdsParLoja.Active());
    EXPECT_TRUE(l.cdsParLoja.Locate("CDLOJA", {Variant(cdLoja)}));
    selectNode(no, nivel);
    takeMessages();
    return l;
  }
  pagLoja& restaurante(const std::string& cdLoja = kRest) { return abre("Geral", cdLoja, 2); }
  static void digita(QWidget* w, const std::string& text) {
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    QTest::keyClick(w, Qt::Key_Delete);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setCursorPosition(0);
    QTest::keyClicks(w, QString::fromStdString(text));
  }
  // Leaves the focused control for `destino`, as a click there would.
  static void sai(QWidget* destino) {
    destino->setFocus();
    QApplication::processEvents();
  }
  static void escolhe(QComboBox* c, const char* texto) {
    const int i = c->findText(QString::fromUtf8(texto));
    ASSERT_GE(i, 0) << texto;
    c->setCurrentIndex(i);
    Q_EMIT c->activated(i);
  }
  void confirma() {
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
  }
  std::string gravado(const char* coluna, const std::string& cdLoja) {
    return scalar(std::string("SELECT ") + coluna + " FROM PARLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L",
                  {{"L", Variant(cdLoja)}});
  }
  // The store list read again from the server, on `cdLoja`.
  void recarrega(pagLoja& l, const std::string& cdLoja) {
    l.CarregaLojas();
    ASSERT_TRUE(l.cdsParLoja.Locate("CDLOJA", {Variant(cdLoja)}));
    QApplication::processEvents();
  }
  int salvamentos() {
    int n = 0;
    for (const auto& m : recorder_->methods()) n += m == "SetParLoja";
    return n;
  }
};

TEST_F(ParGeralLoja, CodedFieldsShowTheirTextsAndStoreTheirCodes) {
  pagLoja& l = abre("Padrão Loja", kLoja);
  TClientDataSet& c = l.cdsParLoja;
  struct Case {
    const char* campo;
    const char* codigo;
    const char* texto;  // shown; "" = no text
  };
  const std::vector<Case> mostrados = {
      {"IDCONTCVALE", "S", "Sim"},
      {"IDCONTCVALE", "N", "Não"},
      {"IDCONTCVALE", "X", ""},
      {"IDTIPOIMPDEL", "1", "Não imprime"},
      {"IDTIPOIMPDEL", "2", "Impressora comum"},
      {"IDTIPOIMPDEL", "4", "Impressora não fiscal (Bematech)"},
      {"IDTIPOIMPDEL", "3", ""},
      {"IDPORTIMPDEL", "1", "LPT1"},
      {"IDPORTIMPDEL", "2", "COM1"},
      {"IDPORTIMPDEL", "9", "COM8"},
      {"IDPORTIMPDEL", "A", "COM9"},
      {"IDPORTIMPDEL", "B", ""},
      {"IDEXPORTCDS", "N", "Gerar Venda"},
      {"IDEXPORTCDS", "S", "Exportar CDS"},
      {"IDEXPORTCDS", "", "Exportar CDS"},
  };
  c.Edit();
  for (const Case& k : mostrados) {
    SCOPED_TRACE(std::string(k.campo) + "=" + k.codigo);
    c.FieldByName(k.campo).setAsString(k.codigo);
    EXPECT_EQ(c.FieldByName(k.campo).DisplayText(), k.texto);
  }
  const std::vector<Case> escritos = {
      {"IDCONTCVALE", "N", "Não"},         {"IDTIPOIMPDEL", "4", "Impressora não fiscal (Bematech)"},
      {"IDPORTIMPDEL", "1", "LPT1"},       {"IDPORTIMPDEL", "A", "COM9"},
      {"IDEXPORTCDS", "N", "Gerar Venda"}, {"IDEXPORTCDS", "S", "Exportar CDS"},
      {"IDEXPORTCDS", "S", "qualquer"},
  };
  for (const Case& k : escritos) {
    SCOPED_TRACE(std::string(k.campo) + "<-" + k.texto);
    c.FieldByName(k.campo).setAsString("");
    c.FieldByName(k.campo).setText(k.texto);
    EXPECT_EQ(c.FieldByName(k.campo).AsString(), k.codigo);
  }
  // A text of no code leaves the field as it was.
  c.FieldByName("IDPORTIMPDEL").setAsString("3");
  c.FieldByName("IDPORTIMPDEL").setText("COM10");
  EXPECT_EQ(c.FieldByName("IDPORTIMPDEL").AsString(), "3");
  c.Cancel();

  // Choosing in the combo boxes stores the codes; an untouched empty delivery setting stays empty.
  db_->execute("UPDATE PARLOJA SET IDEXPORTCDS = NULL, IDPORTIMPDEL = 'A' WHERE CDFILIAL = '0001' AND CDLOJA = :L",
               {{"L", kLoja}});
  recarrega(l, kLoja);
  EXPECT_EQ(l.dbcExpCds->currentText().toStdString(), "Exportar CDS");
  EXPECT_EQ(l.dbcPorta->currentText().toStdString(), "COM9");
  escolhe(l.dbcPorta, "LPT1");
  escolhe(l.dbcIdContCVale, "Não");
  escolhe(l.dbcVenda, "Impressora comum");
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("IDPORTIMPDEL", kLoja), "1");
  EXPECT_EQ(gravado("IDCONTCVALE", kLoja), "N");
  EXPECT_EQ(gravado("IDTIPOIMPDEL", kLoja), "2");
  EXPECT_EQ(gravado("IDEXPORTCDS", kLoja), "");
}

TEST_F(ParGeralLoja, TheBranchsWarehouseRuleIsCheckedAtPostOnlyAndAChangedWarehouseDropsTheLocation) {
  db_->execute("UPDATE PARAMFILIAL SET IDUTILALMOX = 'S', IDUTILLCESTQ = 'S' WHERE CDFILIAL = '0001'");
  pagLoja& l = abre("Padrão Loja", kLoja);
  recarrega(l, kLoja);  // the branch's rules come with every load
  EXPECT_EQ(l.dbeCdAlmox->palette().color(QPalette::Base),
            l.dbeCdAlmox->style()->standardPalette().color(QPalette::ToolTipBase));
  ASSERT_EQ(l.dbeCdLocal->Text(), "000001");

  // Another warehouse typed: name, location and its name go.
  digita(l.dbeCdAlmox, "000002");
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(l.medFili->isEnabled());  // no other branch while a store is edited
  EXPECT_EQ(l.dbeNmAlmox->Text(), "");
  EXPECT_EQ(l.dbeCdLocal->Text(), "");
  EXPECT_EQ(l.dbeNmLocal->Text(), "");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(l.dbeNmAlmox->Text(), "Depósito da Loja");

  // An empty warehouse left: nothing; posted: refused, the focus back in the warehouse.
  digita(l.dbeCdAlmox, "");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  const int antes = salvamentos();
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Almoxarifado deve ser informado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeCdAlmox);
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsEdit);

  // Warehouse given, location missing, then unknown.
  digita(l.dbeCdAlmox, "000002");
  sai(l.dbeCdLocal);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Local de Estoque deve ser informado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeCdLocal);
  digita(l.dbeCdLocal, "000009");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Local de Estoque não cadastrado para o almoxarifado informado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeCdLocal);
  EXPECT_EQ(salvamentos(), antes);
  EXPECT_EQ(gravado("CDALMOXARIFE", kLoja), "000001");

  digita(l.dbeCdLocal, "000003");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(l.dbeNmLocal->Text(), "Depósito Fundos");
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("CDALMOXARIFE", kLoja), "000002");
  EXPECT_EQ(gravado("CDLOCALESTOQ", kLoja), "000003");
  EXPECT_TRUE(l.medFili->isEnabled());
  EXPECT_FALSE(l.edtNmFili->isEnabled());

  // Without the branch's rule an empty warehouse posts.
  db_->execute("UPDATE PARAMFILIAL SET IDUTILALMOX = 'N', IDUTILLCESTQ = 'N' WHERE CDFILIAL = '0001'");
  recarrega(l, kLoja);
  EXPECT_EQ(l.dbeCdAlmox->palette().color(QPalette::Base),
            l.dbeCdAlmox->style()->standardPalette().color(QPalette::Base));
  digita(l.dbeCdAlmox, "");
  sai(l.dbeLjCdTabPr);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("CDALMOXARIFE", kLoja), "");
  EXPECT_EQ(gravado("CDLOCALESTOQ", kLoja), "");
}

TEST_F(ParGeralLoja, DirectoryChangesAskForAnExistingStoreAndOnlyAMissingDirectoryForANewOne) {
  const std::string existe = dirExiste() + "/vnd-existe-" + std::to_string(::getpid());
  std::filesystem::create_directories(existe);
  const std::string falta = existe + "/vnd-nao-existe-" + std::to_string(::getpid());
  pagLoja& l = abre("Padrão Loja", kLoja);
  const std::string conf =
      "Atenção. A mudança no diretório pode acarretar problemas no saldo dos consumidores. Deseja continuar?";
  const std::string excval = "Diretório não existe.Confirma operação?";
  struct Case {
    std::string dir;
    std::vector<int> respostas;
    std::vector<std::string> perguntas;
    bool grava;
  };
  const std::vector<Case> cases = {
      {existe, {mrNo}, {conf}, false},
      {existe, {mrYes}, {conf}, true},
      {falta, {mrNo}, {excval}, false},
      {falta, {mrYes, mrNo}, {excval, conf}, false},
      {falta, {mrYes, mrYes}, {excval, conf}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dir + " " + std::to_string(k.respostas.size()));
    const std::string antes = gravado("DSDIRUNIARQ", kLoja);
    digita(l.dbeDsDirExpArq, k.dir == antes ? k.dir + "/" : k.dir);
    for (int r : k.respostas) dlg_.answerMessage(r);
    confirma();
    EXPECT_EQ(takeMessages(), k.perguntas);
    EXPECT_EQ(gravado("DSDIRUNIARQ", kLoja), k.grava ? l.dbeDsDirExpArq->Text() : antes);
    EXPECT_EQ(l.cdsParLoja.State(), k.grava ? TDataSetState::dsBrowse : TDataSetState::dsEdit);
    if (!k.grava) frm_->sbtCancelar->click();
  }
  // The same (missing) directory posted again asks only whether to go on without it.
  escolhe(l.dbcPorta, "COM2");
  dlg_.answerMessage(mrYes);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{excval});
  EXPECT_EQ(gravado("IDPORTIMPDEL", kLoja), "3");

  // A new store's record: only a missing directory is asked about.
  db_->execute("INSERT INTO LOJA (CDFILIAL, CDLOJA, NMLOJA) VALUES ('0001', '0000000099', 'Loja Nova')");
  for (const auto& [dir, perguntas] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{existe, {}}, {falta, {excval}}}) {
    SCOPED_TRACE(dir);
    db_->execute("DELETE FROM PARLOJA WHERE CDFILIAL = '0001' AND CDLOJA = '0000000099'");
    l.cdsParLoja.Append();
    l.cdsParLoja.FieldByName("CDFILIAL").setAsString("0001");
    l.cdsParLoja.FieldByName("CDLOJA").setAsString("0000000099");
    l.cdsParLoja.FieldByName("DSDIRUNIARQ").setAsString(dir);
    l.cdsParLoja.FieldByName("CDALMOXARIFE").setAsString("000001");
    l.cdsParLoja.FieldByName("CDLOCALESTOQ").setAsString("000001");
    l.cdsParLoja.FieldByName("CDTABEPREC").setAsString("001");
    QApplication::processEvents();
    if (!perguntas.empty()) dlg_.answerMessage(mrYes);
    confirma();
    EXPECT_EQ(takeMessages(), perguntas);
    EXPECT_EQ(gravado("DSDIRUNIARQ", "0000000099"), dir);
    EXPECT_EQ(gravado("IDCOMANDAVEN", "0000000099"), "2");
  }
  std::filesystem::remove(existe);
}

TEST_F(ParGeralLoja, EveryPostPadsTheMinutesAndMarksTheOrderTicket) {
  db_->execute("UPDATE PARLOJA SET IDCOMANDAVEN = '1' WHERE CDFILIAL = '0001'");
  pagLoja& l = restaurante();
  recarrega(l, kRest);
  digita(l.dbeNRMINSEMCONS, "5");
  sai(l.dbeNrMesaPadrao);
  confirma();
  ASSERT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("NRMINSEMCONS", kRest), "05");
  EXPECT_EQ(gravado("IDCOMANDAVEN", kRest), "2");
  EXPECT_EQ(l.dbeNRMINSEMCONS->Text(), "05");
}

TEST_F(ParGeralLoja, RestaurantChecksRunOnlyFromTheRestaurantPage) {
  pagLoja& l = abre("Padrão Loja", kRest);
  // Service charge on without a percentage, an unknown cover product: posted from "Padrão Loja".
  l.cdsParLoja.Edit();
  l.cdsParLoja.FieldByName("VRCOMISVENDA").Clear();
  l.cdsParLoja.FieldByName("CDARVCOUVER").setAsString("99.99.999.9999");
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(gravado("VRCOMISVENDA", kRest), "");

  // From the restaurant page the same record is refused, check by check, in order.
  selectNode("Geral", 2);
  ASSERT_EQ(TParGeralPage::ActivePage(l.ntbRest), "Restaurante");
  ASSERT_EQ(TParGeralPage::ActivePage(l.ntbLoja), "Restaurante");
  l.cdsParLoja.Edit();
  l.cdsParLoja.FieldByName("IDRATEIOCOMI").setAsString("N");
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Valor da comissão deve ser informado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeVrComisVenda);
  digita(l.dbeVrComisVenda, "12");
  // An unknown cover product left: nothing; posted: refused, focus in the code.
  digita(l.dbeCdArvCouver, "99999999999");
  sai(l.dbeNRMINSEMCONS);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto não cadastrado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeCdArvCouver);
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsEdit);
  EXPECT_EQ(gravado("VRCOMISVENDA", kRest), "");

  // A product picked from the list passes.
  dlg_.answerPickRow(
      [](TDataSource& s) { return s.DataSet()->Locate("CDARVPROD", {s.DataSet()->FieldByName("CDARVPROD").Value()}); });
  l.btpProdCouver->click();
  QApplication::processEvents();
  const std::string cdCouver = l.cdsParLoja.FieldByName("CDPRODCOUVER").AsString();
  ASSERT_FALSE(cdCouver.empty());
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("CDPRODCOUVER", kRest), cdCouver);
  EXPECT_DOUBLE_EQ(std::stod(gravado("VRCOMISVENDA", kRest)), 12.0);
}

TEST_F(ParGeralLoja, RestaurantCodesArePaddedCheckedAndKeepTheFocusWhenRefused) {
  db_->execute("INSERT INTO MESA (CDFILIAL, CDLOJA, NRMESA, NMMESA) VALUES ('0001', :L, '0077', 'Mesa da outra loja')",
               {{"L", kLoja}});
  pagLoja& l = restaurante();
  l.cdsParLoja.Edit();
  struct Case {
    QWidget* edit;
    const char* digitado;
    const char* fica;  // the edit's text afterwards
    std::vector<std::string> msgs;
    QWidget* nome;
    const char* nomeEsperado;
  };
  const std::vector<Case> cases = {
      {l.dbeNrMesaPadrao, "7", "0007", {}, l.edtNmMesa, "Mesa 07"},
      {l.dbeNrMesaPadrao, "77", "0077", {"Mesa não cadastrada para esta Filial/Loja."}, nullptr, ""},
      {l.dbeGrupoPedido, "3", "03", {}, l.dbeNmGrupoPedido, "Motivo de Cancelamento"},
      {l.dbeGrupoCancelamento, "2", "02", {}, l.dbeNmGrupoCancelamento, "Acompanhamentos"},
      {l.dbeGrupoCancelamento, "9", "09", {"Grupo não cadastrado."}, nullptr, ""},
      {l.dbeCdVendPad, "1", "0001", {}, l.dbeNmVendedor, ""},
      {l.dbeCdVendPad, "999", "0999", {"Vendedor não cadastrado."}, nullptr, ""},
      {l.dbeCdProdConsuM, "", "", {"Produto para consumação mínima masculina deve ser informado."}, nullptr, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.edit->objectName().toStdString() + " " + k.digitado);
    digita(k.edit, k.digitado);
    sai(l.dbeNRMINSEMCONS);
    EXPECT_EQ(takeMessages(), k.msgs);
    EXPECT_EQ(static_cast<TMaskEdit*>(k.edit)->Text(), k.fica);
    if (k.msgs.empty()) {
      EXPECT_EQ(QApplication::focusWidget(), l.dbeNRMINSEMCONS);
      if (k.nome && *k.nomeEsperado) {
        EXPECT_EQ(static_cast<QLineEdit*>(k.nome)->text().toStdString(), k.nomeEsperado);
      }
      if (k.nome) {
        EXPECT_FALSE(static_cast<QLineEdit*>(k.nome)->text().isEmpty());
      }
    } else {
      EXPECT_EQ(QApplication::focusWidget(), k.edit);
      digita(k.edit, k.edit == l.dbeCdProdConsuM ? l.cdsParLoja.FieldByName("CDARVCONSUF").AsString() : "01");
      sai(l.dbeNRMINSEMCONS);
      takeMessages();
    }
  }
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("NRMESAPADRAO", kRest), "0001");
  EXPECT_EQ(gravado("CDGRPOCORPED", kRest), "03");
  EXPECT_EQ(gravado("CDGRPOCORCAN", kRest), "01");
  EXPECT_EQ(gravado("CDVENDPADRAO", kRest), "0001");
}

TEST_F(ParGeralLoja, OptionBoxesEnableTheirInputs) {
  pagLoja& l = restaurante();
  ASSERT_TRUE(l.dbcIdComisVenda->isChecked());
  l.cdsParLoja.Edit();
  l.dbcRateioComi->click();
  ASSERT_TRUE(l.dbcRateioComi->isChecked());
  EXPECT_TRUE(l.dbeClienteRat->isEnabled());
  EXPECT_TRUE(l.btpClienRat->isEnabled());
  // Unchecking the service charge disables the percentage and the apportionment box; the
  // apportionment inputs stay as their own box set them.
  l.dbcIdComisVenda->click();
  EXPECT_FALSE(l.dbeVrComisVenda->isEnabled());
  EXPECT_FALSE(l.lblVrComisVenda->isEnabled());
  EXPECT_FALSE(l.dbcRateioComi->isEnabled());
  EXPECT_TRUE(l.dbeClienteRat->isEnabled());
  EXPECT_EQ(l.dbeVrComisVenda->palette().color(QPalette::Base),
            l.dbeVrComisVenda->style()->standardPalette().color(QPalette::Base));
  const std::vector<std::pair<TDBCheckBox*, std::vector<QWidget*>>> grupos = {
      {l.dbcIdCouverArt, {l.dbeCdArvCouver, l.btpProdCouver, l.lblCdArvCouver}},
      {l.dbcIdConsumaMin, {l.dbeCdProdConsuM, l.dbeCdProdConsuF, l.btpProdConsumaMinM, l.btpProdConsumaMinF}},
      {l.dbcUtiVendPad, {l.dbeCdVendPad, l.btpVendPad}},
      {l.dbcObsPedido, {l.dbeGrupoPedido, l.btnPesqGrPedido}},
      {l.dbcObsCancelamento, {l.dbeGrupoCancelamento, l.btnPesqGrCancelamento}},
  };
  for (const auto& [caixa, dependentes] : grupos) {
    SCOPED_TRACE(caixa->objectName().toStdString());
    for (bool marcado : {!caixa->isChecked(), !caixa->isChecked() ? true : false}) {
      if (caixa->isChecked() != marcado) caixa->click();
      for (QWidget* w : dependentes) EXPECT_EQ(w->isEnabled(), marcado) << w->objectName().toStdString();
    }
  }
  // Another store shows its own boxes' states.
  frm_->sbtCancelar->click();
  ASSERT_TRUE(l.cdsParLoja.Locate("CDLOJA", {Variant(kLoja)}));
  QApplication::processEvents();
  EXPECT_FALSE(l.dbcIdConsumaMin->isChecked());
  EXPECT_FALSE(l.dbeCdProdConsuM->isEnabled());
}

TEST_F(ParGeralLoja, AnUnknownBranchInTheHeaderIsClearedAndRefused) {
  selectNode("Loja", 0);
  pagLoja& l = loja();
  l.medFili->setFocus();
  QApplication::processEvents();
  digita(l.medFili, "9999");
  l.dbgLoja->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial não cadastrada."});
  EXPECT_EQ(l.medFili->Text(), "");
  EXPECT_EQ(QApplication::focusWidget(), l.medFili);
  EXPECT_EQ(l.pgcLoja->currentWidget(), l.tshLojas);
  const RecordingDispatcher::Call* c = recorder_->last("GetParLoja");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->args[0], "9999");
  // A short code is padded and lists its stores.
  digita(l.medFili, "2");
  l.dbgLoja->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(l.medFili->Text(), "0002");
  EXPECT_FALSE(l.edtNmFili->text().isEmpty());
  EXPECT_EQ(l.cdsParLoja.RecordCount(), std::stoi(scalar("SELECT COUNT(*) FROM LOJA WHERE CDFILIAL = '0002'")));
  // Without a branch the list cannot be entered.
  l.medFili->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(l.cdsParLoja.RecordCount(), 0);  // entering the header lets the old list go
  digita(l.medFili, "");
  l.dbgLoja->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial deve ser informada."});
  EXPECT_EQ(QApplication::focusWidget(), l.medFili);
}

TEST_F(ParGeralLoja, TheApportionmentClientIsCheckedByItsRegistrationNumber) {
  pagLoja& l = restaurante();
  const std::string cliente = scalar("SELECT MIN(CDCLIENTE) FROM CLIENTE");
  const std::string nr = scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cliente}});
  ASSERT_FALSE(nr.empty());
  l.cdsParLoja.Edit();
  if (!l.dbcRateioComi->isChecked()) l.dbcRateioComi->click();
  l.cdsParLoja.FieldByName("NRINSJURRATE").Clear();
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cliente deve ser informado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeClienteRat);
  l.cdsParLoja.FieldByName("NRINSJURRATE").setAsString("00000000000000000000");
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cliente não cadastrado para a Filial informada."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeClienteRat);
  l.cdsParLoja.FieldByName("NRINSJURRATE").setAsString(nr);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("CDCLIENTERAT", kRest), cliente);
  EXPECT_EQ(gravado("IDRATEIOCOMI", kRest), "S");
}

TEST_F(ParGeralLoja, TheDirectoryButtonAndTheCostCentreGroup) {
  pagLoja& l = abre("Padrão Loja", kLoja);
  const std::string antes = l.dbeDsDirExpArq->Text();
  // A cancelled choice changes nothing; a chosen directory goes into the record being edited.
  dlg_.answerDirectory(std::nullopt);
  l.btnDirExpArq->click();
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsEdit);
  EXPECT_EQ(l.cdsParLoja.FieldByName("DSDIRUNIARQ").AsString(), antes);
  dlg_.answerDirectory(dirExiste() + "/troca");
  l.btnDirExpArq->click();
  QApplication::processEvents();
  EXPECT_EQ(l.cdsParLoja.FieldByName("DSDIRUNIARQ").AsString(), dirExiste() + "/troca");
  EXPECT_EQ(l.dbeDsDirExpArq->Text(), dirExiste() + "/troca");
  frm_->sbtCancelar->click();
  EXPECT_EQ(l.dbeDsDirExpArq->Text(), antes);

  // Cost centre: a pick fills code and name and edits the store; with no cost centres at all,
  // a typed code is refused on leaving, the focus kept.
  dlg_.answerPickRow([](TDataSource& s) { return s.DataSet()->Locate("CDCENTCUST", {Variant("0002")}); });
  l.btpPesqCentCust->click();
  QApplication::processEvents();
  EXPECT_EQ(l.dbeCentroCusto->text().toStdString(), "0002");
  EXPECT_EQ(l.dbeNmCCentroCusto->text().toStdString(),
            scalar("SELECT NMCENTCUST FROM CENTCUST WHERE CDCENTCUST = '0002'"));
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsEdit);
  frm_->sbtCancelar->click();
  db_->execute("DELETE FROM CENTCUST");
  digita(l.dbeCentroCusto, "0001");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Não há centro de Custo cadastrado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeCentroCusto);
}

// Another administrator changed the store first: the save is refused, the page shows what the
// server holds (the table's name beside its code included), and the next save goes through.
TEST_F(ParGeralLoja, ARefusedSaveShowsTheStoredStoreAgain) {
  pagLoja& l = restaurante();
  db_->execute("UPDATE PARLOJA SET NRMESAPADRAO = '0005', NRMINSEMCONS = '45' WHERE CDFILIAL = '0001' AND CDLOJA = :L",
               {{"L", kRest}});
  digita(l.dbeNRMINSEMCONS, "15");
  sai(l.dbeCdVendPad);
  confirma();
  const auto msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find("relidos do servidor"), std::string::npos) << msgs[0];
  EXPECT_EQ(l.cdsParLoja.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(l.cdsParLoja.FieldByName("CDLOJA").AsString(), kRest);
  EXPECT_EQ(l.dbeNRMINSEMCONS->Text(), "45");
  EXPECT_EQ(l.dbeNrMesaPadrao->Text(), "0005");
  EXPECT_EQ(l.edtNmMesa->text().toStdString(), "Mesa 05");
  digita(l.dbeNRMINSEMCONS, "15");
  sai(l.dbeCdVendPad);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("NRMINSEMCONS", kRest), "15");
  EXPECT_EQ(gravado("NRMESAPADRAO", kRest), "0005");
}

}  // namespace

// The first visit of a store's child node lists the stores after the node is shown: the detail
// tab must open then, as it does on later visits, and stay closed on "Loja" itself.
TEST_F(ParGeralLoja, TheDetailTabOpensOnTheFirstVisitOnceTheStoresAreListed) {
  selectNode("Padrão Loja");
  pagLoja& l = loja();
  QApplication::processEvents();
  ASSERT_TRUE(l.cdsParLoja.Active());
  ASSERT_FALSE(l.cdsParLoja.IsEmpty());
  const int detalhe = l.pgcLoja->indexOf(l.tshDadosLoja);
  EXPECT_TRUE(l.pgcLoja->isTabEnabled(detalhe));
  l.pgcLoja->setCurrentIndex(detalhe);
  EXPECT_EQ(l.pgcLoja->currentWidget(), l.tshDadosLoja);
  selectNode("Loja", 0);
  l.CarregaLojas();
  EXPECT_FALSE(l.pgcLoja->isTabEnabled(detalhe));
  takeMessages();
}

namespace {

// The cost centre picked or typed is the store's: stored in PARLOJA.CDCENTCUST and shown again,
// with its name, when the store is listed anew; a code that is not one of the list is refused.
TEST_F(ParGeralLoja, TheCostCentreIsStoredAndShownAgain) {
  db_->execute("UPDATE PARLOJA SET CDCENTCUST = NULL");
  const std::string nome3 = scalar("SELECT NMCENTCUST FROM CENTCUST WHERE CDCENTCUST = '0003'");
  ASSERT_FALSE(nome3.empty());
  pagLoja& l = abre("Padrão Loja", kLoja);
  dlg_.answerPickRow([](TDataSource& s) { return s.DataSet()->Locate("CDCENTCUST", {Variant("0003")}); });
  l.btpPesqCentCust->click();
  QApplication::processEvents();
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("CDCENTCUST", kLoja), "0003");
  recarrega(l, kLoja);
  EXPECT_EQ(l.dbeCentroCusto->Text(), "0003");
  EXPECT_EQ(l.dbeNmCCentroCusto->Text(), nome3);

  // Typed: brought to four digits; an unknown code keeps the focus and stores nothing.
  digita(l.dbeCentroCusto, "2");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(l.dbeNmCCentroCusto->Text(), scalar("SELECT NMCENTCUST FROM CENTCUST WHERE CDCENTCUST = '0002'"));
  confirma();
  EXPECT_EQ(gravado("CDCENTCUST", kLoja), "0002");
  digita(l.dbeCentroCusto, "9876");
  sai(l.dbeLjCdTabPr);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Centro de Custo não cadastrado."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeCentroCusto);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Centro de Custo não cadastrado."});
  EXPECT_EQ(gravado("CDCENTCUST", kLoja), "0002");
  frm_->sbtCancelar->click();
}

// "Validade (dias)" holds a number of days: letters typed are not taken.
TEST_F(ParGeralLoja, TheVoucherValidityTakesOnlyDigits) {
  pagLoja& l = abre("Padrão Loja", kLoja);
  digita(l.dbeNrDiasValCVale, "abc");
  QTest::keyClicks(l.dbeNrDiasValCVale, "4x5");
  sai(l.dbeLjCdTabPr);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(gravado("NRDIAVALCVAL", kLoja), "45");
}

}  // namespace
// The service-charge percentage is typed as every number is: "12,5" is 12,5 (stored so), and
// "12.5", a malformed thousands group, is refused with one sentence and the focus kept.
TEST_F(ParGeralLoja, TheServiceChargePercentageTakesTheDecimalComma) {
  pagLoja& l = restaurante();
  ASSERT_EQ(TParGeralPage::ActivePage(l.ntbLoja), "Restaurante");
  if (!l.dbcIdComisVenda->isChecked()) l.dbcIdComisVenda->click();
  QApplication::processEvents();
  ASSERT_TRUE(l.dbeVrComisVenda->isEnabled());
  digita(l.dbeVrComisVenda, "12.5");
  sai(l.dbeNRMINSEMCONS);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"\"12.5\" não é um número válido."});
  EXPECT_EQ(QApplication::focusWidget(), l.dbeVrComisVenda);
  digita(l.dbeVrComisVenda, "12,5");
  sai(l.dbeNRMINSEMCONS);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_DOUBLE_EQ(l.cdsParLoja.FieldByName("VRCOMISVENDA").AsFloat(), 12.5);
  EXPECT_EQ(l.dbeVrComisVenda->text().toStdString(), "12,5");
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_DOUBLE_EQ(std::stod(gravado("VRCOMISVENDA", kRest)), 12.5);
}
