#include "server/change_set.h"

#include <optional>

#include "server/audit.h"

namespace {

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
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
  if (v.isString()) return "text";
  if (v.isInteger()) return "integer";
  if (v.isFloat()) return "number";
  if (v.isDateTime()) return "date";
  if (v.isBool()) return "boolean";
  return "null";
}

// A field of the change set that maps to a column the table spec lets us write.
struct Column {
  int field;             // index in the change set's fields
  const std::string* name;  // the table spec's identifier: the only text that reaches the SQL
  bool key;
  int width;             // 0 = unbounded
};

struct Plan {
  std::vector<Column> cols;   // writable fields present, keys first in spec order
  std::vector<int> keyCols;   // indexes into cols
};

Plan plan(const TableSpec& spec, const ChangeSet& delta) {
  if (spec.table.empty() || spec.keys.empty()) throw std::logic_error("TableSpec needs a table and a key");
  Plan p;
  std::vector<bool> used(delta.fields.size(), false);
  auto addColumn = [&](const std::string& name, bool key) {
    int f = -1;
    for (std::size_t i = 0; i < delta.fields.size(); ++i)
      if (sameText(delta.fields[i].name, name)) {
        if (f >= 0) throw EChangeSetInvalid("The change set of " + spec.table + " names the field " + name + " twice");
        f = int(i);
      }
    if (f < 0) {
      if (key) throw EChangeSetInvalid("The change set of " + spec.table + " lacks its key field " + name);
      return;
    }
    used[f] = true;
    int width = delta.fields[f].size;
    for (const auto& [col, w] : spec.widths)
      if (sameText(col, name) && w > 0) width = width > 0 ? std::min(width, w) : w;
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
    if (!display) throw EChangeSetInvalid("Unknown field " + delta.fields[i].name + " in the change set of " + spec.table);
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
    throw EChangeSetInvalid("Row " + std::to_string(rowNo + 1) + " of the change set of " + spec.table + " has " +
                            std::to_string(row.size()) + " values for " + std::to_string(delta.fields.size()) + " fields");
  for (const Column& c : p.cols) {
    const FieldDef& def = delta.fields[c.field];
    const Variant& v = row[c.field];
    if (!valueFits(def.type, v))
      throw EChangeSetInvalid("Field " + def.name + " of " + spec.table + " holds a " + valueKind(v) + " value where a " +
                              fieldTypeName(def.type) + " is expected");
    if (c.width > 0 && v.isString() && utf8Length(std::get<std::string>(v.storage())) > std::size_t(c.width))
      throw EChangeSetInvalid("The value of " + def.name + " in " + spec.table + " is longer than " + std::to_string(c.width) +
                              " characters");
    if (c.key && v.isNull()) throw EChangeSetInvalid("Key field " + def.name + " of " + spec.table + " is empty");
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
          throw EChangeSetInvalid("Row " + std::to_string(r + 1) + " of the change set of " + spec.table + " is malformed");
        break;
      case ChangeKind::Delete: checkRow(spec, p, delta, row.original, r); break;
      default: throw EChangeSetInvalid("Row " + std::to_string(r + 1) + " of the change set of " + spec.table + " has an unknown kind");
    }
  }
}

std::string nullSafeEquals(Dialect d, const std::string& column, const std::string& param) {
  return d == Dialect::PostgreSQL ? column + " IS NOT DISTINCT FROM :" + param : column + " IS :" + param;
}

[[noreturn]] void conflict(const TableSpec& spec, const std::string& key, std::int64_t n) {
  if (n == 0)
    throw EChangeConflict("The record was changed or deleted by another user since it was read (" + spec.table + ": " + key + ")");
  throw std::runtime_error("The key of " + spec.table + " matched " + std::to_string(n) + " records (" + key + ")");
}

// One audit entry per written row, in the change's transaction, when the call is audited.
void audit(const TableSpec& spec, const Plan& p, const ChangeSet& delta, const ChangeRow& row) {
  AuditRecorder* rec = AuditRecorder::current();
  if (!rec) return;
  const bool insert = row.kind == ChangeKind::Insert, update = row.kind == ChangeKind::Modify;
  const Row& keyRow = insert ? row.values : row.original;
  std::string branch;
  std::vector<AuditedField> fields;
  for (const Column& c : p.cols) {
    if (sameText(*c.name, "CDFILIAL")) branch = keyRow[c.field].toString();
    if (update && !row.changed[c.field]) continue;
    fields.push_back({*c.name, insert ? Variant() : row.original[c.field], row.kind == ChangeKind::Delete ? Variant() : row.values[c.field]});
  }
  rec->recordRow(spec.table, insert ? 'I' : update ? 'A' : 'E', keyText(spec, p, delta, keyRow), branch, fields);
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
      try {
        db.execute(sql, params);
      } catch (const EDbError& e) {
        throw EDbError("Could not insert into " + spec.table + " (" + keyText(spec, p, delta, row.values) + "): " + e.what());
      }
      audit(spec, p, delta, row);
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
    std::int64_t n = db.execute(sql, params);
    if (n != 1) conflict(spec, keyText(spec, p, delta, orig), n);
    audit(spec, p, delta, row);
  }
}

}  // namespace

void applyChangeSet(DbConnection& db, const TableSpec& spec, const ChangeSet& delta) {
  Plan p = plan(spec, delta);
  validate(spec, p, delta);
  if (delta.rows.empty()) return;
  if (db.inTransaction()) {
    applyRows(db, spec, p, delta);  // the caller commits or rolls back
    return;
  }
  DbTransaction tx(db);
  applyRows(db, spec, p, delta);
  tx.commit();
}

DataPacket readPacket(DbConnection& db, const TableSpec& spec, std::string_view sql, const SqlParams& params) {
  DataPacket packet = db.query(sql, params);
  for (FieldDef& f : packet.fields) {
    for (const auto& k : spec.keys)
      if (sameText(k, f.name)) f.key = true;
    if (f.size == 0)
      for (const auto& [col, w] : spec.widths)
        if (sameText(col, f.name)) f.size = w;
  }
  return packet;
}
