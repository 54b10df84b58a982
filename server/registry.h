// The application server's registry: remote objects by "Module.rdmObject", their methods by name,
// each declared with the kinds of its positional arguments. How to add an object: docs/server.md.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/data/packet.h"
#include "frame/db/connection.h"
#include "frame/net/rpc.h"

// The kind of a positional argument. Checked before the handler runs; Double also takes an
// integer, every other kind takes exactly its own (a null is refused except by Any).
enum class ArgKind { String, Integer, Double, Date, Boolean, ChangeSet, Packet, Any };
const char* argKindName(ArgKind k);
// The HTTP status of a database error that reached the registry (see DbErrorKind).
int dbErrorStatus(DbErrorKind kind);
// The 500 reply of a fault nobody classified: a generic Portuguese text with the request's id
// (currentRequestId()); `detail` goes to the log only, after `where`.
RpcReply internalFault(const std::string& where, const std::string& detail);

// A caller's mistake found while checking or running a call (bad argument value, unknown field
// in a change set): a 400 reply rather than a 500.
class ERequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A connection lent for the length of one call; going out of scope gives it back.
using DbLease = std::shared_ptr<DbConnection>;
// Hands out leases; must be safe to call from several threads at once.
using DbSource = std::function<DbLease()>;

// Serialises every call on one connection (embedded mode, tests).
DbSource singleConnectionSource(DbConnection& db);
// A DbPool on `spec` of `maxConnections` (opened on demand; callers wait for a free one).
DbSource pooledSource(std::string spec, int maxConnections);

// The arguments of one call, already checked against the declared kinds.
class CallArgs {
 public:
  explicit CallArgs(RpcArgs& args) : a_(args) {}
  std::size_t size() const { return a_.size(); }
  const std::string& str(std::size_t i) const;
  std::int64_t integer(std::size_t i) const;
  double dbl(std::size_t i) const;
  DateTime date(std::size_t i) const;
  bool boolean(std::size_t i) const;
  const Variant& scalar(std::size_t i) const;
  ChangeSet& changeSet(std::size_t i) const;
  DataPacket& packet(std::size_t i) const;

 private:
  RpcArgs& a_;
};

using MethodHandler = std::function<RpcValue(DbConnection& db, CallArgs& args)>;

namespace detail {
template <class T>
struct ArgTraits;
template <>
struct ArgTraits<std::string> {
  static constexpr ArgKind kind = ArgKind::String;
  static const std::string& get(CallArgs& a, std::size_t i) { return a.str(i); }
};
template <>
struct ArgTraits<std::int64_t> {
  static constexpr ArgKind kind = ArgKind::Integer;
  static std::int64_t get(CallArgs& a, std::size_t i) { return a.integer(i); }
};
template <>
struct ArgTraits<int> {
  static constexpr ArgKind kind = ArgKind::Integer;
  static int get(CallArgs& a, std::size_t i);
};
template <>
struct ArgTraits<double> {
  static constexpr ArgKind kind = ArgKind::Double;
  static double get(CallArgs& a, std::size_t i) { return a.dbl(i); }
};
template <>
struct ArgTraits<DateTime> {
  static constexpr ArgKind kind = ArgKind::Date;
  static DateTime get(CallArgs& a, std::size_t i) { return a.date(i); }
};
template <>
struct ArgTraits<bool> {
  static constexpr ArgKind kind = ArgKind::Boolean;
  static bool get(CallArgs& a, std::size_t i) { return a.boolean(i); }
};
template <>
struct ArgTraits<ChangeSet> {
  static constexpr ArgKind kind = ArgKind::ChangeSet;
  static ChangeSet& get(CallArgs& a, std::size_t i) { return a.changeSet(i); }
};
template <>
struct ArgTraits<DataPacket> {
  static constexpr ArgKind kind = ArgKind::Packet;
  static DataPacket& get(CallArgs& a, std::size_t i) { return a.packet(i); }
};
template <>
struct ArgTraits<Variant> {
  static constexpr ArgKind kind = ArgKind::Any;
  static const Variant& get(CallArgs& a, std::size_t i) { return a.scalar(i); }
};
template <class T>
using Bare = std::remove_cvref_t<T>;

template <class R, class F>
RpcValue toReply(F&& f) {
  if constexpr (std::is_void_v<R>) {
    f();
    return RpcValue();
  } else if constexpr (std::is_integral_v<std::remove_cvref_t<R>> && !std::is_same_v<std::remove_cvref_t<R>, bool>) {
    return RpcValue(Variant(static_cast<std::int64_t>(f())));
  } else {
    return RpcValue(f());
  }
}
}  // namespace detail

// One remote object. Derive from it, declare the methods in the constructor with def(), one line
// each; the handler's parameter types give the argument kinds:
//   def("GetCaixa", &RdmParGeral::GetCaixa);
//   DataPacket GetCaixa(DbConnection& db, const std::string& cdFilial);
// Parameter types: std::string, std::int64_t or int, double, DateTime, bool, ChangeSet,
// DataPacket, Variant (any scalar); by value or const reference. Return: anything an RpcValue
// is made from, or void (a status reply). Throw to fail the call with the exception's text.
class RemoteObject {
 public:
  explicit RemoteObject(std::string name) : name_(std::move(name)) {}
  virtual ~RemoteObject() = default;
  RemoteObject(const RemoteObject&) = delete;
  RemoteObject& operator=(const RemoteObject&) = delete;

  const std::string& name() const { return name_; }

  struct Method {
    std::string name;
    std::vector<ArgKind> kinds;
    MethodHandler handler;
  };
  // Case-insensitive, as late-bound calls are; nullptr when absent. A name may be declared once
  // per argument count (a method that grew arguments keeps answering its old callers); the
  // first form finds the first declared.
  const Method* find(std::string_view method) const;
  const Method* find(std::string_view method, std::size_t argCount) const;
  std::vector<std::string> methodNames() const;          // each name once
  std::string argCounts(std::string_view method) const;  // "3 or 5"

  // The untyped form: explicit kinds and a handler reading CallArgs.
  void defRaw(std::string method, std::vector<ArgKind> kinds, MethodHandler handler);

  // A member function of the derived object: R (Obj::*)(DbConnection&, A...).
  template <class Obj, class R, class... A>
  void def(std::string method, R (Obj::*fn)(DbConnection&, A...)) {
    Obj* self = static_cast<Obj*>(this);
    defTyped<R, A...>(std::move(method),
                      [self, fn](DbConnection& db, A... a) -> R { return (self->*fn)(db, std::forward<A>(a)...); });
  }
  template <class Obj, class R, class... A>
  void def(std::string method, R (Obj::*fn)(DbConnection&, A...) const) {
    const Obj* self = static_cast<const Obj*>(this);
    defTyped<R, A...>(std::move(method),
                      [self, fn](DbConnection& db, A... a) -> R { return (self->*fn)(db, std::forward<A>(a)...); });
  }
  // A free function or a captureless lambda converted to one.
  template <class R, class... A>
  void def(std::string method, R (*fn)(DbConnection&, A...)) {
    defTyped<R, A...>(std::move(method), fn);
  }

 private:
  template <class R, class... A, class F>
  void defTyped(std::string method, F f) {
    std::vector<ArgKind> kinds{detail::ArgTraits<detail::Bare<A>>::kind...};
    defRaw(std::move(method), std::move(kinds), [f](DbConnection& db, CallArgs& args) -> RpcValue {
      return invoke<R, A...>(f, db, args, std::index_sequence_for<A...>{});
    });
  }
  template <class R, class... A, class F, std::size_t... I>
  static RpcValue invoke(F& f, DbConnection& db, CallArgs& args, std::index_sequence<I...>) {
    return detail::toReply<R>([&]() -> R { return f(db, detail::ArgTraits<detail::Bare<A>>::get(args, I)...); });
  }

  std::string name_;
  std::vector<Method> methods_;
};

struct ScopeRule;

// Maps object and method names to handlers; checks every call before it runs; answers every
// failure with a failure reply, never an exception.
class ServerRegistry : public RpcDispatcher {
 public:
  explicit ServerRegistry(DbSource db);
  ~ServerRegistry() override;
  // Every method but a declared read may write (server/scope.h).
  bool writes(const std::string& object, const std::string& method) const override;

  // Takes ownership; an object name registered twice (ignoring case) is a std::logic_error.
  RemoteObject& add(std::unique_ptr<RemoteObject> object);
  template <class T, class... Args>
  T& add(Args&&... args) {
    return static_cast<T&>(add(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  const RemoteObject* find(std::string_view object) const;
  std::vector<std::string> objectNames() const;

  // Thread-safe once registration is done. Every call is checked against the caller's scope
  // (server/scope.h) and, while the audit is on, each committed change is recorded (server/audit.h).
  RpcReply dispatch(const std::string& object, const std::string& method, RpcArgs args) override;
  RpcReply dispatchAs(const CallerPtr& caller, const std::string& object, const std::string& method,
                      RpcArgs args) override;

  // Who calls that names no identity (the embedded host's user); default: every branch, writes.
  // Set before serving.
  void setLocalIdentity(CallerPtr identity);
  // On by default (off only to measure what it costs).
  void setAuditEnabled(bool on) { audit_ = on; }
  bool auditEnabled() const { return audit_; }

 private:
  RpcValue run(const RemoteObject::Method& m, const std::string& object, const ScopeRule& rule,
               const CallerIdentity& who, DbConnection& db, RpcArgs& args);

  DbSource db_;
  CallerPtr local_;
  std::atomic<bool> audit_{true};
  std::atomic<bool> auditReady_{false};  // AUDITORIA checked on this registry's database
  std::mutex auditMu_;
  std::vector<std::unique_ptr<RemoteObject>> objects_;
};

// Every remote object of the product (server/objects.cpp).
void registerAllObjects(ServerRegistry& registry);
