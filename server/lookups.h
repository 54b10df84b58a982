// The named lookup queries the server serves (every unit's queries.sql, compiled in) and how each
// one's rows belong to branches (its queries.scope line). "Vnd.rdmConsulta" Consulta runs them.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/db/connection.h"
#include "frame/net/rpc.h"

struct LookupScope {
  bool declared = false;                         // the unit's queries.scope names the query
  bool chain = false;                            // chain-wide data
  bool unscoped = false;                         // cannot be scoped
  std::vector<std::string> branchParams;         // each holds a branch code
  std::string column;                            // result column holding each row's branch
  std::vector<std::string> establishmentParams;  // CDEMPRESA, CDINSCESTA, CDINSCMUNI
};

struct LookupDef {
  std::string unit, name;
  std::map<std::string, std::string> texts;  // by dialect: "" (default), "SQLITE", "PG", ...
  LookupScope scope;
  // The text for this engine: its own dialect's, else the default one.
  const std::string& textFor(Dialect d) const;
  // Every parameter any of its texts uses.
  std::vector<std::string> paramNames() const;
};

class LookupCatalog {
 public:
  // From the compiled-in files; the faults found (a query without a scope line, a line naming
  // no query or a parameter the query does not use, an unknown kind) are in problems().
  static const LookupCatalog& instance();
  const LookupDef* find(const std::string& unit, const std::string& name) const;
  const std::vector<LookupDef>& all() const { return defs_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  LookupCatalog();
  std::vector<LookupDef> defs_;
  std::vector<std::string> problems_;
};

// A call a scoped identity may not make, found by the method itself: a 403 reply.
class EScopeRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs the named query for `who`: the parameters must be exactly those of its text (EDbError ->
// 400 through ERequestError), the declared scope is applied (EScopeRefused), the rows come back
// in their wire form.
WirePacket runLookup(DbConnection& db, const CallerIdentity& who, const std::string& unit, const std::string& name,
                     const SqlParams& params);
