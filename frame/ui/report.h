// Report definitions (text files "<code>.rep" in the report directory, docs/reports.md), their
// query parameters, and the page rendering behind preview, print and PDF.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/data/packet.h"

class QPagedPaintDevice;
class QPrinter;

// How a value prints: as it comes, a date ("dd/mm/aaaa") or a number with N decimals in the
// Brazilian form ("1.234,50").
struct TReportFormat {
  // Mask: the value's leading code (up to the first space) under an edit mask, `mask` or, when
  // empty, the product code structure's (DBPict(0)): "01010010001 - Cola" prints
  // "01.01.001.0001 - Cola".
  enum Kind { Plain, Date, Number, Mask } kind = Plain;
  int decimals = 0;
  std::string mask;
};

struct TReportColumn {
  std::string field;
  std::string caption;
  int width = 10;    // in characters; columns share the page width in proportion
  char align = 'L';  // 'L', 'R' or 'C'
  TReportFormat format;
};

// A "caption: value" line of a grouped report's section.
struct TReportField {
  std::string caption;
  std::string field;
  TReportFormat format;
};

// A table printed inside every section of a grouped report: its own query, whose rows are
// matched to the section by the group field.
struct TReportDetail {
  std::string name;
  std::string caption;
  std::vector<TReportColumn> columns;
  std::string sql;
  std::map<std::string, std::string> sqlFor;
  const std::string& sqlForDialect(std::string_view dialect) const;
};

struct TReportDefinition {
  std::string code;
  std::string title;
  bool landscape = false;
  std::string sql;                            // default query text
  std::map<std::string, std::string> sqlFor;  // per dialect ("sqlite", "postgresql"), lower case
  std::vector<TReportColumn> columns;
  // Grouped reports: one section per row of the main query, headed by `heading` ("{FIELD}"
  // places a value), with the `fields` lines and then each detail table.
  std::string groupField;
  std::string heading;
  std::vector<TReportField> fields;
  std::vector<TReportDetail> details;

  bool grouped() const { return !groupField.empty(); }
  const std::string& sqlForDialect(std::string_view dialect) const;  // the default when none
};

// Throws std::runtime_error (a Portuguese text with the line number) on a malformed definition.
TReportDefinition parseReportDefinition(std::string_view text);
// "<dir>/<code>.rep". The code must be letters, digits, '_' or '-' (it names a file).
std::string reportDefinitionPath(const std::string& dir, const std::string& code);
bool validReportCode(std::string_view code);

struct TReportParam {
  std::string Name;
  Variant Value = Variant(std::string());
  std::string AsString() const { return Value.toString(); }
  void setAsString(std::string s) { Value = Variant(std::move(s)); }
};

class TReportParams {
 public:
  std::vector<TReportParam> items;
  TReportParam* Find(std::string_view name);
  const TReportParam* Find(std::string_view name) const;
  TReportParam& ParamByName(std::string_view name);  // throws std::out_of_range when absent
  int Count() const { return int(items.size()); }
};

bool ExistParam(const TReportParams& params, std::string_view name);

// Distinct ":NAME" parameters of a query text, in order of first use (quoted texts and "::"
// casts are skipped).
std::vector<std::string> queryParamNames(std::string_view sql);

// A prepared report: definition, parameters and the rows of its queries.
struct TReportRun {
  TReportDefinition definition;
  TReportParams params;
  DataPacket data;
  std::vector<DataPacket> detailData;  // one per definition.details, same order
};

// Text of a value as the report prints it.
std::string formatReportValue(const Variant& v, const TReportFormat& format);

// Called while pages are laid out and drawn: sections (or rows) done of the total; the pass is
// 1 while pages are counted and 2 while they are drawn.
using TReportProgress = std::function<void(int pass, int done, int total)>;

// Draws the report on a printer (a device, a PDF file or a preview): title, code and date on
// each page, "Página N de M" at its foot, then the column headers and one line per row (or,
// grouped, one section per main row), the row count at the end. Returns the page count.
int renderReport(QPrinter& printer, const TReportRun& run, const TReportProgress& progress = {});
