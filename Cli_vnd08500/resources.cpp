#include "Cli_vnd08500/resources.h"

#include <QFile>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Cli_vnd08500/par_geral_page.h"
#include "frame/db/lookup_query.h"
#include "frame/ui/consist.h"

namespace parGeral {

std::string loadResourceText(const char* path) {
  QFile f(QString::fromUtf8(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("resource not found: ") + path);
  return f.readAll().toStdString();
}

namespace {

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

void applyFieldSettings(TParGeralShell& screen, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (AllTrim(line).empty() || line[0] == '#') continue;
    const auto parts = split(line, '|');
    if (parts.size() < 2) throw std::runtime_error("fields: bad line \"" + line + "\"");
    TDataSet* ds = screen.DataSetByName(parts[0]);
    if (!ds)
      if (TADOIBQuery* q = screen.QueryByName(parts[0])) ds = &q->Query();
    if (!ds) throw std::runtime_error("fields: no data set " + parts[0]);
    FieldSettings fs;
    fs.name = parts[1];
    if (parts.size() > 2) fs.displayLabel = parts[2];
    if (parts.size() > 3) fs.editMask = parts[3];
    const std::string flags = parts.size() > 4 ? parts[4] : std::string();
    fs.visible = flags.find("hidden") == std::string::npos;
    fs.readOnly = flags.find("readonly") != std::string::npos;
    fs.required = flags.find("required") != std::string::npos;
    ds->DeclareField(fs);
  }
}

void applyQueryTexts(TParGeralShell& screen, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  TADOIBQuery* q = nullptr;
  std::string* target = nullptr;
  auto flush = [&] {
    if (target) *target = AllTrim(*target);
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-- @query ", 0) == 0) {
      flush();
      std::istringstream head(line.substr(10));
      std::string name, dialect;
      head >> name >> dialect;
      q = screen.QueryByName(name);
      if (!q) throw std::runtime_error("queries: no query " + name);
      if (dialect.empty()) target = &q->SQL;
      else if (dialect == "ORACLE") target = &q->SQL_ORACLE;
      else if (dialect == "MSSQL") target = &q->SQL_MSSQL;
      else if (dialect == "IB") target = &q->SQL_IB;
      else if (dialect == "SQLITE") target = &q->SQL_SQLITE;
      else if (dialect == "PG") target = &q->SQL_PG;
      else throw std::runtime_error("queries: unknown dialect " + dialect);
      target->clear();
      continue;
    }
    if (!target || line.rfind("--", 0) == 0) continue;
    *target += line;
    *target += '\n';
  }
  flush();
}

}  // namespace parGeral
