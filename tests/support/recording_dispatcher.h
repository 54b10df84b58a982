// A dispatcher for screen tests: forwards every call to the real one (the server registry) and
// keeps what was called; chosen methods can be made to fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/net/rpc.h"

// Forwards to the registry and keeps (object, method, scalar arguments) of every call.
class RecordingDispatcher : public RpcDispatcher {
 public:
  explicit RecordingDispatcher(RpcDispatcher& inner) : inner_(inner) {}
  struct Call {
    std::string object, method;
    std::vector<std::string> args;  // scalars as text; "<packet>" / "<delta>" otherwise
  };
  std::vector<Call> calls;
  // Methods answered with a failure reply (and this text) instead of reaching the server.
  std::map<std::string, std::string> failing;
  // Runs as each call arrives, before it reaches the server.
  std::function<void(const Call&)> onCall;
  RpcReply dispatch(const std::string& object, const std::string& method, RpcArgs args) override;
  // Methods called, in order.
  std::vector<std::string> methods() const;
  const Call* last(const std::string& method) const;

 private:
  RpcDispatcher& inner_;
};
