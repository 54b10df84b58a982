/*
 * Builds one catalogue of named queries from the compiled-in texts and their scope lines, then
 * runs a query from it on behalf of a caller. Faults in the texts are collected instead of thrown,
 * so one bad unit does not take the others down. A run first settles the name and the parameters,
 * then tests the caller's branches against the declared scope, and only then executes the query
 * and drops rows of other branches. A caller with every branch skips the scope steps.
 */
#include "server/lookups.h"

#include <algorithm>
#include <sstream>

#include "frame/db/lookup_texts.h"
#include "frame/db/sql_text.h"
#include "server/registry.h"

namespace {

bool hasName(const std::vector<std::string>& names, const std::string& n) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& x) { return sameText(x, n); });
}

// "NAME kind [args] kind [args] ..." lines; '#' starts a comment.
void readScope(const LookupTextFile& f, std::vector<LookupDef>& defs, std::vector<std::string>& problems) {
  std::istringstream in{std::string(f.scope)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string name, word;
    if (!(words >> name)) continue;
    const std::string where = std::string(f.unit) + "/queries.scope:" + std::to_string(lineNo) + ": ";
    // The unit's queries must already be in defs, so the constructor calls this only after it has
    // added them.
    auto def =
        std::find_if(defs.begin(), defs.end(), [&](const LookupDef& d) { return d.unit == f.unit && d.name == name; });
    if (def == defs.end()) {
      problems.push_back(where + "no query " + name + " in queries.sql");
      continue;
    }
    // Only reported: the later line's scope still replaces the earlier one below.
    if (def->scope.declared) problems.push_back(where + name + " declared twice");
    LookupScope s;
    s.declared = true;
    const std::vector<std::string> params = def->paramNames();
    // Points at the list that plain words are added to, until another kind changes it. In "Q param
    // A B column C", A and B go to branchParams and C becomes the column.
    std::vector<std::string>* list = nullptr;
    bool any = false;
    while (words >> word) {
      if (word == "chain") s.chain = true, list = nullptr, any = true;
      else if (word == "unscoped") s.unscoped = true, list = nullptr, any = true;
      else if (word == "param") list = &s.branchParams, any = true;
      else if (word == "establishment") list = &s.establishmentParams, any = true;
      else if (word == "column") {
        if (!(words >> s.column)) problems.push_back(where + "column without a name");
        list = nullptr;
        any = true;
      } else if (list) {
        // A wrong name is reported but still added, so the count of establishment parameters below
        // is that of the line as written.
        if (!hasName(params, word)) problems.push_back(where + name + " has no parameter " + word);
        list->push_back(word);
      } else {
        problems.push_back(where + "unknown kind " + word);
      }
    }
    // Unknown words do not count as a kind: a line "Q foo" gives two problems, this one and the
    // unknown kind.
    if (!any) problems.push_back(where + name + " without a kind");
    if (!s.establishmentParams.empty() && s.establishmentParams.size() != 3)
      problems.push_back(where + "establishment takes three parameters (CDEMPRESA, CDINSCESTA, CDINSCMUNI)");
    def->scope = std::move(s);
  }
}

}  // namespace

const std::string& LookupDef::textFor(Dialect d) const {
  // The names are tried in order, so a text marked PG wins over one marked POSTGRESQL.
  for (const char* name :
       d == Dialect::SQLite ? std::vector<const char*>{"SQLITE"} : std::vector<const char*>{"PG", "POSTGRESQL"}) {
    auto own = texts.find(name);
    if (own != texts.end()) return own->second;
  }
  // The function returns a reference, so the empty text for a query without a default must outlive
  // the call.
  static const std::string none;
  auto def = texts.find("");
  return def == texts.end() ? none : def->second;
}

std::vector<std::string> LookupDef::paramNames() const {
  std::vector<std::string> out;
  // Taken over the texts of all dialects: a caller may pass a parameter that only another engine's
  // text uses, and runLookup accepts it without binding it.
  for (const auto& [dialect, text] : texts)
    for (auto& n : sqlParamNames(text))
      if (!hasName(out, n)) out.push_back(n);
  return out;
}

LookupCatalog::LookupCatalog() {
  for (const LookupTextFile& f : lookupTextFiles()) {
    try {
      std::vector<QueryText> blocks = parseQueryBlocks(f.queries);
      // The report queries join this unit's blocks before its scope lines are read, so those lines
      // can name them.
      if (sameText(f.unit, "reports"))
        for (const ReportTextFile& r : reportTextFiles())
          for (QueryText& q : reportQueryBlocks(r.code, r.text)) blocks.push_back(std::move(q));
      for (QueryText& q : blocks) {
        // Blocks of one unit with the same name become one definition with a text per dialect.
        auto def = std::find_if(defs_.begin(), defs_.end(),
                                [&](const LookupDef& d) { return d.unit == f.unit && d.name == q.name; });
        if (def == defs_.end()) {
          defs_.push_back(LookupDef{f.unit, q.name, {}, {}});
          def = defs_.end() - 1;
        }
        def->texts[q.dialect] = std::move(q.text);
      }
    } catch (const std::exception& e) {
      // Definitions are added only after the unit's texts have all been parsed, so a syntax error
      // leaves it with none and its scope lines are then reported as naming no query.
      problems_.push_back(std::string(f.unit) + "/queries.sql: " + e.what());
    }
    readScope(f, defs_, problems_);
  }
  for (const LookupDef& d : defs_) {
    if (!d.texts.count("")) problems_.push_back(d.unit + "/queries.sql: " + d.name + " has no default text");
    if (!d.scope.declared) problems_.push_back(d.unit + "/queries.scope: no line for " + d.name);
  }
}

const LookupCatalog& LookupCatalog::instance() {
  // Built on first use and constant from then on, so the pointers find() hands out stay valid.
  static const LookupCatalog c;
  return c;
}

const LookupDef* LookupCatalog::find(const std::string& unit, const std::string& name) const {
  for (const LookupDef& d : defs_)
    if (sameText(d.unit, unit) && d.name == name) return &d;
  return nullptr;
}

WirePacket runLookup(DbConnection& db, const CallerIdentity& who, const std::string& unit, const std::string& name,
                     const SqlParams& params) {
  const LookupDef* def = LookupCatalog::instance().find(unit, name);
  if (!def) throw ERequestError("Consulta desconhecida: " + unit + "." + name + ".");
  const std::string& text = def->textFor(db.dialect());
  const std::vector<std::string> known = def->paramNames();
  // A misspelt parameter is refused here instead of being ignored.
  for (const auto& [n, v] : params)
    if (!hasName(known, n)) throw ERequestError("A consulta " + name + " não tem o parâmetro " + n + ".");
  auto valueOf = [&](const std::string& n) -> const Variant* {
    for (const auto& [pn, v] : params)
      if (sameText(pn, n)) return &v;
    return nullptr;
  };
  SqlParams bound;
  // Follows the text chosen for this engine, so exactly the parameters it uses are bound.
  for (const std::string& n : sqlParamNames(text)) {
    const Variant* v = valueOf(n);
    if (!v) throw ERequestError("Falta o parâmetro " + n + " da consulta " + name + ".");
    bound.emplace_back(n, *v);
  }

  const LookupScope& s = def->scope;
  if (!who.allBranches) {
    if (!s.declared || s.unscoped)
      throw EScopeRefused("A identidade " + who.name + " tem acesso a filiais determinadas e a consulta " + name +
                          " não pode ser limitada a elas.");
    // Runs before the query, so a refused branch costs no work on it.
    for (const std::string& p : s.branchParams) {
      const Variant* v = valueOf(p);
      const std::string b = v ? v->toString() : std::string();
      if (!b.empty() && !who.inScope(b))
        throw EScopeRefused("A identidade " + who.name + " não tem acesso à filial " + b + ": a consulta " + name +
                            " não foi executada.");
    }
    if (s.establishmentParams.size() == 3) {
      SqlParams e;
      const char* cols[] = {"P_CDEMPRESA", "P_CDINSCESTA", "P_CDINSCMUNI"};
      for (int i = 0; i < 3; ++i) {
        const Variant* v = valueOf(s.establishmentParams[std::size_t(i)]);
        e.emplace_back(cols[i], v ? *v : Variant());
      }
      const DataPacket branches = db.query(
          "SELECT CDFILIAL FROM FILIAL WHERE CDEMPRESA = :P_CDEMPRESA AND CDINSCESTA = :P_CDINSCESTA AND "
          "CDINSCMUNI = :P_CDINSCMUNI",
          e);
      // One branch within the caller's scope is enough, even when the establishment also belongs
      // to others.
      const bool mine = std::any_of(branches.rows.begin(), branches.rows.end(),
                                    [&](const Row& r) { return who.inScope(r[0].toString()); });
      // An establishment of no branch has no rows to hide; one of other branches only is refused.
      if (!branches.rows.empty() && !mine)
        throw EScopeRefused("A identidade " + who.name +
                            " não tem acesso ao estabelecimento de outra filial: a consulta " + name +
                            " não foi executada.");
    }
  }

  WirePacket result = db.queryWire(text, bound);
  // Without a column to filter on, the result goes out still encoded; decoding and encoding again
  // is paid only where rows must be dropped.
  if (who.allBranches || s.column.empty()) return result;
  DataPacket rows = result.decode();
  // A result without the declared column cannot be filtered, so the call fails instead of
  // returning all its rows.
  const int col = rows.fieldIndex(s.column);
  if (col < 0) throw std::runtime_error("A consulta " + name + " não devolveu a coluna " + s.column + ".");
  // Rows whose branch is null belong to no branch and are kept.
  std::erase_if(rows.rows, [&](const Row& r) {
    return !r[std::size_t(col)].isNull() && !who.inScope(r[std::size_t(col)].toString());
  });
  return WirePacket(rows);
}
