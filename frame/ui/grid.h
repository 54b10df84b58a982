// Data-aware grid: a QTableView over a model that reads the data set's visible records on
// demand (no copy of the rows, no widget per row), with a Columns collection, the current row
// following the data set's cursor both ways and cell edits going into the record.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/ui/controls.h"

enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

struct TColumn {
  std::string FieldName;
  std::string Title;  // empty = the field's DisplayLabel
  int Width = 0;      // pixels; 0 = default
  bool Visible = true;
  bool ReadOnly = false;
  TColumnButtonStyle ButtonStyle = TColumnButtonStyle::cbsAuto;  // cbsEllipsis: "..." in the editor
  std::vector<std::string> PickList;                             // non-empty: the editor is a pick list of these texts
  bool Sortable = true;  // a click on the title sorts by the column (SortOnTitleClick)
};

class TDBGrid;
class QPainter;

// A cell being drawn, as OnDrawColumnCell sees it.
struct TGridCell {
  QRect Rect;        // the cell, in the grid's viewport
  int DataCol = -1;  // index into Columns()
  const TColumn* Column = nullptr;
  TField* Field = nullptr;  // the column's field; nullptr when absent
  int Row = -1;             // grid row (0 = first shown)
  bool Selected = false;    // the current cell (or row, with row selection)
  bool Focused = false;     // ... and the grid has the focus
  bool Editing = false;     // the grid's record is being edited (data set in edit or insert)
};

// The table model of a grid: one row per visible record (plus the record being inserted),
// one column per shown column. Values are read when Qt asks for them.
class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDataSetModel(TDBGrid* grid);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  TField* fieldAt(int column) const;  // nullptr when absent
  const TColumn* columnAt(int column) const;
  int columnIndexAt(int column) const;  // index into the grid's Columns(); -1 when absent
  // Row of the model for the data set's current record; -1 when none.
  int currentRow() const;
  // Visible record index of a row: -2 for the record being edited or inserted (read the fields'
  // current values), -1 for none.
  int recordOf(int row) const;
  bool refused() const { return refused_; }  // the last cell text written was refused

 private:
  friend class TDBGrid;
  void reset();  // layout or row count changed
  void rowChanged(int row, TField* field);
  TDataSet* dataSet() const;
  TDBGrid* grid_;
  std::vector<int> shown_;       // indexes into the grid's columns
  std::vector<TField*> fields_;  // field of each shown column (resolved at reset)
  int rows_ = 0;
  bool refused_ = false;
};

class TDBGrid : public QTableView, public TControlEvents, public TDataBound, private TDataLink {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void bind(TDataSource* source);
  void bindSource(TDataSource* source, const std::string&) override { bind(source); }
  bool needsField() const override { return false; }
  TDataSource* DataSource() const { return source_; }
  TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }

  // Columns. Until columns are set, there is one per visible field of the data set.
  const std::vector<TColumn>& Columns() const { return columns_; }
  void setColumns(std::vector<TColumn> columns);
  TColumn& AddColumn(const std::string& field, const std::string& title = {}, int width = 0);
  TColumn& Column(int i) { return columns_.at(std::size_t(i)); }
  void updateColumns();  // after changing Column(i)
  void setColumnVisible(const std::string& field, bool visible);
  // Widens the field's column (never narrows it) so that `widest` shows whole in a cell: a masked
  // code at its longest, say. No column for the field: nothing.
  void FitColumnToText(const std::string& field, const QString& widest);

  // Column (index into Columns()) and field of the current cell.
  int SelectedIndex() const;
  void setSelectedIndex(int columnIndex);
  TField* SelectedField() const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r);
  void setRowSelect(bool rows);  // whole-row selection, no cell editing

  // Handlers (through guarded()). Set key to 0 / ch to a null QChar to swallow the key.
  TNotifyEvent OnDblClick, OnEditButtonClick, OnColEnter, OnColExit;
  std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  std::function<void(QObject* sender, QChar& key)> OnKeyPress;

  // Custom cell drawing. Runs for every painted cell, after the grid drew it (DefaultDrawing) or
  // instead (DefaultDrawing false), with the painter clipped to the cell.
  std::function<void(QObject* sender, QPainter& canvas, const TGridCell& cell)> OnDrawColumnCell;
  bool DefaultDrawing = true;
  // Value and display text of a field of the record shown in grid row `row` (the record being
  // edited or inserted: its current values). Empty Variant / "" when there is no such row.
  Variant CellValue(int row, const std::string& field) const;
  std::string CellText(int row, const std::string& field) const;
  // For drawing handlers: fills the cell as the grid does (selection colour when selected;
  // `focused` false draws the selection as without focus) and writes `text` at dx, dy.
  void DrawCellText(QPainter& canvas, const TGridCell& cell, const QString& text, int dx = 3, int dy = 3,
                    bool focused = true) const;

  // The grid's own keys: Insert inserts, Down on the last row appends, Ctrl+Delete asks and
  // deletes. A page that does not want them turns them off (the data set stays as it is).
  bool AllowInsert = true;
  bool AllowAppend = true;
  bool AllowDelete = true;

  // A click on the title of a Sortable column orders the data set by its field (the data set's
  // index order, setIndexField); a second click on the same title reverses. An open cell
  // editor's text goes into the record first, and the record stays current and in edit. The
  // title shows the sort indicator. Off (the default): no title sorts, so a grid sorts only
  // where its screen asks for it.
  bool SortOnTitleClick = false;
  void titleClicked(int section);  // section of the header (shown columns)

  TDataSetModel* dataModel() const { return model_; }
  using QTableView::edit;
  void editButtonClicked();  // the "..." of the current cell's editor

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  bool leaving() override { return true; }

 private:
  friend class TDataSetModel;
  // TDataLink
  void activeChanged() override;
  void dataSetChanged() override;
  void recordChanged(TField* field) override;
  void dataSetScrolled() override;
  void editingChanged() override;
  void updateData() override;
  void sourceDestroyed(TDataSource* s) override;

  bool editable() const;
  void autoColumns();
  void rebuild();
  void followCursor();
  int modelColumnOf(int columnIndex) const;
  void showSortIndicator();
  QWidget* openEditor() const;  // the cell editor in use, if any

  TDataSource* source_ = nullptr;
  TDataSetModel* model_;
  std::vector<TColumn> columns_;
  bool autoColumns_ = true;
  bool readOnly_ = false;
  bool syncing_ = false;
};

// Index in grid->Columns() of the column showing `field` (letter case ignored); -1 when none.
int IndiceCol(const TDBGrid* grid, const std::string& field);
