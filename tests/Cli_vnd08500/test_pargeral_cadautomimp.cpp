// The automatic tax registration (page 0) and the tax export (page 1) on real widgets offscreen,
// opened for the branch of the parameter screen's tax page, over the in-process server on a demo
// database. Every case checks the database afterwards.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Cli_vnd08500/pag_imposto.h"
#include "Cli_vnd08503/cad_autom_imp.h"
#include "Cli_vnd08503/unit.h"
#include "frame/ui/busy_indicator.h"
#include "frame/ui/controls.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/gauge.h"
#include "pargeral_fixture.h"

namespace {

// Runs `inside` once the modal loop of the next screen is running.
void whileModal(std::function<void()> inside) {
  // A zero timer fires once an event loop runs, so this must be called before the call that blocks
  // in the modal loop. The callable is copied into the timer, but whatever it captured by
  // reference has to live until it fires.
  QTimer::singleShot(0, [inside] { inside(); });
}

// Branch 0001's sellable products from :A up to the whole sub-tree of :Z.
const std::string kInRange =
    "SELECT P.CDPRODUTO FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0001' "
    "WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD >= :A AND (P.CDARVPROD <= :Z OR P.CDARVPROD LIKE :Z || '%')";

// Fixture shared by the cases. A case derives a product range or a set of branches from the demo
// data, takes its expected counts and snapshots by SQL, drives the screen through run(), and then
// reads the tables again. dlg_ supplies the dialog answers and keeps what was shown, while
// recorder_ keeps the server calls, so answers and hooks have to be in place before the click that
// uses them.
class CadAutomImp : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip raised in the base SetUp leaves that function alone, so without this return the code
    // below would go on to open the screen.
    if (IsSkipped()) return;
    // The parameter screen open on "Imposto do Produto" for the login branch, its products listed.
    openScreen();
    selectNode("Imposto do Produto");
    imposto().dbgProdutos->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(Cli_vnd08503::parGeralLink().ligado());
    ASSERT_EQ(Cli_vnd08503::parGeralLink().Filial(), "0001");
    // The cases address products by position, which is why the order matters: arv_[0] sorts below
    // a range starting at arv_[1], and positions 3 to 6 make a range of four products.
    for (const Row& r : db_->query("SELECT P.CDARVPROD FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO "
                                   "AND PF.CDFILIAL = '0001' WHERE P.CDNVPRODUTO = '4' ORDER BY P.CDARVPROD")
                            .rows)
      arv_.push_back(r[0].toString());
    // The cases use fixed positions up to 8 and points at one third and two thirds of the list.
    // With the minimum of 21 codes those points are 7 and 14, which leaves products between them.
    // A fatal failure here also keeps the test body from running.
    ASSERT_GT(arv_.size(), 20u);
    // Opening the parameter screen may itself call the server. Clearing here makes later counts,
    // such as the single GetAliqProd after a registration, cover the case alone.
    recorder_->calls.clear();
  }
  bool called(const std::string& method) const { return recorder_->last(method) != nullptr; }
  int count(const char* method) const {
    int n = 0;
    for (const auto& c : recorder_->calls) n += c.method == method;
    return n;
  }

  // Opens the screen on `page` through its entry point, runs `inside` on it, then closes it.
  void run(int page, const std::function<void(TfrmCadAutomImp&)>& inside) {
    // Tells a screen that really opened from an entry point that returned without one. A fatal
    // assertion in `inside` returns from that callback alone, so the flag is still set and the
    // screen is still cancelled afterwards.
    bool ran = false;
    whileModal([&] {
      TfrmCadAutomImp* s = Cli_vnd08503::frmCadAutomImp;
      if (s) {
        s->activateWindow();
        // Qt reports hasFocus() as true only in the active window, so the focus checks and the
        // handlers that run on leaving an edit depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(s));
        inside(*s);
        ran = true;
        // Ends the modal loop. Without it CriaCadAutImp would not return and the test would hang.
        s->sbtCancel->click();
      }
    });
    Cli_vnd08503::CriaCadAutImp(page);
    ASSERT_TRUE(ran);
    // The flag and the global pointer must both be reset once the screen closes, because a case
    // may call run() again, as the export cases do.
    EXPECT_FALSE(Cli_vnd08503::boIdCriado);
    EXPECT_EQ(Cli_vnd08503::frmCadAutomImp, nullptr);
    QApplication::processEvents();
  }
  // Types the range, the tax and the rate as the user leaves them in the edits.
  static void fill(TfrmCadAutomImp& s, const std::string& ini, const std::string& fim, const std::string& imp,
                   const std::string& aliq) {
    // The values go in as text, so a case can leave a field empty or exceed a limit. The rate uses
    // a decimal comma: "7,5" is stored as 7.5.
    s.medIniCdProduto->SetText(ini);
    s.medFinCdProduto->SetText(fim);
    s.medImposto->SetText(imp);
    s.nedAliquota->setText(QString::fromStdString(aliq));
  }
  // Snapshot of the tax rows as one text, with a line per row holding branch, product, tax and
  // rate. The ordering makes two snapshots comparable with ==, since SQL promises no row order
  // without it. `where` is pasted into the statement as it stands, and the default takes the whole
  // table.
  std::string rates(const std::string& where = "1 = 1") {
    std::string out;
    for (const Row& r : db_->query("SELECT CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS FROM ALIQIMPFIS WHERE " +
                                   where + " ORDER BY 1, 2, 3")
                            .rows)
      out += r[0].toString() + "|" + r[1].toString() + "|" + r[2].toString() + "|" + r[3].toString() + "\n";
    return out;
  }
  // Reads the first cell of the first row, so the statement must return at least one row, as a
  // COUNT(*) without grouping does.
  long long dbCount(const std::string& sql, const SqlParams& p = {}) { return db_->query(sql, p).rows[0][0].toInt(); }

  std::vector<std::string> arv_;  // tree codes of branch 0001's products, in order
};

TEST_F(CadAutomImp, RangeEndingAtAGroupCoversItsSubTreeAndLeavesEachProductWithExactlyTheNewTax) {
  const std::string first = arv_[1];
  // A four-character prefix of a code two thirds along the list, such as position 20 of 30. The
  // prefix sorts before the longer codes that start with it, so a plain "<=" would leave its own
  // products out; the LIKE in kInRange brings them in.
  const std::string group = arv_[arv_.size() * 2 / 3].substr(0, 4);
  const SqlParams range{{"A", first}, {"Z", group}};
  const std::string inRange = kInRange;
  const long long expected = dbCount("SELECT COUNT(*) FROM (" + inRange + ") X", range);
  ASSERT_GT(expected, 2);
  // The first product of the branch sorts below the range and keeps its row.
  const std::string below =
      db_->query("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = :A", {{"A", arv_[0]}}).rows[0][0].toString();
  // Taken before the run and without a branch filter, so the later comparison also notices a
  // change to this product in another branch.
  const std::string belowBefore = rates("CDPRODUTO = '" + below + "'");
  const std::string otherBranches = rates("CDFILIAL <> '0001'");
  // Some product in the range must start with a tax other than 03. Otherwise the final counts
  // could hold without the registration having replaced anything.
  ASSERT_GT(dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO <> '03' AND CDPRODUTO IN (" +
                        inRange + ")",
                    range),
            0);

  run(0, [&](TfrmCadAutomImp& s) {
    EXPECT_EQ(s.windowTitle(), QString::fromUtf8("Cadastramento Automático"));
    EXPECT_EQ(s.ntbCadAuto->currentIndex(), 0);
    EXPECT_FALSE(s.gauProgresso->isVisible());  // no run yet
    fill(s, first, group, "3", "7,5");          // one-character tax code, padded to "03"
    s.sbtConfirma->click();
    // back() on an empty vector is undefined, so the case stops here if no dialog was shown.
    ASSERT_FALSE(dlg_.shown.empty());
    EXPECT_EQ(dlg_.shown.back().caption, ApplicationTitle());
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cadastro realizado com sucesso."});
    // The gauge ends on every product of the range done.
    EXPECT_TRUE(s.gauProgresso->isVisible());
    EXPECT_EQ(s.gauProgresso->MaxValue(), expected);
    EXPECT_EQ(s.gauProgresso->Progress(), expected);
    EXPECT_EQ(s.gauProgresso->text().toStdString(),
              std::to_string(expected) + " de " + std::to_string(expected) + " (100%)");
    EXPECT_EQ(s.medImposto->Text(), "03");
    // The name comes from the registered tax 03 and is independent of the typed rate: the label
    // says 7% while 7.5 is what gets stored.
    EXPECT_EQ(s.dbeImposto->text().toStdString(), "ICMS 7%");
    EXPECT_FALSE(s.edtFinNmProduto->text().isEmpty());  // the group's name
  });
  // This total and the next count work as a pair. With 12 products in the range both must be 12; a
  // product that kept an old tax beside the new one would raise this total to 13 while the next
  // count stayed at 12.
  EXPECT_EQ(dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO IN (" + inRange + ")",
                    range),
            expected);
  EXPECT_EQ(
      dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '03' AND VRPEALIMPFIS = 7.5 "
              "AND CDPRODUTO IN (" +
                  inRange + ")",
              range),
      expected);
  EXPECT_EQ(rates("CDPRODUTO = '" + below + "'"), belowBefore);
  EXPECT_EQ(rates("CDFILIAL <> '0001'"), otherBranches);
  // The parameter screen's tax grid is reloaded for its current product.
  EXPECT_EQ(count("GetAliqProd"), 1);
  // The rate list and the product list must stand on the same product, which shows that the reload
  // followed the current row of the grid.
  EXPECT_EQ(imposto().cdsAliqProd.FieldByName("CDPRODUTO").AsString(),
            imposto().cdsProdutos.FieldByName("CDPRODUTO").AsString());
}

TEST_F(CadAutomImp, GroupsPickedFromTheLookupAreTheRangeEnds) {
  // From a second-level group to a third-level group further on.
  const std::string first = arv_[arv_.size() / 3].substr(0, 4);
  const std::string last = arv_[arv_.size() * 2 / 3].substr(0, 7);
  // Different prefix lengths are compared as text, so this confirms that the two groups form a
  // range in the right direction before the screen is asked to accept it.
  ASSERT_LT(first, last);
  const SqlParams range{{"A", first}, {"Z", last}};
  const std::string inRange = kInRange;
  const long long expected = dbCount("SELECT COUNT(*) FROM (" + inRange + ") X", range);
  ASSERT_GT(expected, 2);
  const std::string otherBranches = rates("CDFILIAL <> '0001'");
  auto pick = [&](const std::string& code) {
    // The answer is used later, when the lookup button is clicked, so the code is captured by
    // value. Locate moves the lookup's cursor to the wanted row, and its result tells whether the
    // row was there.
    dlg_.answerPickRow([code](TDataSource& src) { return src.DataSet()->Locate("CDARVPROD", {Variant(code)}); });
  };
  run(0, [&](TfrmCadAutomImp& s) {
    pick(first);
    s.btpIniCdProduto->click();
    pick(last);
    s.btpFinCdProduto->click();
    EXPECT_EQ(s.medIniCdProduto->Text(), first);
    EXPECT_EQ(s.medFinCdProduto->Text(), last);
    EXPECT_EQ(s.edtFinNmProduto->text().toStdString(),
              db_->query("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = :Z", {{"Z", last}}).rows[0][0].toString());
    // Tax and rate are set directly because fill() would overwrite the two range ends that the
    // lookup has just written.
    s.medImposto->SetText("03");
    s.nedAliquota->setText("7,5");
    s.sbtConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cadastro realizado com sucesso."});
    // The gauge counts the products, not the groups of the list.
    EXPECT_EQ(s.gauProgresso->MaxValue(), expected);
  });
  const auto* call = recorder_->last("CadAutImposto");
  ASSERT_NE(call, nullptr);
  ASSERT_GE(call->args.size(), 3u);
  // The group codes reach the server as picked, four and seven characters long. The screen does
  // not expand them into product codes, so covering the sub-tree is left to the server side.
  EXPECT_EQ(call->args[1], first);
  EXPECT_EQ(call->args[2], last);
  EXPECT_EQ(
      dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '03' AND VRPEALIMPFIS = 7.5 "
              "AND CDPRODUTO IN (" +
                  inRange + ")",
              range),
      expected);
  EXPECT_EQ(rates("CDFILIAL <> '0001'"), otherBranches);
}

TEST_F(CadAutomImp, EveryRefusalComesBeforeAnyWriteAndChangesNothing) {
  const std::string first = arv_[2], last = arv_[8];
  // One refused confirmation. `answers` is queued before the click, and `message` must be the sole
  // text shown, so a second message after the refusal also fails the case.
  struct Case {
    const char* what;
    std::string ini, fim, imp, aliq;
    std::vector<int> answers;  // replies to confirmations
    std::string message;
  };
  // A row spoils one input and keeps the others acceptable, so the message can be tied to that
  // input. The last rate, 1000000000000, is one above 999999999999, which the next test shows to
  // be accepted.
  const std::vector<Case> cases = {
      {"first above last", last, first, "01", "18", {}, "Produto inicial deve ser menor ou igual ao produto final"},
      {"no first product", "", last, "01", "18", {}, "Produto inicial deve ser informado."},
      {"no last product", first, "", "01", "18", {}, "Produto final deve ser informado."},
      {"no tax", first, last, "", "18", {}, "Imposto deve ser informado."},
      {"unknown tax", first, last, "77", "18", {}, "Imposto não cadastrado."},
      {"tax without type",
       first,
       last,
       "09",
       "18",
       {},
       "O tipo do imposto deve ser parametrizado no parâmetro de vendas."},
      {"non-taxed tax, answered No",
       first,
       last,
       "05",
       "18",
       {mrNo},
       "Todos os registros terão o valor da alíquota atualizado para zero devido o tipo do imposto ser não tributado. "
       "Confirma operação?"},
      {"no rate", first, last, "01", "", {}, "Valor deve ser informado."},
      {"rate above the limit", first, last, "01", "1000000000000", {}, "Alíquota acima do limite."},
  };
  const std::string before = rates();
  // The cases share one opening of the screen, so fill() rewrites the four edits each time and
  // nothing typed for one case leaks into the next.
  run(0, [&](TfrmCadAutomImp& s) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Restricts the called() checks below to the current case. Without it, a GetImposto call
      // from an earlier case would be found again.
      recorder_->calls.clear();
      for (int a : c.answers) dlg_.answerMessage(a);
      fill(s, c.ini, c.fim, c.imp, c.aliq);
      s.sbtConfirma->click();
      EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
      EXPECT_FALSE(called("CadAutImposto"));
      // Compared as std::string, because == between two char pointers would compare addresses and
      // not text.
      if (std::string(c.what) == "first above last") {
        EXPECT_FALSE(called("GetImposto"));  // stopped before the tax is read
        EXPECT_TRUE(s.medIniCdProduto->hasFocus());
      }
    }
  });
  EXPECT_EQ(rates(), before);
  EXPECT_FALSE(called("GetAliqProd"));
}

TEST_F(CadAutomImp, ANonTaxedTaxConfirmedGoesInWithRateZeroAndALimitRateIsAccepted) {
  // Positions 3, 4, 5 and 6 give the four products behind the literal 4 in the counts below. Both
  // ends are product codes and not groups, so the range query here needs no sub-tree condition.
  const std::string first = arv_[3], last = arv_[6];
  const SqlParams range{{"A", first}, {"Z", last}};
  const std::string inRange =
      "SELECT P.CDPRODUTO FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0001' "
      "WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD >= :A AND P.CDARVPROD <= :Z";
  run(0, [&](TfrmCadAutomImp& s) {
    // Queued first because the confirmation opens inside the click. The typed 18 is deliberately
    // not zero, so a stored 0 shows that the tax type overrode the rate.
    dlg_.answerMessage(mrYes);
    fill(s, first, last, "05", "18");
    s.sbtConfirma->click();
    // Two messages are expected here, the confirmation and then the success, so the last one is
    // compared.
    EXPECT_EQ(takeMessages().back(), "Cadastro realizado com sucesso.");
    EXPECT_FALSE(s.nedAliquota->isEnabled());
    EXPECT_FALSE(s.lblAliquota->isEnabled());
    EXPECT_EQ(
        dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '05' AND VRPEALIMPFIS = 0 "
                "AND CDPRODUTO IN (" +
                    inRange + ")",
                range),
        4);
    // A taxed tax enables the rate again; the limit itself passes, and a rate of 0 too.
    fill(s, first, last, "01", "999999999999");
    // fill() sets the tax text without moving the focus. Entering the tax edit and leaving it is
    // what makes the screen read tax 01 and enable the rate that tax 05 had disabled.
    s.medImposto->setFocus();
    s.medIniCdProduto->setFocus();  // leaving the tax edit reads the tax
    EXPECT_TRUE(s.nedAliquota->isEnabled());
    s.nedAliquota->setText("999999999999");
    s.sbtConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cadastro realizado com sucesso."});
    EXPECT_EQ(dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '01' AND "
                      "VRPEALIMPFIS = 999999999999 AND CDPRODUTO IN (" +
                          inRange + ")",
                      range),
              4);
    // Zero is a valid rate for a taxed tax, unlike the empty text that the refusal cases reject
    // with "Valor deve ser informado."
    fill(s, first, last, "01", "0");
    s.sbtConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Cadastro realizado com sucesso."});
    EXPECT_EQ(dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '01' AND "
                      "VRPEALIMPFIS = 0 AND CDPRODUTO IN (" +
                          inRange + ")",
                      range),
              4);
    // A minus sign typed into the rate is discarded.
    s.nedAliquota->clear();
    s.nedAliquota->setFocus();
    // Sent as key presses because setText() would bypass the handling of typed characters. From
    // "-12" the edit must keep a value of 12.
    QTest::keyClicks(s.nedAliquota, "-12");
    EXPECT_EQ(s.nedAliquota->text().toStdString().find('-'), std::string::npos);
    EXPECT_DOUBLE_EQ(s.nedAliquota->Value(), 12.0);
  });
  // Three registrations went through, one with tax 05 and two with tax 01. A total of four rows,
  // one per product, shows that they replaced each other and did not pile up.
  EXPECT_EQ(dbCount("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO IN (" + inRange + ")",
                    range),
            4);
}

// Rates that branch `target` must hold after an export from 0001: the origin's, for the products
// both carry.
std::string expectedSql(const std::string& target) {
  // Counts the origin's rows for which the target carries the product but has no row with the same
  // tax and rate. The result is therefore the number of copies still missing: above 0 before an
  // export, and 0 once the branch has received the rates.
  return "SELECT COUNT(*) FROM ALIQIMPFIS O JOIN PRODFILIAL PF ON PF.CDPRODUTO = O.CDPRODUTO AND PF.CDFILIAL = '" +
         target + "' WHERE O.CDFILIAL = '0001' AND NOT EXISTS (SELECT 1 FROM ALIQIMPFIS D WHERE D.CDFILIAL = '" +
         target + "' AND D.CDPRODUTO = O.CDPRODUTO AND D.CDIMPOSTO = O.CDIMPOSTO AND D.VRPEALIMPFIS = O.VRPEALIMPFIS)";
}

TEST_F(CadAutomImp, ExportToEveryOtherBranchOrToAChosenList) {
  // A recognisable rate in the origin so that a copy shows; the demo's other branches differ.
  db_->execute("UPDATE ALIQIMPFIS SET CDIMPOSTO = '08', VRPEALIMPFIS = 25.5 WHERE CDFILIAL = '0001'");
  // Both branches must differ from the origin at the start, or the zero counts after the exports
  // would prove nothing.
  ASSERT_GT(dbCount(expectedSql("0002")), 0);
  ASSERT_GT(dbCount(expectedSql("0003")), 0);

  // A list with nothing chosen is refused before any call; a list of 0003 exports to 0003 only.
  const std::string before0002 = rates("CDFILIAL = '0002'");
  run(1, [&](TfrmCadAutomImp& s) {
    EXPECT_EQ(s.windowTitle(), QString::fromUtf8("Exportação de imposto"));
    EXPECT_EQ(s.ntbCadAuto->currentIndex(), 1);
    EXPECT_EQ(s.edtFiliOrig->text(), QString("0001"));
    EXPECT_TRUE(s.rbtTodosFilial->isChecked());
    EXPECT_FALSE(s.btnFilial->isEnabled());
    // Every branch but the origin, the last inserted first.
    std::vector<std::string> list;
    for (s.cdsPesqFili.First(); !s.cdsPesqFili.Eof(); s.cdsPesqFili.Next())
      list.push_back(s.cdsPesqFili.FieldByName("CDFILIAL").AsString());
    EXPECT_EQ(list, (std::vector<std::string>{"0003", "0002"}));

    s.rbtListaFilial->click();
    EXPECT_TRUE(s.btnFilial->isEnabled());
    recorder_->calls.clear();
    s.sbtConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial deve ser informada."});
    EXPECT_FALSE(called("setExpAliqProd"));
    EXPECT_FALSE(called("setExpAliqProdFilial"));

    // The choice must be queued before btnFilial opens the dialog. The chosen codes are then kept
    // in one string with a comma on both sides of a code, so a single branch gives ",0003,".
    dlg_.answerPickMany(std::vector<std::string>{"0003"});
    s.btnFilial->click();
    EXPECT_EQ(s.stListaFilial, ",0003,");
    s.sbtConfirma->click();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Exportação de imposto realizada com sucesso.\n"
                                                       "Filiais exportadas (1): 0003."});
  });
  EXPECT_EQ(dbCount(expectedSql("0003")), 0);
  EXPECT_EQ(rates("CDFILIAL = '0002'"), before0002);

  // "Todos": every branch but the origin; "Lista" chosen and then "Todos" again forgets the list.
  db_->execute("UPDATE ALIQIMPFIS SET VRPEALIMPFIS = 26.5 WHERE CDFILIAL = '0001'");
  const std::string origin = rates("CDFILIAL = '0001'");
  run(1, [&](TfrmCadAutomImp& s) {
    s.rbtListaFilial->click();
    dlg_.answerPickMany(std::vector<std::string>{"0002"});
    s.btnFilial->click();
    s.rbtTodosFilial->click();
    EXPECT_TRUE(s.stListaFilial.empty());
    EXPECT_FALSE(s.btnFilial->isEnabled());
    s.sbtConfirma->click();
    // The message lists the branches in ascending order, although the lookup data set offers 0003
    // before 0002.
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Exportação de imposto realizada com sucesso.\n"
                                                       "Filiais exportadas (2): 0002, 0003."});
  });
  EXPECT_EQ(dbCount(expectedSql("0002")), 0);
  EXPECT_EQ(dbCount(expectedSql("0003")), 0);
  EXPECT_EQ(rates("CDFILIAL = '0001'"), origin);
}

// A chain of eight branches: the export shows each branch on its gauge, stops between branches
// when the user cancels (the indicator's button, or Esc), and leaves each branch whole or
// untouched; the closing message names what was done and what was not.
TEST_F(CadAutomImp, ExportShowsEachBranchAndStopsCleanlyBetweenBranches) {
  // Branches 0004 to 0008 receive the products of 0002 but no tax rows, which gives seven targets
  // with the two of the demo. The "000" prefix yields four characters because i stays a single
  // digit.
  for (int i = 4; i <= 8; ++i) {
    const std::string cd = "000" + std::to_string(i);
    db_->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (:C, :N)", {{"C", cd}, {"N", "Filial " + cd}});
    db_->execute(
        "INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO) SELECT :C, CDPRODUTO FROM PRODFILIAL WHERE CDFILIAL = '0002'",
        {{"C", cd}});
  }
  db_->execute("UPDATE ALIQIMPFIS SET CDIMPOSTO = '08', VRPEALIMPFIS = 28.5 WHERE CDFILIAL = '0001'");
  const std::vector<std::string> all{"0002", "0003", "0004", "0005", "0006", "0007", "0008"};
  for (const std::string& b : all) ASSERT_GT(dbCount(expectedSql(b)), 0) << b;

  struct Case {
    const char* how;
    // The cancel request is posted during this call number, and that branch still finishes. With
    // 2, branches 0002 and 0003 are exported and 0004 is not started.
    int stopAfter;  // branches exported before the user stops
  } cases[] = {{"cancel button", 2}, {"Esc", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Raises the origin's rate before both cases, to 29.5 and then 30.5. Branches exported in the
    // first case would otherwise already match in the second, and their zero counts would say
    // nothing.
    db_->execute("UPDATE ALIQIMPFIS SET VRPEALIMPFIS = VRPEALIMPFIS + 1 WHERE CDFILIAL = '0001'");
    std::map<std::string, std::string> before;
    for (const std::string& b : all) before[b] = rates("CDFILIAL = '" + b + "'");
    std::vector<int> gaugeAt;
    int branchCalls = 0;
    // Filled inside run(), since the screen does not exist yet when the hook is installed. The
    // hook holds it by reference and reads it when a branch call arrives.
    TfrmCadAutomImp* screen = nullptr;
    recorder_->onCall = [&](const RecordingDispatcher::Call& call) {
      if (call.method != "setExpAliqProdFilial") return;
      // Runs off the GUI thread: what the user does is posted, and handled between branches.
      if (++branchCalls != c.stopAfter) return;
      // postEvent may be called from another thread and takes ownership of the event, which is why
      // it is created with new. The button case queues its work to qApp's thread instead, because
      // widgets may be touched only on the GUI thread.
      if (std::string(c.how) == "Esc")
        QCoreApplication::postEvent(screen, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      else
        QMetaObject::invokeMethod(
            qApp,
            [] {
              ASSERT_NE(qtBusyIndicator().overlay(), nullptr);
              QPushButton* b = qtBusyIndicator().overlay()->cancelButton();
              ASSERT_TRUE(b->isVisible());
              EXPECT_EQ(b->text(), "Cancelar");
              QTest::mouseClick(b, Qt::LeftButton);
            },
            Qt::QueuedConnection);
    };
    run(1, [&](TfrmCadAutomImp& s) {
      screen = &s;
      QObject::connect(s.gauExportacao, &QProgressBar::valueChanged, [&](int v) { gaugeAt.push_back(v); });
      recorder_->calls.clear();
      s.sbtConfirma->click();
      EXPECT_EQ(s.gauExportacao->MaxValue(), int(all.size()));
      // The gauge stays at the number of finished branches out of seven and does not jump to the
      // end when the export is cancelled.
      EXPECT_EQ(s.gauExportacao->Progress(), c.stopAfter);
      EXPECT_TRUE(s.gauExportacao->isVisible());
    });
    // The hook refers to locals of this iteration, so it is removed before they go out of scope.
    recorder_->onCall = nullptr;
    EXPECT_FALSE(called("setExpAliqProd"));
    EXPECT_EQ(count("setExpAliqProdFilial"), c.stopAfter);
    std::vector<int> expectedGauge;
    for (int i = 1; i <= c.stopAfter; ++i) expectedGauge.push_back(i);
    // From 0, one step per branch.
    ASSERT_FALSE(gaugeAt.empty());
    // Compares the last stopAfter values, so a reset to 0 at the start does no harm: {0, 1, 2} is
    // reduced to {1, 2}. The min keeps the start iterator inside the vector when fewer values
    // arrived.
    EXPECT_EQ(std::vector<int>(gaugeAt.end() - std::min<long>(long(gaugeAt.size()), c.stopAfter), gaugeAt.end()),
              expectedGauge);
    std::string done, left;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // `all` is in export order, so the first stopAfter entries are the finished branches. The
      // loop builds both lists of the message along the way: for 2, "0002, 0003" and then the
      // other five.
      const bool exported = int(i) < c.stopAfter;
      if (exported) {
        EXPECT_EQ(dbCount(expectedSql(all[i])), 0) << all[i] << " whole";
        done += (done.empty() ? "" : ", ") + all[i];
      } else {
        EXPECT_EQ(rates("CDFILIAL = '" + all[i] + "'"), before[all[i]]) << all[i] << " untouched";
        left += (left.empty() ? "" : ", ") + all[i];
      }
    }
    ASSERT_FALSE(dlg_.shown.empty());
    EXPECT_EQ(dlg_.shown.back().type, TMsgDlgType::mtWarning);
    EXPECT_EQ(takeMessages(),
              std::vector<std::string>{"Exportação de imposto interrompida pelo usuário.\nFiliais exportadas (" +
                                       std::to_string(c.stopAfter) + "): " + done +
                                       ".\nFiliais não exportadas (sem alteração) (" +
                                       std::to_string(all.size() - c.stopAfter) + "): " + left + "."});
  }
}

// A branch the server refuses ends the export there: the branches before it stay exported,
// it and those after it untouched, and the message says so.
TEST_F(CadAutomImp, ExportStoppedByAFailingBranchSaysWhatWasDone) {
  db_->execute("UPDATE ALIQIMPFIS SET CDIMPOSTO = '08', VRPEALIMPFIS = 29.5 WHERE CDFILIAL = '0001'");
  const std::string before0003 = rates("CDFILIAL = '0003'");
  run(1, [&](TfrmCadAutomImp& s) {
    // `failing` is keyed by method and not by branch, so setting it beforehand would refuse 0002
    // too. The hook sets it as the call for 0003 arrives, which relies on the hook running before
    // the dispatcher looks the failure up.
    recorder_->onCall = [&](const RecordingDispatcher::Call& call) {
      if (call.method == "setExpAliqProdFilial" && call.args.at(1) == "0003")
        recorder_->failing[call.method] = "Falha de teste.";
    };
    s.sbtConfirma->click();
  });
  // Hook and failure are both removed before the checks, so neither can affect later calls.
  recorder_->onCall = nullptr;
  recorder_->failing.clear();
  EXPECT_EQ(dbCount(expectedSql("0002")), 0);
  EXPECT_EQ(rates("CDFILIAL = '0003'"), before0003);
  // The refused branch is counted among those not exported: 0003 is listed there, and 0002 is the
  // one finished branch.
  EXPECT_EQ(takeMessages(),
            std::vector<std::string>{"Exportação de imposto interrompida por um erro.\nFalha de teste.\n"
                                     "Filiais exportadas (1): 0002.\n"
                                     "Filiais não exportadas (sem alteração) (1): 0003."});
}

TEST_F(CadAutomImp, WithoutTheParameterScreenTheEntryPointOnlySaysSo) {
  closeScreen();
  EXPECT_FALSE(Cli_vnd08503::parGeralLink().ligado());
  const auto before = QApplication::topLevelWidgets().size();
  // Called directly and not through run(), because no screen opens here and so there is no modal
  // loop in which a callback could run. The unchanged number of top-level widgets shows that no
  // hidden screen was left behind.
  Cli_vnd08503::CriaCadAutImp(0);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"A tela \"Parâmetros do CXA\" deve estar aberta para o "
                                                     "cadastramento automático de imposto."});
  EXPECT_FALSE(Cli_vnd08503::boIdCriado);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

}  // namespace
