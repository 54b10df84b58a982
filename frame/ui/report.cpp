/*
 * Turns the text of a report definition into a structure, finds the parameter names in its
 * queries, formats values and paints the pages. parseReportDefinition builds the TReportDefinition
 * that a TReportRun carries along with the rows, which must be fetched before renderReport is
 * called. renderReport sends the run through layOut twice, with a Writer that only counts pages
 * and then with one that paints. The Writer holds the vertical position and the page number, and
 * breaks pages in ensure, so content asks for its height there before it draws.
 */
#include "frame/ui/report.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "frame/data/dataset.h"
#include "frame/ui/consist.h"

namespace {
// Changes ASCII letters only, so the bytes of accented UTF-8 text stay intact and the length stays
// the same.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Empty parts are kept, so positions hold: "NOME|Nome||C" gives four parts, the third empty. There
// is no escape for '|', and even an empty line gives one part.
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
  throw std::runtime_error("linha " + std::to_string(line) + ": " + what);
}

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
}  // namespace

// The parser lower-cases section names, so the keys of sqlFor are lower case and the dialect must
// be lowered to match. The returned reference lives as long as the definition.
const std::string& TReportDefinition::sqlForDialect(std::string_view dialect) const {
  auto it = sqlFor.find(lower(std::string(dialect)));
  return it != sqlFor.end() ? it->second : sql;
}

const std::string& TReportDetail::sqlForDialect(std::string_view dialect) const {
  auto it = sqlFor.find(lower(std::string(dialect)));
  return it != sqlFor.end() ? it->second : sql;
}

namespace {
// Empty text means Plain. "prod" leaves the mask empty, which formatReportValue takes as the
// product code mask; "N2" gives Number with 2 decimals.
TReportFormat parseFormat(int lineNo, const std::string& text) {
  TReportFormat f;
  const std::string t = lower(text);
  if (t.empty()) return f;
  if (t == "date") {
    f.kind = TReportFormat::Date;
  } else if (t == "prod") {
    f.kind = TReportFormat::Mask;
  } else if (t.rfind("mask:", 0) == 0 && t.size() > 5) {
    f.kind = TReportFormat::Mask;
    // Cut from the original text, since the lowered copy would change letters in the mask.
    f.mask = text.substr(text.find(':') + 1);
  } else if (t.size() >= 2 && t[0] == 'n' && t.find_first_not_of("0123456789", 1) == std::string::npos) {
    f.kind = TReportFormat::Number;
    f.decimals = std::stoi(t.substr(1));
    if (f.decimals > 6) bad(lineNo, "casas decimais demais (no máximo 6)");
  } else {
    bad(lineNo, "formato deve ser date, N<casas>, prod ou mask:<máscara>");
  }
  return f;
}

// Empty optional parts keep the defaults: "TOTAL|Valor||r|N2" gives width 10, alignment 'R' and
// two decimals.
TReportColumn parseColumn(int lineNo, const std::string& line) {
  auto parts = splitBar(line);
  if (parts.size() < 2 || parts.size() > 5 || parts[0].empty())
    bad(lineNo, "esperado campo|título[|largura[|alinhamento[|formato]]]");
  TReportColumn col{parts[0], parts[1]};
  if (parts.size() >= 3 && !parts[2].empty()) {
    try {
      col.width = std::stoi(parts[2]);
    } catch (...) {
      bad(lineNo, "a largura deve ser um número");
    }
    // Checked outside the try block, because the catch there would replace this message with the
    // one about a malformed number.
    if (col.width <= 0) bad(lineNo, "a largura deve ser positiva");
  }
  if (parts.size() >= 4 && !parts[3].empty()) {
    char a = char(std::toupper(static_cast<unsigned char>(parts[3][0])));
    if (a != 'L' && a != 'R' && a != 'C') bad(lineNo, "o alinhamento deve ser L, R ou C");
    col.align = a;
  }
  if (parts.size() == 5) col.format = parseFormat(lineNo, parts[4]);
  return col;
}
}  // namespace

// Reads line by line; the open section, held in kind, sqlTarget and detail, decides what a line
// means. The text carries no report code, so def.code is left empty for the caller.
TReportDefinition parseReportDefinition(std::string_view text) {
  TReportDefinition def;
  std::string section;
  std::string* sqlTarget = nullptr;
  // This and sqlTarget can point into def.details, which may move when it grows. It grows only in
  // findDetail, while a header is being read, and both pointers are reset before that.
  TReportDetail* detail = nullptr;  // the detail whose section is open
  enum { None, Report, Columns, Fields, DetailKeys, DetailColumns } kind = None;
  int lineNo = 0;
  std::size_t pos = 0;
  // Gives every section of one detail the same entry, in whatever order they come. The name
  // doubles as the caption until a caption key replaces it.
  auto findDetail = [&](const std::string& name) -> TReportDetail& {
    for (auto& d : def.details)
      if (d.name == name) return d;
    def.details.push_back(TReportDetail{name, name});
    return def.details.back();
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = AllTrim(raw);
    // Headers are tested before query text is stored, since this is the only thing that ends an
    // sql section. A query line that starts with '[' and ends with ']' therefore counts as a
    // header.
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      section = lower(AllTrim(std::string_view(line).substr(1, line.size() - 2)));
      sqlTarget = nullptr;
      detail = nullptr;
      kind = None;
      if (section == "sql") {
        sqlTarget = &def.sql;
      } else if (section.rfind("sql.", 0) == 0) {
        sqlTarget = &def.sqlFor[section.substr(4)];
      } else if (section == "report") {
        kind = Report;
      } else if (section == "columns") {
        kind = Columns;
      } else if (section == "fields") {
        kind = Fields;
      } else if (section.rfind("detail ", 0) == 0) {
        // [detail NAME], [detail NAME.columns], [detail NAME.sql], [detail NAME.sql.DIALECT]
        std::string rest = AllTrim(std::string_view(section).substr(7));
        // Only the first dot separates the name: "itens.sql.sqlite" gives the name "itens" and the
        // part "sql.sqlite".
        const std::size_t dot = rest.find('.');
        const std::string name = rest.substr(0, dot);
        const std::string part = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
        if (name.empty()) bad(lineNo, "detalhe sem nome");
        detail = &findDetail(name);
        if (part.empty()) kind = DetailKeys;
        else if (part == "columns") kind = DetailColumns;
        else if (part == "sql") sqlTarget = &detail->sql;
        else if (part.rfind("sql.", 0) == 0) sqlTarget = &detail->sqlFor[part.substr(4)];
        else bad(lineNo, "seção desconhecida [" + section + "]");
      } else {
        bad(lineNo, "seção desconhecida [" + section + "]");
      }
      continue;
    }
    if (sqlTarget) {  // query text is kept as written, comments included
      // Blank lines ahead of the query are dropped; later ones stay, and so does the indentation,
      // because raw is appended rather than the trimmed line.
      if (!sqlTarget->empty() || !line.empty()) *sqlTarget += std::string(raw) + "\n";
      continue;
    }
    // Reached only outside sql sections, so '#' starts a comment there and nowhere in a query.
    if (line.empty() || line.front() == '#') continue;
    if (kind == Report || kind == DetailKeys) {
      // Splits at the first '=', so a value may contain more of them: "title=A=B" gives the title
      // "A=B".
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) bad(lineNo, "esperado chave=valor");
      std::string key = lower(AllTrim(std::string_view(line).substr(0, eq)));
      std::string value = AllTrim(std::string_view(line).substr(eq + 1));
      if (kind == DetailKeys) {
        if (key == "caption") detail->caption = value;
        else bad(lineNo, "chave desconhecida " + key);
      } else if (key == "title") {
        def.title = value;
      } else if (key == "orientation") {
        std::string v = lower(value);
        if (v != "portrait" && v != "landscape") bad(lineNo, "a orientação deve ser portrait ou landscape");
        def.landscape = v == "landscape";
      } else if (key == "group") {
        def.groupField = value;
      } else if (key == "heading") {
        def.heading = value;
      } else {
        bad(lineNo, "chave desconhecida " + key);
      }
    } else if (kind == Columns) {
      def.columns.push_back(parseColumn(lineNo, line));
    } else if (kind == DetailColumns) {
      // detail is set here, because kind becomes DetailColumns only after findDetail has returned
      // an entry.
      detail->columns.push_back(parseColumn(lineNo, line));
    } else if (kind == Fields) {
      // The caption comes first here and the field second, the reverse of a column line. The
      // caption may be empty, the field may not.
      auto parts = splitBar(line);
      if (parts.size() < 2 || parts.size() > 3 || parts[1].empty()) bad(lineNo, "esperado título|campo[|formato]");
      TReportField f{parts[0], parts[1]};
      if (parts.size() == 3) f.format = parseFormat(lineNo, parts[2]);
      def.fields.push_back(f);
    } else {
      bad(lineNo, "texto fora de uma seção");
    }
  }
  // The default query is required even when dialect queries exist, as it is what sqlForDialect
  // falls back on.
  if (AllTrim(def.sql).empty()) throw std::runtime_error("a definição não tem a seção [sql]");
  // These checks wait for the end of the text because sections may come in any order. The group
  // key decides: with it, one of fields, columns or details is enough; without it, columns are a
  // must and the other two are errors.
  if (def.grouped()) {
    if (def.columns.empty() && def.fields.empty() && def.details.empty())
      throw std::runtime_error("a definição não tem campos, colunas nem detalhes");
    for (const auto& d : def.details) {
      if (AllTrim(d.sql).empty()) throw std::runtime_error("o detalhe " + d.name + " não tem a seção sql");
      if (d.columns.empty()) throw std::runtime_error("o detalhe " + d.name + " não tem colunas");
    }
  } else {
    if (def.columns.empty()) throw std::runtime_error("a definição não tem colunas");
    if (!def.fields.empty() || !def.details.empty())
      throw std::runtime_error("campos e detalhes pedem a chave group na seção [report]");
  }
  return def;
}

// With neither '/' nor '.' allowed, a code cannot point into another directory or bring its own
// extension.
bool validReportCode(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code)
    if (!identChar(c) && c != '-') return false;
  return true;
}

// Repeats the code check itself, so a bad code throws instead of becoming a path. An empty dir
// means the current one: "vendas" gives "./vendas.rep".
std::string reportDefinitionPath(const std::string& dir, const std::string& code) {
  if (!validReportCode(code)) throw std::invalid_argument("invalid report code");
  std::string d = dir.empty() ? std::string(".") : dir;
  if (d.back() != '/') d += '/';
  return d + code + ".rep";
}

// Returns the first match, or null. The pointer goes into items, so adding a parameter can
// invalidate it.
TReportParam* TReportParams::Find(std::string_view name) {
  for (auto& p : items)
    if (sameText(p.Name, name)) return &p;
  return nullptr;
}
const TReportParam* TReportParams::Find(std::string_view name) const {
  // The cast is sound because the other overload changes nothing; it only hands out a non-const
  // pointer.
  return const_cast<TReportParams*>(this)->Find(name);
}
TReportParam& TReportParams::ParamByName(std::string_view name) {
  if (TReportParam* p = Find(name)) return *p;
  throw std::out_of_range("parameter not found: " + std::string(name));
}

bool ExistParam(const TReportParams& params, std::string_view name) { return params.Find(name) != nullptr; }

// One scan that jumps over quoted text, line comments and casts. For "a::text = ':x' AND d >= :ini
// AND d <= :fim AND e > :ini" it returns ini and fim.
std::vector<std::string> queryParamNames(std::string_view sql) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // skip quoted text
      // A doubled quote inside a literal needs no special case: 'a''b' is skipped as two literals
      // side by side. An unclosed quote ends the scan.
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
      // Steps onto the second colon, which would otherwise be read as the start of a parameter.
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // A colon before a digit, as in 10:30, starts no parameter.
    if (j >= sql.size() || !identStart(sql[j])) continue;
    while (j < sql.size() && identChar(sql[j])) ++j;
    std::string name(sql.substr(i + 1, j - i - 1));
    bool seen = false;
    for (const auto& n : names) seen = seen || sameText(n, name);
    if (!seen) names.push_back(name);
    // Stops on the last character of the name, since the loop adds one more.
    i = j - 1;
  }
  return names;
}

// --- values

std::string formatReportValue(const Variant& v, const TReportFormat& format) {
  // Null prints as an empty cell in every format.
  if (v.isNull()) return std::string();
  switch (format.kind) {
    case TReportFormat::Plain: return v.toString();
    case TReportFormat::Mask: {
      const std::string text = v.toString();
      const std::size_t end = text.find(' ');
      const std::string mask = format.mask.empty() ? DBPict(0) : format.mask;
      // Only the part before the first space goes through the mask; the rest is put back with its
      // space. Without a space the whole text is masked.
      return FormatMaskText(mask, text.substr(0, end)) + (end == std::string::npos ? "" : text.substr(end));
    }
    case TReportFormat::Date: {
      DateTime d;
      try {
        d = v.isDateTime() ? v.toDateTime() : DateTime::fromIso(v.toString());
      } catch (const std::exception&) {
        return v.toString();  // not a date: shown as stored
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day(), d.month(), d.year());
      return buf;
    }
    // With 2 decimals, -1234.5 becomes "-1234.50", then "1234.50" without its sign, and ends as
    // "-1.234,50". Text that does not convert to a number prints as stored.
    case TReportFormat::Number: {
      double x = 0;
      try {
        x = v.isString() ? std::stod(v.toString()) : v.toDouble();
      } catch (const std::exception&) {
        return v.toString();
      }
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", format.decimals, x);
      std::string digits(buf), out;
      const bool negative = !digits.empty() && digits[0] == '-';
      // The sign must go before grouping, or it would count as a digit and "-123" would come out
      // as "-.123".
      if (negative) digits.erase(0, 1);
      const std::size_t dot = digits.find('.');
      const std::string whole = digits.substr(0, dot);
      for (std::size_t i = 0; i < whole.size(); ++i) {
        // A dot goes in wherever the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1.234.567.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
      }
      if (dot != std::string::npos) out += ',' + digits.substr(dot + 1);
      return negative ? "-" + out : out;
    }
  }
  return v.toString();
}

// --- rendering

namespace {

// Column layout against one packet; fieldIdx, x and w run parallel to columns. It only points at
// the column list, which must outlive it. A negative fieldIdx marks a field the packet lacks, and
// its cells print empty.
struct Table {
  const std::vector<TReportColumn>* columns = nullptr;
  std::vector<int> fieldIdx;
  std::vector<double> x, w;
};

// Lays the pages out and, when `draw`, paints them. The same code counts the pages (first pass,
// nothing painted) and draws them, so "Página N de M" always agrees with the pages drawn.
class Writer {
 public:
  // A null painter makes this the counting pass. Fonts are measured against the printer, not the
  // painter, so both passes get the same heights and break pages at the same rows.
  Writer(QPrinter& printer, const TReportRun& run, QPainter* painter, int totalPages)
      : printer_(printer), run_(run), p_(painter), total_(totalPages) {
    body_ = QFont(QStringLiteral("Sans Serif"), 9);
    head_ = body_;
    head_.setBold(true);
    title_ = body_;
    title_.setPointSize(14);
    title_.setBold(true);
    section_ = body_;
    section_.setPointSize(11);
    section_.setBold(true);
    // Starts at 0,0 because a QPrinter painter has its origin at the corner of the printable area
    // by default. The size is read once, so the orientation must be set before a Writer is built.
    page_ = QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    lineH_ = QFontMetricsF(body_, &printer).height() * 1.25;
    titleH_ = QFontMetricsF(title_, &printer).height() * 1.2;
    sectionH_ = QFontMetricsF(section_, &printer).height() * 1.5;
  }

  int pages() const { return pageNo_; }
  double lineH() const { return lineH_; }

  Table table(const std::vector<TReportColumn>& columns, const DataPacket& data) const {
    Table t;
    t.columns = &columns;
    int totalWidth = 0;
    for (const auto& c : columns) totalWidth += c.width;
    double x = page_.left();
    const double gap = lineH_ * 0.4;
    for (const auto& c : columns) {
      // Widths are shares of their sum: columns of 10 and 30 on a page 800 wide get 200 and 600,
      // each less the gap.
      const double w = page_.width() * c.width / std::max(1, totalWidth);
      t.x.push_back(x);
      t.w.push_back(w - gap);
      x += w;
      t.fieldIdx.push_back(data.fieldIndex(c.field));
    }
    return t;
  }

  void startPage() {
    ++pageNo_;
    y_ = page_.top();
    const auto& def = run_.definition;
    text(QRectF(page_.left(), y_, page_.width(), titleH_), Qt::AlignHCenter, title_,
         QString::fromStdString(def.title.empty() ? def.code : def.title));
    y_ += titleH_;
    const QString info = QString::fromStdString(def.code) + QStringLiteral("    ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"));
    text(QRectF(page_.left(), y_, page_.width(), lineH_), Qt::AlignLeft, body_, info);
    y_ += lineH_ * 1.3;
    if (p_) p_->drawLine(QPointF(page_.left(), y_ - lineH_ * 0.15), QPointF(page_.right(), y_ - lineH_ * 0.15));
    // Runs last, when y_ is already below the page head, so the repeated headings land under it.
    if (repeat_) repeat_();
  }

  void endPage() {
    // The foot takes the last line of the page; bottom() ends the content half a line above it.
    const double fy = page_.bottom() - lineH_;
    if (p_) p_->drawLine(QPointF(page_.left(), fy), QPointF(page_.right(), fy));
    text(QRectF(page_.left(), fy, page_.width(), lineH_), Qt::AlignRight, body_,
         total_ > 0 ? QStringLiteral("Página %1 de %2").arg(pageNo_).arg(total_)
                    : QStringLiteral("Página %1").arg(pageNo_));
  }

  // Room for `h` more on this page, else a new page (which repeats the current heads).
  void ensure(double h) {
    // Callers must read y_ only after this returns, since a page break moves it back to the top. A
    // block that fits exactly stays on the page.
    if (y_ + h <= bottom()) return;
    endPage();
    // The counting pass must not touch the printer; there startPage just raises the page number.
    if (p_) printer_.newPage();
    startPage();
  }

  // What a new page repeats under its page head (the section heading, a table's captions).
  void setRepeat(std::function<void()> f) { repeat_ = std::move(f); }

  void columnHeads(const Table& t) {
    std::vector<QString> caps;
    for (const TReportColumn& c : *t.columns) caps.push_back(QString::fromStdString(c.caption));
    cells(t, head_, caps);
    if (p_) p_->drawLine(QPointF(page_.left(), y_), QPointF(page_.right(), y_));
    y_ += lineH_ * 0.3;
  }

  void row(const Table& t, const Row& r) {
    std::vector<QString> values;
    for (std::size_t c = 0; c < t.columns->size(); ++c) {
      const int i = t.fieldIdx[c];
      values.push_back(QString::fromStdString(i >= 0 ? formatReportValue(r[std::size_t(i)], (*t.columns)[c].format)
                                                     : std::string()));
    }
    cells(t, body_, values);
  }

  // One line of a table: each value wraps inside its column (at word boundaries, or anywhere in
  // a word longer than the column, as a directory is), and the line is as tall as its tallest
  // cell, kept on one page.
  void cells(const Table& t, const QFont& font, const std::vector<QString>& values) {
    // Wrapping comes before ensure because the row height depends on it: cells of 1, 3 and 2 lines
    // make a row of 3 line heights.
    std::vector<QStringList> wrapped;
    int lines = 1;
    for (std::size_t c = 0; c < values.size(); ++c) {
      wrapped.push_back(wrap(font, values[c], t.w[c]));
      lines = std::max(lines, int(wrapped.back().size()));
    }
    ensure(lineH_ * lines);
    for (std::size_t c = 0; c < values.size(); ++c)
      for (int k = 0; k < wrapped[c].size(); ++k)
        text(QRectF(t.x[c], y_ + lineH_ * k, t.w[c], lineH_), alignOf((*t.columns)[c].align), font, wrapped[c][k]);
    y_ += lineH_ * lines;
  }

  QStringList wrap(const QFont& font, const QString& s, double width) const {
    // Empty text still yields one line, so a row of empty cells keeps its height.
    if (s.isEmpty() || width <= 0) return {s};
    QTextLayout layout(s, font, &printer_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The trim drops the space at which a line was broken, which would shift right-aligned and
      // centred text.
      out << s.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.isEmpty() ? QStringList{s} : out;
  }

  // Takes one fixed height and elides longer text. It does not ask for room, so the caller has to
  // call ensure first; caption works the same way.
  void heading(const QString& s) {
    if (p_) p_->fillRect(QRectF(page_.left(), y_, page_.width(), sectionH_), QColor(225, 225, 225));
    text(QRectF(page_.left() + lineH_ * 0.3, y_, page_.width() - lineH_ * 0.6, sectionH_), Qt::AlignLeft, section_, s,
         true);
    y_ += sectionH_ + lineH_ * 0.3;
  }

  void caption(const QString& s) {
    text(QRectF(page_.left(), y_, page_.width(), lineH_), Qt::AlignLeft, head_, s, true);
    y_ += lineH_;
  }

  // "caption: value" pairs, two to a line; a value too long for half a line takes a whole one.
  void fieldPairs(const std::vector<TReportField>& fields, const DataPacket& data, const Row& r) {
    const double half = page_.width() / 2;
    // On a page 800 wide with a line height of 20, the caption gets 200 and the value 400 - 200 -
    // 10 = 190; a wide value gets 800 - 200 - 10 = 590.
    const double capW = half * 0.5, valW = half - capW - lineH_ * 0.5;
    const QFontMetricsF fm(body_, &printer_);
    std::vector<std::pair<QString, QString>> items;
    for (const auto& f : fields) {
      const int idx = data.fieldIndex(f.field);
      items.emplace_back(QString::fromStdString(f.caption + ":"),
                         QString::fromStdString(idx >= 0 ? formatReportValue(r[std::size_t(idx)], f.format) : ""));
    }
    auto wide = [&](std::size_t i) { return fm.horizontalAdvance(items[i].second) > valW; };
    for (std::size_t i = 0; i < items.size();) {
      // Two items share a line only if both values fit. Order is kept, so a short value followed
      // by a wide one stands alone on its line.
      const bool pair = !wide(i) && i + 1 < items.size() && !wide(i + 1);
      const std::size_t n = pair ? 2 : 1;
      // A value longer than a whole line wraps under itself.
      const double w = pair || !wide(i) ? valW : page_.width() - capW - lineH_ * 0.5;
      std::vector<QStringList> wrapped;
      int lines = 1;
      for (std::size_t k = 0; k < n; ++k) {
        wrapped.push_back(wrap(body_, items[i + k].second, w));
        lines = std::max(lines, int(wrapped.back().size()));
      }
      // Asks for the whole height at once, so a wrapped value is not split between pages.
      ensure(lineH_ * lines);
      for (std::size_t k = 0; k < n; ++k) {
        const double x = page_.left() + half * double(k);
        text(QRectF(x, y_, capW, lineH_), Qt::AlignLeft, head_, items[i + k].first, true);
        for (int l = 0; l < wrapped[k].size(); ++l)
          text(QRectF(x + capW, y_ + lineH_ * l, w, lineH_), Qt::AlignLeft, body_, wrapped[k][l]);
      }
      y_ += lineH_ * lines;
      i += n;
    }
  }

  // Checks no room; the next ensure sees the moved position.
  void skip(double h) { y_ += h; }
  double bottom() const { return page_.bottom() - lineH_ * 1.5; }

 private:
  static Qt::Alignment alignOf(char a) {
    return a == 'R' ? Qt::AlignRight : a == 'C' ? Qt::AlignHCenter : Qt::AlignLeft;
  }
  void text(const QRectF& r, Qt::Alignment al, const QFont& font, const QString& s, bool elide = false) {
    // Nothing is painted while counting, so callers advance y_ themselves and no position may
    // depend on what happens here.
    if (!p_) return;
    p_->setFont(font);
    // Only the drawn text is shortened; the height a caller set aside does not change, so elision
    // cannot affect the page count.
    const QString shown = elide ? QFontMetricsF(font, p_->device()).elidedText(s, Qt::ElideRight, r.width()) : s;
    p_->drawText(r, al | Qt::AlignVCenter, shown);
  }

  QPrinter& printer_;
  const TReportRun& run_;
  QPainter* p_;
  int total_;
  int pageNo_ = 0;
  double y_ = 0;
  QRectF page_;
  QFont body_, head_, title_, section_;
  double lineH_ = 0, titleH_ = 0, sectionH_ = 0;
  std::function<void()> repeat_;
};

// Replaces each {FIELD} with the row's value as plain text, without a report format. With no
// heading defined it shows the group field. An unknown field leaves nothing behind, and a '{'
// without a closing brace is copied as it stands.
QString headingText(const TReportDefinition& def, const DataPacket& data, const Row& r) {
  std::string out;
  const std::string& h = def.heading.empty() ? "{" + def.groupField + "}" : def.heading;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::size_t close = h[i] == '{' ? h.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += h[i];
      continue;
    }
    const int idx = data.fieldIndex(h.substr(i + 1, close - i - 1));
    if (idx >= 0) out += r[std::size_t(idx)].toString();
    i = close;
  }
  return QString::fromStdString(out);
}

// Makes the same Writer calls in both passes; pass is only handed on to progress. Any branch on it
// that changed the layout would make the page total wrong.
void layOut(Writer& w, const TReportRun& run, const TReportProgress& progress, int pass) {
  const auto& def = run.definition;
  const int total = int(run.data.rows.size());
  w.startPage();
  if (!def.grouped()) {
    Table t = w.table(def.columns, run.data);
    w.columnHeads(t);
    w.setRepeat([&] { w.columnHeads(t); });
    int done = 0;
    for (const Row& r : run.data.rows) {
      w.row(t, r);
      // Reports every 200th row only: 450 rows give calls at 200 and 400, and none at the end.
      if (progress && ++done % 200 == 0) progress(pass, done, total);
    }
  } else {
    // Detail rows by the value of the group field, in query order.
    std::vector<std::map<std::string, std::vector<std::size_t>>> byKey(def.details.size());
    std::vector<Table> tables;
    for (std::size_t d = 0; d < def.details.size(); ++d) {
      const DataPacket& data = run.detailData[d];
      // Rows are matched by the text of the group value, so keys of different types meet if they
      // print alike. If the detail query lacks the group field, nothing is collected and each
      // section shows the empty message.
      const int k = data.fieldIndex(def.groupField);
      for (std::size_t i = 0; i < data.rows.size() && k >= 0; ++i)
        byKey[d][data.rows[i][std::size_t(k)].toString()].push_back(i);
      tables.push_back(w.table(def.details[d].columns, data));
    }
    const int key = run.data.fieldIndex(def.groupField);
    Table mainTable = w.table(def.columns, run.data);
    int done = 0;
    for (const Row& r : run.data.rows) {
      const QString head = headingText(def, run.data, r);
      const QString cont = head + QStringLiteral(" (continuação)");
      // Must come before ensure: the old function would print the previous section's heading on a
      // new page, and it refers to that round's cont, which no longer exists.
      w.setRepeat(nullptr);
      // Keeps a section heading from standing alone at the foot of a page; six lines leave room
      // for something below it.
      w.ensure(w.lineH() * 6);
      w.heading(head);
      // Set only after the heading is drawn, or a page opened by the ensure above would show the
      // continuation and then the heading itself.
      w.setRepeat([&] { w.heading(cont); });
      w.fieldPairs(def.fields, run.data, r);
      if (!def.columns.empty()) {
        w.columnHeads(mainTable);
        w.row(mainTable, r);
      }
      const std::string k = key >= 0 ? r[std::size_t(key)].toString() : std::string();
      for (std::size_t d = 0; d < def.details.size(); ++d) {
        const QString cap = QString::fromStdString(def.details[d].caption);
        w.skip(w.lineH() * 0.5);
        // Enough for the caption (1 line), one-line column heads (1.3) and a first row or the
        // empty message (1), 3.3 in all, so they stay together.
        w.ensure(w.lineH() * 3.5);
        w.caption(cap);
        w.columnHeads(tables[d]);
        w.setRepeat([&, d, cap] {
          w.heading(cont);
          w.caption(cap + QStringLiteral(" (continuação)"));
          w.columnHeads(tables[d]);
        });
        auto it = byKey[d].find(k);
        if (it == byKey[d].end()) {
          w.caption(QStringLiteral("Nenhum registro."));
        } else {
          for (std::size_t i : it->second) w.row(tables[d], run.detailData[d].rows[i]);
        }
        // Goes back to the section heading alone; otherwise a page break before the next detail
        // would repeat this table's captions.
        w.setRepeat([&] { w.heading(cont); });
      }
      w.skip(w.lineH());
      if (progress) progress(pass, ++done, total);
    }
    // The row count below belongs to no section, so a page opened for it must not show a
    // continuation heading.
    w.setRepeat(nullptr);
  }
  w.skip(w.lineH() * 0.5);
  w.ensure(w.lineH());
  // For a grouped report this counts the main rows, one per section, and not the detail rows.
  w.caption(QStringLiteral("%1 registro(s)").arg(total));
  w.endPage();
}

}  // namespace

int renderReport(QPrinter& printer, const TReportRun& run, const TReportProgress& progress) {
  const auto& def = run.definition;
  // layOut indexes detailData by the position of each detail, so the two lists must have the same
  // length and order.
  if (def.grouped() && run.detailData.size() != def.details.size())
    throw std::logic_error("report run without the rows of every detail");
  // Has to precede both Writers, which take their page size from the printer when built.
  printer.setPageOrientation(def.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setDocName(QString::fromStdString(def.title.empty() ? def.code : def.title));
  // The counting pass runs before the painter opens the printer, and its page count then goes into
  // every foot of the second pass.
  Writer counter(printer, run, nullptr, 0);
  layOut(counter, run, progress, 1);
  QPainter p;
  // begin fails when the device or the output file cannot be opened; nothing has been painted by
  // then.
  if (!p.begin(&printer)) throw std::runtime_error("Não foi possível abrir a impressora.");
  Writer writer(printer, run, &p, counter.pages());
  layOut(writer, run, progress, 2);
  p.end();
  return writer.pages();
}
