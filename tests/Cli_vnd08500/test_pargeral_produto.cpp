// The product page (product grid and percentages) and the fiscal page, on real widgets offscreen
// over the in-process server and the fixture's demo database.
#include <algorithm>

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "Cli_vnd08500/pag_fiscal.h"
#include "Cli_vnd08500/pag_produto.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "pargeral_fixture.h"
#include "tests/support/photo_name_cases.h"

namespace {

// Drives the product page's two grids and the fiscal page through real focus changes and button
// clicks, then compares what the dataset shows, what the database stores and which messages
// appeared. Tests open the screen first and then select a node, because loading hangs on those
// steps and, for the percentages, on leaving the branch filter. The fixture's db_, dlg_ and
// recorder_ are shared by the helpers and tests: rows are prepared in db_, answers are queued in
// dlg_ before the click that asks, and recorder_ tells which server calls were made. takeMessages
// is called after a step so that the next check starts without its messages.
class ProdutoPageTest : public ParGeralTest {
 protected:
  // The product grid of the login branch, loaded by its node.
  void openProducts() {
    openScreen();
    selectNode("Parâmetros Gerais Produto");
    // A failed ASSERT here returns from this helper only; the calling test goes on, so its later
    // failures may merely follow from this one.
    ASSERT_TRUE(produto().cdsCadProduto.Active());
    ASSERT_FALSE(produto().cdsCadProduto.IsEmpty());
    // Focus is moved into the grid and the event queue drained, so a test begins with the
    // focus-driven work finished rather than halfway through it.
    produto().dbgProdCdBarra->setFocus();
    QApplication::processEvents();
  }
  // The percentages of the login branch, loaded by leaving the branch filter.
  void openPercentages() {
    openScreen();
    selectNode("Percentual para Cálculo do Preço do Produto");
    // Selecting the node is not enough when the branch is editable: the list is requested when
    // focus leaves the branch filter, and moving to the grid does that. Without this step the
    // dataset stays closed and the ASSERT below fails.
    produto().dbgPERCACRPROD->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(produto().cdsPERCACRPROD.Active());
  }
  // Two sellable products of the branch: their internal codes.
  std::pair<std::string, std::string> twoProducts() {
    // Ordering by CDARVPROD makes the pair the same on each call for the same data, with the lower
    // code first. With fewer than two rows the EXPECT records a failure and at() throws, so no row
    // is read out of range.
    DataPacket p = db_->query(
        "SELECT P.CDPRODUTO FROM PRODUTO P JOIN PRODFILIAL F ON F.CDPRODUTO = P.CDPRODUTO AND F.CDFILIAL = '0001' "
        "WHERE P.CDNVPRODUTO = '4' ORDER BY P.CDARVPROD");
    EXPECT_GE(p.rows.size(), 2u);
    return {p.rows.at(0)[0].toString(), p.rows.at(1)[0].toString()};
  }
  // A column name cannot be a bound parameter, so it is pasted into the SQL and must be a literal
  // from the test; only the product code is bound. The result is text, so tests that must tell
  // NULL from an empty value query IS NULL separately.
  std::string column(const std::string& cdproduto, const char* col) {
    return scalar(std::string("SELECT ") + col + " FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", cdproduto}});
  }
  void locate(const std::string& cdproduto) { ASSERT_TRUE(produto().cdsCadProduto.Locate("CDPRODUTO", {cdproduto})); }
  // Each match adds 1 to the total. The count runs since recorder_->calls was last cleared, so
  // tests either clear it first or compare with a count taken before the action.
  int calls(const std::string& method) {
    int n = 0;
    for (const auto& c : recorder_->calls) n += c.method == method;
    return n;
  }
};

// The code columns hold every masked code whole ("01.01.001.0001"), in the product grid and
// in the percentages grid.
TEST_F(ProdutoPageTest, CodeColumnsAreWideEnoughForTheMaskedCode) {
  openProducts();
  TDBGrid* g = produto().dbgProdCdBarra;
  const int col = IndiceCol(g, "CDARVPROD");
  ASSERT_GE(col, 0);
  TClientDataSet& cds = produto().cdsCadProduto;
  // widest is kept in pixels, not characters, because the font decides the room a code needs. full
  // counts complete codes, so the test cannot pass on a grid that holds nothing but short group
  // codes.
  int widest = 0, full = 0;
  for (int r = 0; r < cds.RecordCount(); ++r) {
    const QString shown = g->model()->index(r, col).data().toString();
    // "01.01.001.0001" has three dots and adds 1; a group such as "01.01" has one dot and adds 0.
    full += shown.count('.') == 3;  // a sellable product's whole code; groups show their levels
    widest = std::max(widest, g->fontMetrics().horizontalAdvance(shown));
  }
  ASSERT_GT(full, 0);
  EXPECT_GE(g->columnWidth(col), widest + 8);
  selectNode("Percentual para Cálculo do Preço do Produto");
  TDBGrid* pg = produto().dbgPERCACRPROD;
  const int pcol = IndiceCol(pg, "CDARVPROD");
  ASSERT_GE(pcol, 0);
  // Selecting the node alone does not load the percentages of an editable branch, so this grid is
  // held to the widest code measured in the product grid.
  EXPECT_GE(pg->columnWidth(pcol), widest + 8);
}

TEST_F(ProdutoPageTest, ABarCodeOfAnotherProductIsRefusedAndAnUnchangedOneIsNeverLookedUp) {
  auto [a, b] = twoProducts();
  // Both bar codes are written before the screen opens, so the grid reads them as the stored
  // values that later edits are compared with.
  db_->execute("UPDATE PRODUTO SET CDBARPRODUTO = '7891000000001' WHERE CDPRODUTO = :P", {{"P", a}});
  db_->execute("UPDATE PRODUTO SET CDBARPRODUTO = '7891000000002' WHERE CDPRODUTO = :P", {{"P", b}});
  openProducts();
  TClientDataSet& cds = produto().cdsCadProduto;
  struct Case {
    std::string bar;      // the new bar code of product b
    std::string message;  // empty: saved
    bool looksUp;         // the bar-code query runs
  };
  // The order of the cases matters. The refused first case leaves product b at 7891000000002, the
  // second stores 7891000000003, and only then does typing 7891000000003 again count as unchanged
  // in the third.
  const std::vector<Case> cases = {
      {"7891000000001", "Código de barra já cadastrado.", true},
      {"7891000000003", "", true},
      {"7891000000003", "", false},  // unchanged, only the short name changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar + (c.looksUp ? "" : " unchanged"));
    locate(b);
    // The query is closed before each save, so Active() afterwards shows whether this save opened
    // it and not an earlier one.
    produto().qryCdBarra.Close();
    cds.Edit();
    cds.FieldByName("CDBARPRODUTO").setText(c.bar);
    // The short name differs from the stored one in each case, which gives the save something to
    // write even when the bar code is the same.
    cds.FieldByName("NMPRODIMPFIS").setText("CURTO " + c.bar);
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
    EXPECT_EQ(produto().qryCdBarra.Active(), c.looksUp);
    if (c.message.empty()) {
      EXPECT_TRUE(takeMessages().empty());
      EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
      EXPECT_EQ(column(b, "CDBARPRODUTO"), c.bar);
      EXPECT_EQ(column(b, "NMPRODIMPFIS"), "CURTO " + c.bar);
    } else {
      EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
      EXPECT_EQ(cds.State(), TDataSetState::dsEdit) << "the record stays in edit mode";
      EXPECT_EQ(column(b, "CDBARPRODUTO"), "7891000000002");
      // The refused edit is still open here; dropping it lets the next case locate and edit from
      // the stored row.
      cds.Cancel();
    }
  }
  EXPECT_EQ(column(a, "CDBARPRODUTO"), "7891000000001");
}

// What each visible column of a grid shows as its title, and whether every title fits its column.
struct GridTitles {
  QStringList titles;
  QStringList raw;  // titles that are the bare field name
  QStringList cut;  // titles wider than their column
};
// Works on the grid's model rather than its data, so it gives titles whether or not the dataset is
// open. The three lists let a failure name the offending titles instead of just counting them.
GridTitles gridTitles(TDBGrid& grid) {
  GridTitles g;
  QHeaderView* h = grid.horizontalHeader();
  for (int c = 0; c < grid.model()->columnCount(); ++c) {
    const QString t = grid.model()->headerData(c, Qt::Horizontal).toString();
    g.titles << t;
    // The position in the model and the position in Columns() are different numberings, so c is
    // translated before the column's FieldName is read. Indexing Columns() with c directly could
    // compare a title with another column's field.
    const int i = static_cast<TDataSetModel*>(grid.model())->columnIndexAt(c);
    const auto& col = grid.Columns().at(std::size_t(i));
    if (t == QString::fromStdString(col.FieldName)) g.raw << t;
    // sectionSizeHint is the width the header asks for to show its title. With a section of 80
    // pixels and a hint of 95 the title is listed as cut; at 95 or more it is not.
    if (h->sectionSize(c) < h->sectionSizeHint(c)) g.cut << t;
  }
  return g;
}

TEST_F(ProdutoPageTest, GridTitlesAreTheirLabelsBeforeTheFirstLoadAndFitTheirColumns) {
  openScreen();
  selectNode("Produto");
  TDBGrid* grids[] = {produto().dbgProdCdBarra, produto().dbgPERCACRPROD};
  std::vector<GridTitles> before;
  for (TDBGrid* g : grids) {
    before.push_back(gridTitles(*g));
    EXPECT_GT(before.back().titles.size(), 2) << g->objectName().toStdString();
    EXPECT_TRUE(before.back().raw.isEmpty()) << before.back().raw.join(", ").toStdString();
  }
  // Proves that the titles of the percentages grid were collected while its dataset was still
  // closed, which is the case the first half is about.
  ASSERT_FALSE(produto().cdsPERCACRPROD.Active());
  selectNode("Parâmetros Gerais Produto");
  ASSERT_TRUE(produto().cdsCadProduto.Active());
  selectNode("Percentual para Cálculo do Preço do Produto");
  produto().dbgPERCACRPROD->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(produto().cdsPERCACRPROD.Active());
  for (std::size_t i = 0; i < std::size(grids); ++i) {
    const GridTitles after = gridTitles(*grids[i]);
    // Joining the titles compares their texts and their order in one go, and a failure prints both
    // whole lists. Loading data must neither rename nor move a column.
    EXPECT_EQ(after.titles.join(" | ").toStdString(), before[i].titles.join(" | ").toStdString());
    EXPECT_TRUE(after.cut.isEmpty()) << after.cut.join(", ").toStdString();
  }
}

TEST_F(ProdutoPageTest, AnEmptyTareIsStoredAsZeroAndYesNoFieldsShowTheirTexts) {
  auto [a, b] = twoProducts();
  // The starting values make each of the three edits a real change: 0.5 becomes empty, 'S' becomes
  // Não, and NULL becomes an empty text that must end up as N.
  db_->execute("UPDATE PRODUTO SET QTTARAPROD = 0.5, IDPESAPROD = 'S', IDCOBTXSERV = NULL WHERE CDPRODUTO = :P",
               {{"P", a}});
  openProducts();
  TClientDataSet& cds = produto().cdsCadProduto;
  locate(a);
  EXPECT_EQ(cds.FieldByName("QTTARAPROD").DisplayText(), "0,50");
  EXPECT_EQ(cds.FieldByName("IDPESAPROD").DisplayText(), "Sim");
  EXPECT_EQ(cds.FieldByName("IDCOBTXSERV").DisplayText(), "");
  cds.Edit();
  cds.FieldByName("QTTARAPROD").setText("");
  cds.FieldByName("IDPESAPROD").setText("Não");
  cds.FieldByName("IDCOBTXSERV").setText("");
  // Post alone is enough to store the row: the database is read right after it, with no click on
  // the confirm button.
  cds.Post();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(column(a, "QTTARAPROD"), "0") << "stored as 0, not null";
  EXPECT_EQ(column(a, "IDPESAPROD"), "N");
  EXPECT_EQ(column(a, "IDCOBTXSERV"), "N") << "any text but Sim stores N";
  locate(b);
  cds.Edit();
  // Typed with a decimal comma and stored as the number 1.25, so the column read back as text has
  // a point.
  cds.FieldByName("QTTARAPROD").setText("1,25");
  cds.FieldByName("IDCOBTXSERV").setText("Sim");
  cds.Post();
  EXPECT_EQ(column(b, "QTTARAPROD"), "1.25");
  EXPECT_EQ(column(b, "IDCOBTXSERV"), "S");
}

// The photo cell takes and refuses the names the automatic change and the server do, and stores
// them as they do.
TEST_F(ProdutoPageTest, ThePhotoCellFollowsTheOneRuleOfPhotoNames) {
  auto [a, b] = twoProducts();
  openProducts();
  TClientDataSet& cds = produto().cdsCadProduto;
  for (const PhotoNameCase& c : photoNameCases()) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    // Each case starts from a known name, so a refusal can be told from a save: after a refusal
    // antes.jpg must still be there, after an accepted name c.stored must have replaced it.
    db_->execute("UPDATE PRODUTO SET NMFOTOPROD = 'antes.jpg' WHERE CDPRODUTO = :P", {{"P", a}});
    // The row was changed behind the grid's back. Reading it again keeps the later save from being
    // refused as another user's change, which would hide the result of the name rule.
    frm_->sbtVerificarClick();
    locate(a);
    takeMessages();
    cds.Edit();
    // A refused name raises an error inside setText, before any Post. guarded catches it, shows
    // its message and returns false, so taken tells whether the field accepted the text.
    const bool taken = guarded([&] { cds.FieldByName("NMFOTOPROD").setText(c.typed); });
    EXPECT_EQ(taken, c.accepted);
    if (taken) {
      EXPECT_TRUE(guarded([&] { cds.Post(); }));
      EXPECT_TRUE(takeMessages().empty());
      EXPECT_EQ(column(a, "NMFOTOPROD"), c.stored);
      // The text comparison above cannot tell NULL from an empty string. When c.stored is empty
      // the column must be NULL, so the count is 1; for any other name it is 0.
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM PRODUTO WHERE CDPRODUTO = :P AND NMFOTOPROD IS NULL", {{"P", a}}),
                c.stored.empty() ? "1" : "0");
    } else {
      const auto shown = takeMessages();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find("Foto do produto"), std::string::npos) << shown[0];
      cds.Cancel();
      EXPECT_EQ(column(a, "NMFOTOPROD"), "antes.jpg");
    }
  }
  // Typed into the cell as a user does: refused as it is entered, nothing sent.
  db_->execute("UPDATE PRODUTO SET NMFOTOPROD = NULL WHERE CDPRODUTO = :P", {{"P", b}});
  frm_->sbtVerificarClick();
  locate(b);
  pagProduto& p = produto();
  p.dbgProdCdBarra->setFocus();
  p.dbgProdCdBarra->setSelectedIndex(IndiceCol(p.dbgProdCdBarra, "NMFOTOPROD"));
  // Earlier cases saved product a, so the calls are cleared to let the zero count of SetCadProduto
  // below cover only what is typed here.
  recorder_->calls.clear();
  takeMessages();
  // The first key opens the cell's editor, which takes the rest.
  QTest::keyClick(p.dbgProdCdBarra, 'f');
  // The focus widget is looked up again for each step because the first key moved the focus from
  // the grid to the editor; keys sent to the grid would not reach it.
  QTest::keyClicks(QApplication::focusWidget(), "otos/arroz.jpg");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  const auto shown = takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("sem diretório"), std::string::npos) << shown[0];
  EXPECT_EQ(calls("SetCadProduto"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PRODUTO WHERE CDPRODUTO = :P AND NMFOTOPROD IS NULL", {{"P", b}}), "1");
}

// A saved product tells the local product cache; a refused save does not, and the grid shows
// what is stored again.
TEST_F(ProdutoPageTest, ASavedProductRefreshesTheLocalCacheAndARefusedOneShowsTheStoredRow) {
  auto [a, b] = twoProducts();
  std::vector<std::string> refreshed;
  // The listener appends what it is told, so refreshed is a running record: one successful save
  // gives exactly one "PRODUTO", and a second notice would make the list longer and fail the later
  // comparison.
  const std::size_t id = addLocalCacheListener(
      [&](const std::vector<std::string>& t) { refreshed.insert(refreshed.end(), t.begin(), t.end()); });
  openProducts();
  TClientDataSet& cds = produto().cdsCadProduto;
  locate(a);
  cds.Edit();
  cds.FieldByName("NMPRODIMPFIS").setText("NOVO NOME");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(refreshed, std::vector<std::string>{"PRODUTO"});
  EXPECT_EQ(column(a, "NMPRODIMPFIS"), "NOVO NOME");

  // Someone else changes product b after it was read: the save is refused.
  db_->execute("UPDATE PRODUTO SET NMPRODIMPFIS = 'OUTRO USUARIO' WHERE CDPRODUTO = :P", {{"P", b}});
  locate(b);
  cds.Edit();
  cds.FieldByName("NMPRODIMPFIS").setText("MEU NOME");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  const auto shown = takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("relidos"), std::string::npos) << shown[0];
  EXPECT_EQ(refreshed, std::vector<std::string>{"PRODUTO"}) << "no refresh after a refused save";
  // A refusal by the server ends the edit and shows the stored row, unlike a duplicate bar code,
  // where the page refuses before saving and the record stays in edit mode with what was typed.
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  ASSERT_TRUE(cds.Locate("CDPRODUTO", {b}));
  EXPECT_EQ(cds.FieldByName("NMPRODIMPFIS").AsString(), "OUTRO USUARIO");
  EXPECT_EQ(column(b, "NMPRODIMPFIS"), "OUTRO USUARIO");
  removeLocalCacheListener(id);
}

TEST_F(ProdutoPageTest, TheLevelFilterReloadsOnlyWhenItsPanelIsLeft) {
  openProducts();
  // An edit in progress survives the focus landing in the filter (the locked tree hands it on).
  produto().cdsCadProduto.Edit();
  produto().rbtNivel->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(produto().cdsCadProduto.State(), TDataSetState::dsEdit);
  // The edit is given up before the real check, because entering the filter empties the list only
  // when no record is being edited.
  produto().cdsCadProduto.Cancel();
  produto().dbgProdCdBarra->setFocus();
  QApplication::processEvents();
  pagProduto& p = produto();
  const std::string last = std::to_string(GetTtNiveis());
  ASSERT_EQ(recorder_->last("GetCadProduto")->args.at(2), "");
  const int total = p.cdsCadProduto.RecordCount();
  p.rbtNivel->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(p.cdsCadProduto.IsEmpty()) << "entering the filter empties the list";
  // The rows leave the view without being logged as deletions. A pending change count above 0
  // would mean that a later save could send deletes to the server.
  EXPECT_EQ(p.cdsCadProduto.ChangeCount(), 0) << "emptying it deletes nothing";
  // Taken after the list was emptied and before the level is chosen, so before + 1 below proves
  // that clicking the button and setting the value load nothing by themselves and leaving the
  // panel loads once.
  const int before = calls("GetCadProduto");
  p.rbtNivel->click();
  EXPECT_TRUE(p.speNivelProd->isEnabled());
  p.speNivelProd->setValue(int(GetTtNiveis()));
  p.dbgProdCdBarra->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(calls("GetCadProduto"), before + 1);
  EXPECT_EQ(recorder_->last("GetCadProduto")->args.at(2), last);
  EXPECT_LT(p.cdsCadProduto.RecordCount(), total) << "the groups above the last level are left out";
  // With the last level as the starting one only sellable products remain, so the grid must hold
  // as many rows as PRODFILIAL has for the branch.
  EXPECT_EQ(p.cdsCadProduto.RecordCount(),
            std::stoi(scalar("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = '0001'")));

  // "Todos" after "Nível Inicial": back to 1 and disabled; nothing loads until the panel is left.
  p.rbtTodosProduto->setFocus();
  QApplication::processEvents();
  p.rbtTodosProduto->click();
  EXPECT_FALSE(p.speNivelProd->isEnabled());
  // The level goes back to 1 at once on the click, but the list still waits: the call count stays
  // at before + 1 until focus returns to the grid.
  EXPECT_EQ(p.speNivelProd->Value(), 1);
  EXPECT_EQ(calls("GetCadProduto"), before + 1);
  p.dbgProdCdBarra->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(calls("GetCadProduto"), before + 2);
  EXPECT_EQ(recorder_->last("GetCadProduto")->args.at(2), "");
  EXPECT_EQ(p.cdsCadProduto.RecordCount(), total);
}

TEST_F(ProdutoPageTest, LettersTypedIntoCodeAndNameColumnsHaveNoEffect) {
  openProducts();
  pagProduto& p = produto();
  struct Case {
    const char* field;
    QChar key;
    bool kept;
  };
  // Ordinary characters are dropped in the code, name, activity and type columns but kept in the
  // bar code and short name. Characters 9 (Tab) and 13 (Enter) pass even in the name column, so
  // the keyboard can still move through the grid.
  const std::vector<Case> cases = {
      {"NMPRODUTO", 'a', false},      {"CDARVPROD", '7', false},   {"IDPRODATIV", 'S', false},
      {"IDPRODATIVPR", 'N', false},   {"IDTIPOPROD", '3', false},  {"NMPRODUTO", QChar(9), true},
      {"NMPRODUTO", QChar(13), true}, {"CDBARPRODUTO", 'a', true}, {"NMPRODIMPFIS", 'x', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.key.unicode()));
    p.dbgProdCdBarra->setSelectedIndex(IndiceCol(p.dbgProdCdBarra, c.field));
    QChar k = c.key;
    // The handler takes the key by reference and clears it to swallow it, so a null QChar
    // afterwards means the grid would have nothing to type.
    p.dbgProdCdBarraKeyPress(k);
    EXPECT_EQ(k.isNull(), !c.kept);
  }
  // Typed for real into the name column: the record is not touched.
  p.dbgProdCdBarra->setFocus();
  p.dbgProdCdBarra->setSelectedIndex(IndiceCol(p.dbgProdCdBarra, "NMPRODUTO"));
  const std::string name = p.cdsCadProduto.FieldByName("NMPRODUTO").AsString();
  QTest::keyClicks(p.dbgProdCdBarra, "xyz");
  QApplication::processEvents();
  EXPECT_EQ(p.cdsCadProduto.FieldByName("NMPRODUTO").AsString(), name);
  EXPECT_EQ(p.cdsCadProduto.State(), TDataSetState::dsBrowse);
  // The grid takes no new rows.
  EXPECT_FALSE(frm_->sbtIncluir->isEnabled());
  const int rows = p.cdsCadProduto.RecordCount();
  // guarded returns false because Append is aborted, yet no message follows: the refusal stops the
  // operation without telling the user, and the dataset stays in browse with the same rows.
  EXPECT_FALSE(guarded([&] { p.cdsCadProduto.Append(); }));
  EXPECT_TRUE(takeMessages().empty()) << "refused silently";
  EXPECT_EQ(p.cdsCadProduto.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(p.cdsCadProduto.RecordCount(), rows);
}

TEST_F(ProdutoPageTest, APercentageIsOnePerProductAndBranchAndRunsFromAboveZeroTo999) {
  // A product of the branch with a percentage and one without.
  const std::string with = scalar("SELECT MIN(A.CDPRODUTO) FROM PERCACRPROD A WHERE A.CDFILIAL = '0001'");
  // The outer query runs over the branch's own products and drops those that already have a
  // percentage in that branch, so the product found can be inserted without meeting the duplicate
  // rule.
  const std::string without = scalar(
      "SELECT MIN(F.CDPRODUTO) FROM PRODFILIAL F WHERE F.CDFILIAL = '0001' AND NOT EXISTS "
      "(SELECT 1 FROM PERCACRPROD A WHERE A.CDFILIAL = F.CDFILIAL AND A.CDPRODUTO = F.CDPRODUTO)");
  ASSERT_FALSE(with.empty());
  ASSERT_FALSE(without.empty());
  const auto arv = [&](const std::string& p) { return column(p, "CDARVPROD"); };
  openPercentages();
  TClientDataSet& cds = produto().cdsPERCACRPROD;
  const int rows = cds.RecordCount();
  EXPECT_EQ(std::to_string(rows), scalar("SELECT COUNT(*) FROM PERCACRPROD WHERE CDFILIAL = '0001'"));

  struct Case {
    std::string code, percent, message;
  };
  // Each row breaks one rule and has valid values elsewhere, so the expected message can come from
  // that rule alone. Zero and an empty percentage give the same message: the range starts above
  // zero.
  const std::vector<Case> refused = {
      {arv(with), "10", "Produto já cadastrado"},           {"", "10", "Produto deve ser informado."},
      {"99999999999", "10", "Produto não cadastrado."},     {arv(without), "0", "Percentual deve ser informado."},
      {arv(without), "", "Percentual deve ser informado."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.code + " " + c.percent);
    frm_->sbtIncluir->click();
    ASSERT_EQ(cds.State(), TDataSetState::dsInsert);
    // The new record takes its branch from the filter, not from anything typed in the row;
    // together with the product it forms the pair that must be unique.
    EXPECT_EQ(cds.FieldByName("CDFILIAL").AsString(), "0001");
    cds.FieldByName("CDARVPROD").setText(c.code);
    cds.FieldByName("VRPERCPREPRO").setText(c.percent);
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
    // A refused save leaves the insert open, so it is cancelled to let the next case start with a
    // fresh record. The row count after the loop confirms that none of the five was stored.
    frm_->sbtCancelar->click();
  }
  EXPECT_EQ(std::to_string(rows), scalar("SELECT COUNT(*) FROM PERCACRPROD WHERE CDFILIAL = '0001'"));

  // Leaving the code column checks the product and fills it in; a product with a percentage is
  // refused there already.
  TDBGrid* grid = produto().dbgPERCACRPROD;
  grid->setFocus();
  // The first code is refused and its insert cancelled. The second insert is deliberately left
  // open, and the checks and the save after the loop go on with that same record.
  for (const std::string& code : {arv(with), arv(without)}) {
    SCOPED_TRACE(code);
    frm_->sbtIncluir->click();
    // The check runs when the code column is left, so the selection must be on it first; otherwise
    // moving to the percentage would leave some other column and check nothing.
    ASSERT_EQ(grid->SelectedIndex(), IndiceCol(grid, "CDARVPROD"));
    cds.FieldByName("CDARVPROD").setText(code);
    grid->setSelectedIndex(IndiceCol(grid, "VRPERCPREPRO"));
    QApplication::processEvents();
    if (code == arv(with)) {
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto já cadastrado"});
      EXPECT_EQ(grid->SelectedIndex(), IndiceCol(grid, "CDARVPROD")) << "back to the code";
      frm_->sbtCancelar->click();
    }
  }
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(cds.FieldByName("NMPRODUTO").AsString(), column(without, "NMPRODUTO"));
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").AsString(), without);

  // The field itself refuses a value above 999.
  EXPECT_FALSE(guarded([&] { cds.FieldByName("VRPERCPREPRO").setText("999,5"); }));
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Percentual deve estar entre 0 e 999."});
  // The value is refused as it is set, so the field stays null as in a new record. 999 itself is
  // then accepted, which fixes the upper limit as inclusive.
  EXPECT_TRUE(cds.FieldByName("VRPERCPREPRO").IsNull());
  cds.FieldByName("VRPERCPREPRO").setText("999");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT VRPERCPREPRO FROM PERCACRPROD WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", without}}),
            "999");
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").AsString(), without);
  EXPECT_EQ(cds.FieldByName("NMPRODUTO").AsString(), column(without, "NMPRODUTO"));

  // Editing the percentage of a product that has one is allowed.
  ASSERT_TRUE(cds.Locate("CDPRODUTO", {with}));
  frm_->sbtAlterar->click();
  // The point separates thousands and the comma decimals, so the text reads as 1234.5 and is over
  // the limit. "12,5" below is read the same way, stored as 12.5 and shown with two decimals as
  // "12,50".
  EXPECT_FALSE(guarded([&] { cds.FieldByName("VRPERCPREPRO").setText("1.234,5"); }));
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Percentual deve estar entre 0 e 999."});
  cds.FieldByName("VRPERCPREPRO").setText("12,5");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT VRPERCPREPRO FROM PERCACRPROD WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", with}}),
            "12.5");
  EXPECT_EQ(cds.FieldByName("VRPERCPREPRO").DisplayText(), "12,50");
}

TEST_F(ProdutoPageTest, TheBranchOfThePercentagesIsRequiredAndChecked) {
  openScreen();
  selectNode("Percentual para Cálculo do Preço do Produto");
  pagProduto& p = produto();
  EXPECT_EQ(p.medFilialAcr->Text(), "0001");
  EXPECT_TRUE(p.medFilialAcr->isEnabled());
  EXPECT_EQ(calls("getPERCACRPROD"), 0) << "an editable branch loads when it is left";
  // An unknown branch is refused and cleared; an empty one keeps the grid out.
  p.medFilialAcr->setFocus();
  // The code is refused only when focus leaves the edit. The edit is then emptied and takes the
  // focus back, so the next attempt to reach the grid meets the rule for an empty branch, with its
  // own message.
  p.medFilialAcr->SetText("98");
  p.dbgPERCACRPROD->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial não cadastrada."});
  EXPECT_EQ(p.medFilialAcr->Text(), "");
  EXPECT_TRUE(p.medFilialAcr->hasFocus());
  p.dbgPERCACRPROD->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Filial deve ser informada."});
  EXPECT_TRUE(p.medFilialAcr->hasFocus());
  // Typed short, padded and loaded on leaving.
  p.medFilialAcr->SetText("2");
  p.dbgPERCACRPROD->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(p.medFilialAcr->Text(), "0002");
  EXPECT_EQ(p.edtFilialAcr->text().toStdString(), scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0002'"));
  ASSERT_NE(recorder_->last("getPERCACRPROD"), nullptr);
  EXPECT_EQ(recorder_->last("getPERCACRPROD")->args, std::vector<std::string>{"0002"});
  EXPECT_EQ(std::to_string(p.cdsPERCACRPROD.RecordCount()),
            scalar("SELECT COUNT(*) FROM PERCACRPROD WHERE CDFILIAL = '0002'"));
}

TEST_F(ProdutoPageTest, TheLookupsPickABranchAndAProductIntoTheRow) {
  openPercentages();
  pagProduto& p = produto();
  // Branch: every branch is offered; the pick fills code and name. Entering the branch closes the
  // list, leaving it loads the new branch's.
  p.medFilialAcr->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(p.cdsPERCACRPROD.Active());
  // The pick must be queued before Execute, since the list runs inside that call. The callback
  // gets the list's own data source and chooses by moving its cursor to branch 0002.
  dlg_.answerPickRow([](TDataSource& src) { return src.DataSet()->Locate("CDFILIAL", {std::string("0002")}); });
  ASSERT_TRUE(p.btnFilialAcr->Execute());
  EXPECT_EQ(std::to_string(p.qryFilialAcr.RecordCount()), scalar("SELECT COUNT(*) FROM FILIAL"));
  EXPECT_EQ(p.medFilialAcr->Text(), "0002");
  EXPECT_EQ(p.edtFilialAcr->text().toStdString(), scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0002'"));
  p.dbgPERCACRPROD->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(recorder_->last("getPERCACRPROD")->args, std::vector<std::string>{"0002"});

  // Product: the ellipsis of the code column lists every product under the title "Produto".
  const std::string arv = scalar(
      "SELECT MIN(P.CDARVPROD) FROM PRODUTO P WHERE P.CDNVPRODUTO = '4' AND NOT EXISTS "
      "(SELECT 1 FROM PERCACRPROD A WHERE A.CDFILIAL = '0002' AND A.CDPRODUTO = P.CDPRODUTO)");
  frm_->sbtIncluir->click();
  ASSERT_EQ(p.cdsPERCACRPROD.State(), TDataSetState::dsInsert);
  EXPECT_EQ(p.cdsPERCACRPROD.FieldByName("CDFILIAL").AsString(), "0002");
  dlg_.answerPickRow([&](TDataSource& src) { return src.DataSet()->Locate("CDARVPROD", {arv}); });
  // The grid's handler is called directly instead of clicking the ellipsis, with the record
  // already in insert state so that the picked product has a row to go into.
  p.dbgPERCACRPRODEditButtonClick();
  EXPECT_EQ(dlg_.shown.back().text, "Produto");
  EXPECT_EQ(std::to_string(p.qryProdutoAcr.RecordCount()), scalar("SELECT COUNT(*) FROM PRODUTO"));
  EXPECT_EQ(p.cdsPERCACRPROD.FieldByName("CDARVPROD").AsString(), arv);
  EXPECT_EQ(p.cdsPERCACRPROD.FieldByName("NMPRODUTO").AsString(),
            scalar("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = :A", {{"A", arv}}));
  p.cdsPERCACRPROD.FieldByName("VRPERCPREPRO").setText("7");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT A.VRPERCPREPRO FROM PERCACRPROD A JOIN PRODUTO P ON P.CDPRODUTO = A.CDPRODUTO "
                   "WHERE A.CDFILIAL = '0002' AND P.CDARVPROD = :A",
                   {{"A", arv}}),
            "7");
}

TEST_F(ProdutoPageTest, ABoundModuleLoadsTheLoginBranchsPercentagesAtOnce) {
  // The argument opens the screen bound to the login branch. No focus is moved after the node is
  // selected: with the branch edit disabled there is no filter to leave, so selecting the node
  // must load the list by itself.
  openScreen(true);
  selectNode("Percentual para Cálculo do Preço do Produto");
  pagProduto& p = produto();
  ASSERT_TRUE(p.cdsPERCACRPROD.Active());
  ASSERT_NE(recorder_->last("getPERCACRPROD"), nullptr);
  EXPECT_EQ(recorder_->last("getPERCACRPROD")->args, std::vector<std::string>{"0001"});
  EXPECT_FALSE(p.medFilialAcr->isEnabled());
  EXPECT_FALSE(p.btnFilialAcr->isEnabled());
  EXPECT_TRUE(p.dbgPERCACRPROD->hasFocus());
  EXPECT_EQ(std::to_string(p.cdsPERCACRPROD.RecordCount()),
            scalar("SELECT COUNT(*) FROM PERCACRPROD WHERE CDFILIAL = '0001'"));
}

TEST_F(ProdutoPageTest, TheFiscalRecordIsCreatedWithKeyOneAndAMissingDirectoryAsksFirst) {
  // With the table empty the dataset opens without a record, so choosing a directory has to start
  // an insert, and the key must come from the page because nothing here types it.
  db_->execute("DELETE FROM PARFISCAL");
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string dir = tmp.path().toStdString();
  openScreen();
  selectNode("Fiscal", 0);
  pagFiscal& f = fiscal();
  ASSERT_TRUE(f.cdsParFiscal.Active());
  ASSERT_TRUE(f.cdsParFiscal.IsEmpty());
  dlg_.answerDirectory(dir);
  f.btnDirArqMag->click();
  EXPECT_EQ(f.cdsParFiscal.State(), TDataSetState::dsInsert);
  EXPECT_EQ(f.cdsParFiscal.FieldByName("CDPARFISCAL").AsString(), "1");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARFISCAL"), "1");
  EXPECT_EQ(scalar("SELECT DSDIRARQMAG FROM PARFISCAL WHERE CDPARFISCAL = '1'"), dir);

  // A directory that does not exist: No keeps the record in edit mode, Yes saves it.
  const std::string missing = dir + "/nao-existe";
  // No comes first because it leaves the record in edit mode with the old directory stored; Yes
  // then saves that same pending record. In the reverse order the missing directory would already
  // be stored when No is tried.
  for (int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer);
    // The edit button is needed only in the first pass, after the insert was saved. In the second
    // the record is still being edited from the No answer.
    if (f.cdsParFiscal.State() != TDataSetState::dsEdit) frm_->sbtAlterar->click();
    ASSERT_EQ(f.cdsParFiscal.State(), TDataSetState::dsEdit);
    f.cdsParFiscal.FieldByName("DSDIRARQMAG").setText(missing);
    dlg_.answerMessage(answer);
    frm_->sbtConfirmar->click();
    QApplication::processEvents();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Diretório não existe.Confirma operação?"});
    EXPECT_EQ(f.cdsParFiscal.State(), answer == mrNo ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    EXPECT_EQ(scalar("SELECT DSDIRARQMAG FROM PARFISCAL"), answer == mrNo ? dir : missing);
  }
  // An empty directory passes without asking.
  frm_->sbtAlterar->click();
  f.cdsParFiscal.FieldByName("DSDIRARQMAG").setText("");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(scalar("SELECT DSDIRARQMAG FROM PARFISCAL"), "");
}

// A directory longer than the column (100 characters) is refused with a message, whether pasted
// into the edit or chosen with the button; nothing of it is cut and stored.
TEST_F(ProdutoPageTest, AFiscalDirectoryLongerThanItsColumnIsRefusedNeverCut) {
  db_->execute("DELETE FROM PARFISCAL");
  db_->execute("INSERT INTO PARFISCAL (CDPARFISCAL, DSDIRARQMAG) VALUES ('1', :D)",
               {{"D", Variant(QDir::tempPath().toStdString())}});
  const std::string antes = QDir::tempPath().toStdString();
  // Starts with 4 characters and grows by 6 at a time: after 50 rounds it has 304, and the resize
  // cuts it to exactly 302, the length the paste message must report.
  std::string longo = "/tmp";
  while (longo.size() < 302) longo += "/pasta";
  longo.resize(302);
  openScreen();
  selectNode("Fiscal", 0);
  pagFiscal& f = fiscal();
  // A Qt line edit silently cuts pasted text at its maxLength. The limit is therefore confirmed
  // first, so that the paste below really runs into it and must give a message instead of the
  // first 100 characters.
  ASSERT_EQ(f.dbeDirArqMag->maxLength(), 100);
  takeMessages();

  f.dbeDirArqMag->setFocus();
  QApplication::processEvents();
  // Selecting everything makes the paste a replacement of the whole text, so the length judged is
  // 302 and not the old path plus 302.
  f.dbeDirArqMag->selectAll();
  QGuiApplication::clipboard()->setText(QString::fromStdString(longo));
  QTest::keyClick(f.dbeDirArqMag, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{
                                "O valor do campo 'Diretório para Geração' passa de 100 caracteres: o texto tem 302."});
  EXPECT_EQ(f.dbeDirArqMag->Text(), antes);

  dlg_.answerDirectory(longo);
  f.btnDirArqMag->click();
  QApplication::processEvents();
  EXPECT_EQ(takeMessages(),
            std::vector<std::string>{"O valor do campo 'Diretório para Geração' passa de 100 caracteres."});
  EXPECT_EQ(f.cdsParFiscal.FieldByName("DSDIRARQMAG").AsString(), antes);
  // Confirming after both refusals must write nothing of the long path. Messages from this click
  // are discarded, because only the stored value is being judged.
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  takeMessages();
  EXPECT_EQ(scalar("SELECT DSDIRARQMAG FROM PARFISCAL WHERE CDPARFISCAL = '1'"), antes);
}

}  // namespace

// A title click sorts the product grid (a second one reverses), except the two activity columns
// and "Pesa"; the current product and a pending edit stay as they were.
TEST_F(ProdutoPageTest, TitlesSortTheProductGridExceptActivityAndWeighing) {
  openProducts();
  pagProduto& p = produto();
  TDBGrid* g = p.dbgProdCdBarra;
  TClientDataSet& cds = p.cdsCadProduto;
  ASSERT_GE(cds.RecordCount(), 3);
  // Clicks the header as a user would. A section that starts at 120 and is 80 wide is hit at x =
  // 160, far from the edges where a press would resize the column. The row is raised to at least 0
  // because an invalid current index gives -1.
  auto click = [&](const char* field) {
    QHeaderView* h = g->horizontalHeader();
    const int s = IndiceCol(g, field);
    g->scrollTo(g->model()->index(std::max(0, g->currentIndex().row()), s));  // the title in view
    QApplication::processEvents();
    const QPoint at(h->sectionViewportPosition(s) + h->sectionSize(s) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  };
  auto shown = [&](const char* field) {
    std::vector<std::string> out;
    for (int r = 0; r < g->model()->rowCount(); ++r) out.push_back(g->CellText(r, field));
    return out;
  };
  // A reader's order, worked out independently: accents taken off (NFD, marks dropped) and case
  // ignored, then the bytes.
  auto readerLess = [](const std::string& x, const std::string& y) {
    auto plain = [](const std::string& t) {
      QString r;
      for (QChar c : QString::fromStdString(t).normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing) r += c.toLower();
      return r.toStdString();
    };
    const std::string px = plain(x), py = plain(y);
    return px != py ? px < py : x < y;
  };
  auto [a, b] = twoProducts();
  // Product b is made current so that each sort can be checked for keeping the same record
  // current, not merely the same row number.
  locate(b);
  click("NMPRODUTO");
  std::vector<std::string> names = shown("NMPRODUTO");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), readerLess));
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").AsString(), b);
  EXPECT_EQ(g->horizontalHeader()->sortIndicatorSection(), IndiceCol(g, "NMPRODUTO"));
  click("NMPRODUTO");
  names = shown("NMPRODUTO");
  // Reading the list backwards turns a descending order into an ascending one, so the same
  // comparison serves for the second click.
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend(), readerLess));
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").AsString(), b);
  // The order after the second click is the reference: a click on a column that does not sort must
  // leave the rows, the sort indicator and the index field as the name column set them.
  const std::vector<std::string> order = shown("CDARVPROD");
  for (const char* fixed : {"IDPRODATIV", "IDPRODATIVPR", "IDPESAPROD"}) {
    SCOPED_TRACE(fixed);
    click(fixed);
    EXPECT_EQ(shown("CDARVPROD"), order);
    EXPECT_EQ(g->horizontalHeader()->sortIndicatorSection(), IndiceCol(g, "NMPRODUTO"));
    EXPECT_EQ(cds.IndexField(), "NMPRODUTO");
  }

  // A pending edit survives a sort and is then saved as typed.
  cds.Edit();
  cds.FieldByName("NMPRODIMPFIS").setText("NOME ORDENADO");
  click("CDARVPROD");
  std::vector<std::string> codes = shown("CDARVPROD");
  // Plain string comparison is enough here, because the masked codes consist of digits and points
  // and need no accent or case handling.
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").AsString(), b);
  EXPECT_EQ(cds.FieldByName("NMPRODIMPFIS").AsString(), "NOME ORDENADO");
  frm_->sbtConfirmar->click();
  QApplication::processEvents();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(column(b, "NMPRODIMPFIS"), "NOME ORDENADO");
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").AsString(), b);
}
