// The JSON encoding of calls and replies (docs/protocol.md), shared by the HTTP transport, the
// HTTP server and the command-line client.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "frame/net/rpc.h"

// A request or reply that does not follow the protocol.
class EProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string base64Encode(std::string_view bytes);
std::string base64Decode(std::string_view text);  // throws EProtocolError

nlohmann::json rpcToJson(const RpcValue& v);       // throws EProtocolError (NaN, infinity)
RpcValue rpcFromJson(const nlohmann::json& j);     // throws EProtocolError

// Request body {"args":[...]}.
std::string encodeRequest(const RpcArgs& args);
RpcArgs decodeRequest(std::string_view body);      // throws EProtocolError

// Reply body: {"result": ...} (HTTP 200) or {"error": "text"} (reply.status).
std::string encodeReply(const RpcReply& reply);
// Throws EProtocolError when the body is not a reply.
RpcReply decodeReply(int httpStatus, std::string_view body);

// Answers one POST /rpc/<object>/<method> body: decodes, dispatches, encodes. Never throws.
struct HttpAnswer {
  int status;
  std::string body;
};
HttpAnswer answerRpc(RpcDispatcher& dispatcher, const std::string& object, const std::string& method,
                     std::string_view body, const CallerPtr& caller = nullptr);
