// The register page on real widgets offscreen, through the in-process server on SQLite and
// PostgreSQL: header and list, the unbound boxes and TEF rules, the code mappings, the masked
// connection string, the checks of the typed codes, the associated-register lists, the save with
// its configuration change, cancel, and the export from the toolbar.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "Cli_vnd08505/exp_conf_caix.h"
#include "Cli_vnd08505/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/touch.h"
#include "pargeral_fixture.h"

namespace {

class Caixa : public ParGeralTest {
 protected:
  pagCaixa& c() { return caixa(); }

  // The register page of a branch as a user reaches it: node "Caixa", the branch typed into the
  // header, the header left, then the node of the inner page.
  void abre(const std::string& filial = "0001", const char* no = "Gerais") {
    openScreen();
    selectNode("Caixa", 0);
    c().medFil->setFocus();
    QApplication::processEvents();
    c().medFil->SetText(filial);
    c().dbgCaixa->setFocus();
    QApplication::processEvents();
    if (no) selectNode(no, 1);
  }
  void vaiPara(const std::string& cx) {
    ASSERT_TRUE(c().cdsCaixa.Locate("CDCAIXA", {Variant(cx)})) << cx;
    QApplication::processEvents();
  }
  std::string campo(const std::string& f) { return c().cdsCaixa.FieldByName(f).AsString(); }
  std::string db(const std::string& f, const std::string& cx, const std::string& fil = "0001") {
    return scalar("SELECT " + f + " FROM CAIXA WHERE CDFILIAL = :f AND CDCAIXA = :c", {{"f", fil}, {"c", cx}});
  }
  void grava() {
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
  }
  std::vector<std::vector<std::string>> chamadas(const std::string& method) {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : recorder_->calls)
      if (call.method == method) out.push_back(call.args);
    return out;
  }
  // Codes listed by one of the associated-register grids' data sets.
  static std::vector<std::string> codigos(TClientDataSet& cds) {
    std::vector<std::string> out;
    if (!cds.Active()) return out;
    for (int i = 0; i < cds.RecordCount(); ++i)
      out.push_back(cds.VisibleRow(i)[std::size_t(cds.FieldByName("CDCAIXA").Index())].toString());
    return out;
  }
};

TEST_F(Caixa, TypedBranchIsPaddedShowsItsNameAndLoadsItsRegisters) {
  abre("1", nullptr);
  EXPECT_EQ(c().medFil->Text(), "0001");
  EXPECT_EQ(c().edtFil->text().toStdString(), scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'"));
  EXPECT_EQ(c().cdsCaixa.RecordCount(), std::stoi(scalar("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0001'")));
  EXPECT_EQ(chamadas("GetCaixa").back(), std::vector<std::string>{"0001"});
  std::vector<std::string> titles;
  for (const TColumn& col : c().dbgCaixa->Columns()) titles.push_back(col.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Código", "Nome", "Loja"}));
  EXPECT_EQ(c().adqCaixas.RecordCount(), c().cdsCaixa.RecordCount());
  EXPECT_TRUE(c().panCaixa->isEnabled());
  EXPECT_FALSE(c().edtFil->isEnabled()) << "the branch name is never typed";

  // Back into the header: the list empties (nothing logged), the register tabs and export go off.
  c().medFil->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(c().cdsCaixa.IsEmpty());
  EXPECT_EQ(c().cdsCaixa.ChangeCount(), 0);
  EXPECT_EQ(c().pgcCaixa->currentWidget(), c().tshCaixas);
  EXPECT_FALSE(c().pgcCaixa->isTabEnabled(c().pgcCaixa->indexOf(c().tshParCaixa)));
  EXPECT_FALSE(frm_->sbtEcpPar->isEnabled());

  // An unknown branch: cleared, refused, nothing loaded, the list tab shown.
  takeMessages();
  const std::size_t antes = chamadas("GetCaixa").size();
  c().medFil->SetText("9999");
  c().dbgCaixa->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial não cadastrada."});
  EXPECT_EQ(c().medFil->Text(), "");
  EXPECT_TRUE(c().medFil->hasFocus());
  EXPECT_EQ(chamadas("GetCaixa").size(), antes);
  EXPECT_TRUE(c().cdsCaixa.IsEmpty());

  // The grid entered without a branch asks for one.
  EXPECT_THROW(c().dbgCaixaEnter(), EAbort);
  EXPECT_TRUE(c().medFil->hasFocus());
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial deve ser informada."});
}

// Each box mirrors its field; the operator-change option of a register that never had it is
// stored as "S" even with its box unchecked.
TEST_F(Caixa, UnboundBoxesAreLoadedAndWrittenBackAtThePost) {
  struct Case {
    Variant stored;
    bool check;
    const char* expected;
  };
  const std::vector<Case> cases = {{Variant(), false, "S"}, {Variant(""), false, "S"}, {"N", false, "N"},
                                   {"N", true, "S"},        {"S", false, "N"},         {"S", true, "S"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored.toString() + (k.check ? " checked" : " unchecked"));
    db_->execute(
        "UPDATE CAIXA SET IDPERTROCAOP = :v, IDTIPOCAIXA = '1', IDVERIFCOTA = 'N' WHERE CDFILIAL = '0001' AND CDCAIXA = '002'",
        {{"v", k.stored}});
    abre();
    vaiPara("002");
    EXPECT_EQ(c().chbPerTroca->isChecked(), k.stored.toString() == "S");
    EXPECT_EQ(c().cdsCaixa.State(), TDataSetState::dsBrowse) << "loading the boxes starts no edit";
    if (c().chbPerTroca->isChecked() != k.check) c().chbPerTroca->click();
    EXPECT_EQ(c().chbPerTroca->isChecked(), k.check);
    c().chbVerCota->click();  // any box starts the edit
    EXPECT_EQ(c().cdsCaixa.State(), TDataSetState::dsEdit);
    grava();
    EXPECT_EQ(db("IDPERTROCAOP", "002"), k.expected);
    EXPECT_EQ(db("IDVERIFCOTA", "002"), "S");
    closeScreen();
  }
}

// "Caixa Grill" decides IDTIPOCAIXA: the bound box writes the field at once, the post overwrites it.
TEST_F(Caixa, GrillRegisterFollowsTheCaixaGrillBox) {
  db_->execute("UPDATE CAIXA SET IDTIPOCAIXA = '1' WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  abre();
  vaiPara("003");
  c().dbcIdTipoCaixa->click();
  EXPECT_EQ(campo("IDTIPOCAIXA"), "2");
  grava();
  EXPECT_EQ(db("IDTIPOCAIXA", "003"), "1");
  c().chbCaixaGrill->click();
  grava();
  EXPECT_EQ(db("IDTIPOCAIXA", "003"), "2");
  EXPECT_TRUE(c().dbcIdTipoCaixa->isChecked());
}

TEST_F(Caixa, TefModeDrivesTheSiTefFields) {
  db_->execute(
      "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '12345678', DSENDIPSITEF = '10.0.0.9', CDTERTEF = 'SE000001' "
      "WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  db_->execute("UPDATE CAIXA SET IDUTILTEF = 'S' WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
  db_->execute("UPDATE CAIXA SET IDUTILTEF = 'N' WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  abre();
  auto sitefEnabled = [&] {
    return c().dbeCDLOJATEF->isEnabled() && c().dbeDSENDIPSITEF->isEnabled() && c().dbeCDTERTEF->isEnabled() &&
           c().lblCDLOJATEF->isEnabled() && c().lblCDTERTEF->isEnabled();
  };
  auto sitefDisabled = [&] {
    return !c().dbeCDLOJATEF->isEnabled() && !c().dbeDSENDIPSITEF->isEnabled() && !c().dbeCDTERTEF->isEnabled() &&
           !c().lblDSENDIPSITEF->isEnabled();
  };
  for (const auto& [cx, dial, dedicated] :
       {std::tuple{"001", false, true}, {"002", true, false}, {"003", false, false}}) {
    SCOPED_TRACE(cx);
    vaiPara(cx);
    EXPECT_EQ(c().chbTefDial->isChecked(), dial);
    EXPECT_EQ(c().chbTefDedicado->isChecked(), dedicated);
    EXPECT_TRUE(dedicated ? sitefEnabled() : sitefDisabled());
  }

  // The SiTef edits take what their fields hold: nothing typed is cut at the save.
  EXPECT_EQ(c().dbeCDLOJATEF->maxLength(), 8);
  EXPECT_EQ(c().dbeCDTERTEF->maxLength(), 8);
  EXPECT_EQ(c().dbeDSENDIPSITEF->maxLength(), 20);

  // Dedicated to dial-up while editing: the other box goes off, the SiTef fields are cleared.
  vaiPara("001");
  c().chbTefDial->click();
  EXPECT_FALSE(c().chbTefDedicado->isChecked());
  EXPECT_TRUE(sitefDisabled());
  EXPECT_EQ(c().dbeCDLOJATEF->text(), "");
  EXPECT_EQ(campo("CDTERTEF"), "");
  grava();
  EXPECT_EQ(db("IDUTILTEF", "001"), "S");
  for (const char* f : {"CDLOJATEF", "DSENDIPSITEF", "CDTERTEF"}) EXPECT_EQ(db(f, "001"), "") << f;

  // Dedicated again, with SiTef data typed; then no TEF at all.
  c().chbTefDedicado->click();
  EXPECT_FALSE(c().chbTefDial->isChecked());
  EXPECT_TRUE(sitefEnabled());
  c().cdsCaixa.FieldByName("CDLOJATEF").setAsString("87654321");
  grava();
  EXPECT_EQ(db("IDUTILTEF", "001"), "T");
  EXPECT_EQ(db("CDLOJATEF", "001"), "87654321");
  c().chbTefDedicado->click();  // unchecked: the fields stay enabled until the next scroll
  EXPECT_TRUE(sitefEnabled());
  grava();
  EXPECT_EQ(db("IDUTILTEF", "001"), "N");
  vaiPara("002");
  vaiPara("001");
  EXPECT_TRUE(sitefDisabled());
}

// Stored code -> text shown (field and combo box), text chosen -> stored code.
TEST_F(Caixa, CodedOptionsShowTheirTextsAndStoreTheirCodes) {
  struct Case {
    const char* field;
    Variant stored;
    const char* shown;
    const char* chosen;     // a text picked in the combo box ("" = none)
    const char* afterPick;  // the code then stored
  };
  const std::vector<Case> cases = {
      {"IDCOLETOR", "R", "Recebedor", "Coletor", "C"},
      {"IDCOLETOR", "P", "Pedidos", "Recebedor", "R"},
      {"IDCOLETOR", Variant(), "Normal", "Pedidos", "P"},
      {"IDCOLETOR", "X", "Normal", "Normal", "N"},
      {"IDTIPINFCONS", "A", "Informa o consumidor antes da venda", "Informa o consumidor depois da venda", "D"},
      {"IDTIPINFCONS", "Z", "Não informa o consumidor na venda", "Informa antes da venda (Crédito Pessoal)", "P"},
      {"IDTPTELAVE", Variant(), "Venda de Balcão", "Venda de Serviço", "7"},
      {"IDTPTELAVE", "4", "Venda de Crédito", "Venda Direta - Supermercado", "2"},
      {"IDTPTELAVE", "9", "", "Consulta Saldo", "5"},
      {"IDAUTOIMPTAB", "U", "Somente na primeira abertura", "Não atualiza", "N"},
      {"IDAUTOIMPTAB", "X", "", "Opcional", "O"},
      {"IDAUTOIMPVEN", "N", "Não atualiza", "Todo fechamento", "S"},
      {"IDAUTOIMPVEN", "O", "Opcional", "Não atualiza", "N"},
      {"IDDIGCODPLM", "B", "Utilizar botões na tela de venda", "Utilizar lista de produtos na tela de venda", "N"},
      {"IDDIGCODPLM", "S", "Permitir digitar código do produto", "", ""},
  };
  abre();
  vaiPara("004");
  const std::map<std::string, TDBComboBox*> combos = {
      {"IDCOLETOR", c().dbcColetor},         {"IDTIPINFCONS", c().dbcInfCons},      {"IDTPTELAVE", c().dbcTpVenda},
      {"IDAUTOIMPTAB", c().dbcIDAUTOIMPTAB}, {"IDAUTOIMPVEN", c().dbcIDAUTOIMPVEN}, {"IDDIGCODPLM", c().dbcTpTela}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.field) + "=" + k.stored.toString());
    c().cdsCaixa.Edit();
    c().cdsCaixa.FieldByName(k.field).setValue(k.stored);
    TDBComboBox* combo = combos.at(k.field);
    EXPECT_EQ(c().cdsCaixa.FieldByName(k.field).DisplayText(), k.shown);
    EXPECT_EQ(combo->currentText().toStdString(), k.shown);
    // A text that is none of the messages leaves the field as it was.
    c().cdsCaixa.FieldByName(k.field).setText("Qualquer outra coisa");
    EXPECT_EQ(c().cdsCaixa.FieldByName(k.field).Value(), k.stored);
    if (*k.chosen) {
      const int i = combo->findText(QString::fromUtf8(k.chosen));
      ASSERT_GE(i, 0);
      combo->setCurrentIndex(i);
      emit combo->activated(i);
      EXPECT_EQ(campo(k.field), k.afterPick);
      grava();
      EXPECT_EQ(db(k.field, "004"), k.afterPick);
    } else {
      c().cdsCaixa.Cancel();
    }
  }
  // The lists offer the texts in their order.
  EXPECT_EQ(c().dbcColetor->Items(), (std::vector<std::string>{"Recebedor", "Coletor", "Normal", "Pedidos"}));
  EXPECT_EQ(c().dbcIDAUTOIMPVEN->Items(), (std::vector<std::string>{"Todo fechamento", "Opcional", "Não atualiza"}));
}

// The connection string is built through the dialog and shown with its password masked; the
// stored value keeps it.
TEST_F(Caixa, ConnectionStringIsShownWithItsPasswordMasked) {
  struct Case {
    const char* built;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"Driver=PG;Password=abc123;User=pdv;", "Driver=PG;Password=******;User=pdv;"},
      {"Driver=PG;User=pdv;Password=segredo", "Driver=PG;User=pdv;Password=*******"},
      {"Driver=PG;User=pdv;", "Driver=PG;User=pdv;"},
      {"Password=;Driver=PG", "Password=;Driver=PG"},
      {"Password=çãé;", "Password=***;"},
      {"Driver=PG;password=abc;PASSWORD=xy", "Driver=PG;password=***;PASSWORD=**"},  // the key in any case
  };
  abre();
  vaiPara("002");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.built);
    dlg_.answerConnectionString(std::string(k.built));
    c().btnConstruir->click();
    EXPECT_EQ(c().cdsCaixa.State(), TDataSetState::dsEdit);
    EXPECT_EQ(c().dbmDSSTRINGCON->toPlainText().toStdString(), k.shown);
    EXPECT_EQ(campo("DSSTRINGCON"), k.built);
    grava();
    EXPECT_EQ(db("DSSTRINGCON", "002"), k.built);
    EXPECT_EQ(c().dbmDSSTRINGCON->toPlainText().toStdString(), k.shown);
  }
  // A cancelled dialog changes nothing.
  dlg_.answerConnectionString(std::nullopt);
  c().btnConstruir->click();
  EXPECT_EQ(campo("DSSTRINGCON"), cases.back().built);
  for (const auto& s : dlg_.shown) EXPECT_EQ(s.text.find("Password="), std::string::npos) << s.text;
}

TEST_F(Caixa, TypedCodesAreCheckedAndNormalised) {
  abre();
  vaiPara("002");
  // Type of operation: "4" becomes "04" with its name; "5" is an entry type and refused.
  c().cdsCaixa.Edit();
  c().dbeCdTpOper->setFocus();
  c().dbeCdTpOper->selectAll();
  QTest::keyClicks(c().dbeCdTpOper, "4");
  EXPECT_EQ(c().dbeNmTpOper->text(), "");
  c().dbeCdLayout->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(campo("CDTIPOOPER"), "04");
  EXPECT_EQ(campo("NMTIPOOPER"), scalar("SELECT NMTIPOOPER FROM TIPOOPERAC WHERE CDTIPOOPER = '04'"));
  ASSERT_EQ(scalar("SELECT IDENTRSAIDOP FROM TIPOOPERAC WHERE CDTIPOOPER = '05'"), "E");
  takeMessages();
  c().dbeCdTpOper->setFocus();
  c().dbeCdTpOper->selectAll();
  QTest::keyClicks(c().dbeCdTpOper, "5");
  c().dbeCdLayout->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Tipo de operação não cadastrada."});
  EXPECT_TRUE(c().dbeCdTpOper->hasFocus());
  // The post is stopped with the same message; the record stays in edit with the typed value.
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Tipo de operação não cadastrada."});
  EXPECT_EQ(c().cdsCaixa.State(), TDataSetState::dsEdit);
  EXPECT_EQ(campo("CDTIPOOPER"), "05");
  // The pick list offers only exit types; a pick writes code and name.
  dlg_.answerPickRow([](TDataSource& s) {
    for (int i = 0; i < s.DataSet()->RecordCount(); ++i)
      if (s.DataSet()->VisibleRow(i)[0].toString() == "05") ADD_FAILURE() << "an entry type is offered";
    return s.DataSet()->Locate("CDTIPOOPER", {Variant("03")});
  });
  c().btpTipoOper->Execute();
  EXPECT_EQ(campo("CDTIPOOPER"), "03");
  EXPECT_EQ(campo("NMTIPOOPER"), scalar("SELECT NMTIPOOPER FROM TIPOOPERAC WHERE CDTIPOOPER = '03'"));
  c().cdsCaixa.FieldByName("CDTIPOOPER").setAsString("01");

  // A layout typed by hand is looked up in the header branch and pending as a layout change.
  c().dbeCdLayout->setFocus();
  c().dbeCdLayout->selectAll();
  QTest::keyClicks(c().dbeCdLayout, "2");
  EXPECT_TRUE(frm_->boAltConfCaixa);
  EXPECT_EQ(frm_->inTpConfCaixa, 2);
  EXPECT_EQ(c().dbeCdFiliConfte->text(), "");
  c().dbeCdTpOper->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(campo("NRCONFTELA"), "00002");
  EXPECT_EQ(campo("CDFILICONFTE"), "0001");
  EXPECT_EQ(campo("NMCONFTELA"),
            scalar("SELECT NMCONFTELA FROM CONFTELA WHERE CDFILIAL = '0001' AND NRCONFTELA = '00002'"));
  // A layout that the branch does not have is refused with the register's code.
  c().dbeCdLayout->setFocus();
  c().dbeCdLayout->selectAll();
  QTest::keyClicks(c().dbeCdLayout, "77");
  c().dbeCdTpOper->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(),
            std::vector<std::string>{"Não é possível cadastrar a configuração 00077 para o caixa 002."});
  // A picked layout keeps its own branch.
  dlg_.answerPickRow([](TDataSource& s) {
    return s.DataSet()->Locate("CDFILIAL;NRCONFTELA", {Variant("0003"), Variant("00001")});
  });
  c().btpCdLayout->Execute();
  EXPECT_EQ(c().dbeCdFiliConfte->text(), "0003");
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(db("NRCONFTELA", "002"), "00001");
  EXPECT_EQ(db("CDFILICONFTE", "002"), "0003");
  EXPECT_EQ(db("CDTIPOOPER", "002"), "01");
  EXPECT_EQ(chamadas("setConfigCaixa").back(), (std::vector<std::string>{"0001", "002", "2"}));
  EXPECT_FALSE(frm_->boAltConfCaixa);
}

// Stored lists show only registers of the branch; the dialog replaces the list of the active
// tab only, offers the other registers of the branch, and the change is reported after the save.
TEST_F(Caixa, AssociatedRegisterListsAreStoredAndReadBack) {
  db_->execute(
      "UPDATE CAIXA SET DSCAIXAVEN = ',003,999,', DSCAIXATAB = ',002,' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  ASSERT_FALSE(db("NMCAIXA", "006", "0002").empty());
  ASSERT_TRUE(db("NMCAIXA", "006", "0001").empty());
  db_->execute("UPDATE CAIXA SET DSCAIXAVEN = ',006,', DSCAIXATAB = NULL WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
  abre();
  selectNode("Gerais", 1);
  c().pgcCaixa->setCurrentWidget(c().tshParCaixa2);
  vaiPara("001");
  EXPECT_EQ(codigos(c().cdsCaixaVen), std::vector<std::string>{"003"});
  EXPECT_EQ(codigos(c().cdsCaixaTab), std::vector<std::string>{"002"});
  EXPECT_EQ(c().dtsCaixaRel.DataSet(), &c().cdsCaixaVen);
  vaiPara("002");
  EXPECT_TRUE(codigos(c().cdsCaixaVen).empty()) << "a register of another branch is not listed";
  EXPECT_FALSE(c().cdsCaixaTab.Active());

  // The table-import tab: the dialog's list replaces DSCAIXATAB only.
  vaiPara("001");
  c().pgcCaixaRel->setCurrentWidget(c().tshCxTabela);
  EXPECT_EQ(c().dtsCaixaRel.DataSet(), &c().cdsCaixaTab);
  dlg_.answerPickMany(std::vector<std::string>{"004", "005"});
  c().sbtAdicionaCaixa->click();
  std::vector<std::string> offered = codigos(c().adqPesqCaixa.Query());
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "001"), 0);
  EXPECT_EQ(offered.size(), std::size_t(c().cdsCaixa.RecordCount() - 1));
  EXPECT_EQ(campo("DSCAIXATAB"), ",004,005,");
  EXPECT_EQ(codigos(c().cdsCaixaTab), (std::vector<std::string>{"004", "005"}));
  EXPECT_TRUE(frm_->boAltConfCaixa);
  EXPECT_EQ(frm_->inTpConfCaixa, 1);
  grava();
  EXPECT_EQ(db("DSCAIXATAB", "001"), ",004,005,");
  EXPECT_EQ(db("DSCAIXAVEN", "001"), ",003,999,");
  EXPECT_EQ(chamadas("setConfigCaixa"), (std::vector<std::vector<std::string>>{{"0001", ",004,005,", "1"}}));
  EXPECT_EQ(db("IDTPALTCONF", "001"), "1");
  EXPECT_FALSE(frm_->boAltConfCaixa);
  EXPECT_EQ(frm_->inTpConfCaixa, 0);

  // Read back after a reload of the list.
  c().medFil->setFocus();
  QApplication::processEvents();
  c().dbgCaixa->setFocus();
  QApplication::processEvents();
  vaiPara("001");
  EXPECT_EQ(codigos(c().cdsCaixaTab), (std::vector<std::string>{"004", "005"}));

  // Nothing marked: no list at all.
  c().pgcCaixaRel->setCurrentWidget(c().tshCxVenda);
  dlg_.answerPickMany(std::vector<std::string>{});
  c().sbtAdicionaCaixa->click();
  grava();
  EXPECT_EQ(db("DSCAIXAVEN", "001"), "");
  EXPECT_FALSE(c().cdsCaixaVen.Active());
}

// The dialog opens with the register's associated registers marked: ticking one more adds it.
TEST_F(Caixa, AddingAnAssociatedRegisterKeepsTheOthers) {
  db_->execute(
      "UPDATE CAIXA SET DSCAIXAVEN = ',002,003,', DSCAIXATAB = NULL WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  abre();
  selectNode("Gerais", 1);
  c().pgcCaixa->setCurrentWidget(c().tshParCaixa2);
  vaiPara("001");
  c().pgcCaixaRel->setCurrentWidget(c().tshCxVenda);
  dlg_.answerPickMany([](const std::vector<std::string>& marcadas) {
    std::vector<std::string> r = marcadas;
    r.push_back("004");
    return std::optional<std::vector<std::string>>(r);
  });
  c().sbtAdicionaCaixa->click();
  EXPECT_EQ(dlg_.shown.back().marked, (std::vector<std::string>{"002", "003"}));
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(db("DSCAIXAVEN", "001"), ",002,003,004,");
  EXPECT_EQ(codigos(c().cdsCaixaVen), (std::vector<std::string>{"002", "003", "004"}));
}

// Associated registers chosen, then a layout typed: only the layout change is reported.
TEST_F(Caixa, TheLastConfigurationChangeIsTheOneReported) {
  abre();
  vaiPara("003");
  dlg_.answerPickMany(std::vector<std::string>{"001"});
  c().sbtAdicionaCaixa->click();
  EXPECT_EQ(frm_->inTpConfCaixa, 1);
  parGeral::poeValor(c().dbeCdLayout, "00002");
  EXPECT_EQ(frm_->inTpConfCaixa, 2);
  grava();
  EXPECT_EQ(chamadas("setConfigCaixa"), (std::vector<std::vector<std::string>>{{"0001", "003", "2"}}));
  EXPECT_EQ(db("IDTPALTCONF", "003"), "2");
  // A post with nothing changed sends nothing.
  const std::size_t n = recorder_->calls.size();
  c().cdsCaixa.Edit();
  grava();
  EXPECT_EQ(recorder_->calls.size(), n);
}

TEST_F(Caixa, CancelRestoresRecordBoxesSiTefAndClearsThePendingChange) {
  db_->execute(
      "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '12345678', DSENDIPSITEF = '10.0.0.9', CDTERTEF = 'SE000001', "
      "IDUTILCHEQ = 'N' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  abre();
  vaiPara("001");
  const std::string lista = campo("DSCAIXAVEN");
  c().chbTefDial->click();
  c().chbExibeCheque->click();
  dlg_.answerPickMany(std::vector<std::string>{"005"});
  c().sbtAdicionaCaixa->click();
  EXPECT_TRUE(frm_->boAltConfCaixa);
  frm_->sbtCancelar->click();
  QApplication::processEvents();
  EXPECT_EQ(c().cdsCaixa.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(frm_->boAltConfCaixa);
  EXPECT_EQ(frm_->inTpConfCaixa, 0);
  EXPECT_TRUE(c().chbTefDedicado->isChecked());
  EXPECT_FALSE(c().chbTefDial->isChecked());
  EXPECT_FALSE(c().chbExibeCheque->isChecked());
  EXPECT_TRUE(c().dbeCDTERTEF->isEnabled());
  EXPECT_EQ(c().dbeCDTERTEF->text(), "SE000001");
  EXPECT_EQ(campo("CDLOJATEF"), "12345678");
  EXPECT_EQ(campo("DSCAIXAVEN"), lista);
  EXPECT_EQ(chamadas("SetCaixa").size(), 0u);
}

// A refused register save drops the local change and keeps the pending change; a refused
// configuration call after a stored register keeps the register as stored.
TEST_F(Caixa, FailedSavesLeaveTheScreenShowingWhatIsStored) {
  abre();
  vaiPara("002");
  const std::string antes = db("DSCAIXATAB", "002");
  recorder_->failing["SetCaixa"] = "gravação recusada";
  dlg_.answerPickMany(std::vector<std::string>{"003"});
  c().pgcCaixaRel->setCurrentWidget(c().tshCxTabela);
  c().sbtAdicionaCaixa->click();
  takeMessages();
  grava();
  std::vector<std::string> shown = takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].find("gravação recusada"), 0u) << shown[0];
  EXPECT_NE(shown[0].find("relidos do servidor"), std::string::npos) << shown[0];
  EXPECT_EQ(campo("CDCAIXA"), "002");
  EXPECT_EQ(campo("DSCAIXATAB"), antes);
  EXPECT_EQ(c().cdsCaixa.ChangeCount(), 0);
  EXPECT_TRUE(frm_->boAltConfCaixa);
  EXPECT_EQ(chamadas("setConfigCaixa").size(), 0u);

  recorder_->failing.clear();
  recorder_->failing["setConfigCaixa"] = "configuração recusada";
  dlg_.answerPickMany(std::vector<std::string>{"003"});
  c().sbtAdicionaCaixa->click();
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"configuração recusada"});
  EXPECT_EQ(db("DSCAIXATAB", "002"), ",003,");
  EXPECT_EQ(campo("DSCAIXATAB"), ",003,");
  EXPECT_EQ(c().cdsCaixa.ChangeCount(), 0);
  EXPECT_TRUE(frm_->boAltConfCaixa);
  EXPECT_EQ(frm_->inTpConfCaixa, 1);
}

// Each inner page of the register opens at its top: "Config.Diretórios" after "Gerais" was
// scrolled down shows its first fields, not the empty bottom of the scroll area.
TEST_F(Caixa, DirectoriesOpenAtTheirTopAfterTheGeneralPageWasScrolledDown) {
  abre("0001", "Gerais");
  frm_->resize(1024, 600);  // a small window: the general page scrolls
  QApplication::processEvents();
  QScrollArea* area = nullptr;
  for (QWidget* w = c().ntbCaixa->parentWidget(); w && !area; w = w->parentWidget())
    area = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the general page must be taller than its room";
  bar->setValue(bar->maximum());
  ASSERT_GT(bar->value(), 0);
  selectNode("Config.Diretórios", 1);
  QApplication::processEvents();
  EXPECT_EQ(c().ntbCaixa->currentWidget(), c().pgDiretorio);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
  // Its first field is in view.
  const QPoint top = c().btnDiretorio->mapTo(area->viewport(), QPoint(0, 0));
  EXPECT_GE(top.y(), 0);
  EXPECT_LT(top.y(), area->viewport()->height());
}

TEST_F(Caixa, DirectoryButtonsWriteTheChosenDirectory) {
  abre("0001", "Config.Diretórios");
  vaiPara("002");
  const std::string antes = campo("DSDIRFOTOPR");
  dlg_.answerDirectory(std::nullopt);
  c().btnDiretorio->click();
  EXPECT_EQ(campo("DSDIRFOTOPR"), antes);
  dlg_.answerDirectory(std::string("/tmp/fotos"));
  c().btnDirBacArq->click();
  grava();
  EXPECT_EQ(db("DSDIRBACARQ", "002"), "/tmp/fotos");
  EXPECT_EQ(db("DSDIRFOTOPR", "002"), antes);
}

// The toolbar's export opens the export screen with the current register; after a successful
// export the list is read again and shows the register that was current.
TEST_F(Caixa, ExportFromTheToolbarReloadsTheListAtTheCurrentRegister) {
  abre();
  vaiPara("003");
  db_->execute("UPDATE CAIXA SET VRABERCAIX = 4321 WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  ASSERT_TRUE(frm_->sbtEcpPar->isEnabled());
  bool checked = false;
  QTimer::singleShot(0, [&] {
    TfrmExpConfCaix* s = Cli_vnd08505::frmExpConfCaix;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->lblCaixa->text().toStdString().substr(0, 6), "003 - ");
    ASSERT_TRUE(s->cdsCaixaOrig.Locate("CDCAIXA;CDFILIAL", {Variant("001"), Variant("0001")}));
    s->tcbDest->click();
    dlg_.answerMessage(mrOk);
    s->tcbConfirma->click();
    checked = true;
    if (Cli_vnd08505::frmExpConfCaix) Cli_vnd08505::frmExpConfCaix->close();
  });
  frm_->sbtEcpPar->click();
  QApplication::processEvents();
  EXPECT_TRUE(checked);
  EXPECT_EQ(chamadas("setExpConfCaixa"), (std::vector<std::vector<std::string>>{{"0001", "003", "001_0001_"}}));
  EXPECT_EQ(campo("CDCAIXA"), "003");
  ASSERT_TRUE(c().cdsCaixa.Locate("CDCAIXA", {Variant("001")}));
  EXPECT_DOUBLE_EQ(c().cdsCaixa.FieldByName("VRABERCAIX").AsFloat(), 4321);
}

// A layout code cleared by the user is no layout: the register stores none (null), and the
// layout change reported after the save is accepted.
TEST_F(Caixa, AClearedLayoutIsStoredAsNoneAndItsChangeIsAccepted) {
  ASSERT_EQ(db("NRCONFTELA", "002"), "00001");
  abre();
  vaiPara("002");
  c().pgcCaixa->setCurrentWidget(c().tshParCaixa2);
  c().cdsCaixa.Edit();
  c().dbeCdLayout->setFocus();
  c().dbeCdLayout->selectAll();
  QTest::keyClick(c().dbeCdLayout, Qt::Key_Delete);
  EXPECT_TRUE(frm_->boAltConfCaixa);
  c().dbeCdTpOper->setFocus();
  QApplication::processEvents();
  takeMessages();
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  const auto nulo = [&](const char* f) {
    return scalar(std::string("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '002' AND ") + f +
                  " IS NULL");
  };
  EXPECT_EQ(nulo("NRCONFTELA"), "1");
  EXPECT_EQ(nulo("CDFILICONFTE"), "1");
  EXPECT_EQ(chamadas("setConfigCaixa"), (std::vector<std::vector<std::string>>{{"0001", "002", "2"}}));
  EXPECT_EQ(db("IDTPALTCONF", "002"), "2");
  EXPECT_FALSE(frm_->boAltConfCaixa);
}

// A pending configuration change is the register's it was made on: after a refused call it waits
// for that register's next save; another register's save or cancel neither sends nor drops it.
TEST_F(Caixa, APendingConfigurationChangeBelongsToItsRegister) {
  abre();
  vaiPara("002");
  recorder_->failing["setConfigCaixa"] = "configuração recusada";
  c().cdsCaixa.Edit();
  parGeral::poeValor(c().dbeCdLayout, "00002");
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"configuração recusada"});
  EXPECT_TRUE(frm_->boAltConfCaixa);
  recorder_->failing.clear();

  vaiPara("003");
  c().chbVerCota->click();
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(chamadas("setConfigCaixa").size(), 1u) << "only the refused call of register 002";
  EXPECT_EQ(db("IDTPALTCONF", "003"), "");
  c().chbVerCota->click();
  frm_->sbtCancelar->click();
  QApplication::processEvents();
  EXPECT_TRUE(frm_->boAltConfCaixa);
  EXPECT_EQ(frm_->inTpConfCaixa, 2);

  vaiPara("002");
  c().chbVerCota->click();
  grava();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{});
  EXPECT_EQ(chamadas("setConfigCaixa"),
            (std::vector<std::vector<std::string>>{{"0001", "002", "2"}, {"0001", "002", "2"}}));
  EXPECT_EQ(db("IDTPALTCONF", "002"), "2");
  EXPECT_EQ(db("IDTPALTCONF", "003"), "");
  EXPECT_FALSE(frm_->boAltConfCaixa);
}

}  // namespace
