// The automatic product change (TfrmCadAutoma) offscreen, on the in-process server and the demo
// database of the fixture, with and without the parameter screen open.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>

#include "Cli_vnd05510/cad_automa.h"
#include "Cli_vnd05510/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/platform.h"
#include "pargeral_fixture.h"
#include "tests/support/photo_name_cases.h"

namespace {

// Drives the change from typed or picked codes, through the confirm button, to the recorded server
// calls and the rows of PRODUTO. SetUp gives the products equal attributes and chooses a
// second-level group; a test that needs the form opens it, fills it and confirms, then compares
// messages, calls and row counts with group_ and inGroup_. scr_ is a QPointer that turns null once
// the form is destroyed, so it also tells a closed screen from one a refusal kept open.
class CadAutomaTest : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be checked
    // here before the database is touched.
    if (IsSkipped()) return;
    // The characters each level adds: codes are 2, 4, 7 and 11 long from the first to the fourth
    // level. The lengths and fillers expected in the tests follow from this.
    setProductCodeStructure({2, 2, 3, 4});
    PlatformSettings s;
    s.branch = "0001";
    s.dbSpec = tdb_->spec();
    setPlatformSettings(s);
    // Every product starts from the same attributes, so that each change shows.
    db_->execute("UPDATE PRODUTO SET IDPESAPROD = 'N', QTTARAPROD = 0, IDCOBTXSERV = 'N', NMFOTOPROD = NULL");
    // A group of the second level with sellable products below it, and one after it.
    group_ = scalar(
        "SELECT MIN(G.CDARVPROD) FROM PRODUTO G WHERE G.CDNVPRODUTO = '2' AND EXISTS "
        "(SELECT 1 FROM PRODUTO P WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD > G.CDARVPROD "
        "AND P.CDARVPROD < G.CDARVPROD || 'z')");
    // A second-level code is 2 + 2 characters. An empty group_ must stop here too, because the
    // LIKE pattern would become a bare "%" and match every code.
    ASSERT_EQ(group_.size(), 4u);
    inGroup_ =
        scalar("SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '4' AND CDARVPROD LIKE :G", {{"G", group_ + "%"}});
    ASSERT_NE(inGroup_, "0");
    // With no sellable product outside the group, the checks that nothing outside it changed would
    // pass without proving anything.
    ASSERT_NE(scalar("SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '4' AND CDARVPROD NOT LIKE :G",
                     {{"G", group_ + "%"}}),
              "0");
  }
  // The form goes before the base fixture is taken down; a deletion still pending after the close
  // is carried out by the explicit delivery.
  void TearDown() override {
    if (scr_) scr_->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ParGeralTest::TearDown();
  }

  // Only the pointer is replaced, so a test that loops over cases must have got rid of the
  // previous form before calling this again.
  void open() {
    scr_ = CreateForm<TfrmCadAutoma>();
    scr_->show();
    QApplication::processEvents();
  }
  // Types a code into an edit and leaves it, as a user does.
  void type(TMaskEdit* edit, const std::string& code) {
    // The edit keeps the focus after the text is set. It is left only when the next call focuses
    // something else, which is why tests focus the confirm button after typing the second code.
    edit->setFocus();
    edit->SetText(code);
  }
  // Earlier calls are dropped first, so what updates() and last() report afterwards belongs to
  // this confirmation alone.
  void confirm() {
    recorder_->calls.clear();
    scr_->sbtConfirma->click();
    QApplication::processEvents();
  }
  // Keeps the writing calls, those starting with "Upd" plus AltAutProduto, and leaves out reads
  // such as GetCadProduto. An empty result therefore means that no change was sent.
  std::vector<std::string> updates() const {
    std::vector<std::string> m;
    for (const std::string& s : recorder_->methods())
      if (s.rfind("Upd", 0) == 0 || s == "AltAutProduto") m.push_back(s);
    return m;
  }
  // Sellable products of the group / outside it whose column holds the value.
  std::string count(const std::string& condition, bool inside) {
    // The condition is pasted into the SQL as written, while the group is bound as :G. The result
    // is text, to be compared with inGroup_ or "0"; a row whose tested column is NULL does not
    // satisfy an equality and is not counted.
    return scalar("SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '4' AND CDARVPROD " +
                      std::string(inside ? "LIKE" : "NOT LIKE") + " :G AND " + condition,
                  {{"G", group_ + "%"}});
  }

  // Every product row as text, to compare before and after.
  std::string dumpProdutos() {
    std::string out;
    // The fixed order makes two dumps comparable as plain strings, and the "<null>" mark keeps a
    // NULL distinct from an empty text.
    for (const Row& r : db_->query("SELECT * FROM PRODUTO ORDER BY CDPRODUTO").rows) {
      for (const Variant& v : r) out += (v.isNull() ? std::string("<null>") : v.toString()) + "|";
      out += "\n";
    }
    return out;
  }

  QPointer<TfrmCadAutoma> scr_;
  // The four-character group code, and the number of fourth-level products below it as the text
  // the query returned.
  std::string group_, inGroup_;
};

// The table is not reset between the cases, so later ones run over the changes of earlier ones.
// That does no harm because each condition looks only at the columns of its own kind.
TEST_F(CadAutomaTest, EachKindChangesTheWholeGroupOfARangeEndingAtAGroupCode) {
  struct Case {
    const char* what;
    std::function<void(TfrmCadAutoma&)> choose;
    const char* changed;                // condition on the changed products
    // In order: weighing flag, tare, service charge flag, photo flag, photo name. An unticked
    // weighing box still sends tare "0", and an unticked photo box sends "N" with an empty name.
    std::vector<std::string> lastArgs;  // the call's arguments after the range and the levels
  };
  const std::vector<Case> cases = {
      {"weighing",
       [](TfrmCadAutoma& s) {
         s.chkPesaProd->click();
         s.cbbPesaProd->SetText("Sim");
         // The argument must read exactly "0.125", while the stored column is checked within a
         // narrow window, so that its numeric representation does not matter.
         s.nedQtTara->setValue(0.125);
       },
       "IDPESAPROD = 'S' AND QTTARAPROD > 0.124 AND QTTARAPROD < 0.126",
       {"S", "0.125", "", "N", ""}},
      {"service charge",
       [](TfrmCadAutoma& s) {
         s.chkCobraTxServ->click();
         s.cmbCobraTxServ->SetText("SIM");
       },
       "IDCOBTXSERV = 'S'",
       {"", "0", "S", "N", ""}},
      {"photo",
       [](TfrmCadAutoma& s) {
         s.chkFotoProd->click();
         s.edtFotoProd->setText("prato.jpg");
       },
       "NMFOTOPROD = 'prato.jpg'",
       {"", "0", "", "S", "prato.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    // The inputs start locked, so every choose function clicks its box before it sets a value.
    EXPECT_FALSE(scr_->cbbPesaProd->isEnabled());
    EXPECT_FALSE(scr_->cmbCobraTxServ->isEnabled());
    EXPECT_FALSE(scr_->edtFotoProd->isEnabled());
    // The range runs from the group to itself: the last code's sub-tree is inside.
    type(scr_->medCdProdIni, group_);
    type(scr_->medCdProdFim, group_);
    scr_->sbtConfirma->setFocus();
    c.choose(*scr_);
    confirm();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"A alteração automática foi realizada com sucesso."});
    // One call carries the range, the levels and every kind, unticked ones empty.
    EXPECT_EQ(updates(), std::vector<std::string>{"AltAutProduto"});
    const auto* call = recorder_->last("AltAutProduto");
    ASSERT_NE(call, nullptr);
    // A four-character group is filled up to eleven: "0102" would give "01020000000" and
    // "0102zzzzzzz". As "z" sorts after the digits, every code that continues the group falls
    // between the two. The "4" is the level argument.
    std::vector<std::string> expected{group_ + "0000000", group_ + "zzzzzzz", "4"};
    expected.insert(expected.end(), c.lastArgs.begin(), c.lastArgs.end());
    EXPECT_EQ(call->args, expected);
    // Together the two counts pin the change to the group: all of its sellable products have the
    // new value and none outside does.
    EXPECT_EQ(count(c.changed, true), inGroup_);
    EXPECT_EQ(count(c.changed, false), "0");
    EXPECT_FALSE(scr_) << "the screen closes after a successful run";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(CadAutomaTest, TheTreeSearchIndentsTheLevelsAndAPickedGroupEndsTheRange) {
  open();
  // Each row as the pick list shows it: the name indented by the level.
  struct Shown {
    std::string code, name, display;
    int level;
  };
  std::vector<Shown> rows;
  // The rows are collected inside the callback because the indented names exist only while the
  // pick list is up. The click on the search button below is what runs it.
  dlg_.answerPickRow([&](TDataSource& src) {
    TDataSet& ds = *src.DataSet();
    TField& nome = ds.FieldByName("NMPRODUTO");
    for (int i = 0; i < ds.RecordCount(); ++i)
      rows.push_back({ds.FieldByName("CDARVPROD").ValueAt(i).toString(), nome.ValueAt(i).toString(),
                      nome.DisplayTextAt(i), int(ds.FieldByName("CDNVPRODUTO").ValueAt(i).toInt())});
    return ds.Locate("CDARVPROD", {Variant(rows.front().code)});  // the first row: a top group
  });
  scr_->btpProdIni->click();
  QApplication::processEvents();
  ASSERT_FALSE(rows.empty());
  std::map<int, int> perLevel;
  for (const Shown& r : rows) {
    SCOPED_TRACE(r.code);
    ++perLevel[r.level];
    // Four blanks for each level below the first: a level 1 name has none, a level 3 name has
    // eight.
    EXPECT_EQ(r.display, std::string(std::size_t(4 * (r.level - 1)), ' ') + r.name);
    // The level worked out from the code must agree with the one stored in CDNVPRODUTO.
    EXPECT_EQ(DBPictObj(0)->NivelDoCodigo(r.code), r.level);
  }
  EXPECT_EQ(perLevel.size(), 4u);  // groups of every level and the sellable products
  EXPECT_EQ(rows.front().level, 1);
  EXPECT_EQ(scr_->medCdProdIni->Text(), rows.front().code);
  EXPECT_EQ(scr_->edtNmProdIni->text().toStdString(), rows.front().name);
  // After the pick the list shows the names as they are.
  EXPECT_EQ(scr_->cdsProduto.FieldByName("NMPRODUTO").DisplayText(), rows.front().name);

  dlg_.answerPickRow([&](TDataSource& src) { return src.DataSet()->Locate("CDARVPROD", {Variant(group_)}); });
  scr_->btpProdFim->click();
  QApplication::processEvents();
  EXPECT_EQ(scr_->medCdProdFim->Text(), group_);
  const std::string groupName = scalar("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = :G", {{"G", group_}});
  EXPECT_EQ(scr_->edtNmProdFim->text().toStdString(), groupName);
  // Confirming validates both picked groups and changes the whole range.
  scr_->chkCobraTxServ->click();
  scr_->cmbCobraTxServ->SetText("SIM");
  scr_->sbtConfirma->setFocus();
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"A alteração automática foi realizada com sucesso."});
  const auto* call = recorder_->last("AltAutProduto");
  ASSERT_NE(call, nullptr);
  // The first code depends on the demo data, so its lower bound is computed with InicioFaixa,
  // whose filling has a test of its own, instead of being written out.
  EXPECT_EQ(call->args, (std::vector<std::string>{TfrmCadAutoma::InicioFaixa(rows.front().code), group_ + "zzzzzzz",
                                                  "4", "", "0", "S", "N", ""}));
  // Only the inside is counted: the range starts at the first top group, so products outside
  // group_ may rightly change as well.
  EXPECT_EQ(count("IDCOBTXSERV = 'S'", true), inGroup_);
}

// With nothing ticked the success message still appears, so only the empty call list and the
// untouched columns show that nothing was sent.
TEST_F(CadAutomaTest, NoBoxTickedValidatesTheRangeAndSendsNothing) {
  open();
  type(scr_->medCdProdIni, group_);
  type(scr_->medCdProdFim, group_);
  scr_->sbtConfirma->setFocus();
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"A alteração automática foi realizada com sucesso."});
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(count("IDPESAPROD = 'N' AND IDCOBTXSERV = 'N' AND NMFOTOPROD IS NULL", true), inGroup_);
}

TEST_F(CadAutomaTest, ARefusedRangeSendsNothingAndKeepsTheScreen) {
  // As a start code this inverts the range only because it lies beyond the whole sub-tree of
  // group_, whose end bound is filled with "z". A code inside the group would still give a valid
  // range.
  const std::string last = scalar("SELECT MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '4'");
  struct Case {
    std::string first, last, message;
  };
  const std::vector<Case> cases = {
      {"", group_, "Produto inicial deve ser informado."},
      {group_, "", "Produto final deve ser informado."},
      {"9898", group_, "Produto não cadastrado."},
      {group_, "9898", "Produto não cadastrado."},
      {last, group_, "Produto inicial deve ser menor ou igual ao produto final."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + ".." + c.last);
    open();
    // The screen opens in its first field: leave it before the range is set in code, so only
    // Confirmar checks the range.
    scr_->sbtConfirma->setFocus();
    // A box is ticked so that the missing call can only come from the refusal and not from having
    // nothing to change.
    scr_->chkCobraTxServ->click();
    scr_->cmbCobraTxServ->SetText("SIM");
    scr_->medCdProdIni->SetText(c.first);
    scr_->medCdProdFim->SetText(c.last);
    confirm();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(updates().empty());
    ASSERT_TRUE(scr_) << "a refusal keeps the screen open";
    EXPECT_EQ(count("IDCOBTXSERV = 'S'", true), "0");
    // A refused form stays open, so it is closed by hand before the next case creates another.
    scr_->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// "01" receives nine filler characters and the trimmed "0102" seven. A full eleven-character code
// gets none, so both bounds are equal and the range holds that single code.
TEST_F(CadAutomaTest, RangeBoundsAreTrimmedAndFilledToAFullCode) {
  struct Case {
    std::string typed, start, end;
  };
  const std::vector<Case> cases = {
      {"01", "01000000000", "01zzzzzzzzz"},
      {"  0102 ", "01020000000", "0102zzzzzzz"},
      {"01020030004", "01020030004", "01020030004"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TfrmCadAutoma::InicioFaixa(c.typed), c.start) << c.typed;
    EXPECT_EQ(TfrmCadAutoma::FimFaixa(c.typed), c.end) << c.typed;
  }
  // Both spellings of each answer give the same flag, and an empty text stays empty instead of
  // counting as "N".
  for (auto [text, flag] : std::vector<std::pair<std::string, std::string>>{
           {"Sim", "S"}, {"SIM", "S"}, {"Não", "N"}, {"NÃO", "N"}, {"", ""}})
    EXPECT_EQ(TfrmCadAutoma::Indicador(text), flag) << text;
}

TEST_F(CadAutomaTest, ChoosingSimWithAnEmptyTareSendsTareZero) {
  open();
  type(scr_->medCdProdIni, group_);
  type(scr_->medCdProdFim, group_);
  scr_->chkPesaProd->click();
  EXPECT_TRUE(scr_->cbbPesaProd->isEnabled());
  EXPECT_TRUE(scr_->nedQtTara->isEnabled());
  // The tare is emptied first to show which choice fills it: "Não" leaves it empty, "Sim" puts a
  // value in.
  scr_->nedQtTara->Clear();
  scr_->cbbPesaProd->SetText("Não");
  EXPECT_TRUE(scr_->nedQtTara->IsEmpty());
  scr_->cbbPesaProd->SetText("Sim");
  EXPECT_FALSE(scr_->nedQtTara->IsEmpty());
  scr_->sbtConfirma->setFocus();
  confirm();
  const auto* call = recorder_->last("AltAutProduto");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args.at(3), "S");
  // SetUp already stored tare 0 in every product, so the argument, not the row count below, proves
  // that a zero was sent.
  EXPECT_EQ(call->args.at(4), "0");
  EXPECT_EQ(count("IDPESAPROD = 'S' AND QTTARAPROD = 0", true), inGroup_);
}

// Weighing, service charge and a photo with a directory: the photo is refused before anything is
// sent, so no product changes at all.
TEST_F(CadAutomaTest, AValueTheServerWouldRefuseStopsTheRunBeforeAnyCall) {
  struct Case {
    const char* what;
    // Runs after valid values were entered for all three kinds, so the spoiled one is the only
    // reason for the refusal.
    std::function<void(TfrmCadAutoma&)> spoil;
    std::string message;
    std::function<QWidget*(TfrmCadAutoma&)> focus;
  };
  const std::vector<Case> cases = {
      {"photo with a directory", [](TfrmCadAutoma& s) { s.edtFotoProd->setText("fotos/arroz.jpg"); },
       "Foto do produto \"fotos/arroz.jpg\": informe somente o nome do arquivo, sem diretório; o diretório das "
       "fotos é o do caixa.",
       [](TfrmCadAutoma& s) -> QWidget* { return s.edtFotoProd; }},
      {"tare that is no number", [](TfrmCadAutoma& s) { s.nedQtTara->setText("1,2,3"); },
       "Tara do produto deve ser um número maior ou igual a zero.",
       [](TfrmCadAutoma& s) -> QWidget* { return s.nedQtTara; }},
      {"negative tare", [](TfrmCadAutoma& s) { s.nedQtTara->setText("-1"); },
       "Tara do produto deve ser um número maior ou igual a zero.",
       [](TfrmCadAutoma& s) -> QWidget* { return s.nedQtTara; }},
  };
  // One dump serves all cases, since none of them may change a row.
  const std::string before = dumpProdutos();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    type(scr_->medCdProdIni, group_);
    type(scr_->medCdProdFim, group_);
    scr_->chkPesaProd->click();
    scr_->nedQtTara->setValue(0.5);
    scr_->chkCobraTxServ->click();
    scr_->cmbCobraTxServ->SetText("SIM");
    scr_->chkFotoProd->click();
    scr_->edtFotoProd->setText("arroz.jpg");
    c.spoil(*scr_);
    scr_->sbtConfirma->setFocus();
    confirm();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(updates().empty());
    ASSERT_TRUE(scr_) << "a refusal keeps the screen open";
    // The focus was on the confirm button just before, so finding it on the offending input shows
    // that the refusal moved it there.
    EXPECT_EQ(QApplication::focusWidget(), c.focus(*scr_));
    EXPECT_EQ(dumpProdutos(), before);
    scr_->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A run the server refuses changes no product, and the screen says so.
TEST_F(CadAutomaTest, ARefusedRunChangesNoProductAndSaysSo) {
  open();
  type(scr_->medCdProdIni, group_);
  type(scr_->medCdProdFim, group_);
  scr_->chkPesaProd->click();
  scr_->chkCobraTxServ->click();
  scr_->cmbCobraTxServ->SetText("SIM");
  scr_->chkFotoProd->click();
  scr_->edtFotoProd->setText("x.jpg");
  const std::string before = dumpProdutos();
  // The recorder answers this method with the error but still logs the call, hence the single
  // entry expected in updates().
  recorder_->failing["AltAutProduto"] = "Servidor indisponível.";
  scr_->sbtConfirma->setFocus();
  confirm();
  EXPECT_EQ(updates(), std::vector<std::string>{"AltAutProduto"});
  // The screen adds its own second line to the server's text, telling the user that the run had no
  // partial effect.
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Servidor indisponível.\nNenhum produto foi alterado."});
  ASSERT_TRUE(scr_);
  EXPECT_TRUE(scr_->isVisible());
  EXPECT_EQ(dumpProdutos(), before);
}

// The photo names the product grid and the server take: the tool takes and refuses the same.
TEST_F(CadAutomaTest, PhotoNamesAreTakenAsTheGridAndTheServerTakeThem) {
  for (const PhotoNameCase& c : photoNameCases()) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    // A known name in every row makes both outcomes visible: a typed name that is stored as NULL
    // really clears it, and a refused one leaves it in place.
    db_->execute("UPDATE PRODUTO SET NMFOTOPROD = 'antes.jpg'");
    const std::string before = dumpProdutos();
    open();
    type(scr_->medCdProdIni, group_);
    type(scr_->medCdProdFim, group_);
    scr_->chkFotoProd->click();
    scr_->edtFotoProd->setText(QString::fromStdString(c.typed));
    // A shortened text is no longer the case under test and might be a valid name, so such a case
    // must be one marked as refused and is not confirmed. Length is compared as QString, in the
    // units maxLength counts, not in UTF-8 bytes.
    if (scr_->edtFotoProd->text().toStdString() != c.typed) {
      // The edit takes no more characters than the column holds.
      EXPECT_GT(QString::fromStdString(c.typed).size(), scr_->edtFotoProd->maxLength());
      EXPECT_FALSE(c.accepted);
      scr_->close();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      continue;
    }
    scr_->sbtConfirma->setFocus();
    confirm();
    const auto shown = takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    if (c.accepted) {
      EXPECT_EQ(shown[0], "A alteração automática foi realizada com sucesso.");
      // The stored name may differ from the typed one; an empty stored name is expected as NULL in
      // the column.
      EXPECT_EQ(count(c.stored.empty() ? "NMFOTOPROD IS NULL" : "NMFOTOPROD = '" + c.stored + "'", true), inGroup_);
    } else {
      EXPECT_NE(shown[0].find("Foto do produto"), std::string::npos) << shown[0];
      EXPECT_TRUE(updates().empty());
      EXPECT_EQ(dumpProdutos(), before);
      // Only the refused branch closes the form, because an accepted run closes it by itself.
      scr_->close();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Opened over the parameter screen, the run goes through its connection and reloads its grid.
// The run sees the parameter screen only while it is open: afterwards it calls through its own
// connection and refreshes nothing.
TEST_F(CadAutomaTest, AfterTheParameterScreenClosesTheRunWorksOnItsOwn) {
  EXPECT_EQ(Cli_vnd05510::parGeralAberto(), nullptr);
  openScreen();
  ASSERT_NE(Cli_vnd05510::parGeralAberto(), nullptr);
  // Addresses are compared: the run must get the very connection object of the open screen, not an
  // equal one.
  EXPECT_EQ(&Cli_vnd05510::parGeralAberto()->NetParGeral(), &frm_->netPargeral);
  closeScreen();
  EXPECT_EQ(Cli_vnd05510::parGeralAberto(), nullptr);
  open();
  type(scr_->medCdProdIni, group_);
  type(scr_->medCdProdFim, group_);
  scr_->chkCobraTxServ->click();
  scr_->cmbCobraTxServ->SetText("SIM");
  scr_->sbtConfirma->setFocus();
  confirm();
  // The full call list is compared, so a grid reload would show up here as an extra GetCadProduto.
  EXPECT_EQ(recorder_->methods(), (std::vector<std::string>{"AltAutProduto"}));
  EXPECT_EQ(count("IDCOBTXSERV = 'S'", true), inGroup_);
}

TEST_F(CadAutomaTest, ARunRefreshesTheParameterScreensProductGrid) {
  openScreen();
  // Selecting the node loads the product grid; the reload checked below needs that data set to be
  // active.
  selectNode("Parâmetros Gerais Produto");
  ASSERT_TRUE(produto().cdsCadProduto.Active());
  open();
  type(scr_->medCdProdIni, group_);
  type(scr_->medCdProdFim, group_);
  scr_->chkCobraTxServ->click();
  scr_->cmbCobraTxServ->SetText("SIM");
  scr_->sbtConfirma->setFocus();
  confirm();
  // The order matters: the reload has to follow the change, or the grid would show the old values.
  EXPECT_EQ(recorder_->methods(), (std::vector<std::string>{"AltAutProduto", "GetCadProduto"}));
  int shownS = 0;
  // Counts in the grid's own data set and not in the database. SetUp stored "N" everywhere, so a
  // grid that was not reloaded would count zero.
  TClientDataSet& cds = produto().cdsCadProduto;
  for (cds.First(); !cds.Eof(); cds.Next())
    if (cds.FieldByName("CDARVPROD").AsString().rfind(group_, 0) == 0 &&
        cds.FieldByName("IDCOBTXSERV").AsString() == "S")
      ++shownS;
  // The expected number is limited to products linked to branch 0001 through PRODFILIAL, so it can
  // be lower than inGroup_, which counts the group across the whole table.
  EXPECT_EQ(std::to_string(shownS), scalar("SELECT COUNT(*) FROM PRODUTO P JOIN PRODFILIAL F ON F.CDPRODUTO = "
                                           "P.CDPRODUTO AND F.CDFILIAL = '0001' WHERE P.CDARVPROD LIKE :G "
                                           "AND P.CDNVPRODUTO = '4'",
                                           {{"G", group_ + "%"}}));
}

}  // namespace
