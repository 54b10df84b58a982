#include "server/audit.h"

#include <nlohmann/json.hpp>

#include "frame/net/protocol.h"

namespace {

thread_local AuditRecorder* t_recorder = nullptr;

// Audit values stay readable but bounded: a long text is cut (the entry says so).
constexpr std::size_t kMaxValueChars = 400;

nlohmann::json valueJson(const Variant& v) {
  if (v.isNull()) return nullptr;
  if (v.isString()) {
    std::string s = v.toString();
    if (s.size() > kMaxValueChars) {
      std::size_t cut = kMaxValueChars;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 character
      s = s.substr(0, cut) + "… (" + std::to_string(s.size()) + " bytes)";
    }
    return s;
  }
  if (v.isInteger()) return v.toInt();
  if (v.isFloat()) return v.toDouble();
  if (v.isBool()) return std::get<bool>(v.storage());
  return v.toString();  // dates as "YYYY-MM-DD HH:MM:SS"
}

nlohmann::json argJson(const RpcValue& a) {
  if (a.isScalar()) return valueJson(a.scalar());
  if (a.isPacket()) {
    // A packet argument (a list of branches, ...): its rows, each field by name.
    const DataPacket& p = a.packet();
    nlohmann::json rows = nlohmann::json::array();
    for (const Row& r : p.rows) {
      nlohmann::json one = nlohmann::json::object();
      for (std::size_t i = 0; i < p.fields.size() && i < r.size(); ++i)
        one[p.fields[i].name] = isSecretField(p.fields[i].name) ? nlohmann::json(kSecretMask) : valueJson(r[i]);
      rows.push_back(one);
    }
    return rows;
  }
  return nlohmann::json{{"linhas", a.changeSet().rows.size()}};
}

std::string branchList(const std::vector<std::string>& branches) {
  if (branches.empty()) return {};
  std::string s = ";";
  for (const auto& b : branches) s += b + ";";
  return s;
}


// One row per committed change-set row (IDOPERACAO I insert, A update, E delete) and per bulk
// call that changed rows (M). DSFILIAIS lists the branches touched as ";0001;0002;";
// DSALTERACAO holds the written fields (for an update each changed field's old and new value)
// and DSARGUMENTOS a bulk call's arguments, as JSON, secrets masked. No index: the trail is
// written with every change and read rarely, and an index page more per commit is measurable.
constexpr const char* kAuditDdl =
    "CREATE TABLE IF NOT EXISTS AUDITORIA ("
    "  DTAUDITORIA   TIMESTAMP   NOT NULL,"
    "  NRSEQAUDIT    INTEGER     NOT NULL,"
    "  NMIDENTIDADE  VARCHAR(60) NOT NULL,"
    "  NMOBJETO      VARCHAR(60) NOT NULL,"
    "  NMMETODO      VARCHAR(60) NOT NULL,"
    "  NMTABELA      VARCHAR(30),"
    "  IDOPERACAO    VARCHAR(1)  NOT NULL,"
    "  DSCHAVE       VARCHAR(500),"
    "  DSFILIAIS     VARCHAR,"
    "  DSALTERACAO   VARCHAR,"
    "  DSARGUMENTOS  VARCHAR,"
    "  QTLINHAS      INTEGER"
    ")";

bool auditTableExists(DbConnection& db) {
  const DataPacket p =
      db.dialect() == Dialect::SQLite
          ? db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'AUDITORIA'")
          : db.query("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND "
                     "UPPER(table_name) = 'AUDITORIA'");
  return !p.empty();
}

}  // namespace

void ensureAuditTable(DbConnection& db) {
  if (auditTableExists(db)) return;
  try {
    db.executeScript(kAuditDdl);
  } catch (const EDbError&) {
    // Another server created it at the same moment.
    if (!auditTableExists(db)) throw;
  }
}

bool isSecretField(std::string_view name) { return sameText(name, "DSSTRINGCON"); }

AuditRecorder::AuditRecorder(DbConnection& db, const CallerIdentity& who, std::string object, std::string method)
    : db_(db), who_(who), object_(std::move(object)), method_(std::move(method)), at_(DateTime::now()), previous_(t_recorder) {
  t_recorder = this;
}

AuditRecorder::~AuditRecorder() { t_recorder = previous_; }

AuditRecorder* AuditRecorder::current() { return t_recorder; }

void AuditRecorder::recordRow(const std::string& table, char op, const std::string& key, const std::string& branch,
                              const std::vector<AuditedField>& fields) {
  nlohmann::json changes = nlohmann::json::object();
  for (const AuditedField& f : fields) {
    const bool secret = isSecretField(f.name);
    auto shown = [&](const Variant& v) { return secret && !v.isNull() ? nlohmann::json(kSecretMask) : valueJson(v); };
    if (op == 'A') changes[f.name] = {{"de", shown(f.before)}, {"para", shown(f.after)}};
    else changes[f.name] = shown(op == 'E' ? f.before : f.after);
  }
  insert(table, op, key, branch.empty() ? std::string() : ";" + branch + ";", changes.dump(), {}, 1);
}

void AuditRecorder::recordCall(const RpcArgs& args, std::int64_t rows, const std::vector<std::string>& branches) {
  nlohmann::json a = nlohmann::json::array();
  for (const RpcValue& v : args) a.push_back(argJson(v));
  insert({}, 'M', {}, branchList(branches), {}, a.dump(), rows);
}

namespace {
constexpr const char* kAuditInsert =
    "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, DSCHAVE, "
    "DSFILIAIS, DSALTERACAO, DSARGUMENTOS, QTLINHAS) VALUES (:DT, :SEQ, :WHO, :OBJ, :MET, :TAB, :OP, :CHAVE, :FIL, "
    ":ALT, :ARG, :QT)";
}  // namespace

void AuditRecorder::insert(const std::string& table, char op, const std::string& key, const std::string& branches,
                           const std::string& changes, const std::string& args, std::int64_t rows) {
  auto text = [](const std::string& s) { return s.empty() ? Variant() : Variant(s); };
  if (pending_) db_.execute(kAuditInsert, *pending_);
  pending_ = SqlParams{{"DT", at_},
                       {"SEQ", Variant(std::int64_t(++entries_))},
                       {"WHO", who_.name},
                       {"OBJ", object_},
                       {"MET", method_},
                       {"TAB", text(table)},
                       {"OP", std::string(1, op)},
                       {"CHAVE", text(key)},
                       {"FIL", text(branches)},
                       {"ALT", text(changes)},
                       {"ARG", text(args)},
                       {"QT", Variant(rows)}};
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
