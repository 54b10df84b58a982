// Lookup queries: small read-only SQL queries of the screens, with one default text and optional
// texts per dialect, bound ":P_NAME" parameters and the result in a client data set (for grids
// and data sources). A query that names its unit (a named query of resources/<unit>/queries.sql)
// runs through the application server when the host installs a runner (both modes); otherwise
// on a read-only database connection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/db/connection.h"

// Runs a unit's named lookup query on the application server with bound parameters and returns
// its rows; the server picks the text of its database's dialect and applies the caller's scope.
using LookupRunner =
    std::function<WirePacket(const std::string& unit, const std::string& query, const SqlParams& params)>;

// The host's shared database module: the runner of the named lookup queries and, without one,
// the read-only connection every lookup query runs on unless it is given its own.
class TdtmDBGeral {
 public:
  void setRunner(LookupRunner r) { runner_ = std::move(r); }
  const LookupRunner& runner() const { return runner_; }

  // The connection must be read-only (EDbError otherwise); nullptr disconnects.
  void setConnection(std::unique_ptr<DbConnection> c);
  // Opens `spec` read-only and makes it the lookup connection.
  void connect(const std::string& spec);
  void disconnect() { adcGeral.reset(); }
  DbConnection* connection() const { return adcGeral.get(); }

  std::unique_ptr<DbConnection> adcGeral;

 private:
  LookupRunner runner_;
};
extern TdtmDBGeral dtmDBGeral;

class TParam {
 public:
  explicit TParam(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  std::string AsString() const { return value_.toString(); }
  void setAsString(const std::string& s) { value_ = Variant(s); }
  const Variant& Value() const { return value_; }
  void setValue(const Variant& v) { value_ = v; }
  void Clear() { value_ = Variant(); }
  bool IsNull() const { return value_.isNull(); }

 private:
  std::string name_;
  Variant value_;
};

class TADOIBQuery {
 public:
  // conn nullptr: the connection of dtmDBGeral at the time of Open.
  explicit TADOIBQuery(std::string name = {}, DbConnection* conn = nullptr);
  ~TADOIBQuery();
  TADOIBQuery(const TADOIBQuery&) = delete;
  TADOIBQuery& operator=(const TADOIBQuery&) = delete;

  const std::string& Name() const { return name_; }
  // The unit whose queries.sql holds this query ("Cli_vnd08500"); empty for a text of its own,
  // which only runs on a database connection.
  const std::string& Unit() const { return unit_; }
  void setUnit(std::string unit) { unit_ = std::move(unit); }
  // Sets the unit and the texts of the unit's query of this name from the compiled-in
  // queries.sql (EDbError when the unit has no such query).
  void LoadNamed(const std::string& unit);
  DbConnection* Connection() const { return conn_; }
  void setConnection(DbConnection* c) { conn_ = c; }

  // Texts: the one of the connection's dialect runs (SQL_SQLITE, SQL_PG), otherwise SQL.
  // SQL_ORACLE, SQL_MSSQL and SQL_IB are kept for the texts written for those engines.
  std::string SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB, SQL_SQLITE, SQL_PG;
  // The text that Open runs on the current connection (the default one when none is set).
  const std::string& ActiveSQL() const;

  // A parameter of the active text (":P_X" -> "P_X", case-insensitive); unset = null.
  // EDbError for a name the text does not use.
  TParam& ParamByName(std::string_view name);
  std::vector<std::string> ParamNames() const;

  // Runs the text with the parameters and loads the result into Query() (re-runs when open).
  void Open();
  void Close();  // empties the result
  bool Active() const { return ds_->Active(); }
  bool IsEmpty() const { return ds_->IsEmpty(); }
  bool Eof() const { return ds_->Eof(); }
  void Next() { ds_->Next(); }
  void First() { ds_->First(); }
  int RecordCount() const { return ds_->RecordCount(); }
  bool Locate(std::string_view keyFields, const std::vector<Variant>& values, unsigned options = loNone) {
    return ds_->Locate(keyFields, values, options);
  }
  TField& FieldByName(std::string_view name) const { return ds_->FieldByName(name); }
  TField* FindField(std::string_view name) const { return ds_->FindField(name); }
  // The result, read-only. Field settings declared on it survive reopening.
  TClientDataSet& Query() { return *ds_; }
  const TClientDataSet& Query() const { return *ds_; }

 private:
  DbConnection* connection() const;  // conn_ or dtmDBGeral's
  void syncParams();                 // parameters of the active text

  std::string name_;
  std::string unit_;
  DbConnection* conn_;
  std::unique_ptr<TClientDataSet> ds_;
  std::vector<std::unique_ptr<TParam>> params_;
  std::string paramsOf_;  // text the parameter list was read from
  bool paramsKnown_ = false;
};
