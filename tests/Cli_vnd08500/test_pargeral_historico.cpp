// "Histórico" of the parameter screen on real widgets offscreen, through the in-process server
// on SQLite and PostgreSQL: an edit made on the register page is listed with its identity in the
// page's display texts; "Desfazer" writes the old value back, shows it on the page and is itself
// in the history; an undo of a field changed since is refused naming its value.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "Cli_vnd08500/frm_historico.h"
#include "frame/ui/grid.h"
#include "pargeral_fixture.h"

namespace {

class Historico : public ParGeralTest {
 protected:
  pagCaixa& c() { return caixa(); }
  void abre() {
    openScreen();
    selectNode("Caixa", 0);
    c().medFil->setFocus();
    QApplication::processEvents();
    c().medFil->SetText("0001");
    c().dbgCaixa->setFocus();
    QApplication::processEvents();
    selectNode("Gerais", 1);
    ASSERT_TRUE(c().cdsCaixa.Locate("CDCAIXA", {Variant("004")}));
    QApplication::processEvents();
  }
  std::string db(const std::string& f) {
    return scalar("SELECT " + f + " FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '004'");
  }
  // Picks a text of the register type's list, as a user does, and saves.
  void escolheTipo(const char* texto) {
    c().cdsCaixa.Edit();
    const int i = c().dbcColetor->findText(QString::fromUtf8(texto));
    ASSERT_GE(i, 0) << texto;
    c().dbcColetor->setCurrentIndex(i);
    emit c().dbcColetor->activated(i);
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
  }
  // The history's rows as shown: identity, operation, field, old and new text.
  static std::vector<std::vector<std::string>> linhas(TfrmHistorico& h) {
    std::vector<std::vector<std::string>> out;
    TClientDataSet& d = h.cdsHistorico;
    for (int i = 0; i < d.RecordCount(); ++i) {
      std::vector<std::string> r;
      for (const char* f : {"NMIDENTIDADE", "DSOPERACAO", "DSCAMPO", "DSANTERIOR", "DSNOVO"})
        r.push_back(d.FieldByName(f).DisplayTextAt(i));
      out.push_back(r);
    }
    return out;
  }
  // Opens the history from the toolbar and runs `user` on it while it is shown.
  void historico(const std::function<void(TfrmHistorico&)>& user) {
    ASSERT_TRUE(frm_->sbtHistorico->isEnabled());
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* h = frm_->findChild<TfrmHistorico*>();
      ASSERT_NE(h, nullptr);
      user(*h);
      ran = true;
      h->btnFechar->click();
    });
    frm_->sbtHistorico->click();
    QApplication::processEvents();
    EXPECT_TRUE(ran);
  }
};

TEST_F(Historico, AnEditOfTheRegisterPageIsListedAndUndoneAndTheUndoIsListed) {
  abre();
  ASSERT_EQ(db("IDCOLETOR"), "P");  // the demo register 004 takes orders
  escolheTipo("Coletor");
  ASSERT_EQ(db("IDCOLETOR"), "C");
  takeMessages();

  historico([&](TfrmHistorico& h) {
    EXPECT_EQ(h.windowTitle().toStdString(), "Histórico");
    EXPECT_EQ(h.focusWidget(), h.dbgHistorico);
    std::vector<std::string> titles;
    for (const TColumn& col : h.dbgHistorico->Columns()) titles.push_back(col.Title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Quando", "Identidade", "Operação", "Campo", "Valor anterior", "Valor novo"}));
    EXPECT_EQ(linhas(h),
              (std::vector<std::vector<std::string>>{{"local", "Alteração", "Tipo de Caixa", "Pedidos", "Coletor"}}));
    // Labels and values as the page shows them: the label beside an edit, a check box's caption,
    // a number in the users' form.
    EXPECT_EQ(h.Rotulo("VRLIMSANGRIA"), "Limite Sangria");
    EXPECT_EQ(h.TextoValor("VRLIMSANGRIA", "2500.0"), "2.500");
    EXPECT_EQ(h.Rotulo("IDTIPOCAIXA"), "Caixa Grill");  // the box of the page the user edits it on
    EXPECT_EQ(h.Rotulo("IDUTILTEF"), "Utiliza TEF Discado / Utiliza TEF Dedicado");
    EXPECT_EQ(h.TextoValor("IDUTILTEF", "T"), "Utiliza TEF Dedicado");
    EXPECT_EQ(h.TextoValor("IDUTILTEF", "N"), "Não");
    EXPECT_EQ(h.TextoValor("IDTIPOCAIXA", "2"), "Sim");
    EXPECT_EQ(h.TextoValor("IDTIPOCAIXA", "1"), "Não");
    EXPECT_EQ(h.lblRegistro->text().toStdString(), "Caixa   Filial: 0001   Código: 004");
    EXPECT_TRUE(h.btnDesfazer->isEnabled());
    dlg_.answerMessage(mrYes);  // "Desfazer a alteração de ...?"
    dlg_.answerMessage(mrOk);   // "Alteração desfeita."
    h.btnDesfazer->click();
    EXPECT_EQ(db("IDCOLETOR"), "P");
    EXPECT_EQ(linhas(h),
              (std::vector<std::vector<std::string>>{{"local", "Desfazer", "Tipo de Caixa", "Coletor", "Pedidos"},
                                                     {"local", "Alteração", "Tipo de Caixa", "Pedidos", "Coletor"}}));
  });
  const std::vector<std::string> msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_NE(msgs[0].find("Tipo de Caixa"), std::string::npos) << msgs[0];
  EXPECT_EQ(msgs[1], "Alteração desfeita.");
  // The page shows what is stored again.
  EXPECT_EQ(c().cdsCaixa.FieldByName("CDCAIXA").AsString(), "004");
  EXPECT_EQ(c().cdsCaixa.FieldByName("IDCOLETOR").AsString(), "P");
  EXPECT_EQ(c().dbcColetor->currentText().toStdString(), "Pedidos");
}

TEST_F(Historico, AnUndoOfAFieldChangedSinceIsRefusedNamingItsCurrentValue) {
  abre();
  escolheTipo("Coletor");
  escolheTipo("Normal");
  takeMessages();
  historico([&](TfrmHistorico& h) {
    ASSERT_EQ(h.cdsHistorico.RecordCount(), 2);
    ASSERT_TRUE(h.cdsHistorico.Locate("DSNOVO", {Variant("Coletor")}));
    dlg_.answerMessage(mrYes);
    h.btnDesfazer->click();
    EXPECT_EQ(h.cdsHistorico.RecordCount(), 2);
  });
  const std::vector<std::string> msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1],
            "O campo \"Tipo de Caixa\" foi alterado depois desta alteração; o valor atual é \"Normal\". "
            "Nada foi desfeito.");
  EXPECT_EQ(db("IDCOLETOR"), "N");
}

// Records of chain-wide data have their history too: the general parameters, a client, a consumer
// type, each edited on its page and listed under its own key with the field's label.
TEST_F(Historico, ChainWideRecordsOfOtherPagesListTheirEdits) {
  struct Case {
    const char* node;
    const char* dataSet;
    const char* field;
    Variant value;
    const char* key;  // the field the record is found by, its text starts the dialog's header
  };
  openScreen();
  const std::string cliente = scalar("SELECT MIN(CDCLIENTE) FROM CLIENTE");
  const Case cases[] = {
      {"Parâmetros Gerais", "cdsParGeral", "IDCADPRODCMP", Variant("S"), "CDPARGERAL"},
      {"Cliente", "cdsCliente", "NMFANTCLIE", Variant("FANTASIA NOVA"), "CDCLIENTE"},
      {"Tipo de Consumidor", "cdsTipoCons", "NMTIPOCONS", Variant("TIPO NOVO"), "CDTIPOCONS"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.node);
    selectNode(k.node, 0);
    TClientDataSet* cds = frm_->DataSetByName(k.dataSet);
    ASSERT_NE(cds, nullptr);
    if (std::string(k.key) == "CDCLIENTE") {
      ASSERT_TRUE(cds->Locate("CDCLIENTE", {Variant(cliente)}));
    }
    const std::string code = cds->FieldByName(k.key).AsString();
    const std::string before = cds->FieldByName(k.field).AsString();
    ASSERT_NE(before, k.value.toString());
    // The general parameters' option is an unbound box: its click is the edit.
    if (std::string(k.field) == "IDCADPRODCMP") {
      geral().chkIdCadProdCmp->click();
    } else {
      cds->Edit();
      cds->FieldByName(k.field).setValue(k.value);
    }
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
    ASSERT_EQ(cds->State(), TDataSetState::dsBrowse);
    historico([&](TfrmHistorico& h) {
      EXPECT_EQ(h.Chave(), std::string(k.key) + "=" + code);
      // The header says what the record is in the screens' words, never a field name.
      const std::string cabecalho = h.lblRegistro->text().toStdString();
      EXPECT_FALSE(cabecalho.empty());
      EXPECT_EQ(cabecalho.find(k.key), std::string::npos) << cabecalho;
      EXPECT_EQ(h.Filial(), "");
      ASSERT_EQ(h.cdsHistorico.RecordCount(), 1);
      EXPECT_EQ(h.cdsHistorico.FieldByName("NMIDENTIDADE").AsString(), "local");
      EXPECT_EQ(h.cdsHistorico.FieldByName("DSCAMPO").AsString(), h.Rotulo(k.field));
      EXPECT_NE(h.Rotulo(k.field), k.field) << "a label of the page";
      EXPECT_EQ(h.cdsHistorico.FieldByName("NMCAMPO").AsString(), k.field);
    });
  }
}

}  // namespace
