// The automatic minimum-consumption registration over the open parameter screen: its checks,
// a month written and read back from the database, and a run refused on its tenth day that
// leaves the store's records as they were.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08502/cad_aut_cons_min.h"
#include "Cli_vnd08502/unit.h"
#include "frame/data/busy.h"
#include "frame/ui/controls.h"
#include "frame/ui/gauge.h"
#include "pargeral_fixture.h"
#include "tests/support/db_faults.h"

namespace {

// Counts the busy animation's depth, and what it was when a message was shown.
struct ContaBusy : BusyIndicator {
  // Goes up on show and down on hide, so 0 means that every show has been matched.
  int depth = 0;
  void show(int) override { ++depth; }
  void hide() override { --depth; }
};
// Notes the busy depth before passing each message on, so a test can tell whether the animation
// was still running when the user was asked to read. The busy pointer must be set before the first
// message.
struct DialogosComBusy : ScriptedDialogs {
  const ContaBusy* busy = nullptr;
  std::vector<int> depthAtMessage;
  int message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch) override {
    depthAtMessage.push_back(busy->depth);
    return ScriptedDialogs::message(text, type, buttons, touch);
  }
};

class CadAutConsMin : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip in the base SetUp returns only from that function; without this check the screen
    // would be opened with no database behind it.
    if (IsSkipped()) return;
    openScreen();
  }
  void TearDown() override {
    // This form is closed and deleted before the base class closes the parameter screen and
    // disconnects the database.
    if (tela_) tela_->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ParGeralTest::TearDown();
  }
  // The screen shown without its modal loop, so that the test can drive it.
  TfrmCadAutConsMin& abre() {
    // CriaCadConsumaMin is bypassed here, so the unit's global pointer and its created flag are
    // set by hand to match a form that is open.
    tela_ = CreateForm<TfrmCadAutConsMin>();
    Cli_vnd08502::frmCadAutConsMin = tela_;
    Cli_vnd08502::boStCriado = true;
    tela_->show();
    QApplication::processEvents();
    return *tela_;
  }
  // Types as a user would, through the edit's mask: the old text is deleted and the cursor put at
  // the first position, so that a leading blank in the keys leaves the tens of the hour empty.
  static void digita(TMaskEdit* e, const char* keys) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    e->setCursorPosition(0);
    QTest::keyClicks(e, keys);
  }
  std::string loja() { return scalar("SELECT CDLOJA FROM PARAVEND WHERE CDFILIAL = '0001'"); }
  // The whole table as text, one line per record. The fixed order makes two snapshots comparable
  // with ==, whatever order the database would return the rows in by itself.
  std::string registros() {
    DataPacket d = db_->query("SELECT * FROM CONSUMAMIN ORDER BY CDFILIAL, CDLOJA, DTCONSUMAMIN, HRINICONSMIN");
    std::string s;
    for (const Row& r : d.rows) {
      for (const Variant& v : r) s += v.toString() + "|";
      s += "\n";
    }
    return s;
  }
  QPointer<TfrmCadAutConsMin> tela_;
};

TEST_F(CadAutConsMin, TypedTimesBecomeFourDigits) {
  TfrmCadAutConsMin& t = abre();
  struct Case {
    const char* keys;
    const char* hora;  // "!" = refused
  };
  // What counts is where the digits land in the mask: " 900" leaves the tens of the hour blank and
  // reads as 09:00, while "900" fills the hour with 90 and is refused. "2400" and "1960" break the
  // ranges of hour and minute, and "18" has no minutes. An empty field is no error but gives an
  // empty string, which lets the form tell a missing time from an invalid one.
  const std::vector<Case> cases = {
      {"0900", "0900"}, {" 900", "0900"}, {"9:00", "0900"}, {"1830", "1830"}, {"2359", "2359"}, {"0000", "0000"},
      {"", ""},         {"900", "!"},     {"2400", "!"},    {"1960", "!"},    {"18", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    digita(t.medHrIni, c.keys);
    if (std::string(c.hora) == "!")
      EXPECT_THROW(TfrmCadAutConsMin::HoraDigitada(*t.medHrIni), std::invalid_argument)
          << t.medHrIni->displayText().toStdString();
    else EXPECT_EQ(TfrmCadAutConsMin::HoraDigitada(*t.medHrIni), c.hora) << t.medHrIni->displayText().toStdString();
  }
}

TEST_F(CadAutConsMin, EachCheckRefusesWithItsMessageAndFocusAndWritesNothing) {
  TfrmCadAutConsMin& t = abre();
  const std::string antes = registros();
  const DateTime d1 = DateTime::fromParts(2025, 3, 1), d3 = DateTime::fromParts(2025, 3, 3);
  struct Case {
    std::optional<DateTime> ini, fin;
    const char *hrIni, *hrFin;
    const char* msg;
    QWidget* foco;
  };
  // Each row has one thing wrong, so the message shows which check stopped the run. The row 1000
  // to 0930 spans 1 to 3 March: the times are compared by themselves, even when the final date is
  // later.
  const std::vector<Case> cases = {
      {std::nullopt, d3, "0900", "1000", "Data inicial deve ser informada.", t.depDtIni},
      {d1, std::nullopt, "0900", "1000", "Data final deve ser informada.", t.depDtFin},
      {d3, d1, "0900", "1000", "Data inicial deve ser menor que a Data Final.", t.depDtIni},
      {d1, d3, "", "1000", "Hora inicial deve ser informada.", t.medHrIni},
      {d1, d3, "0900", "", "Hora final deve ser informada.", t.medHrFin},
      {d1, d3, "1000", "0930", "Hora inicial deve ser menor que a hora final.", t.medHrIni},
      {d1, d3, "900", "1000", "Hora inicial inválida: informe horas e minutos, como 09:00 ou 18:30.", t.medHrIni},
      {d1, d3, "0900", "2460", "Hora final inválida: informe horas e minutos, como 09:00 ou 18:30.", t.medHrFin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    t.depDtIni->setDate(c.ini);
    t.depDtFin->setDate(c.fin);
    digita(t.medHrIni, c.hrIni);
    digita(t.medHrFin, c.hrFin);
    // Focus starts on the button, so finding it on the field afterwards proves that the refusal
    // moved it there.
    t.sbtConfirma->setFocus();
    takeMessages();
    t.sbtConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.msg});
    EXPECT_EQ(QApplication::focusWidget(), c.foco);
    EXPECT_TRUE(t.isVisible());
    EXPECT_FALSE(t.panTrans->isVisible());
  }
  // Checked once after all the cases: none of the refusals may have reached the server or changed
  // a record.
  EXPECT_EQ(recorder_->last("RepConsumaMin"), nullptr);
  EXPECT_EQ(registros(), antes);
}

// Through the entry point, as the host's menu opens it: 31 days of the branch record's store.
TEST_F(CadAutConsMin, AMonthIsWrittenForTheBranchRecordsStoreAndTheScreenCloses) {
  const std::string l = loja();
  ASSERT_FALSE(l.empty());
  // Counts the records of all other branches and stores, to be compared at the end: the run may
  // replace only those of its own store.
  const std::string outros =
      scalar("SELECT COUNT(*) FROM CONSUMAMIN WHERE NOT (CDFILIAL = '0001' AND CDLOJA = :L)", {{"L", l}});
  // A record inside the period, with times and a value unlike those of the run. If it survived
  // beside the new ones there would be 32 rows instead of 31.
  db_->execute(
      "INSERT INTO CONSUMAMIN (CDFILIAL, CDLOJA, DTCONSUMAMIN, HRINICONSMIN, HRFIMCONSMIN, VRCONSUMAMIN) "
      "VALUES ('0001', :L, :D, '1200', '1300', 7)",
      {{"L", l}, {"D", DateTime::fromParts(2025, 5, 20)}});
  bool rodou = false;
  // Queued before the call below, because that call blocks in the form's modal loop; the timer
  // fires inside the loop and drives the form from there.
  QTimer::singleShot(0, [&] {
    auto* t = Cli_vnd08502::frmCadAutConsMin;
    if (!t) return;
    EXPECT_TRUE(t->isModal());
    EXPECT_EQ(t->lblLoja->text().toStdString(), "Filial 0001 - Loja " + l);
    t->depDtIni->setDate(DateTime::fromParts(2025, 5, 1));
    t->depDtFin->setDate(DateTime::fromParts(2025, 5, 31));
    digita(t->medHrIni, " 900");
    digita(t->medHrFin, "0900");  // equal times pass
    t->numVal->setValue(0);       // sent unchanged
    rodou = true;
    t->sbtConfirma->click();
    if (Cli_vnd08502::frmCadAutConsMin) Cli_vnd08502::frmCadAutConsMin->close();  // not closed: the test fails below
  });
  Cli_vnd08502::CriaCadConsumaMin();
  // Proves that the lambda found the form and got as far as confirming; otherwise the checks below
  // would say nothing about the run.
  ASSERT_TRUE(rodou);
  EXPECT_TRUE(takeMessages().empty());
  // The closed form is deleted only when this event is delivered, and the global pointer is
  // checked after that.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Cli_vnd08502::frmCadAutConsMin, nullptr);
  EXPECT_FALSE(Cli_vnd08502::boStCriado);

  const RecordingDispatcher::Call* c = recorder_->last("RepConsumaMin");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->args[0], "0001");
  EXPECT_EQ(c->args[1], l);
  DataPacket d = db_->query(
      "SELECT DTCONSUMAMIN, HRINICONSMIN, HRFIMCONSMIN, VRCONSUMAMIN FROM CONSUMAMIN WHERE CDFILIAL = '0001' "
      "AND CDLOJA = :L ORDER BY DTCONSUMAMIN",
      {{"L", l}});
  ASSERT_EQ(d.rows.size(), 31u);  // the record of 20 May replaced
  // Row 0 must be 1 May and row 30 must be 31 May, so a gap or a doubled day fails even though the
  // count is right.
  for (std::size_t i = 0; i < d.rows.size(); ++i) {
    EXPECT_EQ(d.rows[i][0].toDateTime(), DateTime::fromParts(2025, 5, 1).addDays(int(i)));
    EXPECT_EQ(d.rows[i][1].toString(), "0900");
    EXPECT_EQ(d.rows[i][2].toString(), "0900");
    EXPECT_EQ(d.rows[i][3].toDouble(), 0.0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMAMIN WHERE NOT (CDFILIAL = '0001' AND CDLOJA = :L)", {{"L", l}}),
            outros);
}

TEST_F(CadAutConsMin, ARunRefusedOnItsTenthDayLeavesTheRecordsAndNamesTheDay) {
  const std::string l = loja();
  // Records that the run's period covers, from an earlier registration.
  for (int d = 1; d <= 12; ++d)
    db_->execute(
        "INSERT INTO CONSUMAMIN (CDFILIAL, CDLOJA, DTCONSUMAMIN, HRINICONSMIN, HRFIMCONSMIN, VRCONSUMAMIN) "
        "VALUES ('0001', :L, :D, '1800', '2300', 25)",
        {{"L", l}, {"D", DateTime::fromParts(2025, 7, d)}});
  const std::string antes = registros();
  // The snapshot is taken first and the refusal set for 10 July, so nine days of the run come
  // before it. Had their records been replaced and kept, the final comparison with the snapshot
  // would fail.
  refuseConsumaMinDay(*db_, engine(), DateTime::fromParts(2025, 7, 10));
  TfrmCadAutConsMin& t = abre();
  t.depDtIni->setDate(DateTime::fromParts(2025, 7, 1));
  t.depDtFin->setDate(DateTime::fromParts(2025, 7, 31));
  digita(t.medHrIni, "1000");
  digita(t.medHrFin, "2200");
  t.numVal->setValue(40);
  // Kept so that the same indicator can be put back; TearDown expects to find the real one.
  BusyIndicator& antes_busy = busyIndicator();
  ContaBusy busy;
  DialogosComBusy dialogos;
  dialogos.busy = &busy;
  setBusyIndicator(&busy);
  setDialogService(&dialogos);
  t.sbtConfirma->click();
  // Both services point to locals of this test, so they are restored right after the click and
  // before the first ASSERT, which could return early and leave the pointers dangling.
  setDialogService(&dlg_);
  setBusyIndicator(&antes_busy);
  const std::vector<std::string> m = dialogos.messages();
  ASSERT_EQ(m.size(), 1u);
  // The animation is off when the refusal is shown, and off afterwards.
  EXPECT_EQ(dialogos.depthAtMessage, std::vector<int>{0});
  EXPECT_EQ(busy.depth, 0);
  EXPECT_NE(m[0].find("10/07/2025"), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("Nenhum registro da loja foi alterado."), std::string::npos) << m[0];
  EXPECT_EQ(registros(), antes);
  // The screen stays open, its progress shown, for another try.
  EXPECT_TRUE(t.isVisible());
  EXPECT_TRUE(t.panTrans->isVisible());
  // The maximum is the number of days from 1 to 31 July, both included. Progress is back at 0, in
  // line with no day having been saved.
  EXPECT_EQ(t.gagTrans->MaxValue(), 31);
  EXPECT_EQ(t.gagTrans->Progress(), 0);
  EXPECT_EQ(t.gagTrans->text().toStdString(), "0 de 31 (0%)");
}

// Opened where no run could be saved, the entry point says so before any form is shown: without
// the parameter screen, and with a branch record that names no store.
TEST_F(CadAutConsMin, TheEntryPointRefusesBeforeTheFormOpensWhereNoRunCouldBeSaved) {
  // The order of the cases matters: the first leaves the parameter screen closed, and the second
  // opens it again after clearing the store, so that the screen loads a branch record without one.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string message;
  } cases[] = {
      {"no parameter screen", [&] { closeScreen(); },
       "Abra a tela \"Parâmetros do CXA\" e escolha a filial antes do cadastro automático."},
      {"no store",
       [&] {
         closeScreen();
         db_->execute("UPDATE PARAVEND SET CDLOJA = NULL WHERE CDFILIAL = '0001'");
         openScreen();
       },
       "A filial 0001 não tem loja padrão nos parâmetros de venda."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // Drops whatever was shown while preparing, so that the count of one below covers the entry
    // point alone.
    takeMessages();
    bool opened = false;
    // If a form did open, this closes it from inside its modal loop, so that the test fails
    // instead of hanging.
    QTimer::singleShot(0, [&] {
      if (auto* t = Cli_vnd08502::frmCadAutConsMin) {
        opened = true;
        t->close();
      }
    });
    Cli_vnd08502::CriaCadConsumaMin();
    // With no form there was no modal loop to fire the timer, so it may still be queued. It has to
    // run now, while the local flag it refers to exists.
    QApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(Cli_vnd08502::frmCadAutConsMin, nullptr);
    EXPECT_FALSE(Cli_vnd08502::boStCriado);
    // The type is read before takeMessages, which empties the list.
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
  }
}

// Here the form is open already, past the entry point's own refusal, so confirming must make the
// same check again. Dates and times are valid, which leaves the absent parameter screen as the
// only reason to refuse.
TEST_F(CadAutConsMin, WithoutTheParameterScreenTheRunIsRefused) {
  closeScreen();
  ASSERT_EQ(Cli_vnd08500::frmParGeral, nullptr);
  TfrmCadAutConsMin& t = abre();
  // With no parameter screen there is no branch or store to name, and the label stays empty.
  EXPECT_EQ(t.lblLoja->text(), QString());
  t.depDtIni->setDate(DateTime::fromParts(2025, 7, 1));
  t.depDtFin->setDate(DateTime::fromParts(2025, 7, 2));
  digita(t.medHrIni, "1000");
  digita(t.medHrFin, "2200");
  takeMessages();
  t.sbtConfirma->click();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{
                                "Abra a tela \"Parâmetros do CXA\" e escolha a filial antes do cadastro automático."});
  EXPECT_TRUE(t.isVisible());
  EXPECT_EQ(recorder_->last("RepConsumaMin"), nullptr);
}

}  // namespace
