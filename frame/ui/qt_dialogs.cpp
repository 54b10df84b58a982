#include "frame/ui/qt_dialogs.h"

#include <algorithm>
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
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "frame/data/dataset.h"
#include "frame/ui/keyboard.h"
#include "frame/ui/platform.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

const TMsgDlgBtn kButtons[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll};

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

// Rows of a data set copied into a model for a pick list; each row remembers its bookmark.
struct RowSnapshot {
  std::vector<TField*> fields;
  QStandardItemModel* model;
};

constexpr int kBookmarkRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;

std::vector<TField*> pickFields(TDataSet& ds, const std::vector<PickColumn>& columns, QStringList& captions) {
  std::vector<TField*> fields;
  if (columns.empty()) {
    for (const auto& f : ds.Fields())
      if (f->Visible) {
        fields.push_back(f.get());
        captions << q(f->DisplayLabel.empty() ? f->FieldName() : f->DisplayLabel);
      }
  } else {
    for (const auto& c : columns) {
      TField& f = ds.FieldByName(c.field);
      fields.push_back(&f);
      captions << q(!c.caption.empty() ? c.caption : f.DisplayLabel.empty() ? f.FieldName() : f.DisplayLabel);
    }
  }
  return fields;
}

QStandardItemModel* snapshot(TDataSet& ds, const std::vector<TField*>& fields, const QStringList& captions,
                             TField* keyField, bool checkable, QObject* parent,
                             const std::vector<std::string>& marked = {}) {
  auto* model = new QStandardItemModel(0, int(fields.size()), parent);
  model->setHorizontalHeaderLabels(captions);
  TBookmark here = ds.GetBookmark();
  ds.DisableControls();
  try {
    for (ds.First(); !ds.Eof(); ds.Next()) {
      QList<QStandardItem*> row;
      for (TField* f : fields) {
        auto* item = new QStandardItem(q(f->DisplayText()));
        item->setEditable(false);
        row << item;
      }
      row[0]->setData(QVariant::fromValue<qlonglong>(ds.GetBookmark().id), kBookmarkRole);
      if (keyField) row[0]->setData(q(keyField->AsString()), kKeyRole);
      if (checkable) {
        row[0]->setCheckable(true);
        const bool mark = keyField && std::find(marked.begin(), marked.end(), keyField->AsString()) != marked.end();
        row[0]->setCheckState(mark ? Qt::Checked : Qt::Unchecked);
      }
      model->appendRow(row);
    }
    if (here.valid() && ds.BookmarkValid(here)) ds.GotoBookmark(here);
  } catch (...) {
    ds.EnableControls();
    throw;
  }
  ds.EnableControls();
  return model;
}

// A list dialog: filter line, table over the snapshot, OK/Cancelar.
class PickDialog : public QDialog {
 public:
  PickDialog(const QString& title, QStandardItemModel* model, bool many, bool touch, QWidget* parent)
      : QDialog(parent) {
    setWindowTitle(title);
    model->setParent(this);
    if (touch) {
      QFont f = font();
      f.setPointSize(16);
      setFont(f);
    }
    auto* layout = new QVBoxLayout(this);
    filter = new QLineEdit(this);
    filter->setObjectName("edtFiltro");
    filter->setPlaceholderText(QStringLiteral("Filtrar..."));
    layout->addWidget(filter);
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setFilterKeyColumn(-1);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    connect(filter, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterFixedString);
    // Typing narrows the list; the first row left is the one Enter picks.
    connect(filter, &QLineEdit::textChanged, this, [this] {
      if (!view->selectionModel()->hasSelection() && proxy->rowCount() > 0) view->selectRow(0);
    });
    filter->installEventFilter(this);
    view = new QTableView(this);
    view->setObjectName("dbgLista");
    view->setModel(proxy);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    if (touch) view->verticalHeader()->setDefaultSectionSize(48);
    // Columns as wide as what they hold (and their titles), so no code or number is cut; the
    // last one takes what is left.
    view->resizeColumnsToContents();
    int wanted = 0;
    for (int c = 0; c < model->columnCount(); ++c) wanted += view->columnWidth(c);
    if (proxy->rowCount() > 0) view->selectRow(0);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(this);
    if (many) {
      auto* all = buttons->addButton(QStringLiteral("Marcar todos"), QDialogButtonBox::ActionRole);
      auto* none = buttons->addButton(QStringLiteral("Desmarcar todos"), QDialogButtonBox::ActionRole);
      connect(all, &QPushButton::clicked, this, [model] { setAll(model, Qt::Checked); });
      connect(none, &QPushButton::clicked, this, [model] { setAll(model, Qt::Unchecked); });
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
    resize(std::clamp(wanted + 48, touch ? 800 : 600, 1200), touch ? 600 : 420);
  }
  // The arrows and page keys typed in the filter line move through the list, so a row can be
  // chosen without the mouse.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == filter && e->type() == QEvent::KeyPress) {
      const int k = static_cast<QKeyEvent*>(e)->key();
      if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown) {
        QApplication::sendEvent(view, e);
        return true;
      }
    }
    return QDialog::eventFilter(o, e);
  }
  static void setAll(QStandardItemModel* m, Qt::CheckState s) {
    for (int r = 0; r < m->rowCount(); ++r) m->item(r, 0)->setCheckState(s);
  }
  QLineEdit* filter;
  QSortFilterProxyModel* proxy;
  QTableView* view;
};

class QtDialogs : public DialogService {
 public:
  int message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch) override {
    return show(text, titleFor(type), type, buttons, touch);
  }

  int messageBox(const std::string& text, const std::string& caption, TMsgDlgType type, unsigned buttons) override {
    return show(text, caption.empty() ? titleFor(type) : q(caption), type, buttons, false);
  }

  int show(const std::string& text, const QString& caption, TMsgDlgType type, unsigned buttons, bool touch) {
    QMessageBox box(dialogParent());
    box.setWindowTitle(caption);
    box.setIcon(iconFor(type));
    box.setText(q(text));
    if (touch) {
      QFont f = box.font();
      f.setPointSize(18);
      box.setFont(f);
    }
    if (buttons == 0) buttons = mbOK;
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> map;
    for (TMsgDlgBtn b : kButtons) {
      if (!(buttons & b)) continue;
      QPushButton* pb = box.addButton(buttonText(b), roleFor(b));
      if (touch) pb->setMinimumSize(140, 64);
      map.emplace_back(pb, b);
    }
    // Escape answers the most cautious button offered.
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbAbort, mbOK})
      if (buttons & b) {
        for (auto& [pb, bb] : map)
          if (bb == b) box.setEscapeButton(pb);
        break;
      }
    box.exec();
    for (auto& [pb, b] : map)
      if (box.clickedButton() == pb) return buttonResult(b);
    return (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : mrOk;
  }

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
    if (!cur.isValid()) return false;
    QModelIndex first = dlg.proxy->mapToSource(dlg.proxy->index(cur.row(), 0));
    TBookmark b{first.data(kBookmarkRole).toLongLong()};
    if (!ds->BookmarkValid(b)) return false;
    ds->GotoBookmark(b);
    return true;
  }

  std::optional<std::vector<std::string>> pickMany(TDataSource& source, const std::string& keyField,
                                                   const std::string& title,
                                                   const std::vector<PickColumn>& columns,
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
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->item(r, 0)->checkState() == Qt::Checked)
        keys.push_back(model->item(r, 0)->data(kKeyRole).toString().toStdString());
    return keys;
  }

  std::optional<FindRequest> find(TDataSet&, const std::string& title, const std::vector<PickColumn>& fields) override {
    QDialog dlg(dialogParent());
    dlg.setObjectName("dlgProcurar");
    dlg.setWindowTitle(q(title.empty() ? std::string("Procurar") : title));
    auto* form = new QFormLayout(&dlg);
    auto* field = new QComboBox(&dlg);
    field->setObjectName("cmbCampo");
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
    if (dlg.exec() != QDialog::Accepted || field->count() == 0) return std::nullopt;
    return FindRequest{field->currentData().toString().toStdString(), text->text().toStdString(),
                       partial->isChecked()};
  }

  std::optional<std::string> directory(const std::string& title, const std::string& start) override {
    QString dir = QFileDialog::getExistingDirectory(dialogParent(), q(title), q(start));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
  }

  std::optional<std::string> connectionString(const std::string& initial) override {
    QDialog dlg(dialogParent());
    dlg.setObjectName("dlgConexao");
    dlg.setWindowTitle(QStringLiteral("Conexão com o banco de dados"));
    auto* layout = new QVBoxLayout(&dlg);
    // Every part on a line of its own, whole; only the password is masked (and never copied
    // out of its field by the user).
    std::vector<ConnectionPart> parts = splitConnectionString(initial);
    const bool address = !parts.empty() && parts.front().key == std::string("Endereço");
    if (!address)
      for (const char* key : {"Driver", "Database", "User", "Password"}) {
        bool present = false;
        for (const ConnectionPart& p : parts) present = present || QString::fromStdString(p.key).compare(key, Qt::CaseInsensitive) == 0;
        if (!present) parts.push_back({key, {}, std::string(key) == "Password"});
      }
    auto* form = new QFormLayout;
    std::vector<QLineEdit*> edits;
    for (const ConnectionPart& p : parts) {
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
    const auto collect = [&] {
      std::vector<ConnectionPart> now = parts;
      for (std::size_t i = 0; i < now.size(); ++i) (now[i].bare ? now[i].key : now[i].value) = edits[i]->text().toStdString();
      return now;
    };
    const auto showPreview = [&] {
      std::vector<ConnectionPart> shown = collect();
      for (ConnectionPart& p : shown)
        if (p.secret && !p.value.empty()) p.value = "********";
      preview->setText(QStringLiteral("Texto de conexão: ") + q(joinConnectionString(shown)));
    };
    for (QLineEdit* e : edits) QObject::connect(e, &QLineEdit::textChanged, &dlg, showPreview);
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
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&paint](QPrinter* p) { paint(*p); });
    dlg.exec();
  }

  std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override {
    bool ok = false;
    const QString text = QInputDialog::getText(dialogParent(), q(caption), q(prompt), QLineEdit::Normal, q(initial), &ok);
    if (!ok) return std::nullopt;
    return text.toStdString();
  }

  bool printSetup(QPrinter& printer) override {
    QPrintDialog dlg(&printer, dialogParent());
    dlg.setWindowTitle(QStringLiteral("Imprimir"));
    return dlg.exec() == QDialog::Accepted;
  }
};

}  // namespace

DialogService& qtDialogService() {
  static QtDialogs service;
  return service;
}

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

QWidget* dialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  return mainWindow();
}
