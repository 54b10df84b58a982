// The data-aware grid over real client data sets, shown offscreen.
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>

#include "frame/ui/grid.h"
#include "uictl_fixture.h"

using Grid = UiFixture;

TEST_F(Grid, HundredThousandRowsAreReadOnDemand) {
  DataPacket big;
  big.fields = {{"CDPRODUTO", FieldType::String, 10}, {"NMPRODUTO", FieldType::String, 40}};
  big.rows.reserve(100000);
  for (int i = 0; i < 100000; ++i) big.rows.push_back({std::to_string(1000000000 + i), "Produto " + std::to_string(i)});
  TClientDataSet prod("cdsProduto");
  prod.setData(std::move(big));
  int reads = 0;
  prod.FieldByName("NMPRODUTO").OnGetText = [&](TField& f, std::string& t, bool) { ++reads; };
  TDataSource src(&prod);

  auto* dbg = add<TDBGrid>();
  window->resize(500, 400);
  int objectsBefore = int(dbg->findChildren<QObject*>().size());
  dbg->bind(&src);
  showWindow();
  QApplication::processEvents();

  EXPECT_EQ(dbg->model()->rowCount(), 100000);
  EXPECT_LE(int(dbg->findChildren<QObject*>().size()), objectsBefore + 4);  // no object per row
  EXPECT_GT(reads, 0);
  EXPECT_LT(reads, 2000);  // only the rows on screen were read

  prod.setRecNo(75000);  // cursor -> grid
  QApplication::processEvents();
  EXPECT_EQ(dbg->currentIndex().row(), 74999);
  EXPECT_EQ(dbg->currentIndex().data().toString(), "1000074999");
  dbg->setCurrentIndex(dbg->model()->index(123, 1));  // grid -> cursor
  EXPECT_EQ(prod.RecNo(), 124);
  EXPECT_EQ(dbg->SelectedField(), prod.FindField("NMPRODUTO"));
  reads = 0;
  dbg->scrollToBottom();
  QApplication::processEvents();
  EXPECT_LT(reads, 2000);
}

TEST_F(Grid, ColumnsHiddenFieldsTitlesAndReadOnly) {
  cds.FieldByName("VRPERC").Visible = false;
  cds.FieldByName("DTINICIO").Visible = false;
  auto* dbg = add<TDBGrid>();
  dbg->bind(&dts);
  EXPECT_EQ(dbg->model()->columnCount(), 4);  // invisible fields are not shown
  EXPECT_EQ(IndiceCol(dbg, "vrperc"), -1);

  TColumn code{"CDFILIAL", "Código", 47};
  code.ReadOnly = true;
  TColumn hidden{"IDATIVO", "Ativo"};
  hidden.Visible = false;
  dbg->setColumns({code, {"NMFILIAL", "Nome", 207}, hidden});
  ASSERT_EQ(dbg->model()->columnCount(), 2);
  EXPECT_EQ(dbg->model()->headerData(0, Qt::Horizontal).toString(), "Código");
  EXPECT_EQ(dbg->columnWidth(0), 47);
  EXPECT_EQ(IndiceCol(dbg, "nmfilial"), 1);
  EXPECT_EQ(IndiceCol(dbg, "IDATIVO"), 2);
  EXPECT_FALSE(dbg->model()->flags(dbg->model()->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(dbg->model()->flags(dbg->model()->index(0, 1)) & Qt::ItemIsEditable);

  dbg->setColumnVisible("IDATIVO", true);
  EXPECT_EQ(dbg->model()->columnCount(), 3);
  dbg->SetReadOnly(true);
  EXPECT_FALSE(dbg->model()->flags(dbg->model()->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(Grid, EditingACellEditsTheRecord) {
  auto* dbg = add<TDBGrid>();
  dbg->bind(&dts);
  showWindow();
  QAbstractItemModel* m = dbg->model();
  ASSERT_TRUE(m->setData(m->index(1, 1), "Centro Novo"));  // moves to row 2, edits, sets
  EXPECT_EQ(cds.RecNo(), 2);
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(m->index(1, 1).data().toString(), "Centro Novo");
  dbg->setCurrentIndex(m->index(0, 1));  // leaving the row posts it
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  cds.setRecNo(2);
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Centro Novo");

  cds.Insert();
  EXPECT_EQ(m->rowCount(), 4);
  EXPECT_EQ(dbg->currentIndex().row(), 1);
  cds.Cancel();
  EXPECT_EQ(m->rowCount(), 3);

  cds.ReadOnly = true;
  EXPECT_FALSE(m->setData(m->index(0, 1), "X"));
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Centro Novo");
}

TEST_F(Grid, PickButtonRunsItsHandlerAndShowsTheNewValue) {
  auto* dbg = add<TDBGrid>();
  TColumn code{"CDFILIAL", "Filial"};
  code.ButtonStyle = TColumnButtonStyle::cbsEllipsis;
  dbg->setColumns({code, {"NMFILIAL"}});
  dbg->bind(&dts);
  int clicks = 0;
  dbg->OnEditButtonClick = [&](QObject* sender) {
    EXPECT_EQ(sender, dbg);
    ++clicks;
    cds.Edit();
    cds.FieldByName("CDFILIAL").setAsString("0009");
  };
  showWindow();
  dbg->setFocus();
  dbg->setCurrentIndex(dbg->model()->index(0, 0));
  dbg->edit(dbg->currentIndex());
  QApplication::processEvents();
  auto* btn = dbg->viewport()->findChild<QToolButton*>("editButton");
  ASSERT_NE(btn, nullptr);
  btn->click();
  EXPECT_EQ(clicks, 1);
  auto* editor = btn->parentWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "0009");
}

TEST_F(Grid, KeyHandlersCanSwallowKeys) {
  auto* dbg = add<TDBGrid>();
  dbg->bind(&dts);
  std::vector<int> keys;
  dbg->OnKeyDown = [&](QObject*, int& key, Qt::KeyboardModifiers shift) {
    if (key != Qt::Key_Control) keys.push_back(key);
    if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) key = 0;
  };
  showWindow();
  dbg->setFocus();
  QTest::keyClick(dbg, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(cds.RecordCount(), 3);  // swallowed: no delete asked
  EXPECT_TRUE(dlg.shown.empty());

  dbg->OnKeyDown = nullptr;
  dlg.answerMessage(mrOk);
  QTest::keyClick(dbg, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(cds.RecordCount(), 2);
  EXPECT_EQ(keys, std::vector<int>{Qt::Key_Delete});
}

TEST_F(Grid, SourceSwitchedWhileDisabledShowsTheNewDataSet) {
  TClientDataSet other("cdsOutro");
  DataPacket p;
  p.fields = {{"CDCAIXA", FieldType::String, 3}, {"NMCAIXA", FieldType::String, 30}};
  p.rows = {{"001", "Caixa 1"}};
  other.setData(p);
  auto* dbg = add<TDBGrid>();
  auto* dbe = add<TDBEdit>();
  dbg->bind(&dts);
  dbe->bind(&dts, "NMCAIXA");
  EXPECT_EQ(dbe->Text(), "");  // cdsFilial has no NMCAIXA

  dts.setEnabled(false);  // how a screen points one source at another tab's data set
  dts.setDataSet(&other);
  EXPECT_FALSE(dbg->model()->index(0, 0).data().isValid());
  dts.setEnabled(true);
  ASSERT_EQ(dbg->model()->rowCount(), 1);
  EXPECT_EQ(dbg->model()->index(0, 1).data().toString(), "Caixa 1");
  EXPECT_EQ(dbe->Text(), "Caixa 1");
}

TEST_F(Grid, OwnKeysCanBeTurnedOffOneByOne) {
  auto* dbg = add<TDBGrid>();
  dbg->bind(&dts);
  showWindow();
  dbg->setFocus();
  struct Case {
    const char* what;
    bool TDBGrid::*allow;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool moveToLast;
  } cases[] = {
      {"insert", &TDBGrid::AllowInsert, Qt::Key_Insert, Qt::NoModifier, false},
      {"append", &TDBGrid::AllowAppend, Qt::Key_Down, Qt::NoModifier, true},
      {"delete", &TDBGrid::AllowDelete, Qt::Key_Delete, Qt::ControlModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.moveToLast) cds.Last();
    else cds.First();
    QApplication::processEvents();
    dbg->*c.allow = false;
    const std::size_t shownBefore = dlg.shown.size();
    QTest::keyClick(dbg, c.key, c.mods);
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(dlg.shown.size(), shownBefore);  // not even asked
    // Turned on again, the same key does its work.
    dbg->*c.allow = true;
    if (c.key == Qt::Key_Delete) dlg.answerMessage(mrCancel);
    QTest::keyClick(dbg, c.key, c.mods);
    if (c.key == Qt::Key_Delete) {
      ASSERT_EQ(dlg.messages().back(), "Excluir registro?");
    } else {
      EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
      cds.Cancel();
    }
    EXPECT_EQ(cds.RecordCount(), 3);
  }
  // Moving down inside the rows still moves with append turned off.
  dbg->AllowAppend = false;
  cds.First();
  QApplication::processEvents();
  QTest::keyClick(dbg, Qt::Key_Down);
  EXPECT_EQ(cds.RecNo(), 2);
}

TEST_F(Grid, DrawingHandlerSeesEachCellWithItsRowAndCanWriteOverIt) {
  auto* dbg = add<TDBGrid>();
  dbg->bind(&dts);
  dbg->setColumns({{"CDFILIAL", "Código"}, {"NMFILIAL", "Nome"}});
  window->resize(400, 300);
  showWindow();
  dbg->setFocus();
  struct Seen {
    int row, dataCol;
    std::string other;
    bool selected, editing;
  };
  std::vector<Seen> seen;
  const QImage plain = dbg->viewport()->grab().toImage();
  dbg->OnDrawColumnCell = [&](QObject* sender, QPainter& canvas, const TGridCell& cell) {
    ASSERT_EQ(sender, dbg);
    seen.push_back({cell.Row, cell.DataCol, dbg->CellText(cell.Row, "NMFILIAL"), cell.Selected, cell.Editing});
    if (cell.DataCol == 0 && cell.Row == 1) dbg->DrawCellText(canvas, cell, "XX", 3, 3, !cell.Editing);
  };
  dbg->viewport()->repaint();
  ASSERT_FALSE(seen.empty());
  for (const Seen& s : seen) {
    ASSERT_GE(s.row, 0);
    ASSERT_LT(s.row, 3);
    EXPECT_EQ(s.other, cds.FieldByName("NMFILIAL").DisplayTextAt(s.row));  // the row's own record
    EXPECT_TRUE(s.dataCol == 0 || s.dataCol == 1);
    EXPECT_FALSE(s.editing);
  }
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.row == 2 && s.dataCol == 1; }));
  // Only the cell the handler wrote over changed.
  const QImage drawn = dbg->viewport()->grab().toImage();
  const QRect target = dbg->visualRect(dbg->dataModel()->index(1, 0));
  const QRect other = dbg->visualRect(dbg->dataModel()->index(2, 0));
  EXPECT_NE(drawn.copy(target), plain.copy(target));
  EXPECT_EQ(drawn.copy(other), plain.copy(other));
  // The record being edited shows its current values, and the cell knows the grid edits.
  cds.setRecNo(2);
  cds.Edit();
  cds.FieldByName("NMFILIAL").setAsString("Centro Novo");
  seen.clear();
  dbg->viewport()->repaint();
  bool sawEdited = false;
  for (const Seen& s : seen)
    if (s.row == 1) {
      EXPECT_EQ(s.other, "Centro Novo");
      EXPECT_TRUE(s.editing);
      sawEdited = true;
    }
  EXPECT_TRUE(sawEdited);
  EXPECT_EQ(dbg->CellValue(1, "NMFILIAL").toString(), "Centro Novo");
  EXPECT_EQ(dbg->CellValue(0, "NMFILIAL").toString(), "Matriz");
  EXPECT_TRUE(dbg->CellValue(7, "NMFILIAL").isNull());
  cds.Cancel();
  // Without default drawing the handler alone paints: an empty handler leaves the cells blank.
  dbg->OnDrawColumnCell = [](QObject*, QPainter&, const TGridCell&) {};
  dbg->DefaultDrawing = false;
  const QImage blank = dbg->viewport()->grab().toImage();
  EXPECT_NE(blank.copy(other), plain.copy(other));
}

namespace {
// Clicks the title of a shown column as the user does.
void clickTitle(TDBGrid* dbg, int section) {
  QHeaderView* h = dbg->horizontalHeader();
  const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
}
// Types into the current cell: the first key opens its editor, which takes the rest.
void typeIntoCell(TDBGrid* dbg, const QString& text) {
  QTest::keyClicks(dbg, text.left(1));
  QApplication::processEvents();
  QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
  QApplication::processEvents();
}
std::vector<std::string> shownCodes(TDBGrid* dbg) {
  std::vector<std::string> out;
  for (int r = 0; r < dbg->model()->rowCount(); ++r) out.push_back(dbg->CellText(r, "CDFILIAL"));
  return out;
}
}  // namespace

// A title click sorts by the column, a second click reverses, a column that may not sort stays
// as it is; the current record and a pending cell edit (typed, not yet committed) survive, and
// the title shows the sort indicator.
TEST_F(Grid, TitleClickSortsKeepingTheCurrentRowAndThePendingEdit) {
  auto* dbg = add<TDBGrid>();
  TColumn ativo{"IDATIVO", "Ativo"};
  ativo.Sortable = false;
  dbg->setColumns({{"CDFILIAL"}, {"NMFILIAL"}, ativo, {"VRPERC"}});
  dbg->SortOnTitleClick = true;
  dbg->bind(&dts);
  window->resize(600, 300);
  showWindow();
  using Codes = std::vector<std::string>;
  cds.setRecNo(2);  // "0002" Centro
  clickTitle(dbg, 1);
  EXPECT_EQ(shownCodes(dbg), (Codes{"0002", "0001", "0003"}));
  EXPECT_EQ(cds.FieldByName("CDFILIAL").AsString(), "0002");
  EXPECT_EQ(dbg->currentIndex().row(), 0);
  EXPECT_TRUE(dbg->horizontalHeader()->isSortIndicatorShown());
  EXPECT_EQ(dbg->horizontalHeader()->sortIndicatorSection(), 1);
  EXPECT_EQ(dbg->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  clickTitle(dbg, 1);
  EXPECT_EQ(shownCodes(dbg), (Codes{"0003", "0001", "0002"}));
  EXPECT_EQ(dbg->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(cds.FieldByName("CDFILIAL").AsString(), "0002");
  clickTitle(dbg, 2);  // may not sort
  EXPECT_EQ(shownCodes(dbg), (Codes{"0003", "0001", "0002"}));
  EXPECT_EQ(dbg->horizontalHeader()->sortIndicatorSection(), 1);

  // Typing into a name cell, then a title click: the record stays in edit with the typed name.
  cds.Locate("CDFILIAL", {"0001"});
  dbg->setCurrentIndex(dbg->model()->index(dbg->currentIndex().row(), 1));
  dbg->setFocus();
  QApplication::processEvents();
  typeIntoCell(dbg, "Zeta");
  ASSERT_NE(dbg->indexWidget(dbg->currentIndex()), nullptr);  // the cell editor is open
  clickTitle(dbg, 3);                                         // VRPERC: null first, 1,5, 2
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(cds.FieldByName("CDFILIAL").AsString(), "0001");
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Zeta");
  EXPECT_EQ(shownCodes(dbg), (Codes{"0003", "0001", "0002"}));
  EXPECT_EQ(dbg->currentIndex().row(), 1);
  EXPECT_EQ(dbg->currentIndex().column(), 1);  // the same cell, in its new row
  cds.Post();
  cds.Locate("CDFILIAL", {"0001"});
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Zeta");
  EXPECT_TRUE(dlg.messages().empty());

  // A typed text the field refuses: its message, the order as it was, the editor still open.
  dbg->setCurrentIndex(dbg->model()->index(dbg->currentIndex().row(), 3));
  dbg->setFocus();
  QApplication::processEvents();
  typeIntoCell(dbg, "1.2");
  clickTitle(dbg, 1);
  EXPECT_EQ(dlg.messages(), std::vector<std::string>{"\"1.2\" não é um número válido."});
  EXPECT_EQ(shownCodes(dbg), (Codes{"0003", "0001", "0002"}));
  EXPECT_EQ(cds.IndexField(), "VRPERC");
  EXPECT_NE(dbg->indexWidget(dbg->currentIndex()), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  cds.Cancel();

  dbg->SortOnTitleClick = false;
  clickTitle(dbg, 0);
  EXPECT_EQ(shownCodes(dbg), (Codes{"0003", "0001", "0002"}));
}

// A number typed into a grid cell is read as the number edit reads it: same value (rounded to
// the field's decimals) or the same one-sentence refusal, with the editor kept.
TEST_F(Grid, NumbersTypedIntoCellsAreReadAsTheNumberEditReadsThem) {
  struct Case {
    const char* typed;
    int decimals;
  } cases[] = {{"1.234,5", 2}, {"12,5", 2},     {"1,239", 2},
               {"0,005", 2},   {"1.234,5", -1}, {"12.5", 2},
               {"1.234.5", 2}, {"1,2,3", 2},    {"99999999999999999999", 0}};
  auto* dbg = add<TDBGrid>();
  dbg->setColumns({{"CDFILIAL"}, {"VRPERC"}});
  dbg->bind(&dts);
  auto* ned = add<TNumberEdit>();
  auto* other = add<TEdit>();
  showWindow();
  TField& vr = cds.FieldByName("VRPERC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The number edit's reading.
    ned->setDecimals(c.decimals < 0 ? 6 : c.decimals);
    focus(ned);
    ned->selectAll();
    QTest::keyClick(ned, Qt::Key_Delete);
    QTest::keyClicks(ned, c.typed);
    std::size_t before = dlg.messages().size();
    focus(other);
    const bool edRefused = dlg.messages().size() > before;
    const std::string edMessage = edRefused ? dlg.messages().back() : "";
    const double edValue = edRefused ? 0 : ned->Value();
    if (edRefused) {
      ned->clear();
      focus(other);
    }

    // The grid cell's.
    vr.Decimals = c.decimals;
    cds.First();
    dbg->setFocus();
    dbg->setCurrentIndex(dbg->model()->index(0, 1));
    QApplication::processEvents();
    typeIntoCell(dbg, c.typed);
    ASSERT_NE(dbg->indexWidget(dbg->currentIndex()), nullptr);  // the cell editor is open
    before = dlg.messages().size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    const bool gridRefused = dlg.messages().size() > before;
    EXPECT_EQ(gridRefused, edRefused);
    if (gridRefused) {
      EXPECT_EQ(dlg.messages().back(), edMessage);
      EXPECT_EQ(dlg.messages().back().find("válido válido"), std::string::npos);
      EXPECT_DOUBLE_EQ(vr.AsFloat(), 1.5);                        // the field keeps its value
      ASSERT_NE(dbg->indexWidget(dbg->currentIndex()), nullptr);  // and the editor what was typed
      EXPECT_EQ(qobject_cast<QLineEdit*>(dbg->indexWidget(dbg->currentIndex()))->text().toStdString(), c.typed);
    } else {
      EXPECT_DOUBLE_EQ(vr.AsFloat(), edValue);
    }
    if (cds.State() != TDataSetState::dsBrowse) cds.Cancel();
    QApplication::processEvents();
    if (dbg->indexWidget(dbg->currentIndex())) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (cds.State() != TDataSetState::dsBrowse) cds.Cancel();
  }
  EXPECT_EQ(dlg.messages().back(), "\"99999999999999999999\" é grande demais para este campo.");
}
