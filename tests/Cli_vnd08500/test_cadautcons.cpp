// The automatic consumer change on real widgets offscreen, over the in-process server on the demo
// database (SQLite, and PostgreSQL under the "pg." prefix): what the selections and the checked
// groups send, and that exactly the chosen consumers change in the database.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <set>
#include "frame/ui/gauge.h"

#include "Cli_vnd08510/cad_aut_cons.h"
#include "Cli_vnd08510/unit.h"
#include "frame/ui/controls.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"
#include "pargeral_fixture.h"

namespace {

// Shared fixture for the consumer change screen. Each test starts from one known database state,
// opens the screen with abre(), feeds answers to dialogs through dlg_, and then reads both the
// calls noted by recorder_ and the CONSUMIDOR rows themselves.
class CadAutConsTest : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip raised in the base SetUp ends just that function, so this one has to check for it and
    // return before it uses tdb_ or db_.
    if (IsSkipped()) return;
    // The screen's settings get the same database spec the test queries through, so what the
    // screen writes is what com() and dumpConsumidores() read back.
    PlatformSettings s;
    s.branch = "0001";
    s.dbSpec = tdb_->spec();
    setPlatformSettings(s);
    // Two clients with consumers, and a third whose consumers must never change.
    for (const Row& r : db_->query("SELECT DISTINCT CDCLIENTE FROM CONSUMIDOR ORDER BY CDCLIENTE").rows)
      clientes_.push_back(r[0].toString());
    // Tests index clientes_[0] to clientes_[2] without a check of their own, so fewer than three
    // clients must stop here.
    ASSERT_GE(clientes_.size(), 3u);
    baseline();
  }
  // The screen has to be gone before the base tears down what it uses. processEvents() alone does
  // not run deletions posted with deleteLater() at this level, so the DeferredDelete events are
  // sent explicitly.
  void TearDown() override {
    if (tela_) tela_->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ParGeralTest::TearDown();
  }

  // Every consumer back to one known state.
  void baseline() {
    // No WHERE clause: all rows are reset. The values differ from those the tests write (11
    // against 1234.5, 2 against 7, 'N' against 'S', NULL against a rule), so changed and untouched
    // consumers can be counted apart.
    db_->execute(
        "UPDATE CONSUMIDOR SET VRMESUBCONS = 11, VRPESUBCONS = 1, CDREGRACONS = NULL, QTACECATCONS = 2, "
        "IDVERSALDCON = 'N'");
  }

  // Opens a new screen without the modal loop, setting by hand the unit's globals that go with it.
  // boPrimVez is set before the form is created and shown, so the showing counts as a first
  // activation. A screen from an earlier call is not closed here; tela_ simply points to the new
  // one.
  void abre() {
    Cli_vnd08510::boPrimVez = true;
    tela_ = CreateForm<TfrmCadAutCons>();
    Cli_vnd08510::frmCadAutCons = tela_;
    Cli_vnd08510::boIdCriado = true;
    tela_->show();
    // A failed ASSERT returns from abre() alone, not from the test that called it; the test goes
    // on with the failure recorded.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tela_));
    QApplication::processEvents();
  }

  // A click on a lookup button, through the same boundary Qt's click runs.
  void clica(TBtnPesquisa* b) {
    guarded([b] { b->Execute(); });
  }
  // Calls the confirm handler directly, so focus stays where it was and no exit check of an edit
  // runs first. The test on typed values uses real clicks and keys instead.
  void confirma() {
    guarded([this] { tela_->sbtConfirmaClick(); });
  }

  // Returns consumer keys, client code and consumer code joined, as the lookup answers and the
  // server call use them. Clients keep the order given and the consumers of each are sorted, so
  // index 0 is the same consumer on each call.
  std::vector<std::string> consumidoresDe(const std::vector<std::string>& clis) {
    std::vector<std::string> out;
    for (const std::string& c : clis)
      for (const Row& r :
           db_->query("SELECT CDCLIENTE || CDCONSUMIDOR FROM CONSUMIDOR WHERE CDCLIENTE = :C ORDER BY 1", {{"C", c}})
               .rows)
        out.push_back(r[0].toString());
    return out;
  }
  // CDCLIENTE || CDCONSUMIDOR of the consumers whose `field` is `value` (as text).
  std::set<std::string> com(const std::string& cond) {
    // Takes any SQL condition, not just field = value; "1 = 1" gives all consumers. Comparing the
    // whole set with the expected one catches a consumer changed by mistake as well as one left
    // out. The text goes into the query unescaped, so pass literals from the test only.
    std::set<std::string> out;
    for (const Row& r : db_->query("SELECT CDCLIENTE || CDCONSUMIDOR FROM CONSUMIDOR WHERE " + cond).rows)
      out.insert(r[0].toString());
    return out;
  }
  // Every consumer row as text, to compare before and after.
  std::string dumpConsumidores() {
    // NULL is written as <null>, so a change between NULL and an empty string still shows. The
    // fixed row order makes two dumps comparable as plain strings.
    std::string out;
    for (const Row& r : db_->query("SELECT * FROM CONSUMIDOR ORDER BY CDCLIENTE, CDCONSUMIDOR").rows) {
      for (const Variant& v : r) out += (v.isNull() ? std::string("<null>") : v.toString()) + "|";
      out += "\n";
    }
    return out;
  }
  // Keeps the names of the five methods listed, in call order, and leaves out others such as the
  // getPesqConsumo lookup. An empty result therefore means none of these five was called, not that
  // the server was not contacted.
  std::vector<std::string> changeCalls() const {
    std::vector<std::string> m;
    for (const auto& c : recorder_->calls)
      if (c.method == "Cadastro" || c.method == "UpRegra" || c.method == "UpAcessCat" || c.method == "UpVerSaldo" ||
          c.method == "AltAutConsumidor")
        m.push_back(c.method);
    return m;
  }

  // Distinct client codes that have consumers, in ascending order, filled in SetUp.
  std::vector<std::string> clientes_;
  // QPointer turns null when the screen is destroyed, which can happen once it closes. Check it
  // before use after a confirm that succeeds.
  QPointer<TfrmCadAutCons> tela_;
};

// Each group with "Lista"/"Todos" for clients and consumers: exactly the chosen consumers change.
TEST_F(CadAutConsTest, EachGroupChangesExactlyTheChosenConsumers) {
  const std::string regra = scalar("SELECT MAX(CDREGRACONS) FROM REGRACONSUMO");
  // With no rule in the demo data the rule cases would compare against an empty code and prove
  // nothing.
  ASSERT_FALSE(regra.empty());
  const std::vector<std::string> doisClientes{clientes_[0], clientes_[1]};
  const auto consDosDois = consumidoresDe(doisClientes);
  const auto consDoPrimeiro = consumidoresDe({clientes_[0]});
  // The third case picks consumers 0 and 1 of this client.
  ASSERT_GE(consDoPrimeiro.size(), 2u);
  const long long total = std::stoll(scalar("SELECT COUNT(*) FROM CONSUMIDOR"));

  // Bit flags, so one case can check several groups: Saldo | Regra | Catraca | VerSaldo is 1 + 2 +
  // 4 + 8 = 15, and each "c.grupos & X" below tests one of them.
  enum Grupo { Saldo = 1, Regra = 2, Catraca = 4, VerSaldo = 8 };
  struct Case {
    const char* what;
    bool todosClientes;
    std::vector<std::string> clientes;  // marked in the list
    bool todosConsumidores;
    std::vector<std::string> consumidores;
    int grupos;
    std::vector<std::string> esperados;  // who must change; empty + todos = every consumer
    bool todosMudam;
  };
  // The cases mix list and "all" for both selections, use each group alone at least once, and end
  // with the four groups together, where one call has to carry them all.
  const std::vector<Case> cases = {
      {"two clients, all their consumers, balance", false, doisClientes, true, {}, Saldo, consDosDois, false},
      {"all clients, all consumers, balance check", true, {}, true, {}, VerSaldo, {}, true},
      {"one client, two consumers, rule",
       false,
       {clientes_[0]},
       false,
       {consDoPrimeiro[0], consDoPrimeiro[1]},
       Regra,
       {consDoPrimeiro[0], consDoPrimeiro[1]},
       false},
      {"all clients, one consumer, turnstile",
       true,
       {},
       false,
       {consumidoresDe({clientes_[2]})[0]},
       Catraca,
       {consumidoresDe({clientes_[2]})[0]},
       false},
      {"two clients, all consumers, every group",
       false,
       doisClientes,
       true,
       {},
       Saldo | Regra | Catraca | VerSaldo,
       consDosDois,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share one database and one recorder. Without the reset and the clear, consumers
    // changed by the case before would count as changed here, and its call would show up in
    // changeCalls().
    baseline();
    recorder_->calls.clear();
    abre();
    if (c.todosClientes) {
      tela_->rbtTodosCliente->setChecked(true);
      EXPECT_FALSE(tela_->btpCliente->isEnabled());
    } else {
      // The answer is set before the click because the lookup's dialog is answered while Execute()
      // is still running.
      dlg_.answerPickMany(c.clientes);
      clica(tela_->btpCliente);
    }
    if (c.todosConsumidores) {
      tela_->rbtTodosConsumidor->setChecked(true);
    } else {
      dlg_.answerPickMany(c.consumidores);
      clica(tela_->btpConsumidor);
      // The list offered holds the consumers of the chosen clients only.
      const auto offered = c.todosClientes ? std::size_t(total) : consumidoresDe(c.clientes).size();
      EXPECT_EQ(std::size_t(tela_->cdsConsumidor.RecordCount()), offered);
    }
    if (c.grupos & Saldo) {
      // click() toggles the box and emits clicked(), as a user's click does; setChecked() would
      // not emit clicked(). The edits of a group are expected to be enabled by it.
      tela_->chkSaldo->click();
      EXPECT_TRUE(tela_->nedSubsMensal->isEnabled());
      // Typed with a decimal comma: "1234,50" has to reach the server as "1234.5" and the row as
      // 1234.5.
      tela_->nedSubsMensal->setText("1234,50");
      tela_->nedDescFolha->setText("12,5");
    }
    if (c.grupos & Regra) {
      tela_->chkRegra->click();
      tela_->medRegraConsumo->SetText(regra);
    }
    if (c.grupos & Catraca) {
      tela_->chkCatraca->click();
      tela_->edtQtAcessCat->setText("7");
    }
    if (c.grupos & VerSaldo) {
      tela_->chkVerSaldo->click();
      tela_->rbtSim->setChecked(true);
    }
    // Drops messages left from filling in the screen, so the comparison after the confirm sees
    // just what the confirm itself showed.
    takeMessages();
    dlg_.answerMessage(mrYes);
    confirma();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Confirma alteração ?", "Cadastro realizado com sucesso."}));
    // The screen may be hidden or already destroyed by now, hence the null check first.
    EXPECT_FALSE(tela_ && tela_->isVisible());  // closed after success

    std::set<std::string> esperados(c.esperados.begin(), c.esperados.end());
    if (c.todosMudam) esperados = com("1 = 1");
    // Keeps the checks below from passing on nothing: an empty expected set would equal an empty
    // result if no row had changed.
    ASSERT_FALSE(esperados.empty());
    if (c.grupos & Saldo) {
      // Two checks per group: the chosen consumers have the new values, and the rest still have
      // the baseline ones. With 10 consumers and 3 chosen, the second must count 7; when all
      // change it must count 0.
      EXPECT_EQ(com("VRMESUBCONS = 1234.5 AND VRPESUBCONS = 12.5"), esperados);
      EXPECT_EQ(com("VRMESUBCONS = 11 AND VRPESUBCONS = 1").size(), total - esperados.size());
    }
    if (c.grupos & Regra) {
      EXPECT_EQ(com("CDREGRACONS = '" + regra + "'"), esperados);
      EXPECT_EQ(com("CDREGRACONS IS NULL").size(), total - esperados.size());
    }
    if (c.grupos & Catraca) {
      EXPECT_EQ(com("QTACECATCONS = 7"), esperados);
      EXPECT_EQ(com("QTACECATCONS = 2").size(), total - esperados.size());
    }
    if (c.grupos & VerSaldo) {
      EXPECT_EQ(com("IDVERSALDCON = 'S'"), esperados);
      EXPECT_EQ(com("IDVERSALDCON = 'N'").size(), total - esperados.size());
    }
    // One call however many groups are checked, so the groups are not sent as separate writes.
    EXPECT_EQ(changeCalls(), std::vector<std::string>{"AltAutConsumidor"});
    // The call carries the client set and the consumer set, then the groups.
    const auto* alt = recorder_->last("AltAutConsumidor");
    ASSERT_NE(alt, nullptr);
    // Argument order: 0 client list, 1 "T" for all clients, 2 consumer list, 3 "T" for all
    // consumers, 4 balance flag, 5 and 6 its values, 7 rule flag, 8 rule code, 9 turnstile flag,
    // 10 count, 11 the balance check answer. The size is asserted because the indexing below is
    // unchecked.
    ASSERT_EQ(alt->args.size(), 12u);
    // "All" goes as an empty list plus "T", and a choice as the list plus an empty flag. The flag
    // is what tells "all" from a list with nothing in it.
    EXPECT_EQ(alt->args[0], c.todosClientes ? std::string() : MontaListaChaves(c.clientes));
    EXPECT_EQ(alt->args[1], c.todosClientes ? "T" : "");
    EXPECT_EQ(alt->args[2], c.todosConsumidores ? std::string() : MontaListaChaves(c.consumidores));
    EXPECT_EQ(alt->args[3], c.todosConsumidores ? "T" : "");
    EXPECT_EQ(alt->args[4], c.grupos & Saldo ? "S" : "N");
    if (c.grupos & Saldo) {
      // The end of the range is exclusive, so this takes arguments 5 and 6.
      EXPECT_EQ(std::vector<std::string>(alt->args.begin() + 5, alt->args.begin() + 7),
                (std::vector<std::string>{"1234.5", "12.5"}));
    }
    EXPECT_EQ(alt->args[7], c.grupos & Regra ? "S" : "N");
    if (c.grupos & Regra) {
      EXPECT_EQ(alt->args[8], regra);
    }
    EXPECT_EQ(alt->args[9], c.grupos & Catraca ? "S" : "N");
    if (c.grupos & Catraca) {
      EXPECT_EQ(alt->args[10], "7");
    }
    // This group has no separate flag: the answer itself goes as "S", and an empty string means
    // the group was not checked.
    EXPECT_EQ(alt->args[11], c.grupos & VerSaldo ? "S" : "");
  }
}

// Each case opens a new screen, leaves one thing missing or wrong, and must get exactly one
// message, with no confirmation question, no change call, and the screen still open. No dialog
// answer is set up because no question is expected.
TEST_F(CadAutConsTest, ConfirmRefusesIncompleteChoicesBeforeSendingAnything) {
  struct Case {
    const char* what;
    std::function<void(TfrmCadAutCons&)> prepara;
    std::string mensagem;
  };
  const std::vector<Case> cases = {
      {"no client chosen", [](TfrmCadAutCons&) {}, "Cliente deve ser informado."},
      {"clients all, then list again: the selection is empty",
       [](TfrmCadAutCons& t) {
         // Going to "all" and back must not leave the earlier "all" in force. Consumers are set to
         // "all" as well, so the client is the one thing missing.
         t.rbtTodosCliente->setChecked(true);
         t.rbtListaCliente->setChecked(true);
         t.rbtTodosConsumidor->setChecked(true);
       },
       "Cliente deve ser informado."},
      {"no consumer chosen", [](TfrmCadAutCons& t) { t.rbtTodosCliente->setChecked(true); },
       "Consumidor deve ser informado."},
      {"balance check without yes or no",
       [](TfrmCadAutCons& t) {
         t.rbtTodosCliente->setChecked(true);
         t.rbtTodosConsumidor->setChecked(true);
         // The group is checked but neither rbtSim nor rbtNao is, and a new screen has no default
         // between the two.
         t.chkVerSaldo->click();
       },
       "Verifica Saldo na Venda deve ser informado."},
      {"unknown rule",
       [](TfrmCadAutCons& t) {
         t.rbtTodosCliente->setChecked(true);
         t.rbtTodosConsumidor->setChecked(true);
         t.chkRegra->click();
         t.medRegraConsumo->SetText("9999");
       },
       "Regra de consumo não cadastrada."},
  };
  // SetUp has just put 11 in all rows, so this counts the whole table and any balance written by a
  // case would lower it.
  const std::string antes = scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE VRMESUBCONS = 11");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_->calls.clear();
    abre();
    c.prepara(*tela_);
    takeMessages();
    confirma();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.mensagem});
    // The rule lookup is not among the methods changeCalls() looks for, so the unknown rule case
    // may ask the server about the code and still pass here.
    EXPECT_TRUE(changeCalls().empty());
    EXPECT_TRUE(tela_->isVisible());
    // Closed here because abre() in the next round overwrites tela_ without closing the screen it
    // pointed to.
    tela_->close();
    QApplication::processEvents();
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE VRMESUBCONS = 11"), antes);
}

TEST_F(CadAutConsTest, RuleCodeIsPaddedCheckedAndMayBeEmpty) {
  const std::string regra = scalar("SELECT MIN(CDREGRACONS) FROM REGRACONSUMO");
  // A short code: padded to 10 before the check; the name is shown.
  std::string curto = regra;
  while (curto.size() > 1 && curto[0] == '0') curto.erase(0, 1);
  abre();
  tela_->chkRegra->click();
  EXPECT_TRUE(tela_->medRegraConsumo->isEnabled());
  EXPECT_TRUE(tela_->btpRegraConsumo->isEnabled());
  tela_->medRegraConsumo->SetText(curto);
  // Runs the rule check directly instead of moving the focus out of the edit.
  guarded([this] { tela_->Vd_RegraConsumo(); });
  EXPECT_EQ(tela_->medRegraConsumo->Text(), regra);
  EXPECT_EQ(tela_->edtRegraConsumo->text().toStdString(),
            scalar("SELECT NMREGRACONS FROM REGRACONSUMO WHERE CDREGRACONS = :R", {{"R", regra}}));
  // The server was asked with the full code, so the padding happens before the lookup, not after
  // its answer.
  EXPECT_EQ(recorder_->last("getPesqConsumo")->args, std::vector<std::string>{regra});
  // Typing clears the name.
  tela_->medRegraConsumo->setText("12");
  // The name belongs to the code that was checked; left beside a newly typed code it would
  // describe the wrong rule.
  EXPECT_TRUE(tela_->edtRegraConsumo->text().isEmpty());

  // An empty code with the box checked takes the rule off the chosen consumers.
  db_->execute("UPDATE CONSUMIDOR SET CDREGRACONS = :R", {{"R", regra}});
  // All consumers hold the rule at this point, so any NULL found afterwards comes from the confirm
  // below.
  tela_->medRegraConsumo->SetText("");
  tela_->rbtTodosCliente->setChecked(true);
  dlg_.answerPickMany(std::vector<std::string>{consumidoresDe({clientes_[1]})[0]});
  clica(tela_->btpConsumidor);
  dlg_.answerMessage(mrYes);
  confirma();
  const auto* up = recorder_->last("AltAutConsumidor");
  ASSERT_NE(up, nullptr);
  // "S" with an empty code means take the rule off; an unchecked group sends "N" and leaves the
  // rule alone. The flag is what keeps the two apart.
  EXPECT_EQ(up->args.at(7), "S");
  EXPECT_EQ(up->args.at(8), "");
  // The other consumers keep the rule set above, so the set holds the one picked consumer and
  // nobody else.
  EXPECT_EQ(com("CDREGRACONS IS NULL"), (std::set<std::string>{consumidoresDe({clientes_[1]})[0]}));

  // The rule search lists every rule and copies the picked one.
  abre();
  tela_->chkRegra->click();
  // The answer places the search's dataset on the wanted row, and Locate's result tells whether
  // that row was there.
  dlg_.answerPickRow([&](TDataSource& src) { return src.DataSet()->Locate("CDREGRACONS", {Variant(regra)}); });
  clica(tela_->btpRegraConsumo);
  // The search must not be narrowed by a code or by the selections made on the screen.
  EXPECT_EQ(std::size_t(tela_->cdsPesqConsumo.RecordCount()), std::stoul(scalar("SELECT COUNT(*) FROM REGRACONSUMO")));
  EXPECT_EQ(tela_->medRegraConsumo->Text(), regra);
  EXPECT_FALSE(tela_->edtRegraConsumo->text().isEmpty());
}

// With no group checked there is nothing to send, yet the flow stays the same: the question comes
// first, No leaves the screen open without a success message, and Yes reports success without a
// change call.
TEST_F(CadAutConsTest, NothingCheckedStillAsksAndReportsSuccessWithoutAChange) {
  abre();
  tela_->rbtTodosCliente->setChecked(true);
  tela_->rbtTodosConsumidor->setChecked(true);
  EXPECT_EQ(tela_->lblSelCliente->text().toStdString(), "Todos os clientes");
  takeMessages();
  dlg_.answerMessage(mrNo);
  confirma();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Confirma alteração ?"});
  EXPECT_TRUE(tela_->isVisible());
  // Asked again on the same screen, which shows that answering No left it usable.
  dlg_.answerMessage(mrYes);
  confirma();
  EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Confirma alteração ?", "Cadastro realizado com sucesso."}));
  EXPECT_TRUE(changeCalls().empty());
}

// A run the server refuses writes nothing: with the balance, the rule and the turnstile checked,
// the rule vanishes between the screen's check and the write; no consumer changes, the screen
// says so and stays open.
TEST_F(CadAutConsTest, ARefusedRunWritesNothingAndStaysOpen) {
  const std::string regra = scalar("SELECT MIN(CDREGRACONS) FROM REGRACONSUMO");
  abre();
  dlg_.answerPickMany(std::vector<std::string>{clientes_[0]});
  clica(tela_->btpCliente);
  EXPECT_EQ(tela_->lblSelCliente->text().toStdString(), "1 cliente(s) escolhido(s)");
  tela_->rbtTodosConsumidor->setChecked(true);
  tela_->chkSaldo->click();
  tela_->nedSubsMensal->setText("99");
  tela_->nedDescFolha->setText("3");
  tela_->chkRegra->click();
  tela_->medRegraConsumo->SetText(regra);
  tela_->chkCatraca->click();
  tela_->edtQtAcessCat->setText("5");
  const std::string antes = dumpConsumidores();
  // The hook lets getPesqConsumo through, so the screen's own check still finds the rule. On the
  // next call it removes the rule before the server looks for it; the ITREGRACONS rows go first so
  // that none refer to a rule that is gone.
  recorder_->onCall = [&](const RecordingDispatcher::Call& c) {
    if (c.method == "getPesqConsumo") return;
    db_->execute("DELETE FROM ITREGRACONS WHERE CDREGRACONS = :R", {{"R", regra}});
    db_->execute("DELETE FROM REGRACONSUMO WHERE CDREGRACONS = :R", {{"R", regra}});
  };
  takeMessages();
  dlg_.answerMessage(mrYes);
  confirma();
  // The hook holds references to locals of this test, so it must not stay on the recorder after
  // they go out of scope.
  recorder_->onCall = nullptr;
  // Three dialogs: the question, the server's refusal and the summary. Asserted because index 2 is
  // read next.
  ASSERT_EQ(dlg_.shown.size(), 3u);
  // Nothing was saved: a warning that says what was and was not, never an information.
  EXPECT_EQ(dlg_.shown[2].type, TMsgDlgType::mtWarning);
  const auto shown = takeMessages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Confirma alteração ?");
  // Searched as a part of the text, so wording around the two sentences may change without
  // breaking the test.
  EXPECT_NE(shown[1].find("Regra de consumo " + regra + " não cadastrada."), std::string::npos) << shown[1];
  EXPECT_NE(shown[1].find("Nenhum consumidor foi alterado."), std::string::npos) << shown[1];
  // All three checked groups are listed as not saved, though the rule alone was at fault: the run
  // is written whole or not at all.
  EXPECT_EQ(shown[2],
            "Cadastro realizado com problemas.\nGravado: nada.\n"
            "Não gravado: saldo e subsídio, regra de consumo, acessos na catraca.");
  ASSERT_TRUE(tela_);
  EXPECT_TRUE(tela_->isVisible());
  // The user must be able to try again, so the button is enabled and panAlteracao is hidden.
  EXPECT_TRUE(tela_->sbtConfirma->isEnabled());
  EXPECT_FALSE(tela_->panAlteracao->isVisible());
  EXPECT_EQ(dumpConsumidores(), antes);  // every row as it was
}

// The values go as the edits read them, however Confirmar is reached: "1.000" is a thousand.
TEST_F(CadAutConsTest, TypedValuesAreSentAsTheEditsReadThem) {
  // confirma is the way the button is reached. The three ways differ in whether the edit loses
  // focus, and so in whether its exit handling runs before the values are read.
  struct Case {
    const char* what;
    std::function<void(TfrmCadAutCons&)> confirma;
  };
  const std::vector<Case> cases = {
      {"mouse on Confirmar", [](TfrmCadAutCons& t) { QTest::mouseClick(t.sbtConfirma, Qt::LeftButton); }},
      {"space on the focused Confirmar",
       [](TfrmCadAutCons& t) {
         QTest::keyClick(t.nedDescFolha, Qt::Key_Tab);  // the edits' tab order ends at the buttons
         // Focus is set explicitly so that the Space key lands on the button whatever the Tab
         // above reached.
         t.sbtConfirma->setFocus();
         QTest::keyClick(t.sbtConfirma, Qt::Key_Space);
       }},
      // A click that leaves the focus in the edit, as a shortcut or an assistive tool may.
      {"click without leaving the edit", [](TfrmCadAutCons& t) { t.sbtConfirma->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    baseline();
    recorder_->calls.clear();
    abre();
    tela_->rbtTodosCliente->setChecked(true);
    tela_->rbtTodosConsumidor->setChecked(true);
    tela_->chkSaldo->click();
    tela_->chkCatraca->click();
    tela_->nedDescFolha->setFocus();
    QTest::keyClicks(tela_->nedDescFolha, "12,5");
    tela_->edtQtAcessCat->setFocus();
    QTest::keyClicks(tela_->edtQtAcessCat, "1.200");
    // Filled last on purpose: this edit still has the focus and its text has not been through an
    // exit when the confirm starts.
    tela_->nedSubsMensal->setFocus();
    QTest::keyClicks(tela_->nedSubsMensal, "1.000");
    // Without the focus here, the case that clicks without leaving the edit would test nothing
    // different.
    ASSERT_EQ(QApplication::focusWidget(), tela_->nedSubsMensal);
    takeMessages();
    dlg_.answerMessage(mrYes);
    c.confirma(*tela_);
    QApplication::processEvents();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Confirma alteração ?", "Cadastro realizado com sucesso."}));
    const auto* alt = recorder_->last("AltAutConsumidor");
    ASSERT_NE(alt, nullptr);
    // The point groups thousands and the comma is the decimal mark: "1.000" goes as 1000 and not
    // 1, "12,5" as 12.5, and "1.200" as 1200.
    EXPECT_EQ(alt->args.at(5), "1000");
    EXPECT_EQ(alt->args.at(6), "12.5");
    EXPECT_EQ(alt->args.at(10), "1200");
    // All clients and all consumers were chosen, so the number of matching keys has to equal the
    // row count.
    EXPECT_EQ(com("VRMESUBCONS = 1000 AND VRPESUBCONS = 12.5 AND QTACECATCONS = 1200").size(),
              std::size_t(std::stoll(scalar("SELECT COUNT(*) FROM CONSUMIDOR"))));
    if (tela_) tela_->close();
    QApplication::processEvents();
  }
}

// Values the server would refuse are refused before anything is sent, the focus on the edit.
TEST_F(CadAutConsTest, RefusedValuesStopTheConfirmBeforeAnyCall) {
  // foco returns the edit that must have the focus after the refusal, so that the user can correct
  // the value at once.
  struct Case {
    const char* what;
    std::function<void(TfrmCadAutCons&)> prepara;
    std::string mensagem;
    std::function<QWidget*(TfrmCadAutCons&)> foco;
  };
  const std::vector<Case> cases = {
      {"negative balance",
       [](TfrmCadAutCons& t) {
         t.chkSaldo->click();
         t.nedSubsMensal->setText("-5");
       },
       "Saldo mensal deve ser um valor maior ou igual a zero.", [](TfrmCadAutCons& t) { return t.nedSubsMensal; }},
      {"balance that is no number",
       [](TfrmCadAutCons& t) {
         t.chkSaldo->click();
         // Two commas make the text unreadable as a number. It must be refused, not cut down to
         // 1,2 or taken as zero.
         t.nedSubsMensal->setText("1,2,3");
       },
       "Saldo mensal deve ser um valor maior ou igual a zero.", [](TfrmCadAutCons& t) { return t.nedSubsMensal; }},
      {"subsidy above 100",
       [](TfrmCadAutCons& t) {
         t.chkSaldo->click();
         t.nedDescFolha->setText("150");
       },
       "Percentual de subsídio deve ser um valor de 0 a 100.", [](TfrmCadAutCons& t) { return t.nedDescFolha; }},
      {"negative turnstile count",
       [](TfrmCadAutCons& t) {
         t.chkCatraca->click();
         t.edtQtAcessCat->setText("-1");
       },
       "Quantidade de acessos na catraca deve ser um número inteiro maior ou igual a zero.",
       [](TfrmCadAutCons& t) { return t.edtQtAcessCat; }},
  };
  // Taken once before the loop and compared after it, so a write by any of the cases would show.
  const std::string antes = dumpConsumidores();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_->calls.clear();
    abre();
    tela_->rbtTodosCliente->setChecked(true);
    tela_->rbtTodosConsumidor->setChecked(true);
    c.prepara(*tela_);
    takeMessages();
    confirma();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.mensagem});
    EXPECT_TRUE(changeCalls().empty());
    // This compares with the application's focus widget, so the focus has to be moved before the
    // confirm handler returns.
    EXPECT_EQ(QApplication::focusWidget(), c.foco(*tela_));
    tela_->close();
    QApplication::processEvents();
  }
  EXPECT_EQ(dumpConsumidores(), antes);
}

// Consumers chosen from one client, then another client chosen: nobody matches, and the screen
// says so instead of reporting success.
TEST_F(CadAutConsTest, NoConsumerMatchedIsSaidAndNothingChanges) {
  abre();
  dlg_.answerPickMany(std::vector<std::string>{clientes_[0]});
  clica(tela_->btpCliente);
  dlg_.answerPickMany(std::vector<std::string>{consumidoresDe({clientes_[0]})[0]});
  clica(tela_->btpConsumidor);
  // Choosing another client leaves the consumer choice in place, so the call pairs client 1 with a
  // consumer of client 0 and the two have no row in common.
  dlg_.answerPickMany(std::vector<std::string>{clientes_[1]});
  clica(tela_->btpCliente);
  tela_->chkVerSaldo->click();
  tela_->rbtSim->setChecked(true);
  const std::string antes = dumpConsumidores();
  takeMessages();
  dlg_.answerMessage(mrYes);
  confirma();
  EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Confirma alteração ?",
                                                      "Nenhum consumidor foi alterado: os consumidores "
                                                      "escolhidos não pertencem aos clientes escolhidos."}));
  // Unlike an incomplete choice, this one is sent: the call is recorded, and the message takes the
  // place of the success report afterwards.
  EXPECT_EQ(changeCalls(), std::vector<std::string>{"AltAutConsumidor"});
  ASSERT_TRUE(tela_);
  EXPECT_TRUE(tela_->isVisible());  // the choice can be corrected
  EXPECT_EQ(dumpConsumidores(), antes);
}

TEST_F(CadAutConsTest, EntryPointShowsModallyOnceAndReloadsTheCallersListOnClose) {
  int recargas = 0;
  Cli_vnd08510::AoFechar = [&] { ++recargas; };
  // A leftover value, so that finding it empty inside the screen proves it was cleared there and
  // not just empty from the start.
  Cli_vnd08510::stCliente = "sobra de outra vez";
  bool visto = false;
  // Queued before CriaCadAutoCons(), which does not return until the screen closes. The timer
  // fires inside its modal loop, the one moment the open screen can be inspected.
  QTimer::singleShot(0, [&] {
    auto* t = qobject_cast<TfrmCadAutCons*>(QApplication::activeModalWidget());
    visto = t != nullptr;
    if (!t) return;
    EXPECT_EQ(t->windowTitle().toStdString(), "Alteração Automática do Consumidor");
    EXPECT_TRUE(Cli_vnd08510::stCliente.empty());  // emptied at the first activation
    EXPECT_TRUE(t->rbtListaCliente->isChecked());
    EXPECT_FALSE(t->nedSubsMensal->isEnabled());
    EXPECT_FALSE(t->rbtSim->isEnabled());
    EXPECT_FALSE(t->rbtSim->isChecked() || t->rbtNao->isChecked());
    // Ends the modal loop; without it CriaCadAutoCons() would not return.
    t->sbtCancel->click();
  });
  Cli_vnd08510::CriaCadAutoCons();
  // The callback refers to a local counter, so it is taken off before the test ends.
  Cli_vnd08510::AoFechar = nullptr;
  EXPECT_TRUE(visto);
  EXPECT_EQ(recargas, 1);
  // After closing, the unit's globals no longer claim a screen, so a later opening does not meet a
  // stale pointer.
  EXPECT_FALSE(Cli_vnd08510::boIdCriado);
  EXPECT_EQ(Cli_vnd08510::frmCadAutCons, nullptr);
  EXPECT_TRUE(changeCalls().empty());
}

}  // namespace

// The selection texts are shown whole, also the longer ones that replace them.
TEST_F(CadAutConsTest, SelectionTextsAreNeverCut) {
  abre();
  // Pending layout work is run first, or the width read could belong to the previous text. The
  // label must be at least as wide as its text in its own font.
  auto inteiro = [](QLabel* l) {
    QApplication::processEvents();
    return l->width() >= l->fontMetrics().horizontalAdvance(l->text());
  };
  EXPECT_TRUE(inteiro(tela_->lblSelCliente)) << tela_->lblSelCliente->text().toStdString();
  EXPECT_TRUE(inteiro(tela_->lblSelConsumidor)) << tela_->lblSelConsumidor->text().toStdString();
  // Changing both selections replaces the texts while the screen is already laid out, so the
  // labels have to grow.
  tela_->rbtTodosCliente->setChecked(true);
  tela_->rbtTodosConsumidor->setChecked(true);
  EXPECT_TRUE(inteiro(tela_->lblSelCliente)) << tela_->lblSelCliente->text().toStdString();
  EXPECT_TRUE(inteiro(tela_->lblSelConsumidor)) << tela_->lblSelConsumidor->text().toStdString();
}

// A count the number edit cannot hold is refused on leaving it, never shown as a wrapped value.
TEST_F(CadAutConsTest, AnAccessCountTooLargeIsRefusedWhereItIsTyped) {
  abre();
  tela_->chkCatraca->click();
  QApplication::processEvents();
  takeMessages();
  // Twenty nines are about 10 to the 20th, beyond even an unsigned 64-bit integer, which ends near
  // 1.8 times 10 to the 19th.
  const std::string vinte(20, '9');
  tela_->edtQtAcessCat->setFocus();
  QApplication::processEvents();
  QTest::keyClicks(tela_->edtQtAcessCat, QString::fromStdString(vinte));
  // Moving the focus away is what starts the edit's check; typing alone shows no message.
  tela_->chkCatraca->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"\"" + vinte + "\" é grande demais para este campo."});
  // The focus comes back and the text stays as typed, so the user can correct it instead of
  // finding an empty or altered number.
  EXPECT_EQ(QApplication::focusWidget(), tela_->edtQtAcessCat);
  EXPECT_EQ(tela_->edtQtAcessCat->Text(), vinte);
  // Selecting the old text makes the new digits replace it instead of being added to it.
  tela_->edtQtAcessCat->selectAll();
  QTest::keyClicks(tela_->edtQtAcessCat, "999999999999999");  // fifteen digits fit
  tela_->chkCatraca->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  // Accepted on exit and shown with points between the thousands.
  EXPECT_EQ(tela_->edtQtAcessCat->Text(), "999.999.999.999.999");
}
