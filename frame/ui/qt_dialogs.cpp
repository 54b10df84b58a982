/*
 * Puts up the application's modal Qt dialogs behind one DialogService object: messages, pick
 * lists, search, connection text, keyboard, folder, text input and printing. Each call builds its
 * dialog on the stack, blocks in exec() and turns the outcome into a plain value, so the service
 * keeps no state between calls. For the pick lists, pickFields chooses the columns, snapshot
 * copies the data set's rows into a PickModel, and PickDialog filters that copy. The data set is
 * touched again only after the dialog closes, when a bookmark takes it to the chosen row. Closing
 * without accepting yields false, an empty optional or a cautious button result.
 */
#include "frame/ui/qt_dialogs.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "frame/data/dataset.h"
#include "frame/ui/keyboard.h"
#include "frame/ui/platform.h"
#include "frame/ui/text_match.h"
#include "frame/ui/touch.h"

namespace {

// Takes the bytes as UTF-8, as QString::fromStdString does; texts go back through toStdString,
// which writes UTF-8 too.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The order in which show() tests the flags of a button mask and adds the buttons. A flag missing
// from this list would get no button even when the caller asks for it.
const TMsgDlgBtn kButtons[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll};

// A custom type has no title of its own and leaves the switch, so it takes the application's
// display name.
QString titleFor(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Aviso");
    case TMsgDlgType::mtError: return QStringLiteral("Erro");
    case TMsgDlgType::mtInformation: return QStringLiteral("Informação");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirmação");
    case TMsgDlgType::mtCustom: break;
  }
  return QApplication::applicationDisplayName();
}

QMessageBox::Icon iconFor(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// The role only guides where the style places the button. The answer does not depend on it, since
// show() finds the clicked button by pointer, so Cancel and Abort can share a role and still
// return different results.
QMessageBox::ButtonRole roleFor(TMsgDlgBtn b) {
  switch (b) {
    case mbYes: return QMessageBox::YesRole;
    case mbNo: return QMessageBox::NoRole;
    case mbOK: return QMessageBox::AcceptRole;
    case mbCancel: return QMessageBox::RejectRole;
    case mbAbort: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
  }
}

// Roles of PickModel's own, above Qt::UserRole so they cannot collide with the ones Qt's views ask
// for. They carry the bookmark and the key of a row, which no column shows.
constexpr int kBookmarkRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;

// Fills `captions` in step with the returned fields, so position i in both is column i of the
// list. The pointers belong to the data set and must not outlive it.
std::vector<TField*> pickFields(TDataSet& ds, const std::vector<PickColumn>& columns, QStringList& captions) {
  std::vector<TField*> fields;
  if (columns.empty()) {
    // With no columns asked for, the visible fields are taken in the data set's order. Columns
    // asked for by name are taken even when the field is not Visible.
    for (const auto& f : ds.Fields())
      if (f->Visible) {
        fields.push_back(f.get());
        captions << q(f->DisplayLabel.empty() ? f->FieldName() : f->DisplayLabel);
      }
  } else {
    for (const auto& c : columns) {
      TField& f = ds.FieldByName(c.field);
      fields.push_back(&f);
      // The caller's caption wins, then the field's DisplayLabel, then its name, so a column does
      // not lose its title for lack of a label.
      captions << q(!c.caption.empty() ? c.caption : f.DisplayLabel.empty() ? f.FieldName() : f.DisplayLabel);
    }
  }
  return fields;
}

// The rows of a pick list: a copy of the data set's display texts, each row with its bookmark,
// its key and its mark, and the rows that pass the filter. Each cell's text is folded once
// (foldForMatch), so a key typed into the filter costs one scan of plain texts (only the rows
// still shown when the filter grows) and one reset of the view, whatever the list's size.
class PickModel : public QAbstractTableModel {
 public:
  // Starts empty. Rows come in through addRow, which announces nothing to a view, so the model has
  // to be filled before a view is attached, as snapshot() does.
  PickModel(QStringList captions, bool checkable, QObject* parent)
      : QAbstractTableModel(parent), captions_(std::move(captions)), checkable_(checkable) {}

  // `stored`: the stored texts that differ from the cells shown (a masked code's digits), also
  // matched by the filter.
  void addRow(QStringList cells, const QStringList& stored, qlonglong bookmark, QString key, bool checked) {
    // The folded texts start with those of the cells and the stored ones follow, so `folded` may
    // be longer than `cells` and its positions are not column numbers beyond the cells.
    Row r{std::move(cells), {}, bookmark, std::move(key), checked};
    r.folded.reserve(r.cells.size() + stored.size());
    for (const QString& c : r.cells) r.folded << vnd::ui::foldForMatch(c);
    for (const QString& c : stored) r.folded << vnd::ui::foldForMatch(c);
    rows_.push_back(std::move(r));
    // A new row is shown at once, which matches the empty filter the model starts with.
    shown_.push_back(int(rows_.size()) - 1);
  }

  // Rows whose text in any column, as shown or as stored, contains `text` (case and accents
  // ignored).
  void setFilter(const QString& text) {
    const QString f = vnd::ui::foldForMatch(text);
    // Compares the folded texts, so a change of case or accent alone resets nothing and the view
    // keeps its selection.
    if (f == filter_) return;
    // A filter that contains the previous one can only leave fewer rows: scan those alone.
    const bool narrows = !filter_.isEmpty() && f.contains(filter_);
    // Going from "sil" to "silva" rescans only the rows already shown, as any text containing
    // "silva" contains "sil". Going back to "sil", or on to "sol", has to look at every row again,
    // because rows dropped earlier may match.
    std::vector<int> from;
    if (narrows) from.swap(shown_);
    // The reset makes the view drop its selection and current row, whose numbers would point at
    // other rows after the filter. PickDialog selects the first row again afterwards.
    beginResetModel();
    shown_.clear();
    auto keep = [&](int i) {
      if (f.isEmpty()) return true;
      for (const QString& c : rows_[std::size_t(i)].folded)
        if (c.contains(f)) return true;
      return false;
    };
    if (narrows) {
      for (int i : from)
        if (keep(i)) shown_.push_back(i);
    } else {
      shown_.reserve(rows_.size());
      for (int i = 0; i < int(rows_.size()); ++i)
        if (keep(i)) shown_.push_back(i);
    }
    // Stored only after the scan, since the narrowing test above needs the previous filter.
    filter_ = f;
    endResetModel();
  }

  // Acts on every row, including those the filter hides. The signal covers only the shown rows,
  // and is left out when none is shown because there would be no valid index to name.
  void setAllChecked(bool on) {
    for (Row& r : rows_) r.checked = on;
    if (!shown_.empty()) emit dataChanged(index(0, 0), index(int(shown_.size()) - 1, 0), {Qt::CheckStateRole});
  }
  // Reads all the rows in the order they were added, so a row marked and then filtered out of
  // sight still counts.
  std::vector<QString> checkedKeys() const {
    std::vector<QString> keys;
    for (const Row& r : rows_)
      if (r.checked) keys.push_back(r.key);
    return keys;
  }

  // A table has no rows under a cell, hence 0 for a valid parent. The count is of the rows passing
  // the filter, not of all those held.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(captions_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(shown_.size())) return {};
    // A view's row number is a position in shown_, which gives the position in rows_. With shown_
    // = {4, 9}, view row 1 is rows_[9]. Reading rows_ with the view's number would return another
    // record once a filter is on.
    const Row& r = rows_[std::size_t(shown_[std::size_t(index.row())])];
    switch (role) {
      case Qt::DisplayRole: return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
      case Qt::CheckStateRole:
        if (checkable_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
        // An empty value, unlike Qt::Unchecked, makes the view draw no check box, so boxes appear
        // only in the first column of a checkable list.
        return {};
      case kBookmarkRole: return r.bookmark;
      case kKeyRole: return r.key;
      default: return {};
    }
  }
  // Accepts only a tick in the first column; the texts are a copy and cannot be edited here. The
  // mark is kept in the row itself, so it survives later filtering.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!checkable_ || role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
    rows_[std::size_t(shown_[std::size_t(index.row())])].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < captions_.size()) return captions_[section];
    return QAbstractTableModel::headerData(section, o, role);
  }

 private:
  // `cells` is what the columns show and `folded` what the filter searches. `key` is empty when
  // the list was built without a key field, as in pickRow.
  struct Row {
    QStringList cells, folded;
    qlonglong bookmark;
    QString key;
    bool checked;
  };
  QStringList captions_;
  bool checkable_;
  std::vector<Row> rows_;
  // Positions in rows_ of the rows passing the filter, in ascending order. They stay right because
  // rows are only ever appended.
  std::vector<int> shown_;
  QString filter_;
};

// Returns a filled model that the caller owns when `parent` is null; PickDialog then takes it
// over. `marked` holds keys in the form AsString gives them and counts only in a checkable list
// with a key field.
PickModel* snapshot(TDataSet& ds, const std::vector<TField*>& fields, const QStringList& captions, TField* keyField,
                    bool checkable, QObject* parent, const std::vector<std::string>& marked = {}) {
  auto* model = new PickModel(captions, checkable, parent);
  // The walk below moves the data set's own cursor, so the current row is remembered here and gone
  // back to before the controls are enabled again.
  TBookmark here = ds.GetBookmark();
  ds.DisableControls();
  try {
    for (ds.First(); !ds.Eof(); ds.Next()) {
      QStringList cells, stored;
      cells.reserve(qsizetype(fields.size()));
      for (TField* f : fields) {
        cells << q(f->DisplayText());
        // The stored text is added only when it differs from the one shown, so the filter does not
        // search the same text twice. A code stored as "12345678" and shown as "12.345-678" can be
        // found by typing either.
        if (const std::string raw = f->AsString(); q(raw) != cells.back()) stored << q(raw);
      }
      const std::string key = keyField ? keyField->AsString() : std::string();
      const bool mark = checkable && keyField && std::find(marked.begin(), marked.end(), key) != marked.end();
      // Only the bookmark's id is kept, as a number that fits in a QVariant. pickRow builds the
      // bookmark again from it.
      model->addRow(std::move(cells), stored, qlonglong(ds.GetBookmark().id), q(key), mark);
    }
    if (here.valid() && ds.BookmarkValid(here)) ds.GotoBookmark(here);
  } catch (...) {
    // DisableControls and EnableControls must stay paired. Without this call an error while
    // reading a field would leave the data set's controls disabled for good.
    ds.EnableControls();
    throw;
  }
  ds.EnableControls();
  return model;
}

// A list dialog: filter line, table over the snapshot, OK/Cancelar. In touch size a touch on
// the filter line opens the on-screen keyboard, and the list follows its keys as they are typed.
class PickDialog : public QDialog {
 public:
  // `many` gives the list with check boxes and the mark-all buttons; otherwise one row is chosen.
  // The model must arrive filled, since the column widths and the first selection are worked out
  // here.
  PickDialog(const QString& title, PickModel* model, bool many, bool touch, QWidget* parent)
      : QDialog(parent), model(model), touch_(touch) {
    setWindowTitle(title);
    // The dialog now owns the model and deletes it with itself, so callers may read the model only
    // while the dialog object exists.
    model->setParent(this);
    if (touch) {
      QFont f = font();
      f.setPointSize(16);
      // Set before the child widgets are created, so they inherit the larger font and the columns
      // are measured with it.
      setFont(f);
    }
    auto* layout = new QVBoxLayout(this);
    filter = new QLineEdit(this);
    filter->setObjectName("edtFiltro");
    filter->setPlaceholderText(QStringLiteral("Filtrar..."));
    if (touch) filter->setMinimumHeight(kTouchMinKey);
    layout->addWidget(filter);
    connect(filter, &QLineEdit::textChanged, this, [this](const QString& text) {
      // The parameter `model` hides the member of the same name, hence `this->`. The lambda also
      // uses `view`, which is created further down; that works because the filter's text does not
      // change during construction.
      this->model->setFilter(text);
      // Typing narrows the list; the first row left is the one Enter picks.
      if (!view->selectionModel()->hasSelection() && this->model->rowCount() > 0) view->selectRow(0);
    });
    filter->installEventFilter(this);
    view = new QTableView(this);
    view->setObjectName("dbgLista");
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    if (touch) view->verticalHeader()->setDefaultSectionSize(48);
    // Columns as wide as what they hold (and their titles), so no code or number is cut; the
    // last one takes what is left.
    view->resizeColumnsToContents();
    int wanted = 0;
    for (int c = 0; c < model->columnCount(); ++c) wanted += view->columnWidth(c);
    // Gives OK a row to return even when the user selects nothing.
    if (model->rowCount() > 0) view->selectRow(0);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(this);
    if (many) {
      auto* all = buttons->addButton(QStringLiteral("Marcar todos"), QDialogButtonBox::ActionRole);
      auto* none = buttons->addButton(QStringLiteral("Desmarcar todos"), QDialogButtonBox::ActionRole);
      connect(all, &QPushButton::clicked, this, [model] { model->setAllChecked(true); });
      connect(none, &QPushButton::clicked, this, [model] { model->setAllChecked(false); });
    } else {
      connect(view, &QTableView::doubleClicked, this, &QDialog::accept);
    }
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    if (touch)
      for (auto* b : buttons->buttons()) b->setMinimumSize(120, 56);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The 48 leaves room beside the columns for the frame and scroll bar. Columns adding up to 700
    // give a width of 748, or 800 in touch size; 300 gives the minimum of 600, and 1500 is held at
    // 1200, where the table scrolls sideways.
    resize(std::clamp(wanted + 48, touch ? 800 : 600, 1200), touch ? 600 : 420);
  }
  // The arrows and page keys typed in the filter line move through the list, so a row can be
  // chosen without the mouse. On a touch list a finger on the filter line opens the keyboard.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == filter && e->type() == QEvent::KeyPress) {
      const int k = static_cast<QKeyEvent*>(e)->key();
      if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown) {
        // The view handles the key as if it had the focus, while the focus stays in the filter
        // line so typing can go on. Returning true keeps the line from handling the key as well.
        QApplication::sendEvent(view, e);
        return true;
      }
    }
    if (o == filter && touch_ && e->type() == QEvent::MouseButtonPress) {
      if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // Runs the keyboard's own event loop, so this call returns only when the keyboard closes.
        // The press is then swallowed and does not reach the filter line.
        typeOnScreen();
        return true;
      }
    }
    return QDialog::eventFilter(o, e);
  }
  // The on-screen keyboard over the filter: every key it types filters the list behind it; OK
  // keeps the text, Cancelar puts back the one there was.
  void typeOnScreen() {
    const QString before = filter->text();
    TOnScreenKeyboard kbd(before, windowTitle(), this);
    // Each change goes through the filter line's own textChanged, so the list narrows just as with
    // a physical keyboard. The connection ends when `kbd` is destroyed on leaving the method.
    connect(kbd.edtTexto, &QLineEdit::textChanged, filter, &QLineEdit::setText);
    // At the foot of the screen, so the top of the list stays in sight while typing.
    if (QScreen* sc = screen()) {
      // The keyboard has not been shown yet, so it is given its size first; the position below is
      // worked out from its width and height.
      kbd.adjustSize();
      const QRect area = sc->availableGeometry();
      // QRect::bottom() is the last pixel row inside the area, hence the + 1. With an area from 0
      // to 1079 and a keyboard 400 high, the top is 680 and the last row 1079. The max() keeps the
      // left edge in view if the keyboard is wider than the area.
      kbd.move(area.left() + std::max(0, (area.width() - kbd.width()) / 2), area.bottom() - kbd.height() + 1);
    }
    // Putting the old text back fires textChanged again when it differs, so the list returns to
    // its earlier filter too.
    if (kbd.exec() != QDialog::Accepted) filter->setText(before);
  }
  PickModel* model;
  QLineEdit* filter;
  QTableView* view;

 private:
  bool touch_;
};

// Has no fields, so one shared object can serve nested calls, such as a message shown while a pick
// list is open.
class QtDialogs : public DialogService {
 public:
  int message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch) override {
    return show(text, titleFor(type), type, buttons, touch);
  }

  int messageBox(const std::string& text, const std::string& caption, TMsgDlgType type, unsigned buttons) override {
    return show(text, caption.empty() ? titleFor(type) : q(caption), type, buttons, false);
  }

  int question(const std::string& text, TMsgDlgType type, unsigned buttons, unsigned defaultButton,
               bool touch) override {
    return show(text, titleFor(type), type, buttons, touch, defaultButton);
  }

  // The common path of the three message calls. `buttons` is a mask of TMsgDlgBtn flags, while
  // `defaultButton` is a single flag; 0, or a flag not offered, leaves the choice of default to
  // Qt.
  int show(const std::string& text, const QString& caption, TMsgDlgType type, unsigned buttons, bool touch,
           unsigned defaultButton = 0) {
    QMessageBox box(dialogParent());
    box.setWindowTitle(caption);
    box.setIcon(iconFor(type));
    box.setText(q(text));
    if (touch) {
      QFont f = box.font();
      f.setPointSize(18);
      box.setFont(f);
    }
    // An empty mask becomes a lone OK, so the box has a button to close it.
    if (buttons == 0) buttons = mbOK;
    // Pairs each button with its flag, for setting the Escape button and for reading the answer
    // after exec().
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> map;
    for (TMsgDlgBtn b : kButtons) {
      if (!(buttons & b)) continue;
      QPushButton* pb = box.addButton(buttonText(b), roleFor(b));
      if (touch) pb->setMinimumSize(140, 64);
      if (b == defaultButton) box.setDefaultButton(pb);
      map.emplace_back(pb, b);
    }
    // Escape answers the most cautious button offered.
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbAbort, mbOK})
      if (buttons & b) {
        // The first flag of the list that was offered wins and the search stops there: Yes and No
        // give No, while Yes, No and Cancel give Cancel.
        for (auto& [pb, bb] : map)
          if (bb == b) box.setEscapeButton(pb);
        break;
      }
    box.exec();
    for (auto& [pb, b] : map)
      if (box.clickedButton() == pb) return buttonResult(b);
    // Reached when the box closed without one of the mapped buttons being clicked. The answer
    // follows the same caution: Cancel if offered, then No, and OK otherwise.
    return (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : mrOk;
  }

  // True only when the data set was moved to the chosen row. On every false return the data set is
  // on the row it had, as snapshot() went back to it.
  bool pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>& columns,
               bool touch) override {
    TDataSet* ds = source.DataSet();
    if (!ds || !ds->Active()) return false;
    QStringList captions;
    auto fields = pickFields(*ds, columns, captions);
    if (fields.empty()) return false;
    PickDialog dlg(q(title), snapshot(*ds, fields, captions, nullptr, false, nullptr), false, touch, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return false;
    QModelIndex cur = dlg.view->currentIndex();
    // OK can be pressed while the filter leaves no row, and then there is nothing to go to.
    if (!cur.isValid()) return false;
    TBookmark b{dlg.model->index(cur.row(), 0).data(kBookmarkRole).toLongLong()};
    // The list is a copy, and the data set may have changed while the dialog was open, so the
    // bookmark is checked again before it is used.
    if (!ds->BookmarkValid(b)) return false;
    ds->GotoBookmark(b);
    return true;
  }

  // An empty optional means cancelled or nothing to list, while an empty vector means OK with no
  // row marked. Callers must tell the two apart, as the second is a real choice of none.
  std::optional<std::vector<std::string>> pickMany(TDataSource& source, const std::string& keyField,
                                                   const std::string& title, const std::vector<PickColumn>& columns,
                                                   const std::vector<std::string>& marked) override {
    TDataSet* ds = source.DataSet();
    if (!ds || !ds->Active()) return std::nullopt;
    QStringList captions;
    auto fields = pickFields(*ds, columns, captions);
    if (fields.empty()) return std::nullopt;
    TField& key = ds->FieldByName(keyField);
    auto* model = snapshot(*ds, fields, captions, &key, true, nullptr, marked);
    PickDialog dlg(q(title), model, true, false, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> keys;
    // Read while `dlg` still exists, since it owns the model.
    for (const QString& k : model->checkedKeys()) keys.push_back(k.toStdString());
    return keys;
  }

  // Only asks what to look for; the data set is neither read nor moved here. The text may come
  // back empty.
  std::optional<FindRequest> find(TDataSet&, const std::string& title, const std::vector<PickColumn>& fields) override {
    QDialog dlg(dialogParent());
    dlg.setObjectName("dlgProcurar");
    dlg.setWindowTitle(q(title.empty() ? std::string("Procurar") : title));
    auto* form = new QFormLayout(&dlg);
    auto* field = new QComboBox(&dlg);
    field->setObjectName("cmbCampo");
    // The caption is what the user sees, and the field's name travels as the item's data, so the
    // request below carries the name even when captions are repeated or translated.
    for (const PickColumn& f : fields) field->addItem(q(f.caption.empty() ? f.field : f.caption), q(f.field));
    auto* text = new QLineEdit(&dlg);
    text->setObjectName("edtProcurar");
    auto* partial = new QCheckBox(QStringLiteral("Parte do conteúdo"), &dlg);
    partial->setObjectName("chkParte");
    partial->setChecked(true);
    form->addRow(QStringLiteral("Campo:"), field);
    form->addRow(QStringLiteral("Procurar:"), text);
    form->addRow(partial);
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    text->setFocus();
    // With no fields to choose from there is no field name to return, so even OK counts as no
    // request.
    if (dlg.exec() != QDialog::Accepted || field->count() == 0) return std::nullopt;
    return FindRequest{field->currentData().toString().toStdString(), text->text().toStdString(), partial->isChecked()};
  }

  // Qt returns an empty path when the user cancels, which becomes an empty optional here.
  std::optional<std::string> directory(const std::string& title, const std::string& start) override {
    QString dir = QFileDialog::getExistingDirectory(dialogParent(), q(title), q(start));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
  }

  // Splits the text into parts, edits each in its own line and joins them again on OK. `parts` and
  // `edits` run in step, one line per part, and collect() relies on that.
  std::optional<std::string> connectionString(const std::string& initial) override {
    QDialog dlg(dialogParent());
    dlg.setObjectName("dlgConexao");
    dlg.setWindowTitle(QStringLiteral("Conexão com o banco de dados"));
    auto* layout = new QVBoxLayout(&dlg);
    // Every part on a line of its own, whole; only the password is masked (and never copied
    // out of its field by the user).
    std::vector<ConnectionPart> parts = splitConnectionString(initial);
    // A text whose first part is "Endereço" is edited as it stands. For others, whichever of the
    // four usual keys is lacking is appended as an empty line, ignoring case: with "driver" and
    // "user" present, only Database and Password are added.
    const bool address = !parts.empty() && parts.front().key == std::string("Endereço");
    if (!address)
      for (const char* key : {"Driver", "Database", "User", "Password"}) {
        bool present = false;
        for (const ConnectionPart& p : parts)
          present = present || QString::fromStdString(p.key).compare(key, Qt::CaseInsensitive) == 0;
        if (!present) parts.push_back({key, {}, std::string(key) == "Password"});
      }
    auto* form = new QFormLayout;
    std::vector<QLineEdit*> edits;
    for (const ConnectionPart& p : parts) {
      // A bare part has its whole text in `key`, with no separate value, so the key itself is what
      // gets edited and written back in collect().
      auto* edit = new QLineEdit(q(p.bare ? p.key : p.value), &dlg);
      edit->setObjectName(QStringLiteral("edtParte_") + q(p.key));
      if (p.secret) edit->setEchoMode(QLineEdit::Password);
      edit->setMinimumWidth(420);
      form->addRow(q(p.key) + QStringLiteral(":"), edit);
      edits.push_back(edit);
    }
    layout->addLayout(form);
    auto* preview = new QLabel(&dlg);
    preview->setObjectName("lblConexao");
    preview->setWordWrap(true);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Works on a copy, so `parts` keeps its original keys and values however often the preview is
    // rebuilt.
    const auto collect = [&] {
      std::vector<ConnectionPart> now = parts;
      for (std::size_t i = 0; i < now.size(); ++i)
        (now[i].bare ? now[i].key : now[i].value) = edits[i]->text().toStdString();
      return now;
    };
    const auto showPreview = [&] {
      std::vector<ConnectionPart> shown = collect();
      // Masks a copy meant for the label alone; the result after OK comes from a fresh collect()
      // with the real value. The mask has a fixed length, so it does not tell how long the
      // password is, and an empty one stays visibly empty.
      for (ConnectionPart& p : shown)
        if (p.secret && !p.value.empty()) p.value = "********";
      preview->setText(QStringLiteral("Texto de conexão: ") + q(joinConnectionString(shown)));
    };
    for (QLineEdit* e : edits) QObject::connect(e, &QLineEdit::textChanged, &dlg, showPreview);
    // Called once by hand, because the lines were filled before their signals were connected.
    showPreview();
    layout->addWidget(preview);
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    if (!edits.empty()) edits.front()->setFocus();
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return joinConnectionString(collect());
  }

  std::optional<std::string> keyboard(const std::string& text, const std::string& caption) override {
    TOnScreenKeyboard kbd(q(text), q(caption), dialogParent());
    if (kbd.exec() != QDialog::Accepted) return std::nullopt;
    return kbd.text().toStdString();
  }

  void preview(QPrinter& printer, const std::string& title, const std::function<void(QPrinter&)>& paint) override {
    QPrintPreviewDialog dlg(&printer, dialogParent());
    dlg.setWindowTitle(q(title));
    // Large enough to read a page without first enlarging the window.
    dlg.resize(1100, 800);
    // The preview asks for painting whenever it needs the pages again, for instance after a change
    // of paper orientation, so `paint` must be able to run several times. Holding it by reference
    // is enough because exec() blocks until the dialog closes.
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&paint](QPrinter* p) { paint(*p); });
    dlg.exec();
  }

  std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override {
    bool ok = false;
    const QString text =
        QInputDialog::getText(dialogParent(), q(caption), q(prompt), QLineEdit::Normal, q(initial), &ok);
    // `ok` is what tells a cancel from an empty text that was accepted; the returned string alone
    // would be empty in both cases.
    if (!ok) return std::nullopt;
    return text.toStdString();
  }

  // On acceptance the dialog has put the user's choices into `printer`. Nothing is printed here;
  // the caller does that when the result is true.
  bool printSetup(QPrinter& printer) override {
    QPrintDialog dlg(&printer, dialogParent());
    dlg.setWindowTitle(QStringLiteral("Imprimir"));
    return dlg.exec() == QDialog::Accepted;
  }
};

}  // namespace

DialogService& qtDialogService() {
  // Created on the first call and kept until the program ends, so the reference stays valid for
  // callers that hold it.
  static QtDialogs service;
  return service;
}

// The caption for a single flag. A combined mask matches no case and gives an empty text.
QString buttonText(TMsgDlgBtn b) {
  switch (b) {
    case mbYes: return QStringLiteral("Sim");
    case mbNo: return QStringLiteral("Não");
    case mbOK: return QStringLiteral("OK");
    case mbCancel: return QStringLiteral("Cancelar");
    case mbAbort: return QStringLiteral("Abortar");
    case mbRetry: return QStringLiteral("Repetir");
    case mbIgnore: return QStringLiteral("Ignorar");
    case mbAll: return QStringLiteral("Todos");
  }
  return {};
}

// Turns a button flag into the modal result callers compare with. The two are separate sets of
// constants, so a flag must not be returned directly.
int buttonResult(TMsgDlgBtn b) {
  switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
  }
  return mrNone;
}

// A modal dialog comes first, so a message raised from inside it opens above it and not behind.
// The main window serves when no window of the application is active; it may be null, and the
// dialog then has no parent.
QWidget* dialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  return mainWindow();
}
