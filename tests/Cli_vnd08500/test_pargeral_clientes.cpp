// The client, consumer and consumer-type pages of the parameter screen on real widgets
// offscreen, over the in-process server on the demo database (SQLite; PostgreSQL under "pg.").
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "Cli_vnd08510/cad_aut_cons.h"
#include "Cli_vnd08510/unit.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "pargeral_fixture.h"

namespace {

// Fixture that opens the parameter screen before a test and drives it the way a user would: tree
// nodes choose the page, focus changes trigger the exit checks, and the confirm and cancel
// handlers end an edit. Tests then compare what the dataset field holds, what the widget shows and
// what the database row stores. The recorder tells which server methods were called and can make
// one fail, the dialog helper answers the lookups, and takeMessages() hands over the messages
// shown so far.
class ParGeralClientes : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so this one has to stop by
    // itself before it opens a screen on a fixture that was not set up.
    if (IsSkipped()) return;
    openScreen();
  }
  void confirma() {
    // Calls the handler directly, so no mouse press or focus change comes before it. A test that
    // needs the exit check of an edit must move the focus itself first.
    guarded([this] { frm_->sbtConfirmarClick(); });
  }
  void cancela() {
    guarded([this] { frm_->sbtCancelarClick(); });
  }
  // Focus into a control, as a click would.
  void foca(QWidget* w) {
    // Moving the focus also takes it away from the previous control, and this is what runs that
    // control's exit check. The events are processed at once so that work queued by the change is
    // done before the caller looks at the result.
    w->setFocus();
    QApplication::processEvents();
  }
  std::size_t chamadas(const std::string& method) const {
    std::size_t n = 0;
    // Adds the comparison as 0 or 1. The recorder also holds the calls made while the page was
    // being loaded, so tests usually take the count before a step and compare it afterwards.
    for (const auto& c : recorder_->calls) n += c.method == method;
    return n;
  }
  // Selects the client of this registration number on the consumer page and loads its consumers.
  void escolheCliente(const std::string& inscricao) {
    // The order matters: the node brings up the page, the number goes in while its edit has the
    // focus, and moving on to the grid makes the page look the client up and load its consumers.
    // The parameter tab is still disabled afterwards, so tests that need it select "Saldo" or
    // "Regra Consumo" next.
    selectNode("Consumidor", 0);
    pagConsumidor& p = consumidor();
    foca(p.medCdCliente);
    p.medCdCliente->SetText(inscricao);
    foca(p.dbgConsumidor);
  }
  std::vector<std::string> colunasVisiveis(TDBGrid* g) const {
    // Titles are collected in column order, so a comparison with an expected list catches a wrong
    // order as well as a missing or extra column.
    std::vector<std::string> out;
    for (const TColumn& c : g->Columns())
      if (c.Visible) out.push_back(c.Title);
    return out;
  }
  // This is the client's key in CDCLIENTE. The consumer page asks for the registration number
  // instead, which is why tests look up NRINSJURCLIE before they call escolheCliente.
  const std::string cli1 = "000000000000000000001";
};

// ---------------------------------------------------------------- client page

TEST_F(ParGeralClientes, CodedOptionsOfAClientShowAndTakeTheirTexts) {
  struct Case {
    const char* stored;  // nullptr = null
    const char* digito;
    const char* subsidio;
  };
  // One stored value goes into both columns, so each row tests two mappings. "2" means "Módulo 11"
  // for the digit but is no "S" for the subsidy, which shows "Não"; "S" is the reverse, with the
  // digit falling back to "Não calcula". Null and unknown codes show the fallback text, not an
  // empty one.
  const Case cases[] = {{nullptr, "Não calcula", "Não"},
                        {"1", "Não calcula", "Não"},
                        {"2", "Módulo 11", "Não"},
                        {"3", "Não calcula", "Não"},
                        {"S", "Não calcula", "Sim"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "null");
    const Variant v = c.stored ? Variant(std::string(c.stored)) : Variant();
    db_->execute("UPDATE CLIENTE SET IDCALCDVCLIE = :V, IDUTSUBCLIEN = :V WHERE CDCLIENTE = :C",
                 {{"V", v}, {"C", cli1}});
    // The row was changed directly in the database, behind the dataset. Going to another node and
    // back makes the client page show the new values.
    selectNode("Tipo de Consumidor");
    selectNode("Cliente", 0);
    TClientDataSet& cds = cliente().cdsCliente;
    ASSERT_TRUE(cds.Locate("CDCLIENTE", {Variant(cli1)}));
    EXPECT_EQ(cds.FieldByName("IDCALCDVCLIE").DisplayText(), c.digito);
    EXPECT_EQ(cliente().dbcDigito->currentText().toStdString(), c.digito);
    EXPECT_EQ(cds.FieldByName("IDUTSUBCLIEN").DisplayText(), c.subsidio);
  }
  // Entry: the texts store their codes; any other text leaves the field as it was.
  TClientDataSet& cds = cliente().cdsCliente;
  cds.Edit();
  cds.FieldByName("IDCALCDVCLIE").setText("Módulo 11");
  EXPECT_EQ(cds.FieldByName("IDCALCDVCLIE").AsString(), "2");
  // The unknown text is tried while the field holds "2", not the fallback "1". A conversion that
  // reset unknown texts to the default would therefore be noticed.
  cds.FieldByName("IDCALCDVCLIE").setText("Outro");
  EXPECT_EQ(cds.FieldByName("IDCALCDVCLIE").AsString(), "2");
  cds.FieldByName("IDCALCDVCLIE").setText("Não calcula");
  EXPECT_EQ(cds.FieldByName("IDCALCDVCLIE").AsString(), "1");
  cds.FieldByName("IDUTSUBCLIEN").setText("Sim");
  EXPECT_EQ(cds.FieldByName("IDUTSUBCLIEN").AsString(), "S");
  cds.FieldByName("IDUTSUBCLIEN").setText("talvez");
  EXPECT_EQ(cds.FieldByName("IDUTSUBCLIEN").AsString(), "S");
  cds.Cancel();
}

// The client list and the client lookups show registration numbers as the client's edit does:
// a CNPJ or a CPF by the client's person type; the stored number stays digits only.
TEST_F(ParGeralClientes, ClientListsShowRegistrationNumbersFormattedByPersonType) {
  // The expected text is built independently of the screen. "J" with "12345678000199" gives
  // "12.345.678/0001-99" and "F" with "12345678901" gives "123.456.789-01". A number whose length
  // does not fit its person type is expected as stored.
  const auto formatted = [](const std::string& tipo, const std::string& raw) {
    if (tipo == "J" && raw.size() == 14)
      return raw.substr(0, 2) + "." + raw.substr(2, 3) + "." + raw.substr(5, 3) + "/" + raw.substr(8, 4) + "-" +
             raw.substr(12, 2);
    if (tipo == "F" && raw.size() == 11)
      return raw.substr(0, 3) + "." + raw.substr(3, 3) + "." + raw.substr(6, 3) + "-" + raw.substr(9, 2);
    return raw;
  };
  selectNode("Cliente", 0);
  pagCliente& p = cliente();
  TClientDataSet& cds = p.cdsCliente;
  ASSERT_GT(cds.RecordCount(), 1);
  const int col = IndiceCol(p.dbgCliente, "NRINSJURCLIE");
  ASSERT_GE(col, 0);
  int cnpj = 0, cpf = 0;
  std::string aCpf;
  for (int r = 0; r < cds.RecordCount(); ++r) {
    const std::string raw = cds.FieldByName("NRINSJURCLIE").ValueAt(r).toString();
    const std::string tipo = cds.FieldByName("IDTPIJURCLIE").ValueAt(r).toString();
    const QString shownText = p.dbgCliente->model()->index(r, col).data().toString();
    EXPECT_EQ(shownText.toStdString(), formatted(tipo, raw)) << tipo;
    // Counting both person types shows that the demo data really contained a company and a person.
    // Without the counts the loop could pass with one of the two formats untested.
    cnpj += tipo == "J";
    if (tipo == "F") {
      ++cpf;
      aCpf = raw;
    }
    // The text fits its column.
    EXPECT_LE(p.dbgCliente->fontMetrics().horizontalAdvance(shownText) + 8, p.dbgCliente->columnWidth(col));
  }
  EXPECT_GT(cnpj, 0);
  ASSERT_GT(cpf, 0);
  EXPECT_TRUE(cds.Locate("NRINSJURCLIE", {Variant(aCpf)}, 0));  // stored as digits

  // The consumer page's client lookup lists them the same way.
  selectNode("Consumidor", 0);
  int seen = 0;
  // The answer has to be in place before the button is clicked, because it runs while the lookup
  // is open. It returns false, so no client is picked; the row count in seen proves afterwards
  // that the lookup came up and had rows to compare.
  dlg_.answerPickRow([&](TDataSource& src) {
    TDataSet& ds = *src.DataSet();
    for (int r = 0; r < ds.RecordCount(); ++r, ++seen)
      EXPECT_EQ(ds.FieldByName("NRINSJURCLIE").DisplayTextAt(r),
                formatted(ds.FieldByName("IDTPIJURCLIE").ValueAt(r).toString(),
                          ds.FieldByName("NRINSJURCLIE").ValueAt(r).toString()));
    return false;
  });
  consumidor().btpCliente->click();
  EXPECT_GT(seen, 1);
}

// Scrolling sets the check boxes from code, and that must not be taken for a user's click. If it
// were, a record would go into edit while it is merely being looked at, which the state and the
// change count would reveal.
TEST_F(ParGeralClientes, MovingThroughClientsSetsTheBalanceBoxesWithoutEditing) {
  selectNode("Cliente", 0);
  pagCliente& p = cliente();
  TClientDataSet& cds = p.cdsCliente;
  for (cds.First(); !cds.Eof(); cds.Next()) {
    SCOPED_TRACE(cds.FieldByName("CDCLIENTE").AsString());
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(p.cbbVerSald->isChecked(), cds.FieldByName("IDVERSALDCLI").AsString() == "S");
    EXPECT_EQ(p.cbbUtSald->isChecked(), cds.FieldByName("IDUTSALDCLI").AsString() == "S");
    EXPECT_EQ(p.cbbZeraSald->isChecked(), cds.FieldByName("IDZERSALDCON").AsString() == "S");
  }
  EXPECT_EQ(cds.ChangeCount(), 0);
  // A click starts the edit; the post stores the boxes as "S"/"N".
  ASSERT_TRUE(cds.Locate("CDCLIENTE", {Variant(cli1)}));
  // The demo value may be either one, so the expectation is taken from the box before the click: a
  // checked box must end up stored as "N", an unchecked one as "S".
  const bool antes = p.cbbZeraSald->isChecked();
  p.pgcCliente->setCurrentWidget(p.tshParCliente);
  p.cbbZeraSald->click();
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  confirma();
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(scalar("SELECT IDZERSALDCON FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}), antes ? "N" : "S");
  // On a record being inserted a click keeps the insert.
  cds.Append();
  p.cbbVerSald->click();
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
  cancela();
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
}

// Covers the two ways a branch or price table gets checked: on leaving the edit, where a short
// code is padded and its name filled in, and on the post, where values set straight into the
// fields are refused before a server call is made.
TEST_F(ParGeralClientes, BranchAndPriceTableArePaddedCheckedAndRefusedBeforeSending) {
  selectNode("Cliente", 0);
  pagCliente& p = cliente();
  TClientDataSet& cds = p.cdsCliente;
  ASSERT_TRUE(cds.Locate("CDCLIENTE", {Variant(cli1)}));
  p.pgcCliente->setCurrentWidget(p.tshParCliente);
  QApplication::processEvents();

  // A short branch is padded; leaving it fills the name and clears the price table.
  foca(p.dbeFilialClie);
  // Selecting the text first makes the typed "2" replace the old branch instead of being inserted
  // into it. On leaving the edit it becomes "0002".
  p.dbeFilialClie->selectAll();
  QTest::keyClicks(p.dbeFilialClie, "2");
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  foca(p.dbeTabPrecClie);
  EXPECT_EQ(p.dbeFilialClie->Text(), "0002");
  EXPECT_EQ(p.dbeNmFilialClie->text().toStdString(), scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0002'"));
  EXPECT_EQ(p.dbeTabPrecClie->Text(), "");
  EXPECT_EQ(p.dbeNmTabelaClie->text().toStdString(), "");
  // The table code is three characters wide, so "2" becomes "002". Its name is looked up together
  // with the branch now in the edit, "0002", since the same table code can exist in several
  // branches.
  QTest::keyClicks(p.dbeTabPrecClie, "2");
  foca(p.dbeVrPeForPreco);
  EXPECT_EQ(p.dbeTabPrecClie->Text(), "002");
  EXPECT_EQ(p.dbeNmTabelaClie->text().toStdString(),
            scalar("SELECT NMTABEPREC FROM TABEPREC WHERE CDFILIAL = '0002' AND CDTABEPREC = '002'"));
  std::vector<std::vector<std::string>> avisos;
  // The listener records the table names of each cache notice. One save must give exactly one
  // notice naming CLIENTE, so both a missing and a repeated notice fail the comparison.
  const auto id = addLocalCacheListener([&](const std::vector<std::string>& t) { avisos.push_back(t); });
  confirma();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT CDFILTABPREC || '/' || CDTABEPREC FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}),
            "0002/002");
  EXPECT_EQ(avisos, (std::vector<std::vector<std::string>>{{"CLIENTE"}}));

  // Refusals: the post ends with the message, the record stays in edit and nothing is sent.
  struct Case {
    const char* filial;
    const char* tabela;
    const char* mensagem;
  };
  // The branch is checked before the table: "77" is reported as an unknown branch although a table
  // is given as well. An empty branch with table "001" is reported as an unknown table, because
  // the table cannot be found without its branch.
  const Case cases[] = {{"0001", "9", "Tabela de Preço não cadastrada."},
                        {"77", "001", "Filial não cadastrada."},
                        {"", "001", "Tabela de Preço não cadastrada."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filial) + "/" + c.tabela);
    // The count is taken before the edit. If it is unchanged after the confirm, the refusal came
    // from the screen itself and not from the server.
    const std::size_t enviados = chamadas("SetCliente");
    cds.Edit();
    cds.FieldByName("CDFILTABPREC").setAsString(c.filial);
    cds.FieldByName("CDTABEPREC").setAsString(c.tabela);
    // Discards messages left from earlier steps, so that the comparison after the confirm sees
    // just those the post produced.
    takeMessages();
    confirma();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.mensagem});
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(chamadas("SetCliente"), enviados);
    // The refused record is still in edit with the bad codes. Cancelling brings back the stored
    // ones, so the next case starts from a record in browse state.
    cancela();
  }
  EXPECT_EQ(scalar("SELECT CDFILTABPREC || '/' || CDTABEPREC FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}),
            "0002/002");

  // Confirming without a change still refreshes the client cache.
  avisos.clear();
  cds.Edit();
  confirma();
  EXPECT_EQ(avisos, (std::vector<std::vector<std::string>>{{"CLIENTE"}}));
  // The listener refers to the local avisos and must be gone before that variable is. A failing
  // ASSERT returns from the test at once, so between adding and removing the listener use EXPECT.
  removeLocalCacheListener(id);
}

TEST_F(ParGeralClientes, TheBranchLookupFillsTheBranchAndClearsThePriceTable) {
  // The client must have a price table to begin with; otherwise the check that choosing a branch
  // clears it would prove nothing.
  const std::string cli = scalar("SELECT MIN(CDCLIENTE) FROM CLIENTE WHERE CDTABEPREC IS NOT NULL");
  ASSERT_FALSE(cli.empty());
  const SqlParams c{{"C", cli}};
  // Picks a branch that has price tables and differs from the client's current one. Were there no
  // such branch, the result would be empty, no table would be found for it, and the ASSERT below
  // would stop the test.
  const std::string filial = scalar(
      "SELECT MIN(T.CDFILIAL) FROM TABEPREC T, CLIENTE C WHERE C.CDCLIENTE = :C AND T.CDFILIAL <> C.CDFILTABPREC", c);
  const std::string tabela = scalar("SELECT MAX(CDTABEPREC) FROM TABEPREC WHERE CDFILIAL = :F", {{"F", filial}});
  ASSERT_FALSE(tabela.empty());
  selectNode("Cliente", 0);
  pagCliente& p = cliente();
  TClientDataSet& cds = p.cdsCliente;
  ASSERT_TRUE(cds.Locate("CDCLIENTE", {Variant(cli)}));
  // The answer moves the lookup's dataset to the wanted row and returns whether it was found; true
  // accepts that row. The lookup is opened by Execute just after.
  dlg_.answerPickRow([&](TDataSource& s) { return s.DataSet()->Locate("CDFILIAL", {Variant(filial)}); });
  guarded([&] { p.btnFilialClie->Execute(); });
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(cds.FieldByName("CDFILTABPREC").AsString(), filial);
  EXPECT_EQ(cds.FieldByName("CDTABEPREC").AsString(), "");
  EXPECT_EQ(p.dbeNmFilialClie->text().toStdString(),
            scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :F", {{"F", filial}}));
  // The price-table list is that of the branch in the edit.
  dlg_.answerPickRow([&](TDataSource& s) {
    // The branch has not been saved yet, so a row count equal to that of the new branch shows that
    // the list follows the edited field and not the stored record. The loop leaves the dataset at
    // its end; the Locate that follows sets the row to be picked.
    for (s.DataSet()->First(); !s.DataSet()->Eof(); s.DataSet()->Next())
      EXPECT_EQ(s.DataSet()->FieldByName("CDTABEPREC").AsString().size(), 3u);
    EXPECT_EQ(s.DataSet()->RecordCount(),
              std::stoi(scalar("SELECT COUNT(*) FROM TABEPREC WHERE CDFILIAL = :F", {{"F", filial}})));
    return s.DataSet()->Locate("CDTABEPREC", {Variant(tabela)});
  });
  guarded([&] { p.btnTabelaClie->Execute(); });
  EXPECT_EQ(cds.FieldByName("CDTABEPREC").AsString(), tabela);
  confirma();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT CDFILTABPREC || '/' || CDTABEPREC FROM CLIENTE WHERE CDCLIENTE = :C", c),
            filial + "/" + tabela);
}

TEST_F(ParGeralClientes, ARefusedClientSaveDiscardsTheChangeAndShowsTheReason) {
  selectNode("Cliente", 0);
  TClientDataSet& cds = cliente().cdsCliente;
  ASSERT_TRUE(cds.Locate("CDCLIENTE", {Variant(cli1)}));
  const std::string nome = cds.FieldByName("NMFANTCLIE").AsString();
  // Makes the server method of this name fail with the given text. The change passes the screen's
  // own checks and is turned down at the server, which is a different path from the refusals on
  // post: there the record stays in edit, here the stored data is read again.
  recorder_->failing["SetCliente"] = "Falha ao gravar o cliente.";
  int avisos = 0;
  const auto id = addLocalCacheListener([&](const std::vector<std::string>&) { ++avisos; });
  cds.Edit();
  cds.FieldByName("NMFANTCLIE").setAsString("Outro nome");
  takeMessages();
  confirma();
  // Removed before the expectations, since the listener refers to the local counter. The count
  // must be 0: a save that failed gives other users of the client cache nothing to refresh.
  removeLocalCacheListener(id);
  // One message: the server's reason, and that the screen shows what is stored.
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Falha ao gravar o cliente.\n\nOs dados foram relidos do "
                                                     "servidor: a tela mostra o que está gravado agora."});
  EXPECT_EQ(cds.FieldByName("NMFANTCLIE").AsString(), nome);
  EXPECT_EQ(cds.ChangeCount(), 0);
  EXPECT_EQ(avisos, 0);
}

// ---------------------------------------------------------------- consumer page

// A refused consumer save discards the change; the unbound edits show the stored values again.
TEST_F(ParGeralClientes, ARefusedConsumerSaveShowsTheStoredValuesInTheUnboundEdits) {
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  // Selecting this node enables the parameter tab and shows the balance page, where the unbound
  // edits are filled from the current consumer.
  selectNode("Saldo");
  pagConsumidor& p = consumidor();
  TClientDataSet& cds = p.cdsConsumidor;
  const std::string cons = cds.FieldByName("CDCONSUMIDOR").AsString();
  const SqlParams k{{"C", cli1}, {"K", cons}};
  const std::string saldo = scalar("SELECT VRMESUBCONS FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K", k);
  ASSERT_FALSE(saldo.empty());
  recorder_->failing["SetConsumidor"] = "Falha ao gravar o consumidor.";
  // This edit is not bound to a field, so typing in it has to put the dataset into edit by the
  // page's own code. The ASSERT below makes sure of that before the save is tried.
  p.nedSaldo->setText("999,99");
  ASSERT_EQ(cds.State(), TDataSetState::dsEdit);
  // Fills the values that the post requires when they are empty. If one were missing, the screen
  // would refuse the record with its own message and the prepared server failure would not be
  // reached.
  if (p.cbbLibera->isChecked() && p.nedLimite->IsEmpty()) p.nedLimite->setText("1");
  if (p.cbbLibera->isChecked() && p.nedBloqueio->IsEmpty()) p.nedBloqueio->setText("1");
  if (p.nedPercen->IsEmpty()) p.nedPercen->setText("1");
  takeMessages();
  confirma();
  const auto m = takeMessages();
  ASSERT_EQ(m.size(), 1u);
  // rfind with position 0 tests for a prefix: the message must begin with the server's reason, and
  // whatever text follows is left open.
  EXPECT_EQ(m[0].rfind("Falha ao gravar o consumidor.", 0), 0u) << m[0];
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(cds.ChangeCount(), 0);
  EXPECT_EQ(cds.FieldByName("CDCONSUMIDOR").AsString(), cons);
  EXPECT_DOUBLE_EQ(p.nedSaldo->Value(), std::stod(saldo));
  EXPECT_EQ(scalar("SELECT VRMESUBCONS FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K", k), saldo);
}

// No client has been chosen here, so there is no consumer whose balance could be shown. The node
// then leads to the list tab with the focus in the client edit, and without a message, as nothing
// wrong was entered.
TEST_F(ParGeralClientes, SaldoWithoutConsumersShowsTheListAndTheClientSelector) {
  selectNode("Saldo");
  pagConsumidor& p = consumidor();
  EXPECT_EQ(p.pgcConsumidor->currentWidget(), p.tshConsumidor);
  EXPECT_FALSE(p.pgcConsumidor->isTabEnabled(p.pgcConsumidor->indexOf(p.tshParConsumo)));
  EXPECT_TRUE(p.medCdCliente->hasFocus());
  EXPECT_TRUE(takeMessages().empty());
}

TEST_F(ParGeralClientes, ChoosingAClientLoadsItsConsumersOnce) {
  const std::string insc = scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}});
  escolheCliente(insc);
  pagConsumidor& p = consumidor();
  EXPECT_EQ(p.edtNmCliente->text().toStdString(),
            scalar("SELECT NMRAZSOCCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  EXPECT_EQ(p.cdsConsumidor.RecordCount(),
            std::stoi(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}})));
  EXPECT_EQ(recorder_->last("GetConsumidor")->args, std::vector<std::string>{cli1});
  // Exactly one call counts here: choosing the client involves several focus changes, and a load
  // on more than one of them would fetch the same consumers again.
  EXPECT_EQ(chamadas("GetConsumidor"), 1u);
  // Entering the grid again does not reload; the parameter tab waits for a node.
  foca(p.btfAutomatico);
  foca(p.dbgConsumidor);
  EXPECT_EQ(chamadas("GetConsumidor"), 1u);
  EXPECT_FALSE(p.pgcConsumidor->isTabEnabled(p.pgcConsumidor->indexOf(p.tshParConsumo)));
  // Moving through the consumers rewrites the controls and never edits.
  selectNode("Saldo");
  TClientDataSet& cds = p.cdsConsumidor;
  // The controls are rewritten for each consumer. Were that taken for user input, the state would
  // turn to edit or the change count would rise above 0.
  for (cds.First(); !cds.Eof(); cds.Next()) {
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(p.cbbLibera->isChecked(), cds.FieldByName("IDVERSALDCON").AsString() == "S");
    EXPECT_EQ(p.nedLimite->isEnabled(), p.cbbLibera->isChecked());
  }
  EXPECT_EQ(cds.ChangeCount(), 0);

  // After a client with the shorter (CPF) mask, picking a company shows its whole number under
  // its own mask instead of cutting it to the previous one.
  const std::string pessoa = scalar("SELECT MIN(CDCLIENTE) FROM CLIENTE WHERE IDTPIJURCLIE = 'F'");
  const std::string empresa = scalar("SELECT MIN(CDCLIENTE) FROM CLIENTE WHERE IDTPIJURCLIE = 'J'");
  ASSERT_FALSE(pessoa.empty() || empresa.empty());
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", pessoa}}));
  // Asserted as the starting point: the next step is meaningful only if the edit really has the
  // person mask, which takes 11 digits, when the company's 14-digit number arrives.
  ASSERT_EQ(p.medCdCliente->editMask().mask().toStdString(), PictPess("F"));
  selectNode("Consumidor", 0);
  foca(p.medCdCliente);
  dlg_.answerPickRow([&](TDataSource& s) { return s.DataSet()->Locate("CDCLIENTE", {Variant(empresa)}); });
  guarded([&] { p.btpCliente->Execute(); });
  EXPECT_EQ(p.medCdCliente->Text(), scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", empresa}}));
  EXPECT_EQ(p.medCdCliente->editMask().mask().toStdString(), PictPess("J"));
  // Picking the client in the lookup fills the edit; entering the grid then loads the consumers,
  // as it does after a typed number.
  foca(p.dbgConsumidor);
  EXPECT_EQ(recorder_->last("GetConsumidor")->args, std::vector<std::string>{empresa});

  // An unknown number is cleared with its message.
  selectNode("Consumidor", 0);
  takeMessages();
  foca(p.medCdCliente);
  p.medCdCliente->SetText("99999999999");
  foca(p.dbgConsumidor);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cliente não cadastrado."});
  EXPECT_EQ(p.medCdCliente->Text(), "");
  EXPECT_TRUE(p.medCdCliente->hasFocus());
}

TEST_F(ParGeralClientes, BalanceAndLimitChecksOnPost) {
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  selectNode("Saldo");
  pagConsumidor& p = consumidor();
  TClientDataSet& cds = p.cdsConsumidor;
  ASSERT_TRUE(p.pgcConsumidor->isTabEnabled(p.pgcConsumidor->indexOf(p.tshParConsumo)));
  struct Case {
    bool verifica;
    const char *limite, *bloqueio, *saldo, *percen;
    const char* pagina;
    const char* mensagem;  // "" = stored
  };
  // With the check on, both limits are required and the one for blocking may not exceed the one
  // for warning: 5/10 is refused, 10/10 and 20/10 pass. The same 5/10 is stored when the rule page
  // is in front, so that comparison depends on the visible page. With the check off, empty limits
  // are accepted, while the rows for balance and percentage show those as required too.
  const Case cases[] = {
      {true, "", "10", "100", "5", "Saldo", "Limite para aviso deve ser informado."},
      {true, "10", "", "100", "5", "Saldo", "Limite para bloqueio deve ser informado."},
      {true, "5", "10", "100", "5", "Saldo", "Limite para bloqueio deve ser menor que limite para aviso."},
      {true, "5", "10", "100", "5", "RegraConsumo", ""},
      {true, "10", "10", "100", "5", "Saldo", ""},
      {true, "20", "10", "100", "5", "Saldo", ""},
      {false, "", "", "100", "5", "Saldo", ""},
      {true, "20", "10", "", "5", "Saldo", "Saldo mensal deve ser informado."},
      {true, "20", "10", "100", "", "Saldo", "Percentual de subsídio deve ser informado."},
  };
  const std::string cons = cds.FieldByName("CDCONSUMIDOR").AsString();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limite) + "/" + c.bloqueio + "/" + c.saldo + "/" + c.percen + " " + c.pagina);
    ASSERT_TRUE(cds.Locate("CDCONSUMIDOR", {Variant(cons)}));
    TParGeralPage::SetActivePage(p.ntbConsumidor, "Saldo");
    // A click toggles the box, so it is made only when the box differs from the case. Clicking
    // without looking would turn a wanted setting off again.
    if (p.cbbLibera->isChecked() != c.verifica) p.cbbLibera->click();
    p.nedLimite->setText(c.limite);
    p.nedBloqueio->setText(c.bloqueio);
    p.nedSaldo->setText(c.saldo);
    p.nedPercen->setText(c.percen);
    ASSERT_EQ(cds.State(), TDataSetState::dsEdit);
    // The values are entered on the balance page first and the case's page is brought up
    // afterwards, because the post looks at the page shown at that moment.
    TParGeralPage::SetActivePage(p.ntbConsumidor, c.pagina);
    takeMessages();
    confirma();
    const auto m = takeMessages();
    if (*c.mensagem) {
      EXPECT_EQ(m, std::vector<std::string>{c.mensagem});
      EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
      // A refusal must leave the user on the page that holds the field in question.
      EXPECT_TRUE(TParGeralPage::ShowsPage(p.ntbConsumidor, "Saldo"));
      // The rest of the loop reads stored values and applies to accepted cases only. Cancelling
      // first drops the refused values, so that they do not carry over into the next case.
      cancela();
      continue;
    }
    EXPECT_TRUE(m.empty()) << m[0];
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    const SqlParams k{{"C", cli1}, {"K", cons}};
    const std::string onde = " FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K";
    EXPECT_EQ(scalar("SELECT IDVERSALDCON" + onde, k), c.verifica ? "S" : "N");
    EXPECT_EQ(std::stod(scalar("SELECT VRMESUBCONS" + onde, k)), 100.0);
    // Limits cleared with the check box off are still stored as they stand.
    if (*c.limite) EXPECT_EQ(std::stod(scalar("SELECT VRAVIDEBCONS" + onde, k)), std::stod(c.limite));
    else EXPECT_EQ(scalar("SELECT VRAVIDEBCONS" + onde, k), "");
  }

  // With the parameter tab disabled (a client chosen, no node since) the balance checks do not run.
  selectNode("Consumidor", 0);
  foca(p.dbgConsumidor);
  ASSERT_GT(cds.RecordCount(), 0);
  ASSERT_FALSE(p.pgcConsumidor->isTabEnabled(p.pgcConsumidor->indexOf(p.tshParConsumo)));
  // An empty balance and an empty percentage are what the last two cases were refused for. The
  // same state being stored without a message shows that the checks were skipped.
  p.nedSaldo->Clear();
  p.nedPercen->Clear();
  cds.Edit();
  takeMessages();
  confirma();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
}

TEST_F(ParGeralClientes, ClearingTheBalanceCheckKeepsTheLimitsAndStoresThem) {
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  selectNode("Saldo");
  pagConsumidor& p = consumidor();
  TClientDataSet& cds = p.cdsConsumidor;
  // The test needs a consumer with the check on and valid limits. If the demo record has it off,
  // it is set up and saved first, with 15 for blocking below 30 for warning so that the post
  // accepts it.
  if (!p.cbbLibera->isChecked()) {
    p.cbbLibera->click();
    p.nedLimite->setText("30");
    p.nedBloqueio->setText("15");
    p.nedSaldo->setText("200");
    p.nedPercen->setText("2");
    confirma();
    ASSERT_EQ(cds.State(), TDataSetState::dsBrowse);
  }
  const std::string limite = p.nedLimite->text().toStdString();
  p.cbbLibera->click();
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  // Turning the check off disables the group and the limit edit but leaves the text in place. The
  // save then writes that limit along with the "N", so it is there again if the check is turned
  // back on.
  EXPECT_FALSE(p.grbGrConsumidor->isEnabled());
  EXPECT_FALSE(p.nedLimite->isEnabled());
  EXPECT_EQ(p.nedLimite->text().toStdString(), limite);
  confirma();
  const std::string cons = cds.FieldByName("CDCONSUMIDOR").AsString();
  const SqlParams k{{"C", cli1}, {"K", cons}};
  EXPECT_EQ(scalar("SELECT IDVERSALDCON FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K", k), "N");
  EXPECT_EQ(std::stod(scalar("SELECT VRAVIDEBCONS FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K", k)),
            p.nedLimite->Value());
}

TEST_F(ParGeralClientes, RuleCodeIsPaddedCheckedAndAnEmptyOneStoresNoRule) {
  // Gives the consumer with the lowest code a known rule before the page is loaded, so that there
  // are rule items on screen which the later change can be seen to empty.
  db_->execute(
      "UPDATE CONSUMIDOR SET CDREGRACONS = '0000000001' WHERE CDCLIENTE = :C AND CDCONSUMIDOR = "
      "(SELECT MIN(CDCONSUMIDOR) FROM CONSUMIDOR WHERE CDCLIENTE = :C)",
      {{"C", cli1}});
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  selectNode("Regra Consumo");
  pagConsumidor& p = consumidor();
  TClientDataSet& cds = p.cdsConsumidor;
  const std::string cons = cds.FieldByName("CDCONSUMIDOR").AsString();
  const SqlParams k{{"C", cli1}, {"K", cons}};
  const std::string regra = "SELECT CDREGRACONS FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K";

  // Leaving the code while not editing checks nothing.
  const std::size_t antes = chamadas("GetValRegraCons");
  foca(p.dbeRegraCons);
  foca(p.dbgItRegraCons);
  EXPECT_EQ(chamadas("GetValRegraCons"), antes);

  ASSERT_GT(p.cdsItRegraCons.RecordCount(), 0);
  // The edit state decides whether leaving the code checks it. The same focus change caused no
  // call above while browsing; after Edit and a typed code it must send one.
  cds.Edit();
  foca(p.dbeRegraCons);
  p.dbeRegraCons->selectAll();
  QTest::keyClicks(p.dbeRegraCons, "3");
  // Changing the code while editing empties the rule's name and items until it is checked.
  EXPECT_TRUE(p.dbeNmRegraCons->text().isEmpty());
  EXPECT_EQ(p.cdsItRegraCons.RecordCount(), 0);
  foca(p.dbgItRegraCons);
  // The recorded argument shows that the typed "3" was padded to ten digits before it was sent,
  // not by the server.
  EXPECT_EQ(recorder_->last("GetValRegraCons")->args, std::vector<std::string>{"0000000003"});
  EXPECT_EQ(p.dbeNmRegraCons->text().toStdString(),
            scalar("SELECT NMREGRACONS FROM REGRACONSUMO WHERE CDREGRACONS = '0000000003'"));
  confirma();
  EXPECT_EQ(scalar(regra, k), "0000000003");
  EXPECT_EQ(p.cdsItRegraCons.RecordCount(),
            std::stoi(scalar("SELECT COUNT(*) FROM ITREGRACONS WHERE CDREGRACONS = '0000000003'")));

  // An unknown rule is refused; an empty code stores no rule.
  cds.Edit();
  // Set straight into the field, this code does not pass through the edit's exit check, so the
  // refusal has to come from the post.
  cds.FieldByName("CDREGRACONS").setAsString("77");
  takeMessages();
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Regra de consumo não cadastrada."});
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  // The refused record is still in edit, so the code is corrected within the same edit and no new
  // Edit call is needed.
  cds.FieldByName("CDREGRACONS").setAsString("");
  confirma();
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(scalar(regra, k), "");
  EXPECT_EQ(p.cdsItRegraCons.RecordCount(), 0);
}

TEST_F(ParGeralClientes, RuleTypesShowTheirItemColumns) {
  struct Case {
    const char* regra;  // nullptr: no rule
    std::vector<std::string> colunas;
  };
  // The visible columns depend on the type of the consumer's rule, and without a rule just the
  // code column remains. The cases run one after another on the same page, so a column left over
  // from the previous type would also fail the comparison.
  const std::vector<Case> cases = {
      {"0000000001", {"Código", "Qtde. Limite", "Dia Semana", "Valor Limite"}},
      {"0000000002", {"Código", "Hora Inicial", "Hora Final", "Limite Extra", "Valor Limite"}},
      {"0000000003", {"Código", "Qtde. Limite", "Valor Limite", "Cod. Turno", "Descrição do Turno"}},
      {nullptr, {"Código"}},
  };
  const std::string cons = scalar("SELECT MIN(CDCONSUMIDOR) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regra ? c.regra : "none");
    db_->execute("UPDATE CONSUMIDOR SET CDREGRACONS = :R WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K",
                 {{"R", c.regra ? Variant(std::string(c.regra)) : Variant()}, {"C", cli1}, {"K", cons}});
    // The rule was changed directly in the database. Choosing the client again loads its consumers
    // anew, after which the wanted one is located and its items are shown.
    escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
    pagConsumidor& p = consumidor();
    ASSERT_TRUE(p.cdsConsumidor.Locate("CDCONSUMIDOR", {Variant(cons)}));
    selectNode("Regra Consumo");
    EXPECT_EQ(colunasVisiveis(p.dbgItRegraCons), c.colunas);
    EXPECT_EQ(p.cdsItRegraCons.RecordCount(),
              c.regra ? std::stoi(scalar("SELECT COUNT(*) FROM ITREGRACONS WHERE CDREGRACONS = :R",
                                         {{"R", std::string(c.regra)}}))
                      : 0);
  }
  // Times read hh:mm.
  db_->execute("UPDATE CONSUMIDOR SET CDREGRACONS = '0000000002' WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K",
               {{"C", cli1}, {"K", cons}});
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  ASSERT_TRUE(consumidor().cdsConsumidor.Locate("CDCONSUMIDOR", {Variant(cons)}));
  ASSERT_GT(consumidor().cdsItRegraCons.RecordCount(), 0);
  consumidor().cdsItRegraCons.First();
  const std::string hora = consumidor().cdsItRegraCons.FieldByName("HRINIITREG").AsString();
  // The time is stored as four characters without a separator. "0730", for example, must be
  // displayed as "07:30", while AsString still gives the stored form.
  ASSERT_EQ(hora.size(), 4u);
  EXPECT_EQ(consumidor().cdsItRegraCons.FieldByName("HRINIITREG").DisplayText(),
            hora.substr(0, 2) + ":" + hora.substr(2));

  // The limit shows as money: two decimals with the decimal comma, whatever the stored value.
  TField& limite = consumidor().cdsItRegraCons.FieldByName("VRLIMITREG");
  int limites = 0;
  for (consumidor().cdsItRegraCons.First(); !consumidor().cdsItRegraCons.Eof(); consumidor().cdsItRegraCons.Next()) {
    // Items without a limit have no amount to compare. The counter makes sure that at least one
    // item did have one, so the loop cannot pass by skipping everything.
    if (limite.IsNull()) continue;
    const double v = limite.AsFloat();
    const std::string shown = limite.DisplayText();
    SCOPED_TRACE(shown);
    const auto comma = shown.find(',');
    ASSERT_NE(comma, std::string::npos);
    // For "1234,50" the length is 7 and the comma is at index 4, which leaves 7 - 4 - 1 = 2
    // decimals. No point may appear, so thousands are not separated; with the comma replaced by a
    // point the text is read back and may differ from the stored value by half a cent through
    // rounding.
    EXPECT_EQ(shown.size() - comma - 1, 2u);
    EXPECT_EQ(shown.find('.'), std::string::npos);
    std::string back = shown;
    back[comma] = '.';
    EXPECT_NEAR(std::stod(back), v, 0.005);
    ++limites;
  }
  EXPECT_GT(limites, 0);

  // Day and limit-kind texts; an unknown day shows nothing.
  TField& dia = consumidor().cdsItRegraCons.FieldByName("IDDIASEITREG");
  TField& extra = consumidor().cdsItRegraCons.FieldByName("IDLIEXTITREG");
  db_->execute("UPDATE CONSUMIDOR SET CDREGRACONS = '0000000001' WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K",
               {{"C", cli1}, {"K", cons}});
  // "9" lies outside the day codes "1" to "8" and goes into the item with the lowest code. The
  // test expects that item to be the first in the list.
  db_->execute(
      "UPDATE ITREGRACONS SET IDDIASEITREG = '9', IDLIEXTITREG = 'E' WHERE CDREGRACONS = '0000000001' "
      "AND CDITREGCONS = (SELECT MIN(CDITREGCONS) FROM ITREGRACONS WHERE CDREGRACONS = '0000000001')");
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  ASSERT_TRUE(consumidor().cdsConsumidor.Locate("CDCONSUMIDOR", {Variant(cons)}));
  consumidor().cdsItRegraCons.First();
  EXPECT_EQ(dia.DisplayText(), "");
  EXPECT_EQ(extra.DisplayText(), "Extra");
  // Starts with Next because the first item carries the unknown day and has been checked already.
  for (consumidor().cdsItRegraCons.Next(); !consumidor().cdsItRegraCons.Eof(); consumidor().cdsItRegraCons.Next()) {
    const std::string d = dia.AsString();
    const char* nomes[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado", "Feriado"};
    // Stops before the array is indexed with a bad code. "1" gives index 0, "Domingo", and "8"
    // gives index 7, "Feriado".
    ASSERT_TRUE(d.size() == 1 && d[0] >= '1' && d[0] <= '8') << d;
    EXPECT_EQ(dia.DisplayText(), nomes[d[0] - '1']);
  }
}

// A rule of another type saved for the consumer brings its items with that type's columns.
TEST_F(ParGeralClientes, ChangingTheRuleToAnotherTypeShowsTheNewTypesColumns) {
  const std::string cons = scalar("SELECT MIN(CDCONSUMIDOR) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}});
  db_->execute("UPDATE CONSUMIDOR SET CDREGRACONS = '0000000001' WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K",
               {{"C", cli1}, {"K", cons}});
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  pagConsumidor& p = consumidor();
  ASSERT_TRUE(p.cdsConsumidor.Locate("CDCONSUMIDOR", {Variant(cons)}));
  selectNode("Regra Consumo");
  ASSERT_EQ(colunasVisiveis(p.dbgItRegraCons),
            (std::vector<std::string>{"Código", "Qtde. Limite", "Dia Semana", "Valor Limite"}));
  foca(p.dbeRegraCons);
  p.dbeRegraCons->selectAll();
  QTest::keyClicks(p.dbeRegraCons, "2");
  // Leaving the edit pads and checks the typed "2" before the save, as confirma() calls the
  // handler without moving the focus.
  foca(p.dbgItRegraCons);
  confirma();
  EXPECT_EQ(scalar("SELECT CDREGRACONS FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K",
                   {{"C", cli1}, {"K", cons}}),
            "0000000002");
  EXPECT_EQ(colunasVisiveis(p.dbgItRegraCons),
            (std::vector<std::string>{"Código", "Hora Inicial", "Hora Final", "Limite Extra", "Valor Limite"}));
  EXPECT_EQ(p.cdsItRegraCons.RecordCount(),
            std::stoi(scalar("SELECT COUNT(*) FROM ITREGRACONS WHERE CDREGRACONS = '0000000002'")));
}

TEST_F(ParGeralClientes, TheConsumerButtonOpensTheAutomaticChangeAndReloadsTheListOnClose) {
  escolheCliente(scalar("SELECT NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = :C", {{"C", cli1}}));
  pagConsumidor& p = consumidor();
  const std::size_t antes = chamadas("GetConsumidor");
  bool aberta = false;
  // Queued before the click because the click does not return while the modal window is open. The
  // timer fires inside that window's event loop, notes that it is the expected form and closes it
  // with its cancel button, which lets the test go on.
  QTimer::singleShot(0, [&] {
    auto* t = qobject_cast<TfrmCadAutCons*>(QApplication::activeModalWidget());
    aberta = t != nullptr;
    if (t) t->sbtCancel->click();
  });
  p.btfAutomatico->click();
  EXPECT_TRUE(aberta);
  // Closing must reload the list exactly once and for the same client, even though the window was
  // cancelled.
  EXPECT_EQ(chamadas("GetConsumidor"), antes + 1);
  EXPECT_EQ(recorder_->last("GetConsumidor")->args, std::vector<std::string>{cli1});
  // The closing hook lives outside the form, so it must be empty again once the window is closed;
  // one left set would still refer to this page when a later window closes.
  EXPECT_FALSE(Cli_vnd08510::AoFechar);
}

// ---------------------------------------------------------------- consumer types

TEST_F(ParGeralClientes, ConsumerTypesChangeOnlyTheirFlagAndAreNeverAdded) {
  selectNode("Tipo de Consumidor");
  pagTipoCons& p = tipoCons();
  TClientDataSet& cds = p.cdsTipoCons;
  // The page was selected once already, so the node is selected again after this update to show
  // the null flag. Null is displayed as empty, which keeps "not set" apart from "Não".
  db_->execute("UPDATE TIPOCONS SET IDREGDUPCATR = NULL WHERE CDTIPOCONS = '04'");
  selectNode("Tipo de Consumidor");
  ASSERT_TRUE(cds.Locate("CDTIPOCONS", {Variant(std::string("04"))}));
  EXPECT_EQ(cds.FieldByName("IDREGDUPCATR").DisplayText(), "");
  EXPECT_EQ(colunasVisiveis(p.dbgTipoCons), (std::vector<std::string>{"Código", "Nome", "Marc. Dupl."}));

  // Letters typed into the grid change nothing, on the name and on the flag column alike.
  const std::string nome = cds.FieldByName("NMTIPOCONS").AsString();
  foca(p.dbgTipoCons);
  // Counted from 0, column 1 is the name and column 2 the flag, following the titles checked
  // above.
  for (int coluna : {1, 2}) {
    SCOPED_TRACE(coluna);
    p.dbgTipoCons->setSelectedIndex(coluna);
    // The keys go to whichever widget has the focus, as real typing would, so an editor opened by
    // the first letter would receive the second. Neither letter may change the record or put it
    // into edit.
    QTest::keyClicks(QApplication::focusWidget(), "nS");
    QApplication::processEvents();
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(cds.FieldByName("NMTIPOCONS").AsString(), nome);
    EXPECT_EQ(cds.FieldByName("IDREGDUPCATR").AsString(), "");
    EXPECT_EQ(cds.ChangeCount(), 0);
  }

  // Picking "Não" stores "N".
  cds.Edit();
  cds.FieldByName("IDREGDUPCATR").setText("Não");
  confirma();
  EXPECT_EQ(scalar("SELECT IDREGDUPCATR FROM TIPOCONS WHERE CDTIPOCONS = '04'"), "N");
  cds.Edit();
  cds.FieldByName("IDREGDUPCATR").setText("Sim");
  confirma();
  EXPECT_EQ(scalar("SELECT IDREGDUPCATR FROM TIPOCONS WHERE CDTIPOCONS = '04'"), "S");

  // A click on a title orders the list by that column, a second click the other way round.
  auto nomes = [&] {
    // Walks the dataset from first to last and so returns the names in the order now in force.
    // Each call moves the current record to the end.
    std::vector<std::string> v;
    for (cds.First(); !cds.Eof(); cds.Next()) v.push_back(cds.FieldByName("NMTIPOCONS").AsString());
    return v;
  };
  std::vector<std::string> esperado = nomes();
  std::sort(esperado.begin(), esperado.end());
  ASSERT_GT(esperado.size(), 1u);
  // If the list were already sorted by name, the first click would prove nothing, so the test
  // insists on a different order at the start.
  ASSERT_NE(nomes(), esperado);  // the demo types are not listed by name
  // The click goes to the header's viewport, 5 pixels to the right of where section 1 begins, so
  // that it lands on the title of the name column. The position is worked out anew for the second
  // click.
  QTest::mouseClick(p.dbgTipoCons->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(p.dbgTipoCons->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  EXPECT_EQ(nomes(), esperado);
  QTest::mouseClick(p.dbgTipoCons->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(p.dbgTipoCons->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  std::reverse(esperado.begin(), esperado.end());
  EXPECT_EQ(nomes(), esperado);
  // Sorting changes the order of the view and must not count as a change to the records.
  EXPECT_EQ(cds.ChangeCount(), 0);

  // An insert is refused silently.
  const int n = cds.RecordCount();
  takeMessages();
  // Append is called on the dataset itself because the include button is disabled. The refusal has
  // to leave the state, the row count and the message list as they were.
  guarded([&] { cds.Append(); });
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(cds.RecordCount(), n);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_FALSE(frm_->sbtIncluir->isEnabled());
}

}  // namespace

namespace {

// After an unknown branch was refused on leaving its edit, the toolbar's cancel still cancels:
// it neither checks the branch again nor keeps the record in edit.
TEST_F(ParGeralClientes, CancelAfterARefusedBranchCancelsWithoutAskingAgain) {
  selectNode("Cliente", 0);
  pagCliente& p = cliente();
  TClientDataSet& cds = p.cdsCliente;
  ASSERT_TRUE(cds.Locate("CDCLIENTE", {Variant(cli1)}));
  const std::string antes = cds.FieldByName("CDFILTABPREC").AsString();
  p.pgcCliente->setCurrentWidget(p.tshParCliente);
  QApplication::processEvents();
  foca(p.dbeFilialClie);
  p.dbeFilialClie->selectAll();
  QTest::keyClicks(p.dbeFilialClie, "77");
  // Empties the message list before the focus moves, so that the refusal on leaving the edit is
  // the one message found next.
  takeMessages();
  foca(p.dbeTabPrecClie);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial não cadastrada."});
  // The refused edit takes the focus back. This sets up the situation under test: pressing a
  // toolbar button now could make the focus leave the edit and run the same check again.
  EXPECT_TRUE(p.dbeFilialClie->hasFocus());
  // A real mouse click on the toolbar button (the press reaches the window first).
  QTest::mouseClick(frm_->sbtCancelar, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  // The edit must show the branch from before the typing, so the cancel has dropped the "77" from
  // the control as well as from the record.
  EXPECT_EQ(p.dbeFilialClie->Text(), antes);
}

}  // namespace
