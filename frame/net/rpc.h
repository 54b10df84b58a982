// Values, replies and transports of the application-server protocol (docs/protocol.md).
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "frame/data/packet.h"

class TClientDataSet;

// An argument or a result: a scalar, a data packet or a change set.
class RpcValue {
 public:
  RpcValue() = default;
  RpcValue(Variant v) : v_(std::move(v)) {}
  RpcValue(const char* s) : v_(Variant(s)) {}
  RpcValue(std::string s) : v_(Variant(std::move(s))) {}
  RpcValue(int i) : v_(Variant(i)) {}
  RpcValue(double d) : v_(Variant(d)) {}
  RpcValue(bool b) : v_(Variant(b)) {}
  RpcValue(DateTime d) : v_(Variant(d)) {}
  RpcValue(DataPacket p) : v_(std::move(p)) {}
  RpcValue(ChangeSet c) : v_(std::move(c)) {}
  // A packet in its wire form: it stays encoded until something asks for its rows (packet()),
  // so a long list goes from the database to the wire, or from the wire into a data set
  // (LoadPacket), without being decoded.
  RpcValue(WirePacket p) : v_(std::move(p)) {}

  bool isScalar() const { return v_.index() == 0; }
  bool isPacket() const { return v_.index() == 1 || v_.index() == 3; }
  bool isChangeSet() const { return v_.index() == 2; }
  // The wire form, while the packet has not been decoded; else null.
  const WirePacket* wirePacket() const { return std::get_if<WirePacket>(&v_); }
  // The packet's encoding (docs/wire-format.md), taken as it is from the wire form (moved out of
  // an rvalue, which then holds an empty packet).
  std::string packetBytes() const&;
  std::string packetBytes() &&;

  // Throw std::invalid_argument when the value is of another kind. packet() decodes a packet
  // held in its wire form, once.
  const Variant& scalar() const;
  const DataPacket& packet() const;
  DataPacket& packet();
  const ChangeSet& changeSet() const;
  ChangeSet& changeSet();

  // So that `cds.setData(CheckResultServ(...))` reads like the screens' code.
  operator DataPacket() && { return std::move(packet()); }

  // Packets compare by their contents, whichever form each is in.
  bool operator==(const RpcValue& o) const;

 private:
  friend void LoadPacket(TClientDataSet& cds, RpcValue v);
  mutable std::variant<Variant, DataPacket, ChangeSet, WirePacket> v_;
};

// Loads the packet of a reply into a client data set (TClientDataSet::setData); one in its wire
// form is packed straight from its bytes. std::invalid_argument when `v` is no packet.
void LoadPacket(TClientDataSet& cds, RpcValue v);

using RpcArgs = std::vector<RpcValue>;

// Either a result or an error text.
struct RpcReply {
  bool ok = true;
  std::string error;
  RpcValue result;
  // Who failed, in HTTP terms (docs/protocol.md): 400 bad call, 401 no token, 404 unknown object
  // or method, 409 change set refused as a conflict, 413 body too large, 500 server failure.
  int status = 200;
  static RpcReply success(RpcValue v = {}) { return {true, {}, std::move(v), 200}; }
  static RpcReply failure(std::string text, int status = 500) { return {false, std::move(text), {}, status}; }
};

// Who makes a call, as the transport established it (over HTTP: from the bearer token). What the
// identity may touch is enforced by the dispatcher (server/scope.h).
struct CallerIdentity {
  std::string name;
  bool allBranches = true;
  std::vector<std::string> branches;  // when !allBranches: the only branches it may read or write
  bool canWrite = true;
  bool inScope(const std::string& branch) const {
    if (allBranches) return true;
    for (const auto& b : branches)
      if (b == branch) return true;
    return false;
  }
};
using CallerPtr = std::shared_ptr<const CallerIdentity>;

// The id of the request this thread serves ("" outside one): the HTTP side gives every request
// one, its log line and the reply of a server fault carry it, so that an administrator finds the
// log lines of a user's error.
const std::string& currentRequestId();
// A new id: 12 hex digits, unique within the process, not guessable across runs.
std::string newRequestId();
class RequestIdScope {
 public:
  explicit RequestIdScope(std::string id);
  ~RequestIdScope();
  RequestIdScope(const RequestIdScope&) = delete;
  RequestIdScope& operator=(const RequestIdScope&) = delete;

 private:
  std::string previous_;
};

// What answers calls: the server's registry of remote objects.
class RpcDispatcher {
 public:
  virtual ~RpcDispatcher() = default;
  // object: "Module.rdmObject"; never throws: every failure is a failure reply. The caller is the
  // dispatcher's own local identity.
  virtual RpcReply dispatch(const std::string& object, const std::string& method, RpcArgs args) = 0;
  // The same on behalf of `caller` (null: the local identity). A dispatcher that knows no
  // identities answers as dispatch().
  virtual RpcReply dispatchAs(const CallerPtr& caller, const std::string& object, const std::string& method,
                              RpcArgs args) {
    (void)caller;
    return dispatch(object, method, std::move(args));
  }
  // Whether a call of the method may write (the HTTP server runs those on workers of their own).
  virtual bool writes(const std::string& object, const std::string& method) const {
    (void)object;
    (void)method;
    return false;
  }
};

// A transport failure (server unreachable, broken reply), as opposed to a failure reply.
class ENetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
