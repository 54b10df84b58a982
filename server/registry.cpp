#include "server/registry.h"

#include <cstdio>
#include <limits>

#include "frame/db/pool.h"
#include "server/audit.h"
#include "server/change_set.h"
#include "server/identity.h"
#include "server/scope.h"

const char* argKindName(ArgKind k) {
  switch (k) {
    case ArgKind::String: return "string";
    case ArgKind::Integer: return "integer";
    case ArgKind::Double: return "double";
    case ArgKind::Date: return "date";
    case ArgKind::Boolean: return "boolean";
    case ArgKind::ChangeSet: return "change set";
    case ArgKind::Packet: return "data packet";
    case ArgKind::Any: return "scalar";
  }
  return "?";
}

namespace {

const char* valueKindName(const RpcValue& v) {
  if (v.isPacket()) return "data packet";
  if (v.isChangeSet()) return "change set";
  const Variant& s = v.scalar();
  if (s.isNull()) return "null";
  if (s.isString()) return "string";
  if (s.isInteger()) return "integer";
  if (s.isFloat()) return "double";
  if (s.isDateTime()) return "date";
  return "boolean";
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

std::string withArticle(const char* noun) {
  const char c = noun[0];
  return std::string(c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' ? "an " : "a ") + noun;
}

}  // namespace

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
    throw ERequestError("argument " + std::to_string(i + 1) + " is out of range: " + std::to_string(v));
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
    if (sameText(m.name, method)) out += (out.empty() ? "" : " or ") + std::to_string(m.kinds.size());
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
  // A change set is audited row by row; another write once, when it changed anything.
  if (!changeSets && view.rows() > 0) recorder.recordCall(args, view.rows(), touchedBranches(rule, args));
  db.commit();
  return result;
}

RpcReply ServerRegistry::dispatchAs(const CallerPtr& caller, const std::string& object, const std::string& method,
                                    RpcArgs args) {
  const CallerIdentity& who = caller ? *caller : *local_;
  const RemoteObject* obj = find(object);
  if (!obj) return RpcReply::failure("Unknown server object \"" + object + "\"", 404);
  const RemoteObject::Method* m = obj->find(method);
  if (!m) return RpcReply::failure("Unknown method \"" + method + "\" of \"" + obj->name() + "\"", 404);
  if (const RemoteObject::Method* overload = obj->find(method, args.size())) m = overload;
  if (args.size() != m->kinds.size())
    return RpcReply::failure(m->name + " expects " + obj->argCounts(method) + " argument(s), got " +
                                 std::to_string(args.size()),
                             400);
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!fits(m->kinds[i], args[i]))
      return RpcReply::failure("Argument " + std::to_string(i + 1) + " of " + m->name + " must be " +
                                   withArticle(argKindName(m->kinds[i])) + ", not " + withArticle(valueKindName(args[i])),
                               400);

  const ScopeRule& rule = scopeRule(obj->name(), m->name);
  if (auto refusal = checkScope(who, rule, m->name, args)) return RpcReply::failure(*refusal, 403);
  // Default rows are only filled in for those who may write; a reader sees what is stored.
  if (rule.access == Access::Setup && !who.canWrite) return RpcReply::success();

  DbLease db;
  try {
    db = db_();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vnd-server: database unavailable: %s\n", e.what());
    return RpcReply::failure("The database is not available", 500);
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
      return RpcReply::failure(m->name + " left a transaction open; its changes were rolled back", 500);
    }
    if (rule.access == Access::Read) filterReply(who, result);
    return RpcReply::success(std::move(result));
  } catch (const EChangeConflict& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 409);
  } catch (const EChangeSetInvalid& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 400);
  } catch (const ERequestError& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 400);
  } catch (const std::exception& e) {
    rollbackLeftover();
    return RpcReply::failure(e.what(), 500);
  } catch (...) {
    rollbackLeftover();
    return RpcReply::failure(m->name + " failed", 500);
  }
}
