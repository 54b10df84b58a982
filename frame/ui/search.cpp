#include "frame/ui/search.h"

#include <stdexcept>

namespace {
std::vector<PickColumn> visibleColumns(const TDataSet& ds) {
  std::vector<PickColumn> cols;
  for (const auto& f : ds.Fields())
    if (f->Visible) cols.push_back({f->FieldName(), {}});
  return cols;
}

bool hasRows(const TDataSet* ds) { return ds && ds->Active() && !ds->IsEmpty(); }
}  // namespace

bool Procura(TDataSet& dataSet) {
  if (!hasRows(&dataSet)) return false;
  auto req = dialogs().find(dataSet, "Procurar");
  if (!req || req->field.empty()) return false;
  unsigned opts = unsigned(loCaseInsensitive) | (req->partial ? unsigned(loPartialKey) : 0u);
  if (dataSet.Locate(req->field, {Variant(req->text)}, opts)) return true;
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
