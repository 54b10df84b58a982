/*
 * Runs a lookup query by one of two routes: through the shared module's runner, by unit and name,
 * or as SQL text on a read-only connection. Both routes first bring the parameter list in line
 * with the active text, bind the values by name, and load the rows into the same client data set.
 * Parameters are rebuilt only when needed, so texts, connection and values can be set in any order
 * before Open.
 */
#include "frame/db/lookup_query.h"

#include "frame/db/lookup_texts.h"
#include "frame/db/sql_text.h"

TdtmDBGeral dtmDBGeral;

void TdtmDBGeral::setConnection(std::unique_ptr<DbConnection> c) {
  // Checked before the move: a refused connection leaves the current one in place.
  if (c && !c->readOnly()) throw EDbError("The lookup connection must be read-only");
  adcGeral = std::move(c);
}

void TdtmDBGeral::connect(const std::string& spec) { setConnection(DbConnection::open(spec, OpenMode::ReadOnly)); }

TADOIBQuery::TADOIBQuery(std::string name, DbConnection* conn)
    : name_(std::move(name)), conn_(conn), ds_(std::make_unique<TClientDataSet>(name_)) {
  ds_->ReadOnly = true;
  ds_->LogChanges = false;
}

TADOIBQuery::~TADOIBQuery() = default;

DbConnection* TADOIBQuery::connection() const { return conn_ ? conn_ : dtmDBGeral.connection(); }

const std::string& TADOIBQuery::ActiveSQL() const {
  DbConnection* c = connection();
  // With no connection, as when only a runner is installed, the default text supplies the
  // parameter names.
  if (c) {
    const std::string& own = c->dialect() == Dialect::SQLite ? SQL_SQLITE : SQL_PG;
    if (!own.empty()) return own;
  }
  return SQL;
}

void TADOIBQuery::syncParams() {
  const std::string& text = ActiveSQL();
  // The texts are public and the connection can change dialect, so the text itself is compared.
  // Going from "A = :P_A" to "A = :P_A AND B = :P_B" keeps P_A's value and starts P_B as null.
  if (paramsKnown_ && text == paramsOf_) return;
  std::vector<std::unique_ptr<TParam>> next;
  for (const auto& n : sqlParamNames(text)) {
    auto p = std::make_unique<TParam>(n);
    for (const auto& old : params_)  // a value set before the text changed stays
      if (sameText(old->Name(), n)) p->setValue(old->Value());
    next.push_back(std::move(p));
  }
  params_ = std::move(next);
  paramsOf_ = text;
  paramsKnown_ = true;
}

// The reference holds until syncParams next rebuilds the list, after a changed text or LoadNamed.
TParam& TADOIBQuery::ParamByName(std::string_view name) {
  syncParams();
  for (auto& p : params_)
    if (sameText(p->Name(), name)) return *p;
  throw EDbError((name_.empty() ? std::string("Lookup query") : name_) + ": parameter " + std::string(name) +
                 " not found");
}

std::vector<std::string> TADOIBQuery::ParamNames() const {
  std::vector<std::string> out;
  for (const auto& n : sqlParamNames(ActiveSQL())) out.push_back(n);
  return out;
}

void TADOIBQuery::LoadNamed(const std::string& unit) {
  const LookupTextFile* f = lookupTextFile(unit);
  bool found = false;
  if (f)
    for (QueryText& q : parseQueryBlocks(f->queries)) {
      // Exact case here, though the unit is found in any case.
      if (q.name != name_) continue;
      found = true;
      std::string* target = q.dialect.empty()       ? &SQL
                            : q.dialect == "ORACLE" ? &SQL_ORACLE
                            : q.dialect == "MSSQL"  ? &SQL_MSSQL
                            : q.dialect == "IB"     ? &SQL_IB
                            : q.dialect == "SQLITE" ? &SQL_SQLITE
                                                    : &SQL_PG;
      *target = std::move(q.text);
    }
  // Thrown before unit_ is set, so a failed load keeps the former unit.
  if (!found) throw EDbError("Lookup query " + name_ + ": unit " + unit + " has no such query");
  unit_ = unit;
  paramsKnown_ = false;
}

void TADOIBQuery::Open() {
  std::string who = name_.empty() ? std::string("Lookup query") : name_;
  if (!conn_ && dtmDBGeral.runner()) {
    // Through the server: only the unit's query of this name, never a text of the client's.
    if (unit_.empty()) throw EDbError(who + ": not a named query of a unit; the server runs no other text");
    syncParams();
    SqlParams bound;
    bound.reserve(params_.size());
    for (const auto& p : params_) bound.emplace_back(p->Name(), p->Value());
    WirePacket result = dtmDBGeral.runner()(unit_, name_, bound);
    // The old rows are closed only once the new result has arrived; a runner that throws leaves
    // them in place.
    if (ds_->Active()) ds_->Close();
    ds_->setData(std::move(result));
    return;
  }
  DbConnection* c = connection();
  if (!c) throw EDbError(who + ": no database connection");
  // Lookups only read: a text that writes must not run, whatever the connection.
  if (!c->readOnly()) throw EDbError(who + ": the lookup connection must be read-only");
  syncParams();
  // After syncParams, paramsOf_ is the active text, so the SQL run and the bound names come from
  // the same string.
  if (paramsOf_.empty()) throw EDbError(who + ": no SQL text");
  SqlParams bound;
  bound.reserve(params_.size());
  for (const auto& p : params_) bound.emplace_back(p->Name(), p->Value());
  DataPacket result = c->query(paramsOf_, bound);
  if (ds_->Active()) ds_->Close();
  ds_->setData(std::move(result));
}

void TADOIBQuery::Close() {
  if (ds_->Active()) ds_->Close();
}
