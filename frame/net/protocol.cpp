#include "frame/net/protocol.h"

#include <cmath>
#include <limits>

using nlohmann::json;

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64Decode(std::string_view in) {
  if (in.size() % 4 != 0) throw EProtocolError("invalid base64 text");
  std::string out(in.size() / 4 * 3, '\0');
  std::size_t o = 0;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = in[i + k];
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) throw EProtocolError("invalid base64 text");
        v[k] = b64Value(c);
        if (v[k] < 0) throw EProtocolError("invalid base64 text");
      }
    }
    unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
    out[o++] = char(n >> 16);
    if (pad < 2) out[o++] = char((n >> 8) & 0xFF);
    if (pad < 1) out[o++] = char(n & 0xFF);
  }
  out.resize(o);
  return out;
}

json rpcToJson(const RpcValue& v) {
  if (v.isPacket()) return json{{"$packet", base64Encode(encodePacket(v.packet()))}};
  if (v.isChangeSet()) return json{{"$delta", base64Encode(encodeChangeSet(v.changeSet()))}};
  const Variant& s = v.scalar();
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
          return x;
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(x)) throw EProtocolError("a number that is not finite cannot be sent");
          return x;
        } else {
          return json{{"$date", x.toIso()}};
        }
      },
      s.storage());
}

RpcValue rpcFromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return RpcValue(Variant());
    case json::value_t::boolean: return RpcValue(j.get<bool>());
    case json::value_t::string: return RpcValue(j.get<std::string>());
    case json::value_t::number_integer: return RpcValue(Variant(j.get<std::int64_t>()));
    case json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) throw EProtocolError("integer out of range");
      return RpcValue(Variant(std::int64_t(u)));
    }
    case json::value_t::number_float: return RpcValue(j.get<double>());
    case json::value_t::object: {
      if (j.size() != 1 || !j.begin().value().is_string())
        throw EProtocolError("an object value must be {\"$date\"|\"$packet\"|\"$delta\": text}");
      const std::string& tag = j.begin().key();
      const std::string& text = j.begin().value().get_ref<const std::string&>();
      try {
        if (tag == "$date") return RpcValue(DateTime::fromIso(text));
        if (tag == "$packet") return RpcValue(decodePacket(base64Decode(text)));
        if (tag == "$delta") return RpcValue(decodeChangeSet(base64Decode(text)));
      } catch (const EProtocolError&) {
        throw;
      } catch (const std::exception& e) {
        throw EProtocolError("invalid " + tag.substr(1) + " value: " + e.what());
      }
      throw EProtocolError("unknown value tag \"" + tag + "\"");
    }
    default: throw EProtocolError("arrays and binary values are not arguments");
  }
}

std::string encodeRequest(const RpcArgs& args) {
  json a = json::array();
  for (const auto& v : args) a.push_back(rpcToJson(v));
  return json{{"args", std::move(a)}}.dump();
}

RpcArgs decodeRequest(std::string_view body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) throw EProtocolError("the request body is not valid JSON");
  if (!j.is_object()) throw EProtocolError("the request body must be an object {\"args\":[...]}");
  auto it = j.find("args");
  if (it == j.end()) {
    if (!j.empty()) throw EProtocolError("the request body must be an object {\"args\":[...]}");
    return {};
  }
  if (!it->is_array() || j.size() != 1) throw EProtocolError("the request body must be an object {\"args\":[...]}");
  RpcArgs args;
  args.reserve(it->size());
  std::size_t n = 0;
  for (const auto& a : *it) {
    ++n;
    try {
      args.push_back(rpcFromJson(a));
    } catch (const EProtocolError& e) {
      throw EProtocolError("argument " + std::to_string(n) + ": " + e.what());
    }
  }
  return args;
}

namespace {
// A packet or change set reply is one long base64 text: written and read here directly, since
// nlohmann's serializer and lexer walk it character by character (two thirds of the cost of a
// 100,000-row reply). Same text as the general form; anything else takes the general path.
constexpr std::string_view kPacketReply = "{\"result\":{\"$packet\":\"";
constexpr std::string_view kDeltaReply = "{\"result\":{\"$delta\":\"";
constexpr std::string_view kReplyEnd = "\"}}";
}  // namespace

std::string encodeReply(const RpcReply& reply) {
  if (!reply.ok) return json{{"error", reply.error}}.dump(-1, ' ', false, json::error_handler_t::replace);
  if (reply.result.isPacket() || reply.result.isChangeSet()) {
    const bool packet = reply.result.isPacket();
    std::string b64 = base64Encode(packet ? encodePacket(reply.result.packet()) : encodeChangeSet(reply.result.changeSet()));
    std::string out;
    out.reserve(kPacketReply.size() + b64.size() + kReplyEnd.size());
    out.append(packet ? kPacketReply : kDeltaReply).append(b64).append(kReplyEnd);
    return out;
  }
  return json{{"result", rpcToJson(reply.result)}}.dump();
}

RpcReply decodeReply(int httpStatus, std::string_view body) {
  if (httpStatus == 200 && body.size() >= kPacketReply.size() + kReplyEnd.size() && body.ends_with(kReplyEnd)) {
    for (std::string_view head : {kPacketReply, kDeltaReply}) {
      if (!body.starts_with(head)) continue;
      std::string_view b64 = body.substr(head.size(), body.size() - head.size() - kReplyEnd.size());
      if (b64.find_first_of("\"\\") != std::string_view::npos) break;  // not one plain text: general path
      std::string bytes = base64Decode(b64);
      return RpcReply::success(head == kPacketReply ? RpcValue(decodePacket(bytes)) : RpcValue(decodeChangeSet(bytes)));
    }
  }
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw EProtocolError("the server's reply is not valid JSON");
  if (httpStatus == 200) {
    auto it = j.find("result");
    if (it == j.end()) throw EProtocolError("the server's reply has no result");
    return RpcReply::success(rpcFromJson(*it));
  }
  auto it = j.find("error");
  if (it == j.end() || !it->is_string()) throw EProtocolError("the server's reply has no error text");
  return RpcReply::failure(it->get<std::string>(), httpStatus);
}

bool acceptsBinaryReply(std::string_view accept) {
  // Media ranges are separated by "," and may carry parameters after ";".
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    item = item.substr(0, item.find(';'));
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == kBinaryReplyType) return true;
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return false;
}

RpcReply decodeBinaryReply(std::string_view body) {
  try {
    if (body.starts_with("VNDP")) return RpcReply::success(RpcValue(decodePacket(body)));
    if (body.starts_with("VNDC")) return RpcReply::success(RpcValue(decodeChangeSet(body)));
  } catch (const EWireFormat& e) {
    throw EProtocolError(std::string("invalid binary reply: ") + e.what());
  }
  throw EProtocolError("a binary reply must hold a data packet or a change set");
}

HttpAnswer answerRpc(RpcDispatcher& dispatcher, const std::string& object, const std::string& method, std::string_view body,
                     bool binary, const CallerPtr& caller) {
  RpcReply reply;
  try {
    RpcArgs args = decodeRequest(body);
    reply = caller ? dispatcher.dispatchAs(caller, object, method, std::move(args))
                   : dispatcher.dispatch(object, method, std::move(args));
  } catch (const EProtocolError& e) {
    reply = RpcReply::failure(std::string("Bad request: ") + e.what(), 400);
  } catch (const std::exception& e) {
    reply = RpcReply::failure(e.what(), 500);
  } catch (...) {
    reply = RpcReply::failure("internal server error", 500);
  }
  if (reply.ok) reply.status = 200;
  else if (reply.status < 400 || reply.status > 599) reply.status = 500;
  try {
    if (binary && reply.ok && reply.result.isPacket())
      return {reply.status, encodePacket(reply.result.packet()), kBinaryReplyType};
    if (binary && reply.ok && reply.result.isChangeSet())
      return {reply.status, encodeChangeSet(reply.result.changeSet()), kBinaryReplyType};
    return {reply.status, encodeReply(reply)};
  } catch (const std::exception& e) {
    return {500, encodeReply(RpcReply::failure(std::string("The reply could not be encoded: ") + e.what(), 500))};
  }
}
