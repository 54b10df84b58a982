#include "server/audit.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "frame/net/protocol.h"
#include "server/schema/schema.h"

namespace {

thread_local AuditRecorder* t_recorder = nullptr;

// Audit values stay readable but bounded: a long text is cut (the entry says so).
constexpr std::size_t kMaxValueChars = 400;

// The entries' JSON is written here directly: an entry is built with every audited save, and a
// JSON document built only to be printed costs more than the statement that stores it. The
// text is compact, object members in byte order of their names (a name given twice keeps its
// last value), strings escaped as JSON requires and UTF-8 written as it is.
void appendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of characters written as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s, plain, s.size() - plain);
  out += '"';
}

void appendValue(std::string& out, const Variant& v) {
  if (v.isNull()) {
    out += "null";
  } else if (v.isString()) {
    const std::string& s = std::get<std::string>(v.storage());
    if (s.size() <= kMaxValueChars) return appendString(out, s);
    std::size_t cut = kMaxValueChars;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 character
    appendString(out, s.substr(0, cut) + "… (" + std::to_string(s.size()) + " bytes)");
  } else if (v.isInteger()) {
    out += std::to_string(v.toInt());
  } else if (v.isFloat()) {
    out += nlohmann::json(v.toDouble()).dump();  // the shortest text that reads back as the same number
  } else if (v.isBool()) {
    out += std::get<bool>(v.storage()) ? "true" : "false";
  } else {
    appendString(out, v.toString());  // dates as "YYYY-MM-DD HH:MM:SS"
  }
}

// An object of members whose values `write(out, i)` appends, for names(i), i < n.
template <class Name, class Write>
void appendObject(std::string& out, std::size_t n, Name name, Write write) {
  if (n == 1) {  // an update of one field, the common save: nothing to order
    out += '{';
    appendString(out, name(0));
    out += ':';
    write(out, 0);
    out += '}';
    return;
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
  out += '{';
  bool first = true;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    if (k + 1 < n && name(order[k + 1]) == name(i)) continue;  // the later value of a name given twice
    if (!first) out += ',';
    first = false;
    appendString(out, name(i));
    out += ':';
    write(out, i);
  }
  out += '}';
}

void appendArg(std::string& out, const RpcValue& a) {
  if (a.isScalar()) return appendValue(out, a.scalar());
  if (a.isPacket()) {
    // A packet argument (a list of branches, ...): its rows, each field by name.
    const DataPacket& p = a.packet();
    // The members' order, names and secrecy are the packet's: worked out once, not per row (a
    // copy's preview has thousands). Each kept member: its field, its `"NAME":` text, secret.
    struct Member {
      std::size_t field;
      std::string head;
      bool secret;
    };
    std::vector<Member> members;
    {
      const std::size_t n = p.fields.size();
      std::vector<std::size_t> order(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t x, std::size_t y) { return p.fields[x].name < p.fields[y].name; });
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        if (n > 1 && k + 1 < n && p.fields[order[k + 1]].name == p.fields[i].name) continue;
        std::string head;
        appendString(head, p.fields[i].name);
        head += ':';
        members.push_back({i, std::move(head), isSecretField(p.fields[i].name)});
      }
    }
    out.reserve(out.size() + p.rows.size() * (16 + 24 * members.size()));
    out += '[';
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
      if (r) out += ',';
      const Row& row = p.rows[r];
      if (row.size() >= p.fields.size()) {
        out += '{';
        for (std::size_t k = 0; k < members.size(); ++k) {
          if (k) out += ',';
          out += members[k].head;
          if (members[k].secret) appendString(out, kSecretMask);
          else appendValue(out, row[members[k].field]);
        }
        out += '}';
        continue;
      }
      appendObject(
          out, std::min(p.fields.size(), row.size()),
          [&](std::size_t i) -> const std::string& { return p.fields[i].name; },
          [&](std::string& o, std::size_t i) {
            if (isSecretField(p.fields[i].name)) appendString(o, kSecretMask);
            else appendValue(o, row[i]);
          });
    }
    out += ']';
    return;
  }
  out += "{\"linhas\":" + std::to_string(a.changeSet().rows.size()) + "}";
}

std::string branchList(const std::vector<std::string>& branches) {
  if (branches.empty()) return {};
  std::string s = ";";
  for (const auto& b : branches) s += b + ";";
  return s;
}

bool auditTableExists(DbConnection& db) {
  const DataPacket p = db.dialect() == Dialect::SQLite
                           ? db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'AUDITORIA'")
                           : db.query(
                                 "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND "
                                 "UPPER(table_name) = 'AUDITORIA'");
  return !p.empty();
}

bool auditProtected(DbConnection& db) {
  const DataPacket p =
      db.dialect() == Dialect::SQLite
          ? db.query(
                "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND UPPER(name) = 'AUDITORIA_SOMENTE_INCLUSAO'")
          : db.query(
                "SELECT 1 FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                "WHERE UPPER(t.tgname) = 'AUDITORIA_SOMENTE_INCLUSAO' AND c.oid = to_regclass('auditoria')");
  return !p.empty();
}

}  // namespace

std::string auditProtectionSql(Dialect dialect) {
  // The second migration's own statements (server/schema/migrations/0002_*).
  for (const Migration& m : schemaMigrations())
    if (m.version == 2) return m.text(dialect == Dialect::PostgreSQL);
  return {};
}

std::string serverRoleGrants(const std::string& schema, const std::string& role) {
  return "GRANT USAGE ON SCHEMA " + schema + " TO " + role +
         ";\n"
         "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " +
         schema + " TO " + role +
         ";\n"
         "REVOKE UPDATE, DELETE, TRUNCATE ON " +
         schema + ".AUDITORIA FROM " + role + ";\n";
}

void ensureAuditTable(DbConnection& db) {
  if (!auditTableExists(db)) {
    try {
      db.executeScript(auditTableDdl());  // the first migration's own statement
    } catch (const EDbError&) {
      // Another server created it at the same moment.
      if (!auditTableExists(db)) throw;
    }
  }
  if (auditProtected(db)) return;
  try {
    db.executeScript(auditProtectionSql(db.dialect()));
  } catch (const EDbError& e) {
    // A role that does not own the table cannot add the trigger: its owner must (docs/security.md).
    if (!auditProtected(db))
      std::fprintf(stderr, "vnd-server: AUDITORIA sem proteção contra alteração: %s\n", e.what());
  }
}

bool isSecretField(std::string_view name) { return sameText(name, "DSSTRINGCON"); }

AuditRecorder::AuditRecorder(DbConnection& db, const CallerIdentity& who, std::string object, std::string method)
    : db_(db),
      who_(who),
      object_(std::move(object)),
      method_(std::move(method)),
      at_(DateTime::now()),
      previous_(t_recorder) {
  t_recorder = this;
}

AuditRecorder::~AuditRecorder() { t_recorder = previous_; }

AuditRecorder* AuditRecorder::current() { return t_recorder; }

std::string auditChangesText(char op, const std::vector<AuditedField>& fields) {
  std::string out;
  out.reserve(64 + 48 * fields.size());
  appendObject(
      out, fields.size(), [&](std::size_t i) -> const std::string& { return fields[i].name; },
      [&](std::string& o, std::size_t i) {
        const AuditedField& f = fields[i];
        const bool secret = isSecretField(f.name);
        auto shown = [&](const Variant& v) {
          if (secret && !v.isNull()) appendString(o, kSecretMask);
          else appendValue(o, v);
        };
        if (op == 'A') {
          o += "{\"de\":";
          shown(f.before);
          o += ",\"para\":";
          shown(f.after);
          o += '}';
        } else {
          shown(op == 'E' ? f.before : f.after);
        }
      });
  return out;
}

std::string auditArgumentsText(const RpcArgs& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ',';
    appendArg(out, args[i]);
  }
  out += ']';
  return out;
}

namespace {
constexpr const char* kAuditInsert =
    "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, DSCHAVE, "
    "DSFILIAIS, DSALTERACAO, DSARGUMENTOS, QTLINHAS) VALUES (:DT, :SEQ, :WHO, :OBJ, :MET, :TAB, :OP, :CHAVE, :FIL, "
    ":ALT, :ARG, :QT)";
// The same row, one per row the statement before it changed. Values selected, unlike those of
// VALUES, take no type from their columns: each says its own.
constexpr const char* kAuditFold =
    "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, DSCHAVE, "
    "DSFILIAIS, DSALTERACAO, DSARGUMENTOS, QTLINHAS) SELECT CAST(:DT AS TIMESTAMP), CAST(:SEQ AS INTEGER), "
    "CAST(:WHO AS VARCHAR), CAST(:OBJ AS VARCHAR), CAST(:MET AS VARCHAR), CAST(:TAB AS VARCHAR), CAST(:OP AS VARCHAR), "
    "CAST(:CHAVE AS VARCHAR), CAST(:FIL AS VARCHAR), CAST(:ALT AS VARCHAR), CAST(:ARG AS VARCHAR), "
    "CAST(:QT AS INTEGER) FROM VND_ALTERADO";

std::string rowBranches(const std::string& branch) { return branch.empty() ? std::string() : ";" + branch + ";"; }
}  // namespace

void AuditRecorder::recordRow(const std::string& table, char op, const std::string& key, const std::string& branch,
                              const std::vector<AuditedField>& fields) {
  if (pending_) db_.execute(kAuditInsert, *pending_);
  pending_ = entry(table, op, key, rowBranches(branch), auditChangesText(op, fields), {}, 1);
}

void AuditRecorder::recordCall(const RpcArgs& args, std::int64_t rows, const std::vector<std::string>& branches) {
  if (pending_) db_.execute(kAuditInsert, *pending_);
  pending_ = entry({}, 'M', {}, branchList(branches), {}, auditArgumentsText(args), rows);
}

bool AuditRecorder::foldsRowsOn(const DbConnection& db) const {
  if (db_.dialect() != Dialect::PostgreSQL) return false;
  const auto* view = dynamic_cast<const AuditedConnection*>(&db);
  return &(view ? view->inner() : db) == &db_;
}

std::string AuditRecorder::foldRow(std::string_view statement, SqlParams& params, const std::string& table, char op,
                                   const std::string& key, const std::string& branch,
                                   const std::vector<AuditedField>& fields) {
  SqlParams e = entry(table, op, key, rowBranches(branch), auditChangesText(op, fields), {}, 1);
  params.insert(params.end(), std::make_move_iterator(e.begin()), std::make_move_iterator(e.end()));
  std::string sql;
  sql.reserve(statement.size() + std::char_traits<char>::length(kAuditFold) + 40);
  sql.append("WITH VND_ALTERADO AS (").append(statement).append(" RETURNING 1) ").append(kAuditFold);
  return sql;
}

SqlParams AuditRecorder::entry(const std::string& table, char op, const std::string& key, std::string branches,
                               std::string changes, std::string args, std::int64_t rows) {
  auto text = [](std::string s) { return s.empty() ? Variant() : Variant(std::move(s)); };
  // Built in place: an initializer list would copy every name and value once more.
  SqlParams p;
  p.reserve(12);
  p.emplace_back("DT", at_);
  p.emplace_back("SEQ", Variant(std::int64_t(++entries_)));
  p.emplace_back("WHO", who_.name);
  p.emplace_back("OBJ", object_);
  p.emplace_back("MET", method_);
  p.emplace_back("TAB", text(table));
  p.emplace_back("OP", std::string(1, op));
  p.emplace_back("CHAVE", text(key));
  p.emplace_back("FIL", text(std::move(branches)));
  p.emplace_back("ALT", text(std::move(changes)));
  p.emplace_back("ARG", text(std::move(args)));
  p.emplace_back("QT", Variant(rows));
  return p;
}

void AuditRecorder::commit() {
  if (!pending_) return db_.commit();
  const SqlParams last = std::move(*pending_);
  pending_.reset();
  db_.executeAndCommit(kAuditInsert, last);
}

DataPacket readAudit(DbConnection& db, const AuditFilter& f) {
  if (!auditTableExists(db)) return {};
  std::string sql =
      "SELECT DTAUDITORIA, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, DSCHAVE, DSFILIAIS, DSALTERACAO, "
      "DSARGUMENTOS, QTLINHAS FROM AUDITORIA WHERE 1 = 1";
  SqlParams p;
  if (!f.branch.empty()) {
    sql += " AND DSFILIAIS LIKE :P_FIL";
    // Branch codes are digits: nothing in them means anything to LIKE.
    if (f.branch.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument("filial inválida: " + f.branch);
    p.emplace_back("P_FIL", "%;" + f.branch + ";%");
  }
  if (f.since) {
    sql += " AND DTAUDITORIA >= :P_DT";
    p.emplace_back("P_DT", *f.since);
  }
  if (!f.table.empty()) {
    sql += " AND UPPER(NMTABELA) = UPPER(:P_TAB)";
    p.emplace_back("P_TAB", f.table);
  }
  sql += " ORDER BY DTAUDITORIA, NRSEQAUDIT";
  return db.query(sql, p);
}
