#include "frame/ui/report.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <cctype>
#include <stdexcept>

#include "frame/ui/consist.h"

namespace {
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::vector<std::string> splitBar(std::string_view line) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (true) {
    std::size_t bar = line.find('|', pos);
    parts.push_back(AllTrim(line.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos)));
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  return parts;
}

[[noreturn]] void bad(int line, const std::string& what) {
  throw std::runtime_error("report definition, line " + std::to_string(line) + ": " + what);
}

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
}  // namespace

const std::string& TReportDefinition::sqlForDialect(std::string_view dialect) const {
  auto it = sqlFor.find(lower(std::string(dialect)));
  return it != sqlFor.end() ? it->second : sql;
}

TReportDefinition parseReportDefinition(std::string_view text) {
  TReportDefinition def;
  std::string section;
  std::string* sqlTarget = nullptr;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = AllTrim(raw);
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      section = lower(AllTrim(std::string_view(line).substr(1, line.size() - 2)));
      sqlTarget = nullptr;
      if (section == "sql") {
        sqlTarget = &def.sql;
      } else if (section.rfind("sql.", 0) == 0) {
        sqlTarget = &def.sqlFor[section.substr(4)];
      } else if (section != "report" && section != "columns") {
        bad(lineNo, "unknown section [" + section + "]");
      }
      continue;
    }
    if (sqlTarget) {  // query text is kept as written, comments included
      if (!sqlTarget->empty() || !line.empty()) *sqlTarget += std::string(raw) + "\n";
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    if (section == "report") {
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) bad(lineNo, "expected key=value");
      std::string key = lower(AllTrim(std::string_view(line).substr(0, eq)));
      std::string value = AllTrim(std::string_view(line).substr(eq + 1));
      if (key == "title") def.title = value;
      else if (key == "orientation") {
        std::string v = lower(value);
        if (v != "portrait" && v != "landscape") bad(lineNo, "orientation must be portrait or landscape");
        def.landscape = v == "landscape";
      } else bad(lineNo, "unknown key " + key);
    } else if (section == "columns") {
      auto parts = splitBar(line);
      if (parts.size() < 2 || parts.size() > 4 || parts[0].empty()) bad(lineNo, "expected field|caption[|width[|align]]");
      TReportColumn col{parts[0], parts[1]};
      if (parts.size() >= 3 && !parts[2].empty()) {
        try {
          col.width = std::stoi(parts[2]);
        } catch (...) {
          bad(lineNo, "width must be a number");
        }
        if (col.width <= 0) bad(lineNo, "width must be positive");
      }
      if (parts.size() == 4 && !parts[3].empty()) {
        char a = char(std::toupper(static_cast<unsigned char>(parts[3][0])));
        if (a != 'L' && a != 'R' && a != 'C') bad(lineNo, "align must be L, R or C");
        col.align = a;
      }
      def.columns.push_back(col);
    } else {
      bad(lineNo, "text outside a section");
    }
  }
  if (AllTrim(def.sql).empty()) throw std::runtime_error("report definition has no [sql] section");
  if (def.columns.empty()) throw std::runtime_error("report definition has no columns");
  return def;
}

bool validReportCode(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code)
    if (!identChar(c) && c != '-') return false;
  return true;
}

std::string reportDefinitionPath(const std::string& dir, const std::string& code) {
  if (!validReportCode(code)) throw std::invalid_argument("invalid report code");
  std::string d = dir.empty() ? std::string(".") : dir;
  if (d.back() != '/') d += '/';
  return d + code + ".rep";
}

TReportParam* TReportParams::Find(std::string_view name) {
  for (auto& p : items)
    if (sameText(p.Name, name)) return &p;
  return nullptr;
}
const TReportParam* TReportParams::Find(std::string_view name) const {
  return const_cast<TReportParams*>(this)->Find(name);
}
TReportParam& TReportParams::ParamByName(std::string_view name) {
  if (TReportParam* p = Find(name)) return *p;
  throw std::out_of_range("parameter not found: " + std::string(name));
}

bool ExistParam(const TReportParams& params, std::string_view name) { return params.Find(name) != nullptr; }

std::vector<std::string> queryParamNames(std::string_view sql) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // skip quoted text
      std::size_t j = sql.find(c, i + 1);
      i = j == std::string_view::npos ? sql.size() : j;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {  // line comment
      std::size_t j = sql.find('\n', i);
      i = j == std::string_view::npos ? sql.size() : j;
      continue;
    }
    if (c != ':') continue;
    if (i + 1 < sql.size() && sql[i + 1] == ':') {  // PostgreSQL cast
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j >= sql.size() || !identStart(sql[j])) continue;
    while (j < sql.size() && identChar(sql[j])) ++j;
    std::string name(sql.substr(i + 1, j - i - 1));
    bool seen = false;
    for (const auto& n : names) seen = seen || sameText(n, name);
    if (!seen) names.push_back(name);
    i = j - 1;
  }
  return names;
}

// --- rendering

namespace {
struct Layout {
  QRectF page;
  std::vector<double> x, w;
  double lineH;
};

void drawPageHead(QPainter& p, const TReportRun& run, const Layout& L, int pageNo, double& y,
                  const QFont& titleFont, const QFont& headFont, const QFont& bodyFont) {
  p.setFont(titleFont);
  QFontMetricsF tm(titleFont, p.device());
  const QString title = QString::fromStdString(run.definition.title.empty() ? run.definition.code : run.definition.title);
  p.drawText(QRectF(L.page.left(), y, L.page.width(), tm.height()), Qt::AlignHCenter | Qt::AlignVCenter, title);
  y += tm.height() * 1.2;
  p.setFont(bodyFont);
  const QString info = QString::fromStdString(run.definition.code) + QStringLiteral("    ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"));
  p.drawText(QRectF(L.page.left(), y, L.page.width(), L.lineH), Qt::AlignLeft | Qt::AlignVCenter, info);
  p.drawText(QRectF(L.page.left(), y, L.page.width(), L.lineH), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Página %1").arg(pageNo));
  y += L.lineH * 1.3;
  p.setFont(headFont);
  for (std::size_t c = 0; c < run.definition.columns.size(); ++c)
    p.drawText(QRectF(L.x[c], y, L.w[c], L.lineH), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(run.definition.columns[c].caption));
  y += L.lineH;
  p.drawLine(QPointF(L.page.left(), y), QPointF(L.page.right(), y));
  y += L.lineH * 0.3;
  p.setFont(bodyFont);
}
}  // namespace

void renderReport(QPrinter& printer, const TReportRun& run) {
  const auto& def = run.definition;
  printer.setPageOrientation(def.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setDocName(QString::fromStdString(def.title.empty() ? def.code : def.title));
  QPainter p;
  if (!p.begin(&printer)) throw std::runtime_error("the printer could not be opened");

  QFont bodyFont(QStringLiteral("Sans Serif"), 9);
  QFont headFont = bodyFont;
  headFont.setBold(true);
  QFont titleFont = bodyFont;
  titleFont.setPointSize(14);
  titleFont.setBold(true);

  Layout L;
  L.page = QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  L.lineH = QFontMetricsF(bodyFont, &printer).height() * 1.25;
  int totalWidth = 0;
  for (const auto& c : def.columns) totalWidth += c.width;
  double x = L.page.left();
  const double gap = L.lineH * 0.4;
  for (const auto& c : def.columns) {
    double w = L.page.width() * c.width / totalWidth;
    L.x.push_back(x);
    L.w.push_back(w - gap);
    x += w;
  }
  std::vector<int> fieldIdx;
  for (const auto& c : def.columns) fieldIdx.push_back(run.data.fieldIndex(c.field));

  int pageNo = 1;
  double y = L.page.top();
  drawPageHead(p, run, L, pageNo, y, titleFont, headFont, bodyFont);
  QFontMetricsF bm(bodyFont, &printer);
  for (const Row& row : run.data.rows) {
    if (y + L.lineH > L.page.bottom() - L.lineH) {
      printer.newPage();
      y = L.page.top();
      drawPageHead(p, run, L, ++pageNo, y, titleFont, headFont, bodyFont);
    }
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      QString text = fieldIdx[c] >= 0 ? QString::fromStdString(row[std::size_t(fieldIdx[c])].toString()) : QString();
      text = bm.elidedText(text, Qt::ElideRight, L.w[c]);
      const char a = def.columns[c].align;
      Qt::Alignment al = a == 'R' ? Qt::AlignRight : a == 'C' ? Qt::AlignHCenter : Qt::AlignLeft;
      p.drawText(QRectF(L.x[c], y, L.w[c], L.lineH), al | Qt::AlignVCenter, text);
    }
    y += L.lineH;
  }
  y += L.lineH * 0.5;
  if (y + L.lineH > L.page.bottom()) {
    printer.newPage();
    y = L.page.top();
  }
  p.setFont(headFont);
  p.drawText(QRectF(L.page.left(), y, L.page.width(), L.lineH), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("%1 registro(s)").arg(run.data.rows.size()));
  p.end();
}
