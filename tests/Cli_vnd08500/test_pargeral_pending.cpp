// Nothing replaces rows that hold an unsaved edit without asking: the register export, the
// verify button, the automatic product change's refresh and the product page's level filter ask
// "O registro está sendo alterado. Deseja gravar as alterações?" first (Sim saves, Não
// discards, Cancelar keeps the edit and stops the action). Real widgets offscreen, the
// in-process server on SQLite and PostgreSQL.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "Cli_vnd05510/cad_automa.h"
#include "Cli_vnd05510/unit.h"
#include "Cli_vnd08505/exp_conf_caix.h"
#include "Cli_vnd08505/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/platform.h"
#include "frame/ui/touch.h"
#include "pargeral_fixture.h"

namespace {

const char* const kPergunta = "O registro está sendo alterado. Deseja gravar as alterações?";

struct Answer {
  int result;
  const char* name;
};
const std::vector<Answer> kAnswers = {{mrYes, "Sim"}, {mrNo, "Não"}, {mrCancel, "Cancelar"}};

class PendingEdit : public ParGeralTest {
 protected:
  int calls(const std::string& method) const {
    int n = 0;
    for (const auto& c : recorder_->calls) n += c.method == method;
    return n;
  }
  bool asked() {
    for (const std::string& m : takeMessages())
      if (m == kPergunta) return true;
    return false;
  }

  // ---- register page: branch 0001 typed into the header, node "Gerais", register 003 current;
  // an opening value typed and a box ticked, as a user does.
  void editRegister() {
    openScreen();
    selectNode("Caixa", 0);
    caixa().medFil->setFocus();
    QApplication::processEvents();
    caixa().medFil->SetText("0001");
    caixa().dbgCaixa->setFocus();
    QApplication::processEvents();
    selectNode("Gerais", 1);
    ASSERT_TRUE(caixa().cdsCaixa.Locate("CDCAIXA", {Variant("003")}));
    QApplication::processEvents();
    pagCaixa& c = caixa();
    ASSERT_FALSE(c.chbExibeCheque->isChecked());
    c.dbeCaixa->setFocus();
    QTest::keyClick(c.dbeCaixa, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(c.dbeCaixa, "777");
    QTest::mouseClick(c.chbExibeCheque, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(c.cdsCaixa.State(), TDataSetState::dsEdit);
    ASSERT_TRUE(c.chbExibeCheque->isChecked());
    ASSERT_TRUE(frm_->sbtEcpPar->isEnabled());
  }

  // ---- product grid
  void openProducts() {
    openScreen();
    selectNode("Parâmetros Gerais Produto");
    ASSERT_TRUE(produto().cdsCadProduto.Active());
    produto().dbgProdCdBarra->setFocus();
    QApplication::processEvents();
  }
  // A sellable product of the login branch (the first, or the first outside `notUnder`).
  std::string product(const std::string& notUnder = "") {
    return scalar(
        "SELECT MIN(P.CDPRODUTO) FROM PRODUTO P JOIN PRODFILIAL F ON F.CDPRODUTO = P.CDPRODUTO AND "
        "F.CDFILIAL = '0001' WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD NOT LIKE :G",
        {{"G", notUnder.empty() ? std::string("-") : notUnder + "%"}});
  }
  std::string stored(const std::string& cdproduto, const char* col) {
    return scalar(std::string("SELECT ") + col + " FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", cdproduto}});
  }
  // Types into a cell of the product grid as a user does: the first key opens the cell editor,
  // the rest goes to it; the editor stays open.
  void typeInCell(const std::string& cdproduto, const char* field, const std::string& text) {
    TDBGrid* g = produto().dbgProdCdBarra;
    ASSERT_TRUE(produto().cdsCadProduto.Locate("CDPRODUTO", {cdproduto}));
    g->setFocus();
    g->setSelectedIndex(IndiceCol(g, field));
    QApplication::processEvents();
    QTest::keyClick(g, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, g) << "the cell editor opens";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QString::fromStdString(text));
    ASSERT_EQ(produto().cdsCadProduto.State(), TDataSetState::dsEdit);
  }
  std::string shown(const std::string& cdproduto, const char* field) {
    TClientDataSet& cds = produto().cdsCadProduto;
    if (cds.State() == TDataSetState::dsBrowse) {
      EXPECT_TRUE(cds.Locate("CDPRODUTO", {cdproduto}));
    }
    return cds.FieldByName(field).AsString();
  }
};

// ---------------------------------------------------------------- register export

// The export copies what is stored: the register being edited (a typed opening value and a
// ticked box) is saved first on Sim, given up on Não; Cancelar opens nothing and keeps it.
TEST_F(PendingEdit, TheRegisterExportAsksFirstAndCopiesWhatIsStored) {
  for (const Answer& a : kAnswers) {
    SCOPED_TRACE(a.name);
    db_->execute(
        "UPDATE CAIXA SET VRABERCAIX = 100, IDUTILCHEQ = 'N' WHERE CDFILIAL = '0001' AND "
        "CDCAIXA IN ('001', '003')");
    ASSERT_NO_FATAL_FAILURE(editRegister());
    pagCaixa& c = caixa();
    bool exported = false;
    QTimer::singleShot(0, [&] {
      TfrmExpConfCaix* s = Cli_vnd08505::frmExpConfCaix;
      if (!s) return;
      if (s->cdsCaixaOrig.Locate("CDCAIXA;CDFILIAL", {Variant("001"), Variant("0001")})) {
        s->tcbDest->click();
        dlg_.answerMessage(mrOk);
        s->tcbConfirma->click();
        exported = true;
      }
      if (Cli_vnd08505::frmExpConfCaix) Cli_vnd08505::frmExpConfCaix->close();
    });
    recorder_->calls.clear();
    dlg_.answerMessage(a.result);
    frm_->sbtEcpPar->click();
    QApplication::processEvents();
    EXPECT_TRUE(asked());
    auto db = [&](const char* col, const char* cx) {
      return scalar(std::string("SELECT ") + col + " FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = :c", {{"c", cx}});
    };
    if (a.result == mrCancel) {
      EXPECT_FALSE(exported) << "no export screen";
      EXPECT_EQ(calls("setExpConfCaixa"), 0);
      EXPECT_EQ(calls("GetCaixa"), 0);
      EXPECT_EQ(c.cdsCaixa.State(), TDataSetState::dsEdit);
      EXPECT_DOUBLE_EQ(c.cdsCaixa.FieldByName("VRABERCAIX").AsFloat(), 777);
      EXPECT_TRUE(c.chbExibeCheque->isChecked());
      EXPECT_DOUBLE_EQ(std::stod(db("VRABERCAIX", "003")), 100);
      EXPECT_EQ(db("IDUTILCHEQ", "003"), "N");
      // The edit is the user's to end: it saves as typed.
      frm_->sbtConfirmar->click();
      QApplication::processEvents();
      EXPECT_DOUBLE_EQ(std::stod(db("VRABERCAIX", "003")), 777);
      EXPECT_EQ(db("IDUTILCHEQ", "003"), "S");
    } else {
      const bool sim = a.result == mrYes;
      const double value = sim ? 777 : 100;
      const std::string box = sim ? "S" : "N";
      EXPECT_TRUE(exported);
      EXPECT_EQ(calls("setExpConfCaixa"), 1);
      EXPECT_DOUBLE_EQ(std::stod(db("VRABERCAIX", "003")), value);
      EXPECT_EQ(db("IDUTILCHEQ", "003"), box);
      // What reached the destination is what is stored for the source.
      EXPECT_DOUBLE_EQ(std::stod(db("VRABERCAIX", "001")), value);
      EXPECT_EQ(db("IDUTILCHEQ", "001"), box);
      // The list read again, at the register that was current, shows it too.
      EXPECT_EQ(c.cdsCaixa.State(), TDataSetState::dsBrowse);
      EXPECT_EQ(c.cdsCaixa.FieldByName("CDCAIXA").AsString(), "003");
      EXPECT_DOUBLE_EQ(c.cdsCaixa.FieldByName("VRABERCAIX").AsFloat(), value);
      EXPECT_EQ(c.chbExibeCheque->isChecked(), sim);
      EXPECT_EQ(c.cdsCaixa.ChangeCount(), 0);
    }
    closeScreen();
  }
}

// Sim whose save the server refuses: as every refused save, the register is read again and that
// is told once; the export screen does not open.
TEST_F(PendingEdit, ARegisterSaveTheServerRefusesOpensNoExport) {
  db_->execute("UPDATE CAIXA SET IDUTILCHEQ = 'N' WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  const std::string antes = scalar("SELECT VRABERCAIX FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  ASSERT_NO_FATAL_FAILURE(editRegister());
  pagCaixa& c = caixa();
  recorder_->failing["SetCaixa"] = "registro alterado por outro usuário";
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (!Cli_vnd08505::frmExpConfCaix) return;
    opened = true;
    Cli_vnd08505::frmExpConfCaix->close();
  });
  recorder_->calls.clear();
  dlg_.answerMessage(mrYes);
  frm_->sbtEcpPar->click();
  QApplication::processEvents();
  const std::vector<std::string> shownMsgs = takeMessages();
  ASSERT_EQ(shownMsgs.size(), 2u);
  EXPECT_EQ(shownMsgs[0], kPergunta);
  EXPECT_NE(shownMsgs[1].find("registro alterado por outro usuário"), std::string::npos) << shownMsgs[1];
  EXPECT_NE(shownMsgs[1].find("relidos"), std::string::npos) << shownMsgs[1];
  EXPECT_FALSE(opened) << "no export after a refused save";
  EXPECT_EQ(calls("setExpConfCaixa"), 0);
  EXPECT_EQ(c.cdsCaixa.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(c.cdsCaixa.FieldByName("CDCAIXA").AsString(), "003");
  EXPECT_DOUBLE_EQ(c.cdsCaixa.FieldByName("VRABERCAIX").AsFloat(), std::stod(antes));
  EXPECT_EQ(scalar("SELECT VRABERCAIX FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '003'"), antes);
}

// ---------------------------------------------------------------- verify button

TEST_F(PendingEdit, VerifyAsksBeforeReloadingAProductBeingEdited) {
  const std::string a = product();
  for (const Answer& ans : kAnswers) {
    SCOPED_TRACE(ans.name);
    db_->execute("UPDATE PRODUTO SET NMPRODIMPFIS = 'ANTES' WHERE CDPRODUTO = :P", {{"P", a}});
    openProducts();
    ASSERT_NO_FATAL_FAILURE(typeInCell(a, "NMPRODIMPFIS", "DIGITADO"));
    const int loads = calls("GetCadProduto");
    ASSERT_TRUE(frm_->sbtVerificar->isEnabled());
    dlg_.answerMessage(ans.result);
    frm_->sbtVerificar->click();
    QApplication::processEvents();
    EXPECT_TRUE(asked());
    if (ans.result == mrCancel) {
      EXPECT_EQ(calls("GetCadProduto"), loads) << "nothing read again";
      EXPECT_EQ(produto().cdsCadProduto.State(), TDataSetState::dsEdit);
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), "ANTES");
      frm_->sbtConfirmar->click();  // the edit was kept as typed
      QApplication::processEvents();
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), "DIGITADO");
    } else {
      const std::string value = ans.result == mrYes ? "DIGITADO" : "ANTES";
      EXPECT_EQ(calls("GetCadProduto"), loads + 1);
      EXPECT_EQ(produto().cdsCadProduto.State(), TDataSetState::dsBrowse);
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), value);
      EXPECT_EQ(shown(a, "NMPRODIMPFIS"), value);
    }
    closeScreen();
  }
}

// Sim whose save the page's own check refuses: the refusal is shown, nothing is read again and
// the edit stays as typed.
TEST_F(PendingEdit, ARefusedSimRunsNothingAndKeepsTheEdit) {
  const std::string a = product();
  const std::string outro =
      scalar("SELECT MIN(CDPRODUTO) FROM PRODUTO WHERE CDBARPRODUTO IS NOT NULL AND CDPRODUTO <> :P", {{"P", a}});
  const std::string barra = stored(outro, "CDBARPRODUTO");
  ASSERT_FALSE(barra.empty());
  const std::string antes = stored(a, "CDBARPRODUTO");
  openProducts();
  ASSERT_NO_FATAL_FAILURE(typeInCell(a, "CDBARPRODUTO", barra));
  const int loads = calls("GetCadProduto");
  dlg_.answerMessage(mrYes);
  frm_->sbtVerificar->click();
  QApplication::processEvents();
  const std::vector<std::string> shownMsgs = takeMessages();
  ASSERT_EQ(shownMsgs.size(), 2u);
  EXPECT_EQ(shownMsgs[0], kPergunta);
  EXPECT_EQ(shownMsgs[1], "Código de barra já cadastrado.");
  EXPECT_EQ(calls("GetCadProduto"), loads);
  EXPECT_EQ(calls("SetCadProduto"), 0);
  EXPECT_EQ(produto().cdsCadProduto.State(), TDataSetState::dsEdit);
  EXPECT_EQ(produto().cdsCadProduto.FieldByName("CDBARPRODUTO").AsString(), barra);
  EXPECT_EQ(stored(a, "CDBARPRODUTO"), antes);
}

// A percentage being inserted: the question names the new record; Cancelar keeps it, Não drops it
// and the list is read again.
TEST_F(PendingEdit, VerifyAsksAboutARecordBeingInserted) {
  openScreen();
  selectNode("Percentual para Cálculo do Preço do Produto");
  pagProduto& p = produto();
  p.dbgPERCACRPROD->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(p.cdsPERCACRPROD.Active());
  ASSERT_TRUE(frm_->sbtIncluir->isEnabled());
  frm_->sbtIncluir->click();
  QApplication::processEvents();
  ASSERT_EQ(p.cdsPERCACRPROD.State(), TDataSetState::dsInsert);
  const int loads = calls("getPERCACRPROD");
  dlg_.answerMessage(mrCancel);
  frm_->sbtVerificar->click();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"O registro está sendo incluído. Deseja gravar o novo registro?"});
  EXPECT_EQ(p.cdsPERCACRPROD.State(), TDataSetState::dsInsert);
  EXPECT_EQ(calls("getPERCACRPROD"), loads);
  dlg_.answerMessage(mrNo);
  frm_->sbtVerificar->click();
  QApplication::processEvents();
  EXPECT_EQ(p.cdsPERCACRPROD.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(calls("getPERCACRPROD"), loads + 1);
  EXPECT_EQ(calls("setPERCACRPROD"), 0);
}

// ---------------------------------------------------------------- level filter

// Entering the filter keeps the rows being edited; leaving it asks before the list is read again.
TEST_F(PendingEdit, LeavingTheLevelFilterAsksBeforeReloading) {
  const std::string a = product();
  const std::string niveis = std::to_string(GetTtNiveis());
  for (const Answer& ans : kAnswers) {
    SCOPED_TRACE(ans.name);
    db_->execute("UPDATE PRODUTO SET NMPRODIMPFIS = 'ANTES' WHERE CDPRODUTO = :P", {{"P", a}});
    openProducts();
    pagProduto& p = produto();
    ASSERT_NO_FATAL_FAILURE(typeInCell(a, "NMPRODIMPFIS", "DIGITADO"));
    QTest::mouseClick(p.rbtNivel, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(p.panFiltro->isAncestorOf(QApplication::focusWidget()));
    ASSERT_EQ(p.cdsCadProduto.State(), TDataSetState::dsEdit) << "entering the filter keeps the edit";
    p.speNivelProd->setValue(int(GetTtNiveis()));
    const int loads = calls("GetCadProduto");
    dlg_.answerMessage(ans.result);
    p.dbgProdCdBarra->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(asked());
    if (ans.result == mrCancel) {
      EXPECT_EQ(calls("GetCadProduto"), loads);
      EXPECT_EQ(p.cdsCadProduto.State(), TDataSetState::dsEdit);
      EXPECT_EQ(p.cdsCadProduto.FieldByName("NMPRODIMPFIS").AsString(), "DIGITADO");
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), "ANTES");
    } else {
      const std::string value = ans.result == mrYes ? "DIGITADO" : "ANTES";
      EXPECT_EQ(calls("GetCadProduto"), loads + 1);
      EXPECT_EQ(recorder_->last("GetCadProduto")->args.at(2), niveis);
      EXPECT_EQ(p.cdsCadProduto.State(), TDataSetState::dsBrowse);
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), value);
      EXPECT_EQ(shown(a, "NMPRODIMPFIS"), value);
    }
    closeScreen();
  }
}

// ---------------------------------------------------------------- automatic product change

// Opened while a product is edited, the change runs; its refresh of the grid asks first, and the
// change screen closes whatever the answer.
TEST_F(PendingEdit, TheAutomaticProductChangesRefreshAsksFirst) {
  setProductCodeStructure({2, 2, 3, 4});
  const std::string grupo = scalar(
      "SELECT MIN(G.CDARVPROD) FROM PRODUTO G WHERE G.CDNVPRODUTO = '2' AND EXISTS (SELECT 1 FROM PRODUTO P "
      "JOIN PRODFILIAL F ON F.CDPRODUTO = P.CDPRODUTO AND F.CDFILIAL = '0001' WHERE P.CDNVPRODUTO = '4' AND "
      "P.CDARVPROD > G.CDARVPROD AND P.CDARVPROD < G.CDARVPROD || 'z')");
  ASSERT_EQ(grupo.size(), 4u);
  const std::string a = product(grupo);  // outside the range: only the user changes it
  ASSERT_FALSE(a.empty());
  for (const Answer& ans : kAnswers) {
    SCOPED_TRACE(ans.name);
    db_->execute("UPDATE PRODUTO SET NMPRODIMPFIS = 'ANTES' WHERE CDPRODUTO = :P", {{"P", a}});
    db_->execute("UPDATE PRODUTO SET IDCOBTXSERV = 'N'");
    openProducts();
    pagProduto& p = produto();
    ASSERT_NO_FATAL_FAILURE(typeInCell(a, "NMPRODIMPFIS", "DIGITADO"));
    p.btnCadAutomatico->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(p.cdsCadProduto.State(), TDataSetState::dsEdit);
    bool ran = false;
    QTimer::singleShot(0, [&] {
      TfrmCadAutoma* s = Cli_vnd05510::frmCadAutoma;
      if (!s) {
        ADD_FAILURE() << "no change screen";
        return;
      }
      s->medCdProdIni->setFocus();
      s->medCdProdIni->SetText(grupo);
      s->medCdProdFim->setFocus();
      s->medCdProdFim->SetText(grupo);
      s->chkCobraTxServ->click();
      s->cmbCobraTxServ->SetText("SIM");
      s->sbtConfirma->setFocus();
      dlg_.answerMessage(mrOk);        // "A alteração automática foi realizada com sucesso."
      dlg_.answerMessage(ans.result);  // the pending product
      recorder_->calls.clear();
      s->sbtConfirma->click();
      ran = true;
      if (Cli_vnd05510::frmCadAutoma && Cli_vnd05510::frmCadAutoma->isVisible()) {
        ADD_FAILURE() << "the change screen stays open";
        Cli_vnd05510::frmCadAutoma->close();
      }
    });
    p.btnCadAutomatico->click();
    QApplication::processEvents();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(asked());
    EXPECT_EQ(calls("AltAutProduto"), 1);  // the run: one call for every ticked change
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '4' AND CDARVPROD LIKE :G AND "
                     "IDCOBTXSERV = 'N'",
                     {{"G", grupo + "%"}}),
              "0")
        << "the run changed the whole range";
    if (ans.result == mrCancel) {
      EXPECT_EQ(calls("GetCadProduto"), 0);
      EXPECT_EQ(p.cdsCadProduto.State(), TDataSetState::dsEdit);
      EXPECT_EQ(p.cdsCadProduto.FieldByName("NMPRODIMPFIS").AsString(), "DIGITADO");
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), "ANTES");
    } else {
      const std::string value = ans.result == mrYes ? "DIGITADO" : "ANTES";
      EXPECT_EQ(calls("GetCadProduto"), 1);
      EXPECT_EQ(p.cdsCadProduto.State(), TDataSetState::dsBrowse);
      EXPECT_EQ(stored(a, "NMPRODIMPFIS"), value);
      EXPECT_EQ(shown(a, "NMPRODIMPFIS"), value);
      // The grid shows the change of the run.
      const std::string noGrupo = scalar(
          "SELECT MIN(P.CDPRODUTO) FROM PRODUTO P JOIN PRODFILIAL F ON F.CDPRODUTO = P.CDPRODUTO AND F.CDFILIAL = "
          "'0001' WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD LIKE :G",
          {{"G", grupo + "%"}});
      EXPECT_EQ(shown(noGrupo, "IDCOBTXSERV"), "S");
    }
    closeScreen();
  }
}

}  // namespace
