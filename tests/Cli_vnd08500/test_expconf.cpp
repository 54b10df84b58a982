// The register export screen on real widgets offscreen, through the in-process server on SQLite
// and PostgreSQL: the available list without the source, the moves, the export button's state,
// one call with the whole destination list, all or nothing on the server, and the entry point's
// release of the screen on every path.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Cli_vnd08505/exp_conf_caix.h"
#include "Cli_vnd08505/unit.h"
#include "frame/ui/touch.h"
#include "pargeral_fixture.h"

namespace {

// Runs `inside` once the modal loop of the screen is running; the screen is closed afterwards
// if `inside` left it open, so that a failed check cannot hang the test.
void whileModal(std::function<void(TfrmExpConfCaix&)> inside) {
  QTimer::singleShot(0, [inside] {
    TfrmExpConfCaix* s = Cli_vnd08505::frmExpConfCaix;
    if (!s) {
      ADD_FAILURE() << "no export screen";
      return;
    }
    inside(*s);
    if (Cli_vnd08505::frmExpConfCaix && Cli_vnd08505::frmExpConfCaix->isVisible())
      Cli_vnd08505::frmExpConfCaix->close();
  });
}

// "CDCAIXA/CDFILIAL" of every row, in list order.
std::vector<std::string> rows(TClientDataSet& cds) {
  std::vector<std::string> out;
  if (!cds.Active()) return out;
  for (int i = 0; i < cds.RecordCount(); ++i) {
    const Row& r = cds.VisibleRow(i);
    out.push_back(r[std::size_t(cds.FieldByName("CDCAIXA").Index())].toString() + "/" +
                  r[std::size_t(cds.FieldByName("CDFILIAL").Index())].toString());
  }
  return out;
}

// Puts the list's cursor on the register.
void go(TClientDataSet& cds, const std::string& caixa, const std::string& filial) {
  ASSERT_TRUE(cds.Locate("CDCAIXA;CDFILIAL", {Variant(caixa), Variant(filial)})) << caixa << "/" << filial;
}

class ExpConfCaix : public ParGeralTest {
 protected:
  std::vector<std::string> allRegistersBut(const std::string& caixa, const std::string& filial) {
    std::vector<std::string> out;
    for (const Row& r : db_->query("SELECT CDCAIXA, CDFILIAL FROM CAIXA ORDER BY CDFILIAL, CDCAIXA").rows)
      if (!(r[0].toString() == caixa && r[1].toString() == filial))
        out.push_back(r[0].toString() + "/" + r[1].toString());
    return out;
  }
  std::string value(const std::string& field, const std::string& filial, const std::string& caixa) {
    return scalar("SELECT " + field + " FROM CAIXA WHERE CDFILIAL = :f AND CDCAIXA = :c",
                  {{"f", filial}, {"c", caixa}});
  }
};

TEST_F(ExpConfCaix, ListsEveryOtherRegisterAndTheMovesDriveTheExportButton) {
  const std::string nome = value("NMCAIXA", "0001", "001");
  ASSERT_FALSE(value("NMCAIXA", "0002", "001").empty()) << "the demo data has register 001 in branch 0002";
  bool checked = false;
  whileModal([&](TfrmExpConfCaix& s) {
    EXPECT_TRUE(s.isModal());
    EXPECT_EQ(s.windowTitle(), QString::fromUtf8("Exportação de parametrização de caixa"));
    EXPECT_EQ(s.lblCaixa->text().toStdString(), "001 - " + nome);
    // Every register of every branch but the source; the same code in another branch is there.
    EXPECT_EQ(rows(s.cdsCaixaOrig), allRegistersBut("001", "0001"));
    EXPECT_FALSE(s.cdsCaixaOrig.Filtered());
    EXPECT_FALSE(s.cdsCaixaDest.Active());
    EXPECT_FALSE(s.tcbConfirma->isEnabled());
    EXPECT_FALSE(s.pnlStatus->isVisible());
    EXPECT_FALSE(s.lblCodTela->isVisible());
    std::vector<std::string> titles;
    for (const TColumn& c : s.dbgOrigem->Columns()) titles.push_back(c.Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Caixa", "Nome", "Filial"}));

    go(s.cdsCaixaOrig, "001", "0002");
    s.tcbDest->click();
    EXPECT_EQ(rows(s.cdsCaixaDest), std::vector<std::string>{"001/0002"});
    EXPECT_TRUE(s.tcbConfirma->isEnabled());
    EXPECT_EQ(s.cdsCaixaOrig.RecordCount(), int(allRegistersBut("001", "0001").size()) - 1);
    s.tcbOrig->click();
    EXPECT_TRUE(s.cdsCaixaDest.IsEmpty());
    EXPECT_FALSE(s.tcbConfirma->isEnabled());
    std::vector<std::string> back = rows(s.cdsCaixaOrig);
    std::multiset<std::string> got(back.begin(), back.end());
    std::vector<std::string> all = allRegistersBut("001", "0001");
    EXPECT_EQ(got, std::multiset<std::string>(all.begin(), all.end()));
    // The letter key of a disabled button does nothing; "S" leaves.
    QTest::keyClick(&s, Qt::Key_E);
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(recorder_->last("setExpConfCaixa"), nullptr);
    checked = true;
    QTest::keyClick(&s, Qt::Key_S);
  });
  Cli_vnd08505::CriaExpConfCaixa("", "001", "0001");
  EXPECT_TRUE(checked);
  EXPECT_EQ(Cli_vnd08505::frmExpConfCaix, nullptr);
  const RecordingDispatcher::Call* c = recorder_->last("GetCaixa");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->object, "Vnd08500.rdmExpConfCaixa");
  EXPECT_TRUE(c->args.empty());
  EXPECT_EQ(recorder_->last("setExpConfCaixa"), nullptr);
}

// All from the middle: the current one and those after it, then those before it; the list ends
// empty. A list whose cursor went past its last row gives nothing until it is moved back up.
TEST_F(ExpConfCaix, AllMovesFromTheMiddleAndNothingPastTheEnd) {
  bool checked = false;
  whileModal([&](TfrmExpConfCaix& s) {
    const std::vector<std::string> before = rows(s.cdsCaixaOrig);
    ASSERT_GE(before.size(), 4u);
    const std::size_t mid = before.size() / 2;
    s.cdsCaixaOrig.setRecNo(int(mid) + 1);
    s.tcbTDest->click();
    EXPECT_TRUE(s.cdsCaixaOrig.IsEmpty());
    // Each move inserts before the destination's current row: the last taken comes first.
    std::vector<std::string> taken(before.begin() + std::ptrdiff_t(mid), before.end());
    for (std::size_t i = mid; i-- > 0;) taken.push_back(before[i]);
    std::vector<std::string> expected(taken.rbegin(), taken.rend());
    EXPECT_EQ(rows(s.cdsCaixaDest), expected);
    EXPECT_TRUE(s.tcbConfirma->isEnabled());

    // Past the end of the destination list: neither move takes anything.
    s.cdsCaixaDest.Last();
    s.tcbOAbaixo->click();
    ASSERT_TRUE(s.cdsCaixaDest.Eof());
    s.tcbOrig->click();
    s.tcbTOrig->click();
    EXPECT_EQ(s.cdsCaixaDest.RecordCount(), int(before.size()));
    EXPECT_TRUE(s.cdsCaixaOrig.IsEmpty());
    s.tcbOAcima->click();
    s.tcbTOrig->click();
    EXPECT_TRUE(s.cdsCaixaDest.IsEmpty());
    EXPECT_EQ(s.cdsCaixaOrig.RecordCount(), int(before.size()));
    EXPECT_FALSE(s.tcbConfirma->isEnabled());
    checked = true;
  });
  Cli_vnd08505::CriaExpConfCaixa("", "001", "0001");
  EXPECT_TRUE(checked);
}

// A move that fails half-way leaves the target without the half-inserted row and the source at
// its first row, and says why.
TEST_F(ExpConfCaix, AFailedMoveLeavesNoHalfRowBehind) {
  bool checked = false;
  whileModal([&](TfrmExpConfCaix& s) {
    s.tcbDest->click();  // opens the destination list with one row
    ASSERT_EQ(s.cdsCaixaDest.RecordCount(), 1);
    const int available = s.cdsCaixaOrig.RecordCount();
    s.cdsCaixaOrig.setRecNo(3);
    s.cdsCaixaDest.FieldByName("NMCAIXA").ReadOnly = true;
    takeMessages();
    s.tcbDest->click();
    EXPECT_EQ(takeMessages().size(), 1u);
    EXPECT_EQ(s.cdsCaixaDest.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(s.cdsCaixaDest.RecordCount(), 1);
    EXPECT_EQ(s.cdsCaixaOrig.RecordCount(), available);
    EXPECT_EQ(s.cdsCaixaOrig.RecNo(), 1);
    EXPECT_TRUE(s.tcbConfirma->isEnabled());
    checked = true;
  });
  Cli_vnd08505::CriaExpConfCaixa("", "001", "0001");
  EXPECT_TRUE(checked);
}

TEST_F(ExpConfCaix, TwoDestinationsAreExportedInOneCallAndTheScreenCloses) {
  db_->execute(
      "UPDATE CAIXA SET VRABERCAIX = 777.25, IDCOLETOR = 'C', IDUTILTEF = 'N' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  const std::string ownName = value("NMCAIXA", "0002", "002");
  bool checked = false;
  whileModal([&](TfrmExpConfCaix& s) {
    go(s.cdsCaixaOrig, "002", "0001");
    s.tcbDest->click();
    go(s.cdsCaixaOrig, "002", "0002");
    s.tcbDest->click();
    // The second move went before the first: the list reads 002/0002, 002/0001.
    dlg_.answerMessage(mrOk);
    s.tcbConfirma->click();
    checked = true;
  });
  Cli_vnd08505::CriaExpConfCaixa("", "001", "0001");
  EXPECT_TRUE(checked);
  EXPECT_EQ(Cli_vnd08505::frmExpConfCaix, nullptr);
  int calls = 0;
  for (const auto& c : recorder_->calls) calls += c.method == "setExpConfCaixa";
  EXPECT_EQ(calls, 1);
  const RecordingDispatcher::Call* c = recorder_->last("setExpConfCaixa");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->object, "Vnd08500.rdmExpConfCaixa");
  EXPECT_EQ(c->args, (std::vector<std::string>{"0001", "001", "002_0002_002_0001_"}));
  for (const char* fil : {"0001", "0002"}) {
    SCOPED_TRACE(fil);
    EXPECT_EQ(value("VRABERCAIX", fil, "002"), value("VRABERCAIX", "0001", "001"));
    EXPECT_EQ(value("IDCOLETOR", fil, "002"), "C");
  }
  EXPECT_EQ(value("NMCAIXA", "0002", "002"), ownName);
  ASSERT_FALSE(dlg_.shown.empty());
  EXPECT_EQ(dlg_.shown.back().text, "Exportação concluída com sucesso.");
  EXPECT_TRUE(dlg_.shown.back().touch);
}

// A destination that no longer exists refuses the whole export: nothing is written, the server's
// reason is shown, the screen stays open with both lists as they were.
TEST_F(ExpConfCaix, ABadDestinationRefusesTheWholeExport) {
  db_->execute("UPDATE CAIXA SET VRABERCAIX = 777.25 WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  const std::string before = value("VRABERCAIX", "0002", "002");
  ASSERT_NE(before, value("VRABERCAIX", "0001", "001"));
  bool checked = false;
  whileModal([&](TfrmExpConfCaix& s) {
    go(s.cdsCaixaOrig, "002", "0002");
    s.tcbDest->click();
    go(s.cdsCaixaOrig, "003", "0001");
    s.tcbDest->click();
    // Someone removes the second destination meanwhile.
    db_->execute("DELETE FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
    const std::vector<std::string> orig = rows(s.cdsCaixaOrig), dest = rows(s.cdsCaixaDest);
    takeMessages();
    s.tcbConfirma->click();
    const std::vector<std::string> shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("003"), std::string::npos) << shown[0];
    EXPECT_TRUE(s.isVisible());
    EXPECT_FALSE(s.pnlStatus->isVisible());
    EXPECT_EQ(rows(s.cdsCaixaOrig), orig);
    EXPECT_EQ(rows(s.cdsCaixaDest), dest);
    EXPECT_TRUE(s.tcbConfirma->isEnabled());
    checked = true;
  });
  Cli_vnd08505::CriaExpConfCaixa("", "001", "0001");
  EXPECT_TRUE(checked);
  EXPECT_EQ(value("VRABERCAIX", "0002", "002"), before);
}

// Answers one method with a given result instead of the server.
class AnsweringDispatcher : public RpcDispatcher {
 public:
  AnsweringDispatcher(RpcDispatcher& inner, std::string method, RpcValue result)
      : inner_(inner), method_(std::move(method)), result_(std::move(result)) {}
  RpcReply dispatch(const std::string& object, const std::string& method, RpcArgs args) override {
    if (method == method_) return RpcReply::success(result_);
    return inner_.dispatch(object, method, std::move(args));
  }

 private:
  RpcDispatcher& inner_;
  std::string method_;
  RpcValue result_;
};

TEST_F(ExpConfCaix, AReplyOtherThanOneSaysSoAndKeepsTheScreenOpen) {
  AnsweringDispatcher answering(*recorder_, "setExpConfCaixa", RpcValue(0));
  setEmbeddedDispatcher(&answering);
  bool checked = false;
  whileModal([&](TfrmExpConfCaix& s) {
    go(s.cdsCaixaOrig, "002", "0001");
    s.tcbDest->click();
    takeMessages();
    dlg_.answerMessage(mrOk);
    s.tcbConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Erro ao exportar configuração."});
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(rows(s.cdsCaixaDest), std::vector<std::string>{"002/0001"});
    checked = true;
  });
  Cli_vnd08505::CriaExpConfCaixa("", "001", "0001");
  setEmbeddedDispatcher(recorder_.get());
  EXPECT_TRUE(checked);
}

// The entry point releases the screen on every path; nothing is shown when loading fails.
TEST_F(ExpConfCaix, EntryPointFailuresReleaseTheScreenUnshown) {
  struct Case {
    const char* name;
    std::string caixa, filial;
    bool serverFails;
    std::string message;  // part of the error
  };
  const std::vector<Case> cases = {
      {"server refuses the list", "001", "0001", true, "indisponível"},
      {"source not registered", "999", "0001", false, "Caixa de origem 999 da filial 0001"},
      {"quote in the code", "0' OR CDCAIXA <> '", "0001", false, "Caixa de origem 0' OR"},
  };
  const auto before = QApplication::topLevelWidgets().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->failing.clear();
    if (c.serverFails) recorder_->failing["GetCaixa"] = "Servidor indisponível";
    takeMessages();
    std::string error;
    try {
      Cli_vnd08505::CriaExpConfCaixa("", c.caixa, c.filial);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      error = e.what();
    }
    const std::vector<std::string> shown = takeMessages();
    const std::string all = error + (shown.empty() ? "" : shown.front());
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    EXPECT_EQ(Cli_vnd08505::frmExpConfCaix, nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  recorder_->failing.clear();
}

}  // namespace
