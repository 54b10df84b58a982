// Report definitions (text files "<code>.rep" in the report directory, docs/reports.md), their
// query parameters, and the page rendering behind preview, print and PDF.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/data/packet.h"

class QPagedPaintDevice;
class QPrinter;

struct TReportColumn {
  std::string field;
  std::string caption;
  int width = 10;   // in characters; columns share the page width in proportion
  char align = 'L'; // 'L', 'R' or 'C'
};

struct TReportDefinition {
  std::string code;
  std::string title;
  bool landscape = false;
  std::string sql;                            // default query text
  std::map<std::string, std::string> sqlFor;  // per dialect ("sqlite", "postgresql"), lower case
  std::vector<TReportColumn> columns;

  const std::string& sqlForDialect(std::string_view dialect) const;  // the default when none
};

// Throws std::runtime_error with the line number on a malformed definition.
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

// A prepared report: definition, parameters and the rows of its query.
struct TReportRun {
  TReportDefinition definition;
  TReportParams params;
  DataPacket data;
};

// Draws the report on a printer (a device, a PDF file or a preview): title, code, date and
// page number on each page, column headers, one line per row, the row count at the end.
void renderReport(QPrinter& printer, const TReportRun& run);
