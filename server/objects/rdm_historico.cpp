// "Vnd08500.rdmHistorico": the audit entries of one record of the parameter screen, and undoing
// one of them (or every row change of one call) as a new audited change.
//
// GetHistorico(CDFILIAL, NMTABELA, DSCHAVE): one row per changed field of each entry of the
// record, newest first, at most kMaxEntries entries; for a register, also the register exports
// that named it as a destination (one row: the operation and the rows it changed). Values are
// the stored codes; the screen shows them in its own display texts.
// Desfazer(CDFILIAL, DTAUDITORIA, NMIDENTIDADE, NRSEQAUDIT, NMCAMPO): writes back the old value
// of the field NMCAMPO of the entry (NMCAMPO "": of every field of the entry; NRSEQAUDIT < 0: of
// every field change of that call), refused whole when a field no longer holds the value the
// entry wrote. Secrets are masked in the audit and never written back.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/audit.h"
#include "server/change_set.h"
#include "server/identity.h"
#include "server/registry.h"

namespace {

// Reads the AUDITORIA table in both directions: entries become display rows, and a chosen entry
// becomes a set of changes that restores its old values. The link between the two is the row
// itself: its time, identity, sequence number and field name are what the undo takes to find the
// entry again. Record keys and branch lists are parsed from the audit's text forms, and table and
// field names are checked before they reach SQL text. The undo first checks the entries against
// the caller's branches and the current records, and only then hands the plans to applyChangeSet.
constexpr int kMaxEntries = 200;

// The tables whose records the screen shows a history of; nothing else is read or written.
const std::vector<std::string> kTables{"PARGERAL",    "PARAVEND",   "CAIXA",     "PARLOJA", "PARAMFILIAL",
                                       "CLIENTE",     "CONSUMIDOR", "TIPOCONS",  "IMPOSTO", "PRODUTO",
                                       "PERCACRPROD", "PARFISCAL",  "ALIQIMPFIS"};

// Accepts 1 to 30 characters of A-Z, 0-9 and underscore, starting with a letter. Desfazer joins
// such names straight into its SELECT, because a column name cannot be a bound parameter, so
// loosening this check changes what can reach the SQL text.
bool isIdentifier(const std::string& s) {
  if (s.empty() || s.size() > 30) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return s[0] >= 'A' && s[0] <= 'Z';
}

// Desfazer puts the table name into SQL text too, so a table must be in kTables before its name is
// used there.
void requireTable(const std::string& table) {
  if (std::find(kTables.begin(), kTables.end(), table) == kTables.end())
    throw ERequestError("Tabela sem histórico: \"" + table + "\"");
}

// One "field=value" piece of a key; the value stays text and is bound as text in the queries.
struct KeyPart {
  std::string field, value;
};

// "CDFILIAL=0001, CDCAIXA=001", as the audit writes a key.
std::vector<KeyPart> parseKey(const std::string& key) {
  // For "CDFILIAL=0001, CDCAIXA=001" the first part ends at 13 and the next starts at 15. The last
  // part ends at the end of the text, which puts start two past it and stops the loop. An empty
  // text still gives one part, which has no "=" and is refused.
  std::vector<KeyPart> out;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find(", ", start);
    if (end == std::string::npos) end = key.size();
    const std::string part = key.substr(start, end - start);
    const std::size_t eq = part.find('=');
    if (eq == std::string::npos || !isIdentifier(part.substr(0, eq)))
      throw ERequestError("Chave de registro inválida: \"" + key + "\"");
    // The split is at the first "=", so a later "=" stays in the value.
    out.push_back({part.substr(0, eq), part.substr(eq + 1)});
    start = end + 2;
  }
  // The limit of four parts also bounds the key orders GetHistorico builds: 4 parts give 24.
  if (out.empty() || out.size() > 4 || key.size() > 500)
    throw ERequestError("Chave de registro inválida: \"" + key + "\"");
  return out;
}

// Returns an empty text when the key has no CDFILIAL; both the comparison and the display in
// GetHistorico treat that as a record of no branch.
std::string keyBranch(const std::vector<KeyPart>& key) {
  for (const KeyPart& k : key)
    if (k.field == "CDFILIAL") return k.value;
  return {};
}

// Empty pieces are dropped, so the leading and trailing ";" add nothing: ";0001;0002;" gives
// "0001" and "0002", and an empty text gives an empty list.
std::vector<std::string> branchesOf(const std::string& list) {  // ";0001;0002;"
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The entry's value as the history shows it: the stored text, numbers as written.
std::string valueText(const nlohmann::json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

// Turns a logged JSON value into one that can be compared with, and written to, a column of the
// given type. Null comes first, since it fits each type. A Float column also takes a number logged
// as text, "12.5" becoming 12.5; for other types a JSON number stays a number, and only text is
// read as a date.
Variant valueOf(const nlohmann::json& v, FieldType type) {
  if (v.is_null()) return Variant();
  if (v.is_boolean()) return Variant(v.get<bool>());
  if (type == FieldType::Float) {
    if (v.is_number()) return Variant(v.get<double>());
    return Variant(std::stod(v.get<std::string>()));
  }
  if (v.is_number_integer()) return Variant(v.get<std::int64_t>());
  if (v.is_number()) return Variant(v.get<double>());
  if (type == FieldType::DateTime) return Variant(DateTime::fromIso(v.get<std::string>()));
  return Variant(v.get<std::string>());
}

// Null equals only null, not an empty text. Two numbers match within a relative 1e-9, with 1e-9 as
// the smallest margin, so 2000000 allows a difference of 0.002; this absorbs the rounding of a
// trip through JSON. Anything else is compared as text, so a column text "7" matches a logged
// number 7.
bool sameValue(const Variant& a, const Variant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  if ((a.isFloat() || a.isInteger()) && (b.isFloat() || b.isInteger()))
    return std::fabs(a.toDouble() - b.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(a.toDouble()));
  return a.toString() == b.toString();
}

// Used in the refusal message, where null has to look different from an empty text, which shows as
// "".
std::string shown(const Variant& v) { return v.isNull() ? std::string("(vazio)") : "\"" + v.toString() + "\""; }

FieldDef field(const char* name, FieldType type, int size = 0) { return {name, type, size, false, false}; }

// Keeps no state between calls: each method works from its arguments, the database and the current
// caller.
class RdmHistorico : public RemoteObject {
 public:
  RdmHistorico() : RemoteObject("Vnd08500.rdmHistorico") {
    def("GetHistorico", &RdmHistorico::GetHistorico);
    def("Desfazer", &RdmHistorico::Desfazer);
  }

  // Collects whole entries first, at most kMaxEntries, and then expands each into one row per
  // field, so the reply can have more rows than the limit.
  DataPacket GetHistorico(DbConnection& db, const std::string& cdFilial, const std::string& table,
                          const std::string& key) {
    requireTable(table);
    const std::vector<KeyPart> parts = parseKey(key);
    const std::string branch = keyBranch(parts);
    // A key without CDFILIAL therefore needs an empty cdFilial, and a key with one needs exactly
    // that branch.
    if (branch != cdFilial)
      throw ERequestError("A chave " + key + " não é de um registro da filial " +
                          (cdFilial.empty() ? "(nenhuma)" : cdFilial) + ".");
    ensureAuditTable(db);
    const CallerIdentity& who = currentCaller();

    DataPacket out;
    out.fields = {field("DTAUDITORIA", FieldType::DateTime),    field("NRSEQAUDIT", FieldType::Integer),
                  field("NMIDENTIDADE", FieldType::String, 60), field("NMMETODO", FieldType::String, 60),
                  field("IDOPERACAO", FieldType::String, 1),    field("CDFILIAL", FieldType::String, 4),
                  field("NMCAMPO", FieldType::String, 30),      field("DSVALORANT", FieldType::String),
                  field("DSVALORNOVO", FieldType::String),      field("QTLINHAS", FieldType::Integer),
                  field("IDDESFAZ", FieldType::String, 1)};
    const Variant fil = branch.empty() ? Variant() : Variant(branch);

    // The record's own entries (served by the index on table, key and time) and the exports
    // that named it, merged newest first.
    // The audit writes a key in its table's key order; a caller may name the fields in another.
    SqlParams params{{"TAB", Variant(table)}};
    // Builds each order of the key parts as one bound value: two parts give ":K1, :K2". Numbering
    // starts at 1 because TAB is already in params, and the size is read before the value is
    // added, so the placeholder and the parameter get the same name.
    std::string keys;
    std::vector<std::size_t> order(parts.size());
    // next_permutation goes through all the orders only when it starts from the ascending one.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      std::string k;
      for (std::size_t i : order) k += (k.empty() ? "" : ", ") + parts[i].field + "=" + parts[i].value;
      keys += (keys.empty() ? ":K" : ", :K") + std::to_string(params.size());
      params.emplace_back("K" + std::to_string(params.size()), Variant(k));
    } while (std::next_permutation(order.begin(), order.end()));
    DataPacket rows = db.query(
        "SELECT DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMMETODO, IDOPERACAO, DSFILIAIS, DSALTERACAO, QTLINHAS "
        "FROM AUDITORIA WHERE NMTABELA = :TAB AND DSCHAVE IN (" +
            keys +
            ") ORDER BY DTAUDITORIA DESC, NRSEQAUDIT DESC "
            "LIMIT " +
            std::to_string(kMaxEntries),
        params);
    // Exports are logged with no table name, so the query above cannot find them by key.
    if (table == "CAIXA" && parts.size() == 2) {
      std::string cdCaixa;
      for (const KeyPart& k : parts)
        if (k.field == "CDCAIXA") cdCaixa = k.value;
      // The columns stand in the same positions as in the first query, which lets these rows join
      // that list; only position 6 differs, holding the call's arguments instead of the field
      // changes. The ";" on both sides of the branch makes LIKE match a whole code. This only
      // narrows by branch; the register is checked below.
      DataPacket exports = db.query(
          "SELECT DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMMETODO, IDOPERACAO, DSFILIAIS, DSARGUMENTOS, QTLINHAS "
          "FROM AUDITORIA WHERE NMTABELA IS NULL AND NMMETODO = 'setExpConfCaixa' AND DSFILIAIS LIKE :FIL "
          "ORDER BY DTAUDITORIA DESC LIMIT " +
              std::to_string(kMaxEntries),
          {{"FIL", Variant("%;" + branch + ";%")}});
      const std::string dest = cdCaixa + "_" + branch + "_";
      for (Row& r : exports.rows) {
        const std::string args = r[6].isNull() ? std::string() : r[6].toString();
        // The destination list is the third argument: "CDCAIXA_CDFILIAL_" repeated.
        try {
          // Arguments that cannot be parsed leave that export out instead of failing the whole
          // history.
          const nlohmann::json a = nlohmann::json::parse(args);
          if (a.size() >= 3 && a[2].is_string()) {
            const std::string list = a[2].get<std::string>();
            bool named = false;
            // Each destination takes 9 characters, 3 + 1 + 4 + 1, so only the starts of
            // destinations are compared: in "001_0001_002_0001_" these are 0 and 9, and register
            // 002 of branch 0001 is found at 9.
            for (std::size_t p = 0; p + dest.size() <= list.size(); p += 9)
              named = named || list.compare(p, dest.size(), dest) == 0;
            if (named) rows.rows.push_back(std::move(r));
          }
        } catch (const nlohmann::json::exception&) {
        }
      }
      // Repeats the order of the first query, time and then sequence, both descending. Being
      // stable, it keeps the record's own entries ahead of exports on a full tie.
      std::stable_sort(rows.rows.begin(), rows.rows.end(), [](const Row& a, const Row& b) {
        if (a[0].toDateTime() != b[0].toDateTime()) return a[0].toDateTime() > b[0].toDateTime();
        return a[1].toInt() > b[1].toInt();
      });
      // Two lists of up to kMaxEntries were joined, so the limit is applied again, after sorting,
      // to keep the newest.
      if (rows.rows.size() > std::size_t(kMaxEntries)) rows.rows.resize(kMaxEntries);
    }

    for (const Row& r : rows.rows) {
      // An entry is shown only when the caller's scope covers each branch it lists; one foreign
      // branch hides it whole. This runs after the limit, so a scoped caller may see fewer entries
      // than kMaxEntries.
      bool visible = true;
      for (const std::string& b : branchesOf(r[5].isNull() ? std::string() : r[5].toString()))
        visible = visible && who.inScope(b);
      if (!visible) continue;
      const std::string op = r[4].toString();
      // Repeats the entry's own columns on each field row. The branch shown is the one from the
      // key, not the entry's branch list, and IDDESFAZ "S" marks a field that may be passed to
      // Desfazer.
      auto add = [&](const std::string& name, const std::string& before, const std::string& after, bool undoable) {
        out.rows.push_back({r[0], r[1], r[2], r[3], Variant(op), fil, Variant(name), Variant(before), Variant(after),
                            r[7], Variant(std::string(undoable ? "S" : "N"))});
      };
      // An "M" entry has no earlier values per record, so it gives one row with no field name, and
      // QTLINHAS tells how much it changed.
      if (op == "M") {
        add({}, {}, {}, false);
        continue;
      }
      nlohmann::json changes;
      try {
        // Unreadable changes are treated as an empty object, which still gives one row, so the
        // entry does not vanish from the history.
        changes = nlohmann::json::parse(r[6].isNull() ? std::string("{}") : r[6].toString());
      } catch (const nlohmann::json::exception&) {
        changes = nlohmann::json::object();
      }
      if (!changes.is_object() || changes.empty()) add({}, {}, {}, false);
      for (auto it = changes.begin(); it != changes.end(); ++it) {
        // The shape depends on the operation: "A" holds {"de": old, "para": new} per field, "E" a
        // plain value shown as the old one, and the rest a plain value shown as the new one. Only
        // "A" has both sides, so only it can be undoable, and not for a secret field.
        const bool secret = isSecretField(it.key());
        if (op == "A" && it.value().is_object())
          add(it.key(), valueText(it.value().value("de", nlohmann::json())),
              valueText(it.value().value("para", nlohmann::json())), !secret);
        else if (op == "E") add(it.key(), valueText(it.value()), {}, false);
        else add(it.key(), {}, valueText(it.value()), false);
      }
    }
    return out;
  }

  // Time and identity select the entries of a call and seq picks one of them. Each remaining entry
  // is checked and turned into a plan before the first write, and the reply names the secret
  // fields left out.
  std::string Desfazer(DbConnection& db, const std::string& cdFilial, DateTime at, const std::string& identity,
                       std::int64_t seq, const std::string& campo) {
    ensureAuditTable(db);
    const CallerIdentity& who = currentCaller();
    DataPacket entries = db.query(
        "SELECT NRSEQAUDIT, NMTABELA, IDOPERACAO, DSCHAVE, DSFILIAIS, DSALTERACAO, NMMETODO FROM AUDITORIA "
        "WHERE DTAUDITORIA = :DT AND NMIDENTIDADE = :WHO ORDER BY NRSEQAUDIT",
        {{"DT", Variant(at)}, {"WHO", Variant(identity)}});
    std::erase_if(entries.rows, [&](const Row& r) { return seq >= 0 && r[0].toInt() != seq; });
    if (entries.rows.empty()) throw ERequestError("Registro do histórico não encontrado: nada foi desfeito.");
    // For a single entry, these two refusals must come before the filter on "A" below, which would
    // drop the entry and leave only the general message.
    if (seq >= 0 && entries.rows[0][2].toString() == "M")
      throw ERequestError("A operação " + entries.rows[0][6].toString() +
                          " não guardou os valores anteriores de cada registro: não pode ser desfeita.");
    if (seq >= 0 && entries.rows[0][2].toString() != "A")
      throw ERequestError("Só uma alteração de campos pode ser desfeita; inclusões e exclusões não.");
    // When a whole call is undone, its entries of other operations are passed over and only its
    // field changes go on.
    std::erase_if(entries.rows, [](const Row& r) { return r[2].toString() != "A"; });
    if (entries.rows.empty()) throw ERequestError("Esta operação não alterou campos que possam ser desfeitos.");

    // One entry's undo: the table, keys and columns it may touch, and the single row change to
    // apply.
    struct Plan {
      TableSpec spec;
      ChangeSet cs;
    };
    std::vector<Plan> plans;
    std::vector<std::string> skipped;
    // Becomes true once an entry lists cdFilial, or lists no branch while cdFilial is empty. It is
    // tested after the loop, so one matching entry is enough for the whole call.
    bool namesBranch = false;
    for (const Row& e : entries.rows) {
      const std::string table = e[1].toString();
      requireTable(table);
      const std::vector<KeyPart> key = parseKey(e[3].toString());
      const std::vector<std::string> branches = branchesOf(e[4].isNull() ? std::string() : e[4].toString());
      // The scope is checked against the branches the entry itself records, not only the cdFilial
      // argument. An entry with no branches counts as touching all of them, and one with several
      // needs access to each.
      if (branches.empty() && !who.allBranches)
        throw ERequestError("A identidade " + who.name +
                            " não pode alterar dados de todas as filiais: Desfazer exige acesso a todas as filiais.");
      for (const std::string& b : branches) {
        if (!who.inScope(b))
          throw ERequestError("A identidade " + who.name + " não tem acesso à filial " + b +
                              ": Desfazer não foi executado.");
        namesBranch = namesBranch || b == cdFilial;
      }
      if (branches.empty()) namesBranch = namesBranch || cdFilial.empty();

      const nlohmann::json changes = nlohmann::json::parse(e[5].isNull() ? std::string("{}") : e[5].toString());
      Plan p;
      p.spec.table = table;
      std::string where, cols;
      SqlParams params;
      // The key columns go first in the SELECT, so the undone field f is at position key.size() +
      // f in the row read back; the code below relies on this order.
      for (std::size_t i = 0; i < key.size(); ++i) {
        p.spec.keys.push_back(key[i].field);
        where += std::string(i ? " AND " : "") + key[i].field + " = :K" + std::to_string(i);
        params.emplace_back("K" + std::to_string(i), Variant(key[i].value));
        cols += (i ? ", " : "") + key[i].field;
      }
      std::vector<std::pair<std::string, nlohmann::json>> fields;
      for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!campo.empty() && it.key() != campo) continue;
        if (!isIdentifier(it.key()) || !it.value().is_object())
          throw ERequestError("Registro do histórico ilegível: nada foi desfeito.");
        // The log has only a masked value here, and writing that back would destroy the real one.
        if (isSecretField(it.key())) {
          skipped.push_back(it.key());
          continue;
        }
        if (std::find(p.spec.keys.begin(), p.spec.keys.end(), it.key()) != p.spec.keys.end())
          throw ERequestError("A chave do registro não pode ser desfeita.");
        fields.emplace_back(it.key(), it.value());
        p.spec.columns.push_back(it.key());
        cols += ", " + it.key();
      }
      if (fields.empty() && skipped.empty() && !campo.empty())
        throw ERequestError("O campo " + campo + " não está nesta alteração: nada foi desfeito.");
      if (fields.empty()) continue;
      // Reads the record as it is now, both to compare it with what the entry wrote and to learn
      // the column types.
      DataPacket cur = db.query("SELECT " + cols + " FROM " + table + " WHERE " + where, params);
      if (cur.rows.empty())
        throw ERequestError("O registro " + table + " (" + e[3].toString() + ") não existe mais: nada foi desfeito.");
      const Row& now = cur.rows[0];
      // Both copies start as the current row with no column marked as changed; only the undone
      // columns are altered and marked below.
      ChangeRow row{ChangeKind::Modify, now, now, std::vector<bool>(cur.fields.size(), false)};
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::size_t c = key.size() + f;
        const FieldType type = cur.fields[c].type;
        // With "de" 10 and "para" 25, a current value of 25 is put back to 10, while a current 30
        // means a later change and refuses the undo, so that change is not lost.
        const Variant wrote = valueOf(fields[f].second.value("para", nlohmann::json()), type);
        if (!sameValue(now[c], wrote))
          throw ERequestError("O campo " + fields[f].first + " foi alterado depois desta alteração; o valor atual é " +
                              shown(now[c]) + ". Nada foi desfeito.");
        row.values[c] = valueOf(fields[f].second.value("de", nlohmann::json()), type);
        row.changed[c] = true;
      }
      // Marks the leading key columns, so the change set itself tells which fields identify the
      // record.
      for (std::size_t k = 0; k < key.size(); ++k) cur.fields[k].key = true;
      p.cs.fields = cur.fields;
      p.cs.rows.push_back(std::move(row));
      plans.push_back(std::move(p));
    }
    if (!namesBranch)
      throw ERequestError("O registro do histórico não é da filial " + cdFilial + ": nada foi desfeito.");
    if (plans.empty())
      throw ERequestError("O campo " + skipped.front() +
                          " guarda um segredo que o histórico não registra: não pode ser desfeito.");
    // Writing starts only after the loop has accepted each entry, so a conflict found in a later
    // entry stops the undo before an earlier one is written.
    for (const Plan& p : plans) applyChangeSet(db, p.spec, p.cs);
    std::string reply = "Alteração desfeita.";
    if (!skipped.empty()) {
      reply += " Não desfeito (segredo que o histórico não registra):";
      for (const std::string& s : skipped) reply += " " + s;
      reply += ".";
    }
    return reply;
  }
};

}  // namespace

void registerRdmHistorico(ServerRegistry& registry) { registry.add<RdmHistorico>(); }
