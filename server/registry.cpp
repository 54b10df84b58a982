#include "server/registry.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "server/lookups.h"

#include "frame/db/pool.h"
#include "server/audit.h"
#include "server/change_set.h"
#include "server/identity.h"
#include "server/log.h"
#include "server/scope.h"

const char* argKindName(ArgKind k) {
  switch (k) {
    case ArgKind::String: return "texto";
    case ArgKind::Integer: return "número inteiro";
    case ArgKind::Double: return "número";
    case ArgKind::Date: return "data";
    case ArgKind::Boolean: return "valor lógico";
    case ArgKind::ChangeSet: return "conjunto de alterações";
    case ArgKind::Packet: return "pacote de dados";
    case ArgKind::Any: return "valor simples";
  }
  return "?";
}

namespace {

const char* valueKindName(const RpcValue& v) {
  if (v.isPacket()) return "pacote de dados";
  if (v.isChangeSet()) return "conjunto de alterações";
  const Variant& s = v.scalar();
  if (s.isNull()) return "nulo";
  if (s.isString()) return "texto";
  if (s.isInteger()) return "número inteiro";
  if (s.isFloat()) return "número";
  if (s.isDateTime()) return "data";
  return "valor lógico";
}

bool fits(ArgKind k, const RpcValue& v) {
  switch (k) {
    case ArgKind::ChangeSet: return v.isChangeSet();
    case ArgKind::Packet: return v.isPacket();
    default: break;
  }
  if (!v.isScalar()) return false;
  const Variant& s = v.scalar();
  switch (k) {
    case ArgKind::String: return s.isString();
    case ArgKind::Integer: return s.isInteger();
    case ArgKind::Double: return s.isFloat() || s.isInteger();
    case ArgKind::Date: return s.isDateTime();
    case ArgKind::Boolean: return s.isBool();
    case ArgKind::Any: return true;
    default: return false;
  }
}

// A text with a NUL byte cannot be stored as sent: PostgreSQL cuts it there, SQLite keeps it
// whole. Refused wherever it comes (an argument, a change set, a packet), before anything runs.
bool hasNul(const Variant& v) {
  return v.isString() && std::get<std::string>(v.storage()).find('\0') != std::string::npos;
}

std::optional<std::string> nulByteRefusal(const RpcArgs& args) {
  auto text = [](const std::string& what) {
    return what + " contém um caractere nulo (código 0), que não pode ser gravado; nada foi alterado.";
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const RpcValue& a = args[i];
    if (a.isScalar()) {
      if (hasNul(a.scalar())) return text("O argumento " + std::to_string(i + 1));
    } else if (a.isChangeSet()) {
      const ChangeSet& c = a.changeSet();
      for (const ChangeRow& r : c.rows)
        for (const Row* row : {&r.values, &r.original})
          for (std::size_t f = 0; f < row->size() && f < c.fields.size(); ++f)
            if (hasNul((*row)[f])) return text("O campo " + c.fields[f].name);
    } else if (a.isPacket() && !a.wirePacket()) {
      const DataPacket& p = a.packet();
      for (const Row& row : p.rows)
        for (std::size_t f = 0; f < row.size() && f < p.fields.size(); ++f)
          if (hasNul(row[f])) return text("O campo " + p.fields[f].name);
    }
  }
  return std::nullopt;
}

// "id=<request> Object.Method: " for the log lines of a call.
std::string logPrefix(const std::string& object, const std::string& method) {
  const std::string& id = currentRequestId();
  return (id.empty() ? std::string() : "id=" + id + " ") + object + "." + method + ": ";
}

}  // namespace

// A fault nobody classified: the user gets a generic text naming the request, the details (an
// engine's words, a file path) only the log.
RpcReply internalFault(const std::string& where, const std::string& detail) {
  vndlog::error(where + detail);
  const std::string& id = currentRequestId();
  return RpcReply::failure(id.empty()
                               ? std::string("Erro interno do servidor; os detalhes estão no registro do servidor.")
                               : "Erro interno do servidor; informe ao administrador o código da requisição " + id +
                                     ".",
                           500);
}

// A refusal by the database is the caller's (4xx) when it concerns the data sent; a busy database
// is a passing condition (503); anything else is a fault of ours.
int dbErrorStatus(DbErrorKind kind) {
  switch (kind) {
    case DbErrorKind::Duplicate:
    case DbErrorKind::ForeignKey: return 409;
    case DbErrorKind::NotNull:
    case DbErrorKind::Check:
    case DbErrorKind::BadValue: return 400;
    case DbErrorKind::Busy:
    case DbErrorKind::ConnectionLost:
    case DbErrorKind::DiskFull: return 503;
    default: return 500;
  }
}

// ---- CallArgs: kinds were checked before the handler runs, so these only unwrap.

const std::string& CallArgs::str(std::size_t i) const { return std::get<std::string>(a_.at(i).scalar().storage()); }
std::int64_t CallArgs::integer(std::size_t i) const { return std::get<std::int64_t>(a_.at(i).scalar().storage()); }
double CallArgs::dbl(std::size_t i) const { return a_.at(i).scalar().toDouble(); }
DateTime CallArgs::date(std::size_t i) const { return std::get<DateTime>(a_.at(i).scalar().storage()); }
bool CallArgs::boolean(std::size_t i) const { return std::get<bool>(a_.at(i).scalar().storage()); }
const Variant& CallArgs::scalar(std::size_t i) const { return a_.at(i).scalar(); }
ChangeSet& CallArgs::changeSet(std::size_t i) const { return a_.at(i).changeSet(); }
DataPacket& CallArgs::packet(std::size_t i) const { return a_.at(i).packet(); }

int detail::ArgTraits<int>::get(CallArgs& a, std::size_t i) {
  std::int64_t v = a.integer(i);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw ERequestError("O argumento " + std::to_string(i + 1) + " está fora do intervalo: " + std::to_string(v));
  return int(v);
}

// ---- RemoteObject

const RemoteObject::Method* RemoteObject::find(std::string_view method) const {
  for (const auto& m : methods_)
    if (sameText(m.name, method)) return &m;
  return nullptr;
}

const RemoteObject::Method* RemoteObject::find(std::string_view method, std::size_t argCount) const {
  for (const auto& m : methods_)
    if (sameText(m.name, method) && m.kinds.size() == argCount) return &m;
  return nullptr;
}

std::vector<std::string> RemoteObject::methodNames() const {
  std::vector<std::string> out;
  for (const auto& m : methods_) {
    bool seen = false;
    for (const auto& n : out) seen = seen || sameText(n, m.name);
    if (!seen) out.push_back(m.name);
  }
  return out;
}

std::string RemoteObject::argCounts(std::string_view method) const {
  std::string out;
  for (const auto& m : methods_)
    if (sameText(m.name, method)) out += (out.empty() ? "" : " ou ") + std::to_string(m.kinds.size());
  return out;
}

void RemoteObject::defRaw(std::string method, std::vector<ArgKind> kinds, MethodHandler handler) {
  if (method.empty()) throw std::logic_error("empty method name on " + name_);
  if (find(method, kinds.size()))
    throw std::logic_error("method " + method + " declared twice with " + std::to_string(kinds.size()) +
                           " argument(s) on " + name_);
  methods_.push_back({std::move(method), std::move(kinds), std::move(handler)});
}

// ---- connection sources

DbSource singleConnectionSource(DbConnection& db) {
  auto mutex = std::make_shared<std::mutex>();
  return [&db, mutex]() -> DbLease {
    mutex->lock();
    return DbLease(&db, [mutex](DbConnection*) { mutex->unlock(); });
  };
}

DbSource pooledSource(std::string spec, int maxConnections) {
  auto pool = std::make_shared<DbPool>(std::move(spec), maxConnections < 1 ? 1 : maxConnections);
  return [pool]() -> DbLease {
    // The lease holds the pool alive; the shared pointer aliases the leased connection.
    auto lease = std::make_shared<std::pair<std::shared_ptr<DbPool>, DbPool::Lease>>(pool, pool->acquire());
    return DbLease(lease, lease->second.get());
  };
}

// ---- ServerRegistry

ServerRegistry::ServerRegistry(DbSource db) : db_(std::move(db)), local_(localIdentity()) {}

void ServerRegistry::setLocalIdentity(CallerPtr identity) { local_ = identity ? std::move(identity) : localIdentity(); }
ServerRegistry::~ServerRegistry() = default;

RemoteObject& ServerRegistry::add(std::unique_ptr<RemoteObject> object) {
  if (!object) throw std::logic_error("null remote object");
  if (find(object->name())) throw std::logic_error("remote object " + object->name() + " registered twice");
  objects_.push_back(std::move(object));
  return *objects_.back();
}

const RemoteObject* ServerRegistry::find(std::string_view object) const {
  for (const auto& o : objects_)
    if (sameText(o->name(), object)) return o.get();
  return nullptr;
}

std::vector<std::string> ServerRegistry::objectNames() const {
  std::vector<std::string> out;
  for (const auto& o : objects_) out.push_back(o->name());
  return out;
}

bool ServerRegistry::writes(const std::string& object, const std::string& method) const {
  return scopeRule(object, method).access != Access::Read;
}

RpcReply ServerRegistry::dispatch(const std::string& object, const std::string& method, RpcArgs args) {
  return dispatchAs(nullptr, object, method, std::move(args));
}

// A write runs in one transaction with its audit entries: the handler's own transactions nest
// inside it, so the entries commit exactly with the change.
RpcValue ServerRegistry::run(const RemoteObject::Method& m, const std::string& object, const ScopeRule& rule,
                             const CallerIdentity& who, DbConnection& db, RpcArgs& args) {
  CallArgs ca(args);
  if (rule.access == Access::Read || !audit_) return m.handler(db, ca);
  if (!auditReady_.load()) {
    std::lock_guard lock(auditMu_);
    if (!auditReady_.load()) ensureAuditTable(db);
    auditReady_ = true;
  }
  db.begin();
  AuditRecorder recorder(db, who, object, m.name);
  AuditedConnection view(db);
  RpcValue result = m.handler(view, ca);
  // Left open: the caller's check rolls everything back and says so.
  if (view.leftOpen()) return result;
  if (view.rolledBack()) {
    db.rollback();
    return result;
  }
  bool changeSets = false;
  for (const RpcValue& a : args) changeSets = changeSets || a.isChangeSet();
  // A change set is audited row by row; another write once, when it changed anything and
  // recorded no row of its own (default rows, each with its branch; an undo, the rows it writes
  // back) unless it asked for the call's entry beside its rows.
  if (!changeSets && view.rows() > 0 && (recorder.entries() == 0 || recorder.keepsCallEntry()))
    recorder.recordCall(args, view.rows(), touchedBranches(rule, args));
  recorder.commit();
  return result;
}

RpcReply ServerRegistry::dispatchAs(const CallerPtr& caller, const std::string& object, const std::string& method,
                                    RpcArgs args) {
  const CallerIdentity& who = caller ? *caller : *local_;
  const RemoteObject* obj = find(object);
  if (!obj) return RpcReply::failure("Objeto do servidor desconhecido: \"" + object + "\"", 404);
  const RemoteObject::Method* m = obj->find(method);
  if (!m) return RpcReply::failure("Método desconhecido: \"" + method + "\" de \"" + obj->name() + "\"", 404);
  if (const RemoteObject::Method* overload = obj->find(method, args.size())) m = overload;
  if (args.size() != m->kinds.size())
    return RpcReply::failure(m->name + " espera " + obj->argCounts(method) + " argumento(s), recebeu " +
                                 std::to_string(args.size()),
                             400);
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!fits(m->kinds[i], args[i]))
      return RpcReply::failure("O argumento " + std::to_string(i + 1) + " de " + m->name + " deve ser " +
                                   argKindName(m->kinds[i]) + ", não " + valueKindName(args[i]),
                               400);

  if (auto refusal = nulByteRefusal(args)) return RpcReply::failure(*refusal, 400);

  const ScopeRule& rule = scopeRule(obj->name(), m->name);
  if (auto refusal = checkScope(who, rule, m->name, args)) return RpcReply::failure(*refusal, 403);
  // Default rows are only filled in for those who may write; a reader sees what is stored.
  if (rule.access == Access::Setup && !who.canWrite) return RpcReply::success();

  DbLease db;
  try {
    db = db_();
  } catch (const std::exception& e) {
    vndlog::error(logPrefix(obj->name(), m->name) + "banco de dados indisponível: " + e.what());
    return RpcReply::failure("O banco de dados não está disponível.", 500);
  }
  // A handler that fails inside its own transaction must not leave it open for the next call.
  auto rollbackLeftover = [&] {
    try {
      if (db->inTransaction()) db->rollback();
    } catch (...) {
    }
  };
  try {
    CurrentCallerScope callerScope(who);
    RpcValue result = run(*m, obj->name(), rule, who, *db, args);
    if (db->inTransaction()) {
      rollbackLeftover();
      return RpcReply::failure(m->name + " deixou uma transação aberta; as alterações foram desfeitas", 500);
    }
    if (rule.access == Access::Read) {
      filterReply(who, result);
      maskSecrets(who, result);
    }
    return RpcReply::success(std::move(result));
  } catch (const EScopeRefused& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 403);
  } catch (const EChangeConflict& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 409);
  } catch (const EChangeSetInvalid& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 400);
  } catch (const ERequestError& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 400);
  } catch (const EConvertError& e) {
    // A value of the caller's that is not of its field's kind ("abc" in a numeric field).
    rollbackLeftover();
    return RpcReply::failure(std::string("Valor inválido: ") + e.what() + ".", 400);
  } catch (const EDbError& e) {
    rollbackLeftover();
    const std::string where = logPrefix(obj->name(), m->name);
    switch (e.kind()) {
      // Passing conditions get a text the user can act on; the engine's own words go to the log.
      case DbErrorKind::Busy:
        vndlog::warning(where + e.what());
        return RpcReply::failure("O banco de dados está ocupado por outra gravação; tente novamente em instantes.",
                                 503);
      case DbErrorKind::ConnectionLost:
        vndlog::warning(where + e.what());
        return RpcReply::failure("A conexão com o banco de dados caiu durante a operação; tente novamente.", 503);
      case DbErrorKind::DiskFull:
        vndlog::error(where + e.what());
        return RpcReply::failure("Espaço em disco esgotado no servidor de dados; avise o administrador.", 503);
      case DbErrorKind::Other: return internalFault(where, e.what());
      default: return RpcReply::failure(e.what(), dbErrorStatus(e.kind()));
    }
  } catch (const std::runtime_error& e) {
    // A method's own refusal, worded for the user.
    rollbackLeftover();
    return RpcReply::failure(e.what(), 500);
  } catch (const std::exception& e) {
    rollbackLeftover();
    return internalFault(logPrefix(obj->name(), m->name), e.what());
  } catch (...) {
    rollbackLeftover();
    return internalFault(logPrefix(obj->name(), m->name), "exceção desconhecida");
  }
}
