#include "server/change_set.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "server/audit.h"

namespace {

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, <= U+10FFFF.
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned char x = s[i + k];
      if ((x & 0xC0) != 0x80) return false;
      cp = cp << 6 | (x & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

bool valueFits(FieldType t, const Variant& v) {
  if (v.isNull()) return true;
  switch (t) {
    case FieldType::String:
    case FieldType::Memo: return v.isString();
    case FieldType::Integer: return v.isInteger();
    case FieldType::Float: return v.isFloat() || v.isInteger();
    case FieldType::DateTime: return v.isDateTime();
    case FieldType::Boolean: return v.isBool();
  }
  return false;
}

const char* valueKind(const Variant& v) {
  if (v.isString()) return "texto";
  if (v.isInteger()) return "número inteiro";
  if (v.isFloat()) return "número";
  if (v.isDateTime()) return "data";
  if (v.isBool()) return "valor lógico";
  return "nulo";
}

// A field of the change set that maps to a column the table spec lets us write.
struct Column {
  int field;                // index in the change set's fields
  const std::string* name;  // the table spec's identifier: the only text that reaches the SQL
  bool key;
  int width;  // 0 = unbounded
};

struct Plan {
  std::vector<Column> cols;  // writable fields present, keys first in spec order
  std::vector<int> keyCols;  // indexes into cols
};

// The declared width of every bounded text column of the table, from the database's own catalog:
// the width a value must keep whatever the client declared. SQLite does not enforce VARCHAR(n)
// (it would store the whole value) and PostgreSQL refuses with its own text, so both are checked
// here, before anything is written, with one message.
std::map<std::string, int> declaredWidths(DbConnection& db, const std::string& table) {
  std::map<std::string, int> out;
  if (db.dialect() == Dialect::PostgreSQL) {
    const DataPacket p = db.query(
        "SELECT UPPER(a.attname), a.atttypmod - 4 FROM pg_attribute a "
        "WHERE a.attrelid = to_regclass(LOWER(:P_TABLE)) AND a.attnum > 0 AND NOT a.attisdropped "
        "AND a.atttypid IN ('varchar'::regtype, 'bpchar'::regtype) AND a.atttypmod > 4",
        {{"P_TABLE", table}});
    for (const Row& r : p.rows) out[upperCase(r[0].toString())] = int(r[1].toInt());
    return out;
  }
  const DataPacket p = db.query("SELECT name, type FROM pragma_table_info(:P_TABLE)", {{"P_TABLE", table}});
  for (const Row& r : p.rows) {
    const std::string type = upperCase(r[1].toString());
    const auto open = type.find('(');
    if (open == std::string::npos || type.find("CHAR") == std::string::npos) continue;
    const int w = std::atoi(type.c_str() + open + 1);
    if (w > 0) out[upperCase(r[0].toString())] = w;
  }
  return out;
}

// The declared widths as the catalog gave them to a connection, kept for its next saves: a save
// of one row would otherwise spend a catalog query (on PostgreSQL a round trip) on them each
// time. They are read again after a schema change: one this process made (schemaChangeCount),
// and on SQLite any change of the file's schema, by any process (its schema version, read
// without I/O).
using Widths = std::shared_ptr<const std::map<std::string, int>>;
struct KnownWidths {
  std::uint64_t changes;
  std::int64_t version;
  Widths widths;
};
std::mutex g_widthsMu;
std::map<std::pair<std::uint64_t, std::string>, KnownWidths> g_widths;  // by connection serial and table

const DbConnection& connectionOf(const DbConnection& db) {
  const auto* view = dynamic_cast<const AuditedConnection*>(&db);
  return view ? view->inner() : db;
}

std::int64_t schemaVersion(DbConnection& db) {
  if (db.dialect() != Dialect::SQLite) return 0;
  return db.query("PRAGMA schema_version").rows.at(0).at(0).toInt();
}

// `fresh`: read from the catalog whatever is kept (a refusal is told on what the catalog says now).
Widths tableWidths(DbConnection& db, const std::string& table, bool fresh, bool* kept) {
  const std::pair<std::uint64_t, std::string> key{connectionOf(db).serial(), upperCase(table)};
  const std::uint64_t changes = schemaChangeCount();
  const std::int64_t version = schemaVersion(db);
  if (!fresh) {
    std::lock_guard lock(g_widthsMu);
    auto it = g_widths.find(key);
    if (it != g_widths.end() && it->second.changes == changes && it->second.version == version) {
      if (kept) *kept = true;
      return it->second.widths;
    }
  }
  Widths w = std::make_shared<const std::map<std::string, int>>(declaredWidths(db, table));
  std::lock_guard lock(g_widthsMu);
  if (g_widths.size() >= 4096) g_widths.clear();  // connections come and go; their entries with them
  g_widths[key] = {changes, version, w};
  return w;
}

void forgetWidths(DbConnection& db, const std::string& table) {
  std::lock_guard lock(g_widthsMu);
  g_widths.erase({connectionOf(db).serial(), upperCase(table)});
}

Plan plan(DbConnection& db, const TableSpec& spec, const ChangeSet& delta, bool freshWidths = false,
          bool* keptWidths = nullptr) {
  if (spec.table.empty() || spec.keys.empty()) throw std::logic_error("TableSpec needs a table and a key");
  const Widths widths = tableWidths(db, spec.table, freshWidths, keptWidths);
  const std::map<std::string, int>& declared = *widths;
  Plan p;
  std::vector<bool> used(delta.fields.size(), false);
  // The change set's fields and the table's listed widths by upper-case name, each read once (a table of
  // forty columns would otherwise compare every column with every field). -1: a name given twice.
  std::unordered_map<std::string, int> fieldOf;
  fieldOf.reserve(delta.fields.size());
  for (std::size_t i = 0; i < delta.fields.size(); ++i) {
    auto [it, added] = fieldOf.try_emplace(upperCase(delta.fields[i].name), int(i));
    if (!added) it->second = -1;
  }
  std::unordered_map<std::string, int> specWidth;  // the narrowest width listed for a name
  for (const auto& [col, w] : spec.widths) {
    if (w <= 0) continue;
    auto [it, added] = specWidth.try_emplace(upperCase(col), w);
    if (!added) it->second = std::min(it->second, w);
  }
  auto addColumn = [&](const std::string& name, bool key) {
    const std::string upper = upperCase(name);
    const auto found = fieldOf.find(upper);
    if (found != fieldOf.end() && found->second < 0)
      throw EChangeSetInvalid("As alterações de " + spec.table + " citam o campo " + name + " duas vezes");
    if (found == fieldOf.end()) {
      if (key) throw EChangeSetInvalid("Às alterações de " + spec.table + " falta o campo-chave " + name);
      return;
    }
    const int f = found->second;
    used[f] = true;
    int width = delta.fields[f].size;
    if (auto w = specWidth.find(upper); w != specWidth.end())
      width = width > 0 ? std::min(width, w->second) : w->second;
    if (auto d = declared.find(upper); d != declared.end()) width = width > 0 ? std::min(width, d->second) : d->second;
    if (key) p.keyCols.push_back(int(p.cols.size()));
    p.cols.push_back({f, &name, key, width});
  };
  for (const auto& k : spec.keys) addColumn(k, true);
  for (const auto& c : spec.columns) {
    bool isKey = false;
    for (const auto& k : spec.keys) isKey = isKey || sameText(k, c);
    if (!isKey) addColumn(c, false);
  }
  for (std::size_t i = 0; i < delta.fields.size(); ++i) {
    if (used[i]) continue;
    bool display = false;
    for (const auto& d : spec.displayOnly) display = display || sameText(d, delta.fields[i].name);
    if (!display)
      throw EChangeSetInvalid("Campo desconhecido " + delta.fields[i].name + " nas alterações de " + spec.table);
  }
  return p;
}

std::string keyText(const TableSpec& spec, const Plan& p, const ChangeSet& delta, const Row& row) {
  std::string s;
  for (int k : p.keyCols) {
    const Column& c = p.cols[k];
    if (!s.empty()) s += ", ";
    s += *c.name + "=" + row[c.field].toString();
  }
  return s;
}

void checkRow(const TableSpec& spec, const Plan& p, const ChangeSet& delta, const Row& row, std::size_t rowNo) {
  if (row.size() != delta.fields.size())
    throw EChangeSetInvalid("A linha " + std::to_string(rowNo + 1) + " das alterações de " + spec.table + " tem " +
                            std::to_string(row.size()) + " valores para " + std::to_string(delta.fields.size()) +
                            " campos");
  for (const Column& c : p.cols) {
    const FieldDef& def = delta.fields[c.field];
    const Variant& v = row[c.field];
    if (!valueFits(def.type, v))
      throw EChangeSetInvalid("O campo " + def.name + " de " + spec.table + " tem um valor do tipo " + valueKind(v) +
                              " onde se espera " + fieldTypeName(def.type));
    if (v.isString() && !validUtf8(std::get<std::string>(v.storage())))
      throw EChangeSetInvalid("O valor de " + def.name + " em " + spec.table + " não é um texto UTF-8 válido");
    if (c.width > 0 && v.isString() && utf8Length(std::get<std::string>(v.storage())) > std::size_t(c.width))
      throw EChangeSetInvalid("O valor de " + def.name + " em " + spec.table + " tem mais de " +
                              std::to_string(c.width) + " caracteres");
    if (c.key && v.isNull()) throw EChangeSetInvalid("O campo-chave " + def.name + " de " + spec.table + " está vazio");
  }
}

void validate(const TableSpec& spec, const Plan& p, const ChangeSet& delta) {
  for (std::size_t r = 0; r < delta.rows.size(); ++r) {
    const ChangeRow& row = delta.rows[r];
    switch (row.kind) {
      case ChangeKind::Insert: checkRow(spec, p, delta, row.values, r); break;
      case ChangeKind::Modify:
        checkRow(spec, p, delta, row.original, r);
        checkRow(spec, p, delta, row.values, r);
        if (row.changed.size() != delta.fields.size())
          throw EChangeSetInvalid("A linha " + std::to_string(r + 1) + " das alterações de " + spec.table +
                                  " está malformada");
        // A changed record is the record it was read as: a save never moves it to another key.
        for (int k : p.keyCols) {
          const int f = p.cols[std::size_t(k)].field;
          if (row.changed[std::size_t(f)] && !(row.values[std::size_t(f)] == row.original[std::size_t(f)]))
            throw EChangeSetInvalid("O registro " + spec.table + " (" + keyText(spec, p, delta, row.original) +
                                    ") não pode mudar de chave (" + keyText(spec, p, delta, row.values) + ")");
        }
        break;
      case ChangeKind::Delete: checkRow(spec, p, delta, row.original, r); break;
      default:
        throw EChangeSetInvalid("A linha " + std::to_string(r + 1) + " das alterações de " + spec.table +
                                " tem um tipo desconhecido");
    }
  }
}

std::string nullSafeEquals(Dialect d, const std::string& column, const std::string& param) {
  return d == Dialect::PostgreSQL ? column + " IS NOT DISTINCT FROM :" + param : column + " IS :" + param;
}

[[noreturn]] void conflict(const TableSpec& spec, const std::string& key, std::int64_t n) {
  if (n == 0)
    throw EChangeConflict("O registro foi alterado ou excluído por outro usuário depois de lido (" + spec.table + ": " +
                          key + ")");
  throw std::runtime_error("A chave de " + spec.table + " corresponde a " + std::to_string(n) + " registros (" + key +
                           ")");
}

// A statement the database refused, told as what it is and naming the record; the engine's
// own text (constraint names, file paths) stays out of what the user reads.
[[noreturn]] void refused(const EDbError& e, const TableSpec& spec, const std::string& key, ChangeKind kind) {
  const std::string rec = spec.table + " (" + key + ")";
  switch (e.kind()) {
    case DbErrorKind::Duplicate: throw EDbError("Já existe um registro com esta chave em " + rec + ".", e.kind());
    case DbErrorKind::ForeignKey:
      if (kind == ChangeKind::Delete)
        throw EDbError("O registro " + rec + " não pode ser excluído: há registros que dependem dele.", e.kind());
      throw EDbError("O registro " + rec + " se refere a um registro que não existe.", e.kind());
    case DbErrorKind::NotNull:
      throw EDbError(e.column().empty() ? "Um campo obrigatório de " + rec + " está vazio."
                                        : "O campo " + upperCase(e.column()) + " de " + rec + " é obrigatório.",
                     e.kind(), e.column());
    case DbErrorKind::Check: throw EDbError("Um valor de " + rec + " não é aceito pelo banco de dados.", e.kind());
    case DbErrorKind::BadValue: throw EDbError("Um valor de " + rec + " não é válido para o banco de dados.", e.kind());
    case DbErrorKind::Busy:
      throw EDbError("O banco de dados está ocupado por outra gravação; " + rec + " não foi gravado. Tente novamente.",
                     e.kind());
    default: throw EDbError("Não foi possível gravar " + rec + ": " + e.what(), e.kind());
  }
}

// The audit entry of a written row.
struct RowEntry {
  char op;
  std::string key, branch;
  std::vector<AuditedField> fields;
};

RowEntry rowEntry(const TableSpec& spec, const Plan& p, const ChangeSet& delta, const ChangeRow& row) {
  const bool insert = row.kind == ChangeKind::Insert, update = row.kind == ChangeKind::Modify;
  const Row& keyRow = insert ? row.values : row.original;
  RowEntry e{insert ? 'I' : update ? 'A' : 'E', keyText(spec, p, delta, keyRow), {}, {}};
  e.fields.reserve(update ? 1 : p.cols.size());
  for (const Column& c : p.cols) {
    if (sameText(*c.name, "CDFILIAL")) e.branch = keyRow[c.field].toString();
    if (update && !row.changed[c.field]) continue;
    e.fields.push_back({*c.name, insert ? Variant() : row.original[c.field],
                        row.kind == ChangeKind::Delete ? Variant() : row.values[c.field]});
  }
  return e;
}

// Runs a row's statement; when the call is audited, the row's entry is written in the same
// transaction, inside the statement itself where the engine allows it.
std::int64_t executeRow(DbConnection& db, const TableSpec& spec, const Plan& p, const ChangeSet& delta,
                        const ChangeRow& row, std::string sql, SqlParams& params) {
  AuditRecorder* rec = AuditRecorder::current();
  std::optional<RowEntry> entry;
  if (rec) entry = rowEntry(spec, p, delta, row);
  const bool fold = rec && rec->foldsRowsOn(db);
  if (fold) sql = rec->foldRow(sql, params, spec.table, entry->op, entry->key, entry->branch, entry->fields);
  std::int64_t n = 0;
  try {
    n = db.execute(sql, params);
  } catch (const EDbError& e) {
    refused(e, spec, keyText(spec, p, delta, row.kind == ChangeKind::Insert ? row.values : row.original), row.kind);
  }
  // A stale row (no row changed) gets no entry: the caller refuses it.
  if (rec && !fold && (row.kind == ChangeKind::Insert || n == 1))
    rec->recordRow(spec.table, entry->op, entry->key, entry->branch, entry->fields);
  return n;
}

void applyRows(DbConnection& db, const TableSpec& spec, const Plan& p, const ChangeSet& delta) {
  const Dialect d = db.dialect();
  for (const ChangeRow& row : delta.rows) {
    std::string sql;
    SqlParams params;
    if (row.kind == ChangeKind::Insert) {
      std::string cols, vals;
      for (std::size_t i = 0; i < p.cols.size(); ++i) {
        const Column& c = p.cols[i];
        std::string name = "v" + std::to_string(i);
        cols += (i ? ", " : "") + *c.name;
        vals += (i ? ", :" : ":") + name;
        params.emplace_back(name, row.values[c.field]);
      }
      sql = "INSERT INTO " + spec.table + " (" + cols + ") VALUES (" + vals + ")";
      executeRow(db, spec, p, delta, row, std::move(sql), params);
      continue;
    }

    const Row& orig = row.original;
    std::string where;
    for (int k : p.keyCols) {
      const Column& c = p.cols[k];
      std::string name = "k" + std::to_string(k);
      where += (where.empty() ? "" : " AND ") + *c.name + " = :" + name;
      params.emplace_back(name, orig[c.field]);
    }
    if (row.kind == ChangeKind::Modify) {
      std::string set;
      for (std::size_t i = 0; i < p.cols.size(); ++i) {
        const Column& c = p.cols[i];
        if (!row.changed[c.field]) continue;
        std::string sname = "s" + std::to_string(i), oname = "o" + std::to_string(i);
        set += (set.empty() ? "" : ", ") + *c.name + " = :" + sname;
        params.emplace_back(sname, row.values[c.field]);
        if (!c.key) {
          where += " AND " + nullSafeEquals(d, *c.name, oname);
          params.emplace_back(oname, orig[c.field]);
        }
      }
      if (set.empty()) continue;  // only display fields changed
      sql = "UPDATE " + spec.table + " SET " + set + " WHERE " + where;
    } else {
      for (std::size_t i = 0; i < p.cols.size(); ++i) {
        const Column& c = p.cols[i];
        if (c.key) continue;
        std::string oname = "o" + std::to_string(i);
        where += " AND " + nullSafeEquals(d, *c.name, oname);
        params.emplace_back(oname, orig[c.field]);
      }
      sql = "DELETE FROM " + spec.table + " WHERE " + where;
    }
    const std::int64_t n = executeRow(db, spec, p, delta, row, std::move(sql), params);
    if (n != 1) conflict(spec, keyText(spec, p, delta, orig), n);
  }
}

}  // namespace

void applyChangeSet(DbConnection& db, const TableSpec& spec, const ChangeSet& delta) {
  bool keptWidths = false;
  Plan p = plan(db, spec, delta, false, &keptWidths);
  try {
    validate(spec, p, delta);
  } catch (const EChangeSetInvalid&) {
    if (!keptWidths) throw;
    // Refused on kept widths: told on the catalog's own, which another process may have changed.
    p = plan(db, spec, delta, true);
    validate(spec, p, delta);
  }
  if (delta.rows.empty()) return;
  try {
    if (db.inTransaction()) {
      applyRows(db, spec, p, delta);  // the caller commits or rolls back
      return;
    }
    DbTransaction tx(db);
    applyRows(db, spec, p, delta);
    tx.commit();
  } catch (const EDbError& e) {
    // A value the engine found too long for a column narrowed since its width was read: the
    // next save reads the widths again.
    if (e.kind() == DbErrorKind::BadValue && keptWidths) forgetWidths(db, spec.table);
    throw;
  }
}

namespace {
// The table's keys marked and its known string widths filled in.
void describeFields(const TableSpec& spec, std::vector<FieldDef>& fields) {
  for (FieldDef& f : fields) {
    for (const auto& k : spec.keys)
      if (sameText(k, f.name)) f.key = true;
    if (f.size == 0)
      for (const auto& [col, w] : spec.widths)
        if (sameText(col, f.name)) f.size = w;
  }
}
}  // namespace

DataPacket readPacket(DbConnection& db, const TableSpec& spec, std::string_view sql, const SqlParams& params) {
  DataPacket packet = db.query(sql, params);
  describeFields(spec, packet.fields);
  return packet;
}

WirePacket readWirePacket(DbConnection& db, const TableSpec& spec, std::string_view sql, const SqlParams& params) {
  WirePacket packet = db.queryWire(sql, params);
  std::vector<FieldDef> fields = packet.fields();
  describeFields(spec, fields);
  packet.setFields(fields);
  return packet;
}
