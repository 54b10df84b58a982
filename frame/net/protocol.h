// The JSON encoding of calls and replies (docs/protocol.md), shared by the HTTP transport, the
// HTTP server and the command-line client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "frame/net/rpc.h"

// A request or reply that does not follow the protocol.
class EProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A request whose decoded arguments would take more memory than the server allows one request.
class ERequestTooLarge : public EProtocolError {
 public:
  using EProtocolError::EProtocolError;
};

// What one request may take once decoded.
struct RequestLimits {
  std::size_t maxDecodedBytes = std::size_t(96) << 20;  // values of packets and change sets
  std::size_t maxArgs = 1000;
};

std::string base64Encode(std::string_view bytes);
std::string base64Decode(std::string_view text);  // throws EProtocolError
void base64DecodeInPlace(std::string& text);      // the same, reusing the text's storage

nlohmann::json rpcToJson(const RpcValue& v);    // throws EProtocolError (NaN, infinity)
RpcValue rpcFromJson(const nlohmann::json& j);  // throws EProtocolError

// Request body {"args":[...]}.
std::string encodeRequest(const RpcArgs& args);
RpcArgs decodeRequest(std::string_view body);  // throws EProtocolError
// Consumes the body: it is released once parsed, before packets and change sets are decoded.
RpcArgs decodeRequest(std::string&& body, const RequestLimits& limits);  // throws EProtocolError

// The binary request (Content-Type kBinaryArgsType), for calls that carry packets or change
// sets: "VNDA", the length of a JSON text (4 bytes, little-endian), that text as encodeRequest
// writes it but with each packet and change set as an empty text ({"$packet":""}), then each of
// those values' wire bytes in order, each after its length (8 bytes, little-endian). No base64:
// the values travel as the bytes they are. Sent only to a server whose replies name the type
// in their Accept-Post header.
inline constexpr const char* kBinaryArgsType = "application/x-vnd-args";
bool hasBulkArgs(const RpcArgs& args);
std::string encodeBinaryRequest(const RpcArgs& args);
RpcArgs decodeBinaryRequest(std::string&& body, const RequestLimits& limits);  // throws EProtocolError

// Reply body: {"result": ...} (HTTP 200) or {"error": "text"} (reply.status).
std::string encodeReply(const RpcReply& reply);
// Throws EProtocolError when the body is not a reply.
RpcReply decodeReply(int httpStatus, std::string_view body);

// The binary reply: a successful packet or change set sent as its wire-format bytes, without
// JSON or base64, to a client whose Accept header names kBinaryReplyType.
inline constexpr const char* kBinaryReplyType = "application/x-vnd-packet";
inline constexpr const char* kJsonType = "application/json";
// True when an Accept header value names the binary reply type.
bool acceptsBinaryReply(std::string_view acceptHeader);
// A binary reply body: a packet ("VNDP") or a change set ("VNDC"). Throws EProtocolError.
RpcReply decodeBinaryReply(std::string body);

// Answers one POST /rpc/<object>/<method> body: decodes, dispatches, encodes. Never throws.
// With `binary` a packet or change set result is answered in the binary form.
struct HttpAnswer {
  int status;
  std::string body;
  const char* contentType = kJsonType;
};
// `caller`: the identity the request's token names (null: the dispatcher's local one).
HttpAnswer answerRpc(RpcDispatcher& dispatcher, const std::string& object, const std::string& method,
                     std::string_view body, bool binary = false, const CallerPtr& caller = nullptr);
// The same, consuming the body under the server's limits.
// `binaryArgs`: the body is a binary request (decodeBinaryRequest).
HttpAnswer answerRpc(RpcDispatcher& dispatcher, const std::string& object, const std::string& method,
                     std::string&& body, const RequestLimits& limits, bool binary = false,
                     const CallerPtr& caller = nullptr, bool binaryArgs = false);
