/*
 * Copies settings, kept in one record per branch or per branch and code, from a source record to
 * many targets in two steps: previewConfigCopy lists what would change and applyConfigCopy writes
 * from that list. The preview packet is the link between the two, so it carries stored values
 * beside displayed ones, and the apply reads the records again to check that they still match.
 * copiedValue decides what a parameter becomes on a target, and the table description from
 * configTable drives the SQL. Two records can also be compared, and one can be exported as JSON
 * and parsed back into values.
 */
#include "server/config_copy.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "server/audit.h"
#include "server/objects/object_support.h"
#include "server/registry.h"

namespace {

// Enforced both on a parsed target list and on the targets found in a preview, since
// applyConfigCopy takes its targets from the packet alone.
constexpr std::size_t kMaxTargets = 2000;

// Columns follow the order of t.params, and readConfigRecord picks values by that position. An
// empty codeField means one record per branch: :P_COD is then absent from the text and must not be
// bound.
std::string selectSql(const ConfigTable& t) {
  std::string cols;
  for (const ConfigParam& p : t.params) cols += std::string(cols.empty() ? "" : ", ") + p.field;
  std::string sql = "SELECT " + cols + " FROM " + t.table + " WHERE CDFILIAL = :P_FIL";
  if (*t.codeField) sql += std::string(" AND ") + t.codeField + " = :P_COD";
  return sql;
}

// Names a record in messages: name and branch, or with a code something like "<name> 002 da filial
// 0001".
std::string targetText(const ConfigTable& t, const ConfigTarget& d) {
  if (!*t.codeField) return std::string(t.nameText) + " " + d.branch;
  return std::string(t.nameText) + " " + d.code + " da filial " + d.branch;
}

// An absent field counts as not dedicated, as does any text other than exactly "T".
bool dedicatedTef(const ConfigValues& v) {
  auto it = v.find("IDUTILTEF");
  return it != v.end() && it->second.toString() == "T";
}

// A field missing from the map reads the same as a stored NULL, so a source that lacks a copied
// parameter clears it on the target.
Variant valueOf(const ConfigValues& v, const std::string& field) {
  auto it = v.find(field);
  return it == v.end() ? Variant() : it->second;
}

// ",002,003," without `own`: a register is not associated with itself.
std::string withoutCode(const std::string& list, const std::string& own) {
  // The result keeps a comma at both ends, or is wholly empty when nothing remains. ",002,003,"
  // without "002" splits into "", "002" and "003" and gives ",003,"; ",002," without "002" gives
  // "".
  std::string out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (!item.empty() && item != own) out += "," + item;
    start = end + 1;
  }
  return out.empty() ? out : out + ",";
}

// The value a copy writes on `target` for `p`, or nullopt when the parameter stays as it is.
std::optional<Variant> copiedValue(ConfigKind kind, const ConfigParam& p, const ConfigValues& source,
                                   const std::string& sourceBranch, const ConfigTarget& target,
                                   const ConfigValues& current) {
  // Two results must be kept apart: nullopt leaves the target's value alone, while an empty
  // Variant writes NULL over it.
  const std::string f = p.field;
  if (kind == ConfigKind::Register) {
    // These register cases come before the p.copied test below, so they decide for their fields
    // whatever that flag says.
    const bool tef = dedicatedTef(source);
    // The SiTef data follow the register page's rule: empty unless TEF is dedicated; the
    // terminal code is each register's own and is only ever cleared.
    if (f == "CDTERTEF") return tef ? std::nullopt : std::optional<Variant>(Variant());
    if ((f == "CDLOJATEF" || f == "DSENDIPSITEF") && !tef) return Variant();
    // This branch goes with NRCONFTELA: with no number it is cleared, and a number without a
    // branch gets the source's branch, so the pair still refers to the same place when written on
    // a register of another branch.
    if (f == "CDFILICONFTE") {
      if (valueOf(source, "NRCONFTELA").isNull()) return Variant();
      const Variant v = valueOf(source, f);
      return v.isNull() ? Variant(sourceBranch) : v;
    }
    // Associated registers name registers of the source's branch: another branch keeps its own.
    if (f == "DSCAIXAVEN" || f == "DSCAIXATAB") {
      if (target.branch != sourceBranch) return std::nullopt;
      const Variant v = valueOf(source, f);
      if (v.isNull()) return v;
      // Each target gets its own list: a source holding ",002,003," writes ",003," on register 002
      // and ",002," on register 003. A list left empty is written as NULL, not as "".
      const std::string list = withoutCode(v.toString(), target.code);
      return list.empty() ? Variant() : Variant(list);
    }
  }
  if (!p.copied) return std::nullopt;
  (void)current;
  return valueOf(source, f);
}

// Gives the old value the same type fromText gives the new one, so an audited field holds two
// doubles or two strings.
Variant storedVariant(const ConfigParam& p, const Variant& v) {
  if (v.isNull()) return v;
  if (p.value == ConfigValue::Number) return Variant(v.toDouble());
  return Variant(v.toString());
}

// Turns the stored text of a preview or a JSON file back into a value to bind. Empty text becomes
// NULL, so a copy cannot write an empty string; for a Number parameter "5" becomes 5.0.
Variant fromText(const ConfigParam& p, const Variant& text) {
  if (text.isNull() || (text.isString() && text.toString().empty())) return Variant();
  if (p.value == ConfigValue::Number) return Variant(text.toDouble());
  return Variant(text.toString());
}

// The record's key as the audit entry shows it, with the code part present just for tables that
// have a code.
std::string keyText(const ConfigTable& t, const ConfigTarget& d) {
  std::string k = "CDFILIAL=" + d.branch;
  if (*t.codeField) k += std::string(", ") + t.codeField + "=" + d.code;
  return k;
}

// The records of many targets with one statement per branch and up to 200 codes.
// `only`: the fields to read (empty: every parameter of the table).
std::vector<std::optional<ConfigValues>> readConfigRecords(DbConnection& db, ConfigKind kind,
                                                           const std::vector<ConfigTarget>& targets,
                                                           const std::vector<const ConfigParam*>& only = {}) {
  // Results line up with `targets` by position, and a record that was not found stays nullopt.
  // Targets must be distinct: the map below keeps one position per branch and code, so a repeated
  // pair would fill just its last slot.
  const ConfigTable& t = configTable(kind);
  std::vector<const ConfigParam*> wanted = only;
  if (wanted.empty())
    for (const ConfigParam& p : t.params) wanted.push_back(&p);
  std::vector<std::optional<ConfigValues>> out(targets.size());
  // Tables keyed by branch alone are read one record at a time, and `only` has no effect here: the
  // caller gets all parameters, which includes those it asked for.
  if (!*t.codeField) {
    for (std::size_t i = 0; i < targets.size(); ++i) out[i] = readConfigRecord(db, kind, targets[i].branch, "");
    return out;
  }
  std::string cols;
  for (const ConfigParam* p : wanted) cols += std::string(", ") + p->field;
  // The map's order matters as well as its lookup: sorting by branch first puts the codes of one
  // branch side by side, which the batching loop depends on.
  std::map<std::pair<std::string, std::string>, std::size_t> where;
  for (std::size_t i = 0; i < targets.size(); ++i) where[{targets[i].branch, targets[i].code}] = i;
  auto it = where.begin();
  // Each pass sends one statement for one branch and takes at least one target, so the loop ends.
  // With 450 codes in a branch it runs three times, for 200, 200 and 50 codes.
  while (it != where.end()) {
    const std::string branch = it->first.first;
    SqlParams params{{"P_FIL", branch}};
    std::string in;
    // `it` carries on where the last batch stopped, while n restarts, so the placeholders are :c0,
    // :c1 and so on in each statement and must match the names added to params.
    for (int n = 0; it != where.end() && it->first.first == branch && n < 200; ++it, ++n) {
      in += std::string(in.empty() ? "" : ", ") + ":c" + std::to_string(n);
      params.emplace_back("c" + std::to_string(n), it->first.second);
    }
    DataPacket p = db.query(std::string("SELECT CDFILIAL, ") + t.codeField + cols + " FROM " + t.table +
                                " WHERE CDFILIAL = :P_FIL AND " + t.codeField + " IN (" + in + ")",
                            params);
    // Rows may arrive in any order, so each is matched to its target by the key columns it
    // carries.
    for (const Row& r : p.rows) {
      auto w = where.find({r[0].toString(), r[1].toString()});
      if (w == where.end()) continue;
      ConfigValues v;
      // Columns 0 and 1 are the branch and the code, so the wanted parameter i sits at i + 2.
      for (std::size_t i = 0; i < wanted.size(); ++i) v.emplace(wanted[i]->field, r[i + 2]);
      out[w->second] = std::move(v);
    }
  }
  return out;
}

}  // namespace

// Reads one whole record, with an entry for each parameter of the table even where the column is
// NULL; nullopt means there is no such record. `code` is ignored for tables without a code.
std::optional<ConfigValues> readConfigRecord(DbConnection& db, ConfigKind kind, const std::string& branch,
                                             const std::string& code) {
  const ConfigTable& t = configTable(kind);
  SqlParams params{{"P_FIL", branch}};
  if (*t.codeField) params.emplace_back("P_COD", code);
  DataPacket p = db.query(selectSql(t), params);
  if (p.empty()) return std::nullopt;
  ConfigValues out;
  // Positions match because selectSql lists the columns in the order of t.params.
  for (std::size_t i = 0; i < t.params.size(); ++i) out[t.params[i].field] = p.rows.front()[i];
  return out;
}

// Reads pairs of code and branch, code first. Any bad pair refuses the whole list, and the size
// limit is tested before the text is split.
std::vector<ConfigTarget> parseConfigTargets(ConfigKind kind, const std::string& text) {
  const ConfigTable& t = configTable(kind);
  if (text.size() > 100000) throw ERequestError("Lista de destinos longa demais");
  const std::vector<std::string> parts = objsup::destinationListParts(text);
  if (parts.empty()) throw ERequestError("Nenhum destino informado.");
  if (parts.size() % 2 != 0)
    throw ERequestError("Lista de destinos inválida: esperado CODIGO_CDFILIAL_ para cada destino");
  std::vector<ConfigTarget> out;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    // The parts are swapped here: the list has the code before the branch, while ConfigTarget
    // takes the branch first. Parts "002" and "0001" become branch 0001, code 002.
    ConfigTarget d{parts[i + 1], parts[i]};
    // A table without a code requires the code part to be empty, so a list meant for another kind
    // is refused rather than having its codes ignored.
    const bool codeOk = *t.codeField ? !d.code.empty() && d.code.size() <= 10 : d.code.empty();
    if (d.branch.size() != 4 || !codeOk)
      throw ERequestError("Destino inválido: \"" + parts[i] + "_" + parts[i + 1] + "_\"");
    // Repeats are dropped, which gives readConfigRecords the distinct targets it needs; the limit
    // below therefore counts distinct targets.
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(std::move(d));
    if (out.size() > kMaxTargets) throw ERequestError("Destinos demais: no máximo " + std::to_string(kMaxTargets));
  }
  return out;
}

// Splits on ";" and ignores empty pieces, but at least one group must remain. The result holds the
// table's own spelling, not the client's, because previewConfigCopy compares group names exactly.
std::vector<std::string> parseConfigGroups(ConfigKind kind, const std::string& text) {
  const std::vector<std::string> known = configTable(kind).groups();
  std::vector<std::string> out;
  std::size_t start = 0;
  // With <= a text ending in ";" gets one more pass with an empty piece, which is ignored; start
  // then passes text.size() and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string g = text.substr(start, end - start);
    if (!g.empty()) {
      auto it = std::find_if(known.begin(), known.end(), [&](const std::string& k) { return sameText(k, g); });
      if (it == known.end()) throw ERequestError("Grupo de parâmetros desconhecido: \"" + g + "\"");
      if (std::find(out.begin(), out.end(), *it) == out.end()) out.push_back(*it);
    }
    start = end + 1;
  }
  if (out.empty()) throw ERequestError("Nenhum grupo de parâmetros escolhido.");
  return out;
}

// Returns one row for each parameter of the table, equal or not, including those a copy would
// leave alone. Both records must exist.
DataPacket compareConfig(DbConnection& db, ConfigKind kind, const ConfigTarget& a, const ConfigTarget& b) {
  const ConfigTable& t = configTable(kind);
  auto va = readConfigRecord(db, kind, a.branch, a.code);
  auto vb = readConfigRecord(db, kind, b.branch, b.code);
  if (!va) throw ERequestError(targetText(t, a) + " não cadastrado.");
  if (!vb) throw ERequestError(targetText(t, b) + " não cadastrado.");
  DataPacket out;
  out.fields = {{"GRUPO", FieldType::String, 40},   {"PARAMETRO", FieldType::String, 100},
                {"CAMPO", FieldType::String, 20},   {"VALORA", FieldType::String, 500},
                {"VALORB", FieldType::String, 500}, {"DIFERENTE", FieldType::String, 1}};
  for (const ConfigParam& p : t.params) {
    const Variant& x = (*va)[p.field];
    const Variant& y = (*vb)[p.field];
    // As the page shows them: a code the page shows alike (an empty "Tipo de Caixa" and "N" both
    // read "Normal") is no difference; a secret differs by what it holds.
    const bool differs = p.value == ConfigValue::Secret ? configStoredText(p, x) != configStoredText(p, y)
                                                        : configDisplayText(p, x) != configDisplayText(p, y);
    out.rows.push_back(
        {p.group, p.label, p.field, configDisplayText(p, x), configDisplayText(p, y), differs ? "S" : "N"});
  }
  return out;
}

// Writes nothing. ATUAL and NOVO hold the text for people, VLATUAL and VLNOVO the stored text that
// applyConfigCopy works from. One missing target fails the whole preview.
DataPacket previewConfigCopy(DbConnection& db, ConfigKind kind, const ConfigValues& source,
                             const std::string& sourceBranch, const std::vector<std::string>& groups,
                             const std::vector<ConfigTarget>& targets) {
  const ConfigTable& t = configTable(kind);
  DataPacket out;
  out.fields = {{"CDFILIAL", FieldType::String, 4},    {"CODIGO", FieldType::String, 10},
                {"GRUPO", FieldType::String, 40},      {"CAMPO", FieldType::String, 20},
                {"PARAMETRO", FieldType::String, 100}, {"ATUAL", FieldType::String, 500},
                {"NOVO", FieldType::String, 500},      {"VLATUAL", FieldType::Memo, 0},
                {"VLNOVO", FieldType::Memo, 0},        {"ALTERA", FieldType::String, 1}};
  const auto records = readConfigRecords(db, kind, targets);
  for (std::size_t ti = 0; ti < targets.size(); ++ti) {
    const ConfigTarget& d = targets[ti];
    const auto& current = records[ti];
    if (!current) throw ERequestError(targetText(t, d) + " não cadastrado.");
    for (const ConfigParam& p : t.params) {
      if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) continue;
      // at() finds the field because readConfigRecords was called without a field list and so read
      // all parameters.
      const Variant& now = current->at(p.field);
      const std::optional<Variant> next = copiedValue(kind, p, source, sourceBranch, d, *current);
      if (!next && !p.copied) continue;  // the record's own, untouched: not part of the copy
      // A copied parameter that this target keeps, such as DSCAIXAVEN on another branch when it is
      // marked as copied, is still listed, with the same value before and after and ALTERA "N".
      const Variant& after = next ? *next : now;
      // ALTERA rests on the stored text, unlike compareConfig, which goes by the displayed text
      // for non-secrets. Two codes that are shown alike can thus still be marked as a change.
      const std::string before = configStoredText(p, now), then = configStoredText(p, after);
      // A secret's stored value never leaves the server: the apply compares it by its mask.
      const bool secret = p.value == ConfigValue::Secret;
      out.rows.push_back({d.branch, d.code, p.group, p.field, p.label, configDisplayText(p, now),
                          configDisplayText(p, after),
                          secret ? Variant(maskConnectionPassword(before)) : Variant(before),
                          secret ? Variant() : Variant(then), before != then ? "S" : "N"});
    }
  }
  return out;
}

// Takes the preview as its whole input and applies all of it or throws. Rows marked "N" count too:
// their current value must also still match. Returns the number of records updated, not of
// parameters.
std::int64_t applyConfigCopy(DbConnection& db, ConfigKind kind, const DataPacket& preview) {
  const ConfigTable& t = configTable(kind);
  const int cFil = preview.fieldIndex("CDFILIAL"), cCod = preview.fieldIndex("CODIGO"),
            cCampo = preview.fieldIndex("CAMPO"), cAtual = preview.fieldIndex("VLATUAL"),
            cNovo = preview.fieldIndex("VLNOVO"), cAltera = preview.fieldIndex("ALTERA");
  if (cFil < 0 || cCod < 0 || cCampo < 0 || cAtual < 0 || cNovo < 0 || cAltera < 0)
    throw ERequestError("Prévia inválida: faltam as colunas CDFILIAL, CODIGO, CAMPO, VLATUAL, VLNOVO e ALTERA");
  if (preview.rows.empty()) throw ERequestError("A prévia está vazia: nada a copiar.");

  // Each preview row's parameter, looked up once; the targets in preview order, each with its rows.
  std::vector<const ConfigParam*> rowParam;
  rowParam.reserve(preview.rows.size());
  std::map<std::string, const ConfigParam*> byName;
  std::vector<const ConfigParam*> fieldsRead;  // only the previewed fields are read back
  for (const Row& r : preview.rows) {
    const std::string name = r[cCampo].toString();
    auto [it, added] = byName.try_emplace(name, nullptr);
    if (added) it->second = t.find(name);
    const ConfigParam* p = it->second;
    // The lookup also guards the SQL: column names below come from the table's ConfigParam, and a
    // name from the packet that is not found there is refused.
    if (!p) throw ERequestError("Parâmetro desconhecido na prévia: " + name);
    rowParam.push_back(p);
    if (std::find(fieldsRead.begin(), fieldsRead.end(), p) == fieldsRead.end()) fieldsRead.push_back(p);
  }
  std::vector<std::pair<ConfigTarget, std::vector<const Row*>>> targets;
  std::map<std::pair<std::string, std::string>, std::size_t> index;
  for (const Row& r : preview.rows) {
    ConfigTarget d{r[cFil].toString(), r[cCod].toString()};
    // targets.size() is taken before the append, so a new key gets the position its target is
    // about to have; for a known key try_emplace leaves the stored position as it was.
    auto [it, added] = index.try_emplace({d.branch, d.code}, targets.size());
    if (added) {
      if (targets.size() >= kMaxTargets)
        throw ERequestError("Destinos demais: no máximo " + std::to_string(kMaxTargets));
      targets.emplace_back(std::move(d), std::vector<const Row*>{});
    }
    // Pointers into preview.rows stay valid because the packet is const here. They also serve to
    // work out each row's index further down.
    targets[it->second].second.push_back(&r);
  }

  // Opened before the records are read back, so the check against the preview and the updates
  // belong to one transaction.
  DbTransaction tx(db);
  std::vector<ConfigTarget> keys;
  for (const auto& x : targets) keys.push_back(x.first);
  auto records = readConfigRecords(db, kind, keys, fieldsRead);
  std::int64_t changed = 0;
  for (std::size_t ti = 0; ti < targets.size(); ++ti) {
    const auto& [d, rows] = targets[ti];
    auto& current = records[ti];
    if (!current) throw ERequestError(targetText(t, d) + " não cadastrado: nada foi copiado.");
    std::string set;
    SqlParams params;
    std::vector<AuditedField> fields;
    for (const Row* r : rows) {
      // rowParam runs parallel to preview.rows, so the row's distance from the start of the array
      // is its index there.
      const ConfigParam* p = rowParam[std::size_t(r - preview.rows.data())];
      const Variant& now = (*current)[p->field];
      std::string nowText = configStoredText(*p, now);
      if (p->value == ConfigValue::Secret) nowText = maskConnectionPassword(nowText);
      // Refuses the copy when the record no longer holds what the preview showed. This comes
      // before the ALTERA test so that unchanged rows are checked as well; a secret is compared by
      // its mask, the form the preview put in VLATUAL.
      if (nowText != (*r)[cAtual].toString())
        throw ERequestError(targetText(t, d) + " foi alterado depois da prévia: " + p->label + " agora é \"" +
                            configDisplayText(*p, now) + "\". Nada foi copiado; refaça a prévia.");
      if ((*r)[cAltera].toString() != "S") continue;
      if (p->value == ConfigValue::Secret)
        throw ERequestError("O parâmetro " + std::string(p->label) + " não é copiado.");
      const Variant next = fromText(*p, (*r)[cNovo]);
      // The placeholder number is params.size() before the value is added, so text and binding
      // agree: :v0 with v0, then :v1 with v1. The key parameters must be added after this loop.
      set += std::string(set.empty() ? "" : ", ") + p->field + " = :v" + std::to_string(params.size());
      params.emplace_back("v" + std::to_string(params.size()), next);
      fields.push_back({p->field, storedVariant(*p, now), next});
    }
    // A target whose rows are all "N" has been checked but gets no UPDATE, no audit entry and no
    // place in the count.
    if (set.empty()) continue;
    params.emplace_back("P_FIL", d.branch);
    std::string sql = std::string("UPDATE ") + t.table + " SET " + set + " WHERE CDFILIAL = :P_FIL";
    if (*t.codeField) {
      sql += std::string(" AND ") + t.codeField + " = :P_COD";
      params.emplace_back("P_COD", d.code);
    }
    AuditRecorder* rec = AuditRecorder::current();
    if (rec) rec->keepCallEntry();  // the copy is one operation: its call, then each record
    const bool fold = rec && rec->foldsRowsOn(db);
    // When the recorder folds rows on this connection, the statement that runs is the one foldRow
    // returns, and recordRow below is skipped, so the change is handed to the recorder by one way
    // and not both.
    if (fold) sql = rec->foldRow(sql, params, t.table, 'A', keyText(t, d), d.branch, fields);
    // Exactly one record must be reported as changed, for a folded statement too. Otherwise the
    // throw leaves before tx.commit(), along with the updates already made for earlier targets.
    if (db.execute(sql, params) != 1)
      throw ERequestError(targetText(t, d) + " não pôde ser alterado: nada foi copiado.");
    if (rec && !fold) rec->recordRow(t.table, 'A', keyText(t, d), d.branch, fields);
    ++changed;
  }
  tx.commit();
  return changed;
}

// Writes the copied parameters grouped by name. "parametro" and "texto" are there for the reader;
// parseConfigJson takes the value from "valor" alone.
std::string exportConfigJson(DbConnection& db, ConfigKind kind, const std::string& branch, const std::string& code) {
  const ConfigTable& t = configTable(kind);
  auto v = readConfigRecord(db, kind, branch, code);
  if (!v) throw ERequestError(targetText(t, {branch, code}) + " não cadastrado.");
  nlohmann::json groups = nlohmann::json::object();
  for (const ConfigParam& p : t.params) {
    if (!p.copied) continue;  // its key, name, terminal and secrets are the record's own
    const Variant& x = (*v)[p.field];
    nlohmann::json e{{"parametro", p.label}, {"texto", configDisplayText(p, x)}};
    // A value is written as its stored text, numbers included, or as null, the two forms
    // parseConfigJson accepts.
    if (x.isNull()) e["valor"] = nullptr;
    else e["valor"] = configStoredText(p, x);
    groups[p.group][p.field] = std::move(e);
  }
  nlohmann::json doc{{"tipo", configKindName(kind)}, {"filial", branch}, {"grupos", std::move(groups)}};
  if (*t.codeField) doc["codigo"] = code;
  return doc.dump(2) + "\n";
}

// Accepts what exportConfigJson writes and refuses the whole file on an unknown field or a value
// of another type. Parameters the file leaves out get no entry in the values.
ConfigFile parseConfigJson(const std::string& text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const std::exception&) {
    throw ERequestError("Arquivo de configuração inválido: não é JSON.");
  }
  if (!doc.is_object() || !doc.contains("tipo") || !doc["tipo"].is_string() || !doc.contains("grupos") ||
      !doc["grupos"].is_object())
    throw ERequestError("Arquivo de configuração inválido: esperado \"tipo\", \"filial\" e \"grupos\".");
  // The kind comes from the file itself and selects the table its fields are checked against;
  // branch and code default to empty text.
  ConfigFile f{configKindFromName(doc["tipo"].get<std::string>()),
               doc.value("filial", ""),
               doc.value("codigo", ""),
               {}};
  const ConfigTable& t = configTable(f.kind);
  for (auto& [group, entries] : doc["grupos"].items()) {
    if (!entries.is_object()) throw ERequestError("Grupo inválido no arquivo: " + group);
    for (auto& [field, e] : entries.items()) {
      // Parameters are found by field name alone: the group name in the file appears in error
      // messages but is not matched against the parameter's group.
      const ConfigParam* p = t.find(field);
      if (!p || !p->copied) throw ERequestError("Parâmetro desconhecido no arquivo: " + field);
      if (!e.is_object() || !e.contains("valor")) throw ERequestError("Parâmetro sem \"valor\" no arquivo: " + field);
      const auto& v = e["valor"];
      if (v.is_null()) f.values[p->field] = Variant();
      else if (v.is_string()) f.values[p->field] = fromText(*p, Variant(v.get<std::string>()));
      else throw ERequestError("O valor de " + field + " deve ser um texto ou null.");
    }
  }
  return f;
}

// Turns a preview into text for people, using the displayed columns and not the stored ones, and
// ends with the number of rows marked as changes.
std::string configPreviewText(ConfigKind kind, const DataPacket& preview) {
  const ConfigTable& t = configTable(kind);
  const int cFil = preview.fieldIndex("CDFILIAL"), cCod = preview.fieldIndex("CODIGO"),
            cGrupo = preview.fieldIndex("GRUPO"), cPar = preview.fieldIndex("PARAMETRO"),
            cAtual = preview.fieldIndex("ATUAL"), cNovo = preview.fieldIndex("NOVO"),
            cAltera = preview.fieldIndex("ALTERA");
  std::string out, last;
  int changes = 0;
  for (const Row& r : preview.rows) {
    const ConfigTarget d{r[cFil].toString(), r[cCod].toString()};
    const std::string head = targetText(t, d);
    // A heading starts whenever the target differs from the previous row's, so the rows of one
    // target need to be adjacent, as previewConfigCopy leaves them.
    if (head != last) {
      out += (out.empty() ? "" : "\n") + head + ":\n";
      last = head;
    }
    const bool alters = r[cAltera].toString() == "S";
    changes += alters;
    out += std::string(alters ? "  muda   " : "  mantém ") + r[cGrupo].toString() + " / " + r[cPar].toString() +
           ": \"" + r[cAtual].toString() + "\"";
    if (alters) out += " → \"" + r[cNovo].toString() + "\"";
    out += "\n";
  }
  out += "\n" + std::to_string(changes) + " parâmetro(s) a mudar\n";
  return out;
}
