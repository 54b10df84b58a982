#include "frame/ui/search.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <functional>
#include <map>
#include <stdexcept>

#include "frame/ui/controls.h"
#include "frame/ui/grid.h"

namespace {
std::vector<PickColumn> visibleColumns(const TDataSet& ds) {
  std::vector<PickColumn> cols;
  for (const auto& f : ds.Fields())
    if (f->Visible) cols.push_back({f->FieldName(), {}});
  return cols;
}

bool hasRows(const TDataSet* ds) { return ds && ds->Active() && !ds->IsEmpty(); }
}  // namespace

namespace {

QString cleanCaption(QString t) {
  t.remove(QLatin1Char('&'));
  t = t.trimmed();
  if (t.endsWith(QLatin1Char(':'))) t.chop(1);
  return t.trimmed();
}

bool holds(QLayoutItem* item, QWidget* w) {
  if (!item) return false;
  if (item->widget() == w) return true;
  if (QLayout* l = item->layout())
    for (int k = 0; k < l->count(); ++k)
      if (holds(l->itemAt(k), w)) return true;
  return false;
}

// The first label inside a layout item (a label, or a layout that holds one).
QLabel* labelIn(QLayoutItem* item) {
  if (!item) return nullptr;
  if (auto* l = qobject_cast<QLabel*>(item->widget())) return l;
  if (QLayout* lay = item->layout())
    for (int k = 0; k < lay->count(); ++k)
      if (QLabel* l = labelIn(lay->itemAt(k))) return l;
  return nullptr;
}

// The label the screen shows beside a bound control: its buddy, the cell left of it in a grid
// layout, the row's label in a form, or the widget before it in a box layout.
QString besideLabel(QWidget* control) {
  QWidget* parent = control->parentWidget();
  if (!parent) return {};
  for (QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (l->buddy() == control) return l->text();
  std::function<QString(QLayout*)> search = [&](QLayout* lay) -> QString {
    if (!lay) return {};
    for (int k = 0; k < lay->count(); ++k) {
      QLayoutItem* item = lay->itemAt(k);
      if (!holds(item, control)) continue;
      if (auto* grid = qobject_cast<QGridLayout*>(lay)) {
        int row, col, rs, cs;
        grid->getItemPosition(k, &row, &col, &rs, &cs);
        for (int c = col - 1; c >= 0; --c)
          if (QLabel* l = labelIn(grid->itemAtPosition(row, c))) return l->text();
      } else if (auto* form = qobject_cast<QFormLayout*>(lay)) {
        int row;
        QFormLayout::ItemRole role;
        form->getItemPosition(k, &row, &role);
        if (QLabel* l = labelIn(form->itemAt(row, QFormLayout::LabelRole))) return l->text();
      } else if (item->widget() == control) {
        if (k > 0)
          if (QLabel* l = labelIn(lay->itemAt(k - 1))) return l->text();
        return {};
      }
      // Inside a nested layout: its own label first, else the label beside the nested layout.
      if (QLayout* sub = item->layout())
        if (QString t = search(sub); !t.isEmpty()) return t;
      return {};
    }
    return {};
  };
  return search(parent->layout());
}

}  // namespace

std::map<std::string, std::string> ScreenFieldTitles(QWidget* screen, const TDataSet& ds) {
  std::map<std::string, std::string> titles;
  if (!screen) return titles;
  for (TDBGrid* g : screen->findChildren<TDBGrid*>())
    if (g->DataSource() && g->DataSource()->DataSet() == &ds)
      for (const TColumn& c : g->Columns())
        if (!c.Title.empty()) titles.emplace(c.FieldName, c.Title);
  for (QWidget* w : screen->findChildren<QWidget*>()) {
    auto* bound = dynamic_cast<TDBControl*>(w);
    if (!bound || !bound->DataSource() || bound->DataSource()->DataSet() != &ds || titles.count(bound->DataField()))
      continue;
    QString t;
    if (auto* box = qobject_cast<QAbstractButton*>(w)) t = box->text();
    else if (auto* group = qobject_cast<QGroupBox*>(w)) t = group->title();
    if (cleanCaption(t).isEmpty()) t = besideLabel(w);
    t = cleanCaption(t);
    if (!t.isEmpty()) titles.emplace(bound->DataField(), t.toStdString());
  }
  return titles;
}

bool Procura(TDataSet& dataSet, QWidget* screen) {
  if (!hasRows(&dataSet)) return false;
  const auto titles = ScreenFieldTitles(screen, dataSet);
  // The fields the screen names (a label, a title, a caption): the user searches by what he
  // sees, never by a field name. Only a data set no screen names offers its field names.
  std::vector<PickColumn> fields, unnamed;
  for (const auto& f : dataSet.Fields()) {
    if (!f->Visible) continue;
    std::string caption = f->DisplayLabel;
    if (caption.empty())
      if (auto t = titles.find(f->FieldName()); t != titles.end()) caption = t->second;
    if (caption.empty()) unnamed.push_back({f->FieldName(), f->FieldName()});
    else fields.push_back({f->FieldName(), caption});
  }
  if (fields.empty()) fields = std::move(unnamed);
  auto req = dialogs().find(dataSet, "Procurar", fields);
  if (!req || req->field.empty()) return false;
  if (!req->partial) {
    if (dataSet.Locate(req->field, {Variant(req->text)}, loCaseInsensitive)) return true;
  } else {
    // Part of the content: the text anywhere in the value, as stored or as shown (a masked code,
    // a formatted number), letter case ignored.
    const QString wanted = QString::fromStdString(req->text).toCaseFolded();
    TField& field = dataSet.FieldByName(req->field);
    const int n = dataSet.RecordCount();
    for (int i = 0; i < n; ++i) {
      const QString shown = QString::fromStdString(field.DisplayTextAt(i)).toCaseFolded();
      const QString stored = QString::fromStdString(field.ValueAt(i).toString()).toCaseFolded();
      if (shown.contains(wanted) || stored.contains(wanted)) {
        dataSet.setRecNo(i + 1);
        return true;
      }
    }
  }
  dialogs().message("Registro não encontrado.", TMsgDlgType::mtInformation, mbOK);
  return false;
}

bool Pesquisar_Plus(TDataSource& source, const std::string& title, unsigned) {
  TDataSet* ds = source.DataSet();
  if (!hasRows(ds)) return false;
  return dialogs().pickRow(source, title, visibleColumns(*ds));
}

std::string MontaListaChaves(const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  std::string out = ",";
  for (const auto& k : keys) {
    if (k.find(',') != std::string::npos) throw std::invalid_argument("key '" + k + "' holds the list separator");
    out += k;
    out += ',';
  }
  return out;
}

std::vector<std::string> LeListaChaves(const std::string& list) {
  std::vector<std::string> keys;
  std::size_t pos = list.empty() || list[0] != ',' ? 0 : 1;
  while (pos < list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    if (end > pos) keys.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return keys;
}

bool PesquisaLista(TDataSource& source, const std::string& keyField, const std::string& title, bool,
                   std::string& result, const std::vector<std::string>& marked) {
  TDataSet* ds = source.DataSet();
  if (!hasRows(ds)) return false;
  ds->FieldByName(keyField);  // an unknown key field is a programming error: fail before the dialog
  auto keys = dialogs().pickMany(source, keyField, title, visibleColumns(*ds), marked);
  if (!keys) return false;
  result = MontaListaChaves(*keys);
  return true;
}

bool Pesquisa(TClientDataSet& dataSet, const std::string& image, const std::string& prompt, const std::string&,
              const std::vector<PickColumn>& columns) {
  if (!hasRows(&dataSet)) return false;
  TDataSource source(&dataSet);
  (void)image;  // the Qt service draws its own touch background
  return dialogs().pickRow(source, prompt, columns.empty() ? visibleColumns(dataSet) : columns, true);
}
