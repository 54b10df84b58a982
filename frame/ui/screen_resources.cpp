/*
 * Turns a compiled-in text resource into field declarations on a screen's data sets. The text is
 * read line by line, each kept line is split at "|" and becomes one FieldSettings, passed to
 * DeclareField on the data set named in its first part. Errors surface only when their line is
 * reached, so the fields of earlier lines are already declared when one throws.
 */
#include "frame/ui/screen_resources.h"

#include <QFile>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/ui/consist.h"

namespace vnd::screen {

std::string loadResourceText(const char* path) {
  QFile f(QString::fromUtf8(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("resource not found: ") + path);
  return f.readAll().toStdString();
}

namespace {

// Keeps empty parts, since position gives a part its meaning: "A|B||X" yields "A", "B", "", "X",
// so the mask stays fourth even without a label.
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

void applyFieldSettings(const std::string& text, const std::function<TDataSet*(const std::string&)>& dataSet) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the "\n"; a "\r" left by CRLF text would end up in the last part.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (AllTrim(line).empty() || line[0] == '#') continue;
    const auto parts = split(line, '|');
    if (parts.size() < 2) throw std::runtime_error("fields: bad line \"" + line + "\"");
    TDataSet* ds = dataSet ? dataSet(parts[0]) : nullptr;
    if (!ds) throw std::runtime_error("fields: no data set " + parts[0]);
    FieldSettings fs;
    fs.name = parts[1];
    if (parts.size() > 2) fs.displayLabel = parts[2];
    // "@PRODUTO": the product code structure's mask, so lists show codes as the screens do.
    if (parts.size() > 3) fs.editMask = parts[3] == "@PRODUTO" ? DBPict(0) : parts[3];
    const std::string flags = parts.size() > 4 ? parts[4] : std::string();
    // Flags are found as substrings, so any separator between them works.
    fs.visible = flags.find("hidden") == std::string::npos;
    fs.readOnly = flags.find("readonly") != std::string::npos;
    fs.required = flags.find("required") != std::string::npos;
    ds->DeclareField(fs);
  }
}

void applyFieldSettings(const std::string& text, std::initializer_list<TDataSet*> dataSets) {
  const std::vector<TDataSet*> sets(dataSets);
  applyFieldSettings(text, [&](const std::string& name) -> TDataSet* {
    for (TDataSet* ds : sets)
      if (ds && ds->Name() == name) return ds;
    return nullptr;
  });
}

}  // namespace vnd::screen
