#include "frame/ui/grid.h"

#include <QStyle>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "frame/ui/dialogs.h"
#include "frame/ui/guard.h"

// ============================================================================ model

TDataSetModel::TDataSetModel(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

TDataSet* TDataSetModel::dataSet() const {
  TDataSet* ds = grid_->DataSet();
  return ds && ds->Active() && grid_->source_->Enabled ? ds : nullptr;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TDataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

TField* TDataSetModel::fieldAt(int column) const {
  return column >= 0 && std::size_t(column) < fields_.size() ? fields_[std::size_t(column)] : nullptr;
}

const TColumn* TDataSetModel::columnAt(int column) const {
  if (column < 0 || std::size_t(column) >= shown_.size()) return nullptr;
  return &grid_->columns_[std::size_t(shown_[std::size_t(column)])];
}

int TDataSetModel::columnIndexAt(int column) const {
  return column >= 0 && std::size_t(column) < shown_.size() ? shown_[std::size_t(column)] : -1;
}

int TDataSetModel::currentRow() const {
  TDataSet* ds = dataSet();
  if (!ds) return -1;
  return ds->RecNo() - 1;
}

int TDataSetModel::recordOf(int row) const {
  TDataSet* ds = dataSet();
  if (!ds || row < 0 || row >= rows_) return -1;
  const bool inserting = ds->State() == TDataSetState::dsInsert;
  const int cur = ds->RecNo() - 1;
  if ((inserting || ds->State() == TDataSetState::dsEdit) && row == cur) return -2;
  const int visible = inserting && row > cur ? row - 1 : row;
  return visible < ds->RecordCount() ? visible : -1;
}

void TDataSetModel::reset() {
  beginResetModel();
  shown_.clear();
  fields_.clear();
  TDataSet* ds = dataSet();
  for (std::size_t i = 0; i < grid_->columns_.size(); ++i) {
    const TColumn& c = grid_->columns_[i];
    if (!c.Visible) continue;
    shown_.push_back(int(i));
    fields_.push_back(ds ? ds->FindField(c.FieldName) : nullptr);
  }
  rows_ = 0;
  if (ds) rows_ = ds->RecordCount() + (ds->State() == TDataSetState::dsInsert ? 1 : 0);
  endResetModel();
}

void TDataSetModel::rowChanged(int row, TField* field) {
  if (row < 0 || row >= rows_ || shown_.empty()) return;
  if (!field) {
    emit dataChanged(index(row, 0), index(row, int(shown_.size()) - 1));
    return;
  }
  // One cell at a time, so an open editor on that cell is refreshed too.
  for (std::size_t c = 0; c < fields_.size(); ++c)
    if (fields_[c] == field) emit dataChanged(index(row, int(c)), index(row, int(c)));
}

QVariant TDataSetModel::data(const QModelIndex& idx, int role) const {
  TDataSet* ds = dataSet();
  TField* f = fieldAt(idx.column());
  // A data set switched behind a disabled source shows nothing until the grid is told.
  if (!ds || !f || &f->DataSet() != ds || idx.row() < 0 || idx.row() >= rows_) return {};
  if (role == Qt::TextAlignmentRole) {
    FieldType t = f->DataType();
    bool number = t == FieldType::Integer || t == FieldType::Float;
    return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  std::string text;
  try {
    const int rec = recordOf(idx.row());
    if (rec == -1) return {};
    if (rec == -2) text = role == Qt::EditRole ? f->Text() : f->DisplayText();
    else text = f->DisplayTextAt(rec);
  } catch (const std::exception&) {
    return {};  // a display handler failing must not reach Qt's painting
  }
  return QString::fromStdString(text);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  const TColumn* c = columnAt(section);
  if (!c) return {};
  if (!c->Title.empty()) return QString::fromStdString(c->Title);
  if (TField* f = fieldAt(section)) return QString::fromStdString(f->DisplayName());
  // A closed data set still knows its fields' titles: an empty grid shows them too.
  if (TDataSet* ds = grid_->DataSet())
    if (TField* f = ds->FindField(c->FieldName)) return QString::fromStdString(f->DisplayName());
  return QString::fromStdString(c->FieldName);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& idx) const {
  Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TColumn* c = columnAt(idx.column());
  TField* f = fieldAt(idx.column());
  if (c && f && grid_->editable() && !c->ReadOnly && !f->ReadOnly) fl |= Qt::ItemIsEditable;
  return fl;
}

bool TDataSetModel::setData(const QModelIndex& idx, const QVariant& value, int role) {
  refused_ = false;
  if (role != Qt::EditRole) return false;
  TDataSet* ds = dataSet();
  TField* f = fieldAt(idx.column());
  if (!ds || !f || &f->DataSet() != ds || !(flags(idx) & Qt::ItemIsEditable)) return false;
  std::string text = value.toString().toStdString();
  const bool ok = guarded([&] {
    bool editing = ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
    if (!editing && text == f->Text()) return;  // nothing changed: do not start editing
    if (idx.row() != ds->RecNo() - 1) ds->setRecNo(idx.row() + 1);
    if (!grid_->source_->Edit()) return;
    f->setText(text);
  });
  refused_ = !ok;
  return ok;
}

// ============================================================================ delegate

namespace {
class EllipsisEditor : public QWidget {
 public:
  EllipsisEditor(QWidget* parent, TDBGrid* grid) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit = new QLineEdit(this);
    auto* btn = new QToolButton(this);
    btn->setText(QStringLiteral("..."));
    btn->setObjectName(QStringLiteral("editButton"));
    btn->setFocusPolicy(Qt::NoFocus);
    row->addWidget(edit, 1);
    row->addWidget(btn);
    setFocusProxy(edit);
    QObject::connect(btn, &QToolButton::clicked, this, [this, grid] {
      grid->editButtonClicked();
      // The handler usually copies a picked row into the record: show the new value.
      edit->setText(grid->currentIndex().data(Qt::EditRole).toString());
    });
  }
  QLineEdit* edit;
};

class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TColumn* c = grid_->dataModel()->columnAt(index.column());
    if (c && !c->PickList.empty()) {
      auto* cb = new QComboBox(parent);
      for (const auto& s : c->PickList) cb->addItem(QString::fromStdString(s));
      return cb;
    }
    if (c && c->ButtonStyle == TColumnButtonStyle::cbsEllipsis) return new EllipsisEditor(parent, grid_);
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QString v = index.data(Qt::EditRole).toString();
    if (auto* cb = qobject_cast<QComboBox*>(editor)) cb->setCurrentIndex(cb->findText(v));
    else if (auto* e = dynamic_cast<EllipsisEditor*>(editor)) e->edit->setText(v);
    else QStyledItemDelegate::setEditorData(editor, index);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (grid_->DefaultDrawing || !grid_->OnDrawColumnCell) QStyledItemDelegate::paint(painter, option, index);
    if (!grid_->OnDrawColumnCell) return;
    TGridCell cell;
    cell.Rect = option.rect;
    cell.DataCol = grid_->dataModel()->columnIndexAt(index.column());
    cell.Column = grid_->dataModel()->columnAt(index.column());
    cell.Field = grid_->dataModel()->fieldAt(index.column());
    cell.Row = index.row();
    cell.Selected = option.state & QStyle::State_Selected;
    cell.Focused = cell.Selected && grid_->hasFocus();
    TDataSet* ds = grid_->DataSet();
    cell.Editing = ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
    if (!cell.Column) return;
    painter->save();
    painter->setClipRect(option.rect);
    auto h = grid_->OnDrawColumnCell;
    guarded([&] { h(grid_, *painter, cell); });
    painter->restore();
  }

  // Leaving a cell editor commits its text, as Qt does; a text the field refuses (its message
  // already shown) keeps the editor open with what was typed, as a refused number edit does.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Return && key != Qt::Key_Enter) return QStyledItemDelegate::eventFilter(object, event);
      emit const_cast<GridDelegate*>(this)->commitData(editor);
      if (!grid_->dataModel()->refused()) emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
      return true;
    }
    if (event->type() != QEvent::FocusOut || !editor || QApplication::activePopupWidget() || !editor->isVisible())
      return QStyledItemDelegate::eventFilter(object, event);
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
      if (w == editor) return false;  // the focus went to a part of the editor
    emit const_cast<GridDelegate*>(this)->commitData(editor);
    if (!grid_->dataModel()->refused()) emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    return false;
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* cb = qobject_cast<QComboBox*>(editor)) {
      if (cb->currentIndex() >= 0) model->setData(index, cb->currentText(), Qt::EditRole);
    } else if (auto* e = dynamic_cast<EllipsisEditor*>(editor)) {
      model->setData(index, e->edit->text(), Qt::EditRole);
    } else {
      QStyledItemDelegate::setModelData(editor, model, index);
    }
  }

 private:
  TDBGrid* grid_;
};
}  // namespace

// ============================================================================ grid

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), TControlEvents(this) {
  model_ = new TDataSetModel(this);
  setModel(model_);
  setItemDelegate(new GridDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed |
                  QAbstractItemView::EditKeyPressed);
  // Fixed row heights keep 100,000 rows as cheap as 10.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(true);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) { titleClicked(section); });
  setWordWrap(false);
}

TDBGrid::~TDBGrid() {
  if (source_) source_->removeLink(this);
}

void TDBGrid::bind(TDataSource* source) {
  if (source_) source_->removeLink(this);
  source_ = source;
  if (source_) source_->addLink(this);
  activeChanged();
}

void TDBGrid::sourceDestroyed(TDataSource* s) {
  if (s != source_) return;
  source_ = nullptr;
  model_->reset();
}

bool TDBGrid::editable() const {
  TDataSet* ds = DataSet();
  return !readOnly_ && ds && !ds->ReadOnly && selectionBehavior() != QAbstractItemView::SelectRows;
}

void TDBGrid::SetReadOnly(bool r) {
  readOnly_ = r;
  model_->reset();
  followCursor();
}

void TDBGrid::setRowSelect(bool rows) {
  setSelectionBehavior(rows ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  model_->reset();
  followCursor();
}

void TDBGrid::autoColumns() {
  columns_.clear();
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  for (const auto& f : ds->Fields()) {
    if (!f->Visible) continue;
    TColumn c;
    c.FieldName = f->FieldName();
    columns_.push_back(c);
  }
}

void TDBGrid::rebuild() {
  if (autoColumns_) autoColumns();
  model_->reset();
  for (std::size_t c = 0; c < model_->shown_.size(); ++c) {
    const TColumn& col = columns_[std::size_t(model_->shown_[c])];
    TField* f = model_->fields_[c];
    int w = col.Width > 0              ? col.Width
            : f && f->DisplayWidth > 0 ? f->DisplayWidth * fontMetrics().averageCharWidth() + 8
                                       : 0;
    if (w > 0) {
      setColumnWidth(int(c), w);
    } else {
      // As wide as the title and the rows in view (Qt reads only those), within reason.
      resizeColumnToContents(int(c));
      if (columnWidth(int(c)) > 400) setColumnWidth(int(c), 400);
    }
  }
  showSortIndicator();
  followCursor();
}

void TDBGrid::titleClicked(int section) {
  const TColumn* c = model_->columnAt(section);
  TField* f = model_->fieldAt(section);
  TDataSet* ds = model_->dataSet();
  // The header flips its indicator on a click by itself: it always shows the data set's order.
  struct Restore {
    TDBGrid* g;
    ~Restore() { g->showSortIndicator(); }
  } restore{this};
  if (!SortOnTitleClick || !c || !c->Sortable || !f || !ds) return;
  guarded([&] {
    // The text being typed stays with the record: written into it (still in edit) first. The
    // click usually did that already, taking the focus from the editor; a text the field
    // refused keeps the editor open (see the delegate) and the order as it was.
    if (QWidget* w = openEditor()) {
      if (model_->refused_) return;
      commitData(w);
      if (model_->refused_) return;
    }
    const bool reverse = sameText(ds->IndexField(), f->FieldName()) && !ds->IndexDescending();
    const int column = currentIndex().isValid() ? currentIndex().column() : -1;
    ds->setIndexField(f->FieldName(), reverse);
    // The view was reset: the current cell is the same row's, in the same column.
    const int row = model_->currentRow();
    if (column >= 0 && row >= 0 && row < model_->rowCount()) {
      syncing_ = true;
      setCurrentIndex(model_->index(row, column));
      syncing_ = false;
      scrollTo(currentIndex());
    }
  });
}

void TDBGrid::showSortIndicator() {
  TDataSet* ds = DataSet();
  int section = -1;
  if (ds && !ds->IndexField().empty())
    for (std::size_t c = 0; c < model_->shown_.size(); ++c)
      if (sameText(columns_[std::size_t(model_->shown_[c])].FieldName, ds->IndexField())) section = int(c);
  QHeaderView* h = horizontalHeader();
  h->setSortIndicatorShown(section >= 0);
  if (section >= 0) h->setSortIndicator(section, ds->IndexDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TDBGrid::setColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  autoColumns_ = false;
  rebuild();
}

TColumn& TDBGrid::AddColumn(const std::string& field, const std::string& title, int width) {
  if (autoColumns_) {
    columns_.clear();
    autoColumns_ = false;
  }
  TColumn c;
  c.FieldName = field;
  c.Title = title;
  c.Width = width;
  columns_.push_back(c);
  rebuild();
  return columns_.back();
}

void TDBGrid::updateColumns() {
  autoColumns_ = false;
  rebuild();
}

void TDBGrid::FitColumnToText(const std::string& field, const QString& widest) {
  const int i = IndiceCol(this, field);
  if (i < 0) return;
  // The cell's text margins on both sides, as the item delegate draws them.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 6;
  const int need = fontMetrics().horizontalAdvance(widest) + margin;
  TColumn& c = columns_[std::size_t(i)];
  const int now = c.Width > 0 ? c.Width : columnWidth(i);
  if (need <= now) return;
  c.Width = need;
  autoColumns_ = false;
  rebuild();
}

void TDBGrid::setColumnVisible(const std::string& field, bool visible) {
  int i = IndiceCol(this, field);
  if (i < 0) return;
  columns_[std::size_t(i)].Visible = visible;
  autoColumns_ = false;
  rebuild();
}

int TDBGrid::modelColumnOf(int columnIndex) const {
  for (std::size_t c = 0; c < model_->shown_.size(); ++c)
    if (model_->shown_[c] == columnIndex) return int(c);
  return -1;
}

int TDBGrid::SelectedIndex() const {
  int c = currentIndex().isValid() ? currentIndex().column() : 0;
  return c >= 0 && std::size_t(c) < model_->shown_.size() ? model_->shown_[std::size_t(c)] : -1;
}

void TDBGrid::setSelectedIndex(int columnIndex) {
  int c = modelColumnOf(columnIndex);
  if (c < 0) return;
  int row = model_->currentRow();
  if (row >= 0) setCurrentIndex(model_->index(row, c));
}

TField* TDBGrid::SelectedField() const {
  int c = currentIndex().isValid() ? currentIndex().column() : 0;
  return model_->fieldAt(c);
}

void TDBGrid::followCursor() {
  int row = model_->currentRow();
  if (row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) return;
  int col = currentIndex().isValid() ? std::min(currentIndex().column(), model_->columnCount() - 1) : 0;
  QModelIndex want = model_->index(row, col);
  if (want == currentIndex()) return;
  syncing_ = true;
  selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect |
                                              (selectionBehavior() == SelectRows ? QItemSelectionModel::Rows
                                                                                 : QItemSelectionModel::NoUpdate));
  scrollTo(want);
  syncing_ = false;
}

void TDBGrid::activeChanged() { rebuild(); }

void TDBGrid::dataSetChanged() {
  model_->reset();
  showSortIndicator();
  followCursor();
}

void TDBGrid::recordChanged(TField* field) { model_->rowChanged(model_->currentRow(), field); }

void TDBGrid::dataSetScrolled() { followCursor(); }

void TDBGrid::editingChanged() {
  TDataSet* ds = DataSet();
  int rows = ds && ds->Active() ? ds->RecordCount() + (ds->State() == TDataSetState::dsInsert ? 1 : 0) : 0;
  if (rows != model_->rows_) {
    model_->reset();
  } else {
    model_->rowChanged(model_->currentRow(), nullptr);
  }
  followCursor();
}

void TDBGrid::updateData() {
  // A cell editor still open holds the last typed text: commit it before the post.
  if (QWidget* w = openEditor()) commitData(w);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid()) return;
  TDataSet* ds = DataSet();
  if (ds && ds->Active() && current.row() != model_->currentRow()) {
    int row = current.row();
    if (!guarded([&] { ds->setRecNo(row + 1); })) {
      followCursor();
      return;
    }
  }
  if (previous.isValid() && current.column() != previous.column()) {
    fire(OnColExit);
    fire(OnColEnter);
  }
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (trigger == QAbstractItemView::AllEditTriggers || !(model_->flags(index) & Qt::ItemIsEditable) ||
      state() == QAbstractItemView::EditingState)
    return QTableView::edit(index, trigger, event);
  if (!(editTriggers() & trigger) && trigger != QAbstractItemView::EditKeyPressed)
    return QTableView::edit(index, trigger, event);
  // Opening a cell editor starts editing the record (BeforeEdit may refuse).
  if (index.row() != model_->currentRow()) return QTableView::edit(index, trigger, event);
  bool ok = false;
  guarded([&] { ok = source_ && source_->Edit(); });
  if (!ok) return false;
  return QTableView::edit(index, trigger, event);
}

void TDBGrid::editButtonClicked() { fire(OnEditButtonClick); }

QWidget* TDBGrid::openEditor() const {
  if (state() != QAbstractItemView::EditingState) return nullptr;
  if (QWidget* w = indexWidget(currentIndex())) return w;
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w->parentWidget() == viewport()) return w;
  return nullptr;
}

void TDBGrid::keyPressEvent(QKeyEvent* e) {
  if (OnKeyDown) {
    int key = e->key();
    auto h = OnKeyDown;
    guarded([&] { h(this, key, e->modifiers()); });
    if (key == 0) {
      e->accept();
      return;
    }
  }
  if (OnKeyPress && !e->text().isEmpty()) {
    QChar ch = e->text()[0];
    auto h = OnKeyPress;
    guarded([&] { h(this, ch); });
    if (ch.isNull()) {
      e->accept();
      return;
    }
    if (ch != e->text()[0]) {
      QKeyEvent changed(e->type(), e->key(), e->modifiers(), QString(ch));
      QTableView::keyPressEvent(&changed);
      return;
    }
  }
  TDataSet* ds = DataSet();
  bool canWrite = editable() && ds && ds->Active();
  if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier) && !AllowDelete) {
    e->accept();
    return;
  }
  if (canWrite && e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
    guarded([&] {
      if (!ds->IsEmpty() &&
          dialogs().message("Excluir registro?", TMsgDlgType::mtConfirmation, mbOK | mbCancel) == mrOk)
        ds->Delete();
    });
    e->accept();
    return;
  }
  if (canWrite && AllowInsert && e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
    guarded([&] { ds->Insert(); });
    e->accept();
    return;
  }
  if (canWrite && AllowAppend && e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier &&
      ds->State() != TDataSetState::dsInsert && model_->currentRow() == model_->rowCount() - 1) {
    guarded([&] { ds->Append(); });
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape && ds && ds->Active() &&
      (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert) &&
      state() != QAbstractItemView::EditingState) {
    guarded([&] { ds->Cancel(); });
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableView::mouseDoubleClickEvent(e);
  fire(OnDblClick);
}

Variant TDBGrid::CellValue(int row, const std::string& field) const {
  TDataSet* ds = model_->dataSet();
  const int rec = model_->recordOf(row);
  if (!ds || rec == -1) return {};
  TField* f = ds->FindField(field);
  if (!f) return {};
  return rec == -2 ? f->Value() : f->ValueAt(rec);
}

std::string TDBGrid::CellText(int row, const std::string& field) const {
  TDataSet* ds = model_->dataSet();
  const int rec = model_->recordOf(row);
  if (!ds || rec == -1) return {};
  TField* f = ds->FindField(field);
  if (!f) return {};
  return rec == -2 ? f->DisplayText() : f->DisplayTextAt(rec);
}

void TDBGrid::DrawCellText(QPainter& canvas, const TGridCell& cell, const QString& text, int dx, int dy,
                           bool focused) const {
  const QPalette::ColorGroup group = focused && hasFocus() ? QPalette::Active : QPalette::Inactive;
  canvas.fillRect(cell.Rect,
                  cell.Selected ? palette().brush(group, QPalette::Highlight) : palette().brush(QPalette::Base));
  canvas.setPen(cell.Selected ? palette().color(group, QPalette::HighlightedText) : palette().color(QPalette::Text));
  const QRect r = cell.Rect.adjusted(dx, dy, 0, 0);
  canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

int IndiceCol(const TDBGrid* grid, const std::string& field) {
  if (!grid) return -1;
  const auto& cols = grid->Columns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (sameText(cols[i].FieldName, field)) return int(i);
  return -1;
}
