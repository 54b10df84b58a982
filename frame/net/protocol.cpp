/*
 * Turns RPC arguments and results into wire bytes and back. Scalars travel as JSON, while packets
 * and change sets travel either as base64 text inside the JSON or as raw blocks after it. On the
 * server, answerRpc decodes the body, runs the dispatcher and encodes the outcome; both request
 * forms end in readRequest, which drives the RequestReader state machine over the JSON and then
 * decodes the tagged values. On the client, encodeRequest or encodeBinaryRequest builds the body,
 * and decodeReply or decodeBinaryReply reads what comes back. Bulk values are matched to their
 * empty placeholders purely by order, so writer and reader must walk the arguments in the same
 * sequence.
 */
#include "frame/net/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using nlohmann::json;

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for anything outside the alphabet, including '='. takeBulkValues relies on that to find
// where the digits stop and the padding begins.
int b64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

// Packs three bytes into 24 bits and cuts those into four 6-bit digits. The single byte "A" (0x41)
// becomes 0x410000, whose top two digits are both 16, so the result is "QQ==".
std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts to unsigned char matter: where char is signed, a byte of 0x80 or more would extend
    // its sign over the other two bytes.
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One or two bytes may be left over; with none left, or with empty input, neither branch runs
  // and no padding is added.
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
  std::string out(in);
  base64DecodeInPlace(out);
  return out;
}

// Overwrites the text with its own decoded bytes, which avoids a second buffer for large packets.
// When it throws, the text may already be partly overwritten and must not be used. Empty text
// decodes to no bytes.
void base64DecodeInPlace(std::string& text) {
  // Four characters become at most three bytes, so the output never overtakes the input.
  const std::size_t n = text.size();
  if (n % 4 != 0) throw EProtocolError("texto base64 inválido");
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = text[i + k];
      // Padding counts only in the last two places of the last group. Elsewhere '=' falls through
      // to b64Value, which rejects it, and a digit after padding, as in "QQ=A", is refused by the
      // pad check.
      if (c == '=' && i + 4 == n && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) throw EProtocolError("texto base64 inválido");
        v[k] = b64Value(c);
        if (v[k] < 0) throw EProtocolError("texto base64 inválido");
      }
    }
    // For "QQ==" the values 16, 16, 0, 0 give 0x410000; with two pads just the top byte, 0x41, is
    // written. The low bits that padding leaves over are ignored, so "QR==" also yields "A".
    unsigned x = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
    text[o++] = char(x >> 16);
    if (pad < 2) text[o++] = char((x >> 8) & 0xFF);
    if (pad < 1) text[o++] = char(x & 0xFF);
  }
  text.resize(o);
}

// Values that JSON cannot express become an object with a single "$" key. rpcFromJson and
// RequestReader recognise the same three tags, so a new tag has to be added in all of them.
json rpcToJson(const RpcValue& v) {
  if (v.isPacket()) return json{{"$packet", base64Encode(v.packetBytes())}};
  if (v.isChangeSet()) return json{{"$delta", base64Encode(encodeChangeSet(v.changeSet()))}};
  const Variant& s = v.scalar();
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                             std::is_same_v<T, bool>) {
          return x;
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinity, and nlohmann would write them as null, so the other side
          // would silently receive an empty value.
          if (!std::isfinite(x)) throw EProtocolError("a number that is not finite cannot be sent");
          return x;
        } else {
          return json{{"$date", x.toIso()}};
        }
      },
      s.storage());
}

// The inverse of rpcToJson, working on a parsed tree. decodeReply uses it for results; request
// arguments go through RequestReader instead.
RpcValue rpcFromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return RpcValue(Variant());
    case json::value_t::boolean: return RpcValue(j.get<bool>());
    case json::value_t::string: return RpcValue(j.get<std::string>());
    case json::value_t::number_integer: return RpcValue(Variant(j.get<std::int64_t>()));
    // nlohmann's parser reports non-negative integers as unsigned, so an ordinary 5 arrives here.
    // Values above the int64 maximum are refused because the cast would turn them negative.
    case json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) throw EProtocolError("integer out of range");
      return RpcValue(Variant(std::int64_t(u)));
    }
    case json::value_t::number_float: return RpcValue(j.get<double>());
    case json::value_t::object: {
      // Exactly one key with a string value is accepted, so an ordinary object cannot pass for a
      // tagged value.
      if (j.size() != 1 || !j.begin().value().is_string())
        throw EProtocolError("um objeto deve ser {\"$date\"|\"$packet\"|\"$delta\": texto}");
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
      throw EProtocolError("marca de valor desconhecida \"" + tag + "\"");
    }
    default: throw EProtocolError("listas e valores binários não são argumentos");
  }
}

std::string encodeRequest(const RpcArgs& args) {
  // Starting from an explicit array makes a call without arguments send "args":[]. A default json
  // value would be sent as null, which the reader refuses.
  json a = json::array();
  for (const auto& v : args) a.push_back(rpcToJson(v));
  return json{{"args", std::move(a)}}.dump();
}

namespace {

// Reads {"args":[...]} straight into arguments, without a JSON tree: a packet's base64 text is
// taken from the lexer as it stands (never copied) and decoded only after the body is released.
class RequestReader : public nlohmann::json_sax<json> {
 public:
  // Keeps a reference to the limits, so they must outlive the reader.
  explicit RequestReader(const RequestLimits& limits) : limits_(limits) {}

  RpcArgs args;
  // A tagged value waiting to be decoded. `arg` is its zero-based place in args, where an empty
  // value holds the position until readRequest puts the real one there.
  struct Tagged {
    std::size_t arg;
    std::string tag, text;
    bool decoded = false;  // text already holds the bytes (a bulk value)
  };
  std::vector<Tagged> tagged;
  // Bulk values taken out of the body before parsing, in body order (see takeBulkValues).
  std::vector<std::string> bulk;
  // How many bulk values have been claimed so far. After parsing it must equal bulk.size(),
  // otherwise readRequest refuses the body.
  std::size_t nextBulk = 0;
  std::string error;
  bool tooLarge = false;

  bool null() override { return scalar(Variant()); }
  bool boolean(bool v) override { return scalar(Variant(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Variant(std::int64_t(v))); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return argFail("inteiro fora do intervalo");
    return scalar(Variant(std::int64_t(v)));
  }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Variant(double(v))); }
  bool string(string_t& v) override {
    if (state_ == TagValue) {
      // An empty packet or delta text stands for the next bulk value in order. Once the bulk
      // values are used up, an empty text is kept as it is and goes through normal decoding.
      if (v.empty() && (tag_ == "$packet" || tag_ == "$delta") && nextBulk < bulk.size()) {
        tagged.push_back({args.size(), std::move(tag_), std::move(bulk[nextBulk++]), true});
        args.emplace_back();
        state_ = TagEnd;
        return true;
      }
      tagged.push_back({args.size(), std::move(tag_), std::move(v)});
      args.emplace_back();
      state_ = TagEnd;
      return true;
    }
    return scalar(Variant(std::move(v)));
  }
  bool binary(binary_t&) override { return argFail("listas e valores binários não são argumentos"); }
  bool start_object(std::size_t) override {
    // The comma expression stores the new state and then returns true, which tells the parser to
    // go on. The other handlers use the same form.
    if (state_ == Start) return state_ = Top, true;
    if (state_ == Args) return state_ = TagKey, true;
    return shape();
  }
  bool key(string_t& k) override {
    // The top object accepts the key "args" once; a repeated "args" or a different key fails as a
    // wrong shape.
    if (state_ == Top && k == "args" && !seenArgs_) return state_ = ArgsKey, seenArgs_ = true, true;
    if (state_ == TagKey) return tag_ = std::move(k), state_ = TagValue, true;
    // A tag object has already received its one value here, so a second key is an error.
    if (state_ == TagEnd) return argFail("um objeto deve ser {\"$date\"|\"$packet\"|\"$delta\": texto}");
    return shape();
  }
  bool end_object() override {
    if (state_ == Top) return state_ = Done, true;
    if (state_ == TagEnd) return state_ = Args, true;
    // An empty object {} ends in state TagKey and is refused here, since it names no tag.
    if (state_ == TagKey || state_ == TagValue)
      return argFail("um objeto deve ser {\"$date\"|\"$packet\"|\"$delta\": texto}");
    return shape();
  }
  bool start_array(std::size_t) override {
    if (state_ == ArgsKey) return state_ = Args, true;
    if (state_ == Args) return argFail("listas e valores binários não são argumentos");
    if (state_ == TagValue) return argFail("um objeto deve ser {\"$date\"|\"$packet\"|\"$delta\": texto}");
    return shape();
  }
  bool end_array() override {
    if (state_ == Args) return state_ = Top, true;
    return shape();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // A message set earlier is more precise than this general one, so it is kept.
    if (error.empty()) error = "o corpo não é um JSON válido";
    return false;
  }

 private:
  // Where the parser stands. For {"args":[5,{"$date":"x"}]} the states run Start, Top, ArgsKey,
  // Args; the 5 stays in Args; the object passes TagKey, TagValue, TagEnd and returns to Args; the
  // closing brackets lead to Top and then Done.
  enum State { Start, Top, ArgsKey, Args, TagKey, TagValue, TagEnd, Done };

  bool scalar(Variant v) {
    if (state_ == TagValue) return argFail("um objeto deve ser {\"$date\"|\"$packet\"|\"$delta\": texto}");
    if (state_ != Args) return shape();
    if (args.size() >= limits_.maxArgs) {
      error = "argumentos demais (no máximo " + std::to_string(limits_.maxArgs) + ")";
      return false;
    }
    args.emplace_back(std::move(v));
    return true;
  }
  // Returning false stops the SAX parser. Numbering starts at one: with two arguments stored, the
  // text names argument 3.
  bool argFail(const std::string& what) {
    error = "argumento " + std::to_string(args.size() + 1) + ": " + what;
    return false;
  }
  bool shape() {
    error = "o corpo deve ser um objeto {\"args\":[...]}";
    return false;
  }

  const RequestLimits& limits_;
  State state_ = Start;
  bool seenArgs_ = false;
  std::string tag_;
};

}  // namespace

namespace {

// A packet or change set of a request is one long base64 text. The JSON lexer would hold it twice
// more (its token and its diagnostic copy), so each long one is decoded straight from the body
// into its bytes and left in the body as an empty text, which the reader replaces in order. The
// pattern cannot occur inside a JSON string, whose quotes are escaped.
std::vector<std::string> takeBulkValues(std::string& body) {
  constexpr std::size_t kBulk = 4096;
  std::vector<std::string> out;
  std::size_t w = 0, r = 0;
  // Moves body[r, r + n) down to w (regions may overlap).
  auto keep = [&](std::size_t n) {
    std::memmove(body.data() + w, body.data() + r, n);
    w += n;
    r += n;
  };
  for (;;) {
    std::size_t at = std::string::npos, head = 0;
    // Picks whichever tag comes first, because the values must be collected in body order. npos is
    // the largest size_t, so a tag that is not found never wins the comparison.
    for (std::string_view h : {std::string_view("{\"$packet\":\""), std::string_view("{\"$delta\":\"")}) {
      std::size_t f = body.find(h, r);
      if (f < at) at = f, head = h.size();
    }
    if (at == std::string::npos) break;
    const std::size_t start = at + head;
    std::size_t end = start;
    while (end < body.size() && b64Value((unsigned char)body[end]) >= 0) ++end;
    while (end < body.size() && body[end] == '=') ++end;
    // Short texts, and texts not closed by a quote right after the digits, stay in the body. The
    // reader handles those and can name the argument in its error.
    const bool bulk = end < body.size() && body[end] == '"' && end - start >= kBulk;
    if (bulk) out.push_back(base64Decode(std::string_view(body).substr(start, end - start)));
    keep(start - r);    // up to and with the opening quote
    if (bulk) r = end;  // the closing quote stays with what follows
  }
  // Moves the tail behind the last value down, then cuts off the bytes the compaction freed.
  keep(body.size() - r);
  body.resize(w);
  return out;
}

}  // namespace

namespace {
// Declared early because both decoders call it before its definition. `text` must lie inside
// `body`, which is released during the call.
RpcArgs readRequest(RequestReader& reader, std::string_view text, std::string& body, const RequestLimits& limits);
}  // namespace

// Consumes the body. takeBulkValues has to run first, since it shortens the body that is then
// parsed as the text.
RpcArgs decodeRequest(std::string&& body, const RequestLimits& limits) {
  RequestReader reader(limits);
  reader.bulk = takeBulkValues(body);
  return readRequest(reader, body, body, limits);
}

bool hasBulkArgs(const RpcArgs& args) {
  for (const RpcValue& a : args)
    if (a.isPacket() || a.isChangeSet()) return true;
  return false;
}

namespace {
constexpr std::string_view kBinaryArgsMagic = "VNDA";

// Writes the lowest byte first whatever the machine's byte order: 258 in four bytes is 02 01 00
// 00.
void putLittle(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}
}  // namespace

// Layout: the magic, the JSON length in 4 bytes, the JSON, then for each packet or change set its
// length in 8 bytes and its raw bytes. A call without arguments has the 11-byte text {"args":[]}
// and so takes 4 + 4 + 11 = 19 bytes.
std::string encodeBinaryRequest(const RpcArgs& args) {
  std::string text = "{\"args\":[";
  std::vector<std::string> bulk;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += ',';
    const RpcValue& a = args[i];
    if (a.isPacket()) {
      text += "{\"$packet\":\"\"}";
      bulk.push_back(a.packetBytes());
    } else if (a.isChangeSet()) {
      text += "{\"$delta\":\"\"}";
      bulk.push_back(encodeChangeSet(a.changeSet()));
    } else {
      text += rpcToJson(a).dump();
    }
  }
  text += "]}";
  // Adds up the exact final size, so the large blocks are appended without reallocating.
  std::size_t size = kBinaryArgsMagic.size() + 4 + text.size();
  for (const auto& b : bulk) size += 8 + b.size();
  std::string out;
  out.reserve(size);
  out.append(kBinaryArgsMagic);
  putLittle(out, text.size(), 4);
  out += text;
  for (const auto& b : bulk) {
    putLittle(out, b.size(), 8);
    out += b;
  }
  return out;
}

// Walks the body with a view, comparing each length with what remains before using it. The JSON
// text stays a view into the body, while the blocks are copied out because readRequest frees the
// body before decoding them.
RpcArgs decodeBinaryRequest(std::string&& body, const RequestLimits& limits) {
  std::string_view in(body);
  if (!in.starts_with(kBinaryArgsMagic) || in.size() < kBinaryArgsMagic.size() + 4)
    throw EProtocolError("o corpo não é uma requisição binária");
  in.remove_prefix(kBinaryArgsMagic.size());
  const std::uint64_t textSize = wireU32(in.data());
  in.remove_prefix(4);
  if (textSize > in.size()) throw EProtocolError("requisição binária truncada");
  const std::string_view text = in.substr(0, std::size_t(textSize));
  in.remove_prefix(std::size_t(textSize));
  RequestReader reader(limits);
  while (!in.empty()) {
    if (in.size() < 8) throw EProtocolError("requisição binária truncada");
    // The length is read as signed and used as unsigned, so a negative one becomes huge and fails
    // the size check below.
    const std::uint64_t n = std::uint64_t(wireI64(in.data()));
    in.remove_prefix(8);
    if (n > in.size()) throw EProtocolError("requisição binária truncada");
    reader.bulk.emplace_back(in.substr(0, std::size_t(n)));
    in.remove_prefix(std::size_t(n));
  }
  return readRequest(reader, text, body, limits);
}

namespace {
// Parses the JSON `text` (inside `body`, or body itself) into the reader, releases the body and
// decodes the tagged values.
RpcArgs readRequest(RequestReader& reader, std::string_view text, std::string& body, const RequestLimits& limits) {
  // The last argument asks for strict parsing: anything but whitespace after the JSON value is an
  // error.
  const bool parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  if (!parsed || !reader.error.empty())
    throw EProtocolError(reader.error.empty() ? "o corpo não é um JSON válido" : reader.error);
  // A bulk value that no empty placeholder claimed means the blocks and the JSON do not belong
  // together.
  if (reader.nextBulk != reader.bulk.size()) throw EProtocolError("o corpo deve ser um objeto {\"args\":[...]}");
  // Swapping with a temporary really frees the buffer, which clear() need not do. `text` points
  // into it and must not be read from here on.
  std::string().swap(body);  // the body's memory is free before the values are decoded
  // One memory allowance shared by the packets and change sets of the request, so many middling
  // values cannot together exceed what a single one may use.
  std::size_t budget = limits.maxDecodedBytes;
  for (auto& t : reader.tagged) {
    const std::string where = "argumento " + std::to_string(t.arg + 1) + ": ";
    try {
      if (t.tag == "$date") {
        reader.args[t.arg] = RpcValue(DateTime::fromIso(t.text));
        continue;
      }
      if (t.tag != "$packet" && t.tag != "$delta")
        throw EProtocolError("marca de valor desconhecida \"" + t.tag + "\"");
      // Values taken out in advance are already bytes; decoding them as base64 again would corrupt
      // or reject them.
      if (!t.decoded) base64DecodeInPlace(t.text);
      if (t.tag == "$packet") {
        DataPacket p = decodePacket(t.text, budget);
        std::string().swap(t.text);
        // What this one took is not there for the next (long texts aside).
        budget -= std::min(budget, p.rows.size() * (sizeof(Row) + p.fields.size() * sizeof(Variant)));
        reader.args[t.arg] = RpcValue(std::move(p));
      } else {
        ChangeSet c = decodeChangeSet(t.text, budget);
        std::string().swap(t.text);
        // Charged like a packet, but with two Variants per field in each row.
        budget -= std::min(budget, c.rows.size() * (sizeof(ChangeRow) + 2 * c.fields.size() * sizeof(Variant)));
        reader.args[t.arg] = RpcValue(std::move(c));
      }
    } catch (const EWireTooLarge& e) {
      throw ERequestTooLarge(where + e.what());
    } catch (const EProtocolError& e) {
      throw EProtocolError(where + e.what());
    } catch (const std::exception& e) {
      throw EProtocolError(where + "valor " + t.tag + " inválido: " + e.what());
    }
  }
  // args is a member of the reader, not a local variable, so without the move the whole list would
  // be copied.
  return std::move(reader.args);
}
}  // namespace

// Copies the body, because decoding consumes it, and applies the default limits.
RpcArgs decodeRequest(std::string_view body) { return decodeRequest(std::string(body), RequestLimits{}); }

namespace {
// A packet or change set reply is one long base64 text: written and read here directly, since
// nlohmann's serializer and lexer walk it character by character (two thirds of the cost of a
// 100,000-row reply). Same text as the general form; anything else takes the general path.
constexpr std::string_view kPacketReply = "{\"result\":{\"$packet\":\"";
constexpr std::string_view kDeltaReply = "{\"result\":{\"$delta\":\"";
constexpr std::string_view kReplyEnd = "\"}}";
}  // namespace

std::string encodeReply(const RpcReply& reply) {
  // The replace handler substitutes invalid UTF-8 in the error text. The default handler would
  // throw, and the failure itself could then not be reported.
  if (!reply.ok) return json{{"error", reply.error}}.dump(-1, ' ', false, json::error_handler_t::replace);
  if (reply.result.isPacket() || reply.result.isChangeSet()) {
    const bool packet = reply.result.isPacket();
    std::string b64 = base64Encode(packet ? reply.result.packetBytes() : encodeChangeSet(reply.result.changeSet()));
    std::string out;
    // Reserving for the packet head also covers the delta head, which is one character shorter.
    out.reserve(kPacketReply.size() + b64.size() + kReplyEnd.size());
    out.append(packet ? kPacketReply : kDeltaReply).append(b64).append(kReplyEnd);
    return out;
  }
  // Strict about UTF-8: a result string with invalid bytes makes dump throw, which answerRpc turns
  // into a 500.
  return json{{"result", rpcToJson(reply.result)}}.dump();
}

RpcReply decodeReply(int httpStatus, std::string_view body) {
  // The size check ensures that head and end do not overlap, so the length computed below cannot
  // wrap around.
  if (httpStatus == 200 && body.size() >= kPacketReply.size() + kReplyEnd.size() && body.ends_with(kReplyEnd)) {
    for (std::string_view head : {kPacketReply, kDeltaReply}) {
      if (!body.starts_with(head)) continue;
      std::string_view b64 = body.substr(head.size(), body.size() - head.size() - kReplyEnd.size());
      // A quote or backslash means that the value ends earlier or holds escapes, so the JSON
      // parser has to deal with it.
      if (b64.find_first_of("\"\\") != std::string_view::npos) break;  // not one plain text: general path
      std::string bytes = base64Decode(b64);
      // A broken encoding is a broken reply, with the general path's text.
      try {
        return RpcReply::success(head == kPacketReply ? RpcValue(WirePacket::parse(std::move(bytes)))
                                                      : RpcValue(decodeChangeSet(bytes)));
      } catch (const EWireFormat& e) {
        throw EProtocolError(std::string(head == kPacketReply ? "invalid packet" : "invalid delta") +
                             " value: " + e.what());
      }
    }
  }
  // With exceptions turned off, a syntax error gives a discarded value, which is tested together
  // with the not-an-object case.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw EProtocolError("the server's reply is not valid JSON");
  if (httpStatus == 200) {
    auto it = j.find("result");
    if (it == j.end()) throw EProtocolError("the server's reply has no result");
    return RpcReply::success(rpcFromJson(*it));
  }
  // Any status but 200 must bring an error text; the status is kept in the failure reply for the
  // caller.
  auto it = j.find("error");
  if (it == j.end() || !it->is_string()) throw EProtocolError("the server's reply has no error text");
  return RpcReply::failure(it->get<std::string>(), httpStatus);
}

// Compares exactly, case included, and does not expand wildcard ranges. In "text/html, X;q=0.5"
// the second item loses its parameter and then its spaces, leaving "X" to compare.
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

// The first four bytes decide between packet and change set. Failures and scalar results have no
// binary form, so they must go to decodeReply instead.
RpcReply decodeBinaryReply(std::string body) {
  try {
    if (body.starts_with("VNDP")) return RpcReply::success(RpcValue(WirePacket::parse(std::move(body))));
    if (body.starts_with("VNDC")) return RpcReply::success(RpcValue(decodeChangeSet(body)));
  } catch (const EWireFormat& e) {
    throw EProtocolError(std::string("resposta binária inválida: ") + e.what());
  }
  throw EProtocolError("uma resposta binária deve conter um pacote de dados ou um conjunto de alterações");
}

// Runs one call from body to HTTP answer, turning exceptions from decoding, dispatching and
// encoding into error answers. The body is consumed. Without a caller the call goes through
// dispatch, otherwise through dispatchAs.
HttpAnswer answerRpc(RpcDispatcher& dispatcher, const std::string& object, const std::string& method,
                     std::string&& body, const RequestLimits& limits, bool binary, const CallerPtr& caller,
                     bool binaryArgs) {
  RpcReply reply;
  try {
    RpcArgs args = binaryArgs ? decodeBinaryRequest(std::move(body), limits) : decodeRequest(std::move(body), limits);
    reply = caller ? dispatcher.dispatchAs(caller, object, method, std::move(args))
                   : dispatcher.dispatch(object, method, std::move(args));
  } catch (const ERequestTooLarge& e) {
    reply = RpcReply::failure(std::string("A requisição ocuparia memória demais no servidor (") + e.what() + ").", 413);
  } catch (const EProtocolError& e) {
    reply = RpcReply::failure(std::string("Requisição inválida: ") + e.what(), 400);
  } catch (const std::exception& e) {
    reply = RpcReply::failure(e.what(), 500);
  } catch (...) {
    reply = RpcReply::failure("Erro interno do servidor.", 500);
  }
  // Success is sent as 200 whatever status the dispatcher left. A failure keeps a status from 400
  // to 599; others, such as 0 or 302, become 500, so the client cannot take a failure for a
  // success.
  if (reply.ok) reply.status = 200;
  else if (reply.status < 400 || reply.status > 599) reply.status = 500;
  // A refusal that quotes what it refused (a 60 MB "code") is not sent back whole.
  constexpr std::size_t kMaxErrorText = 2000;
  if (!reply.ok && reply.error.size() > kMaxErrorText) {
    // Steps back while the first dropped byte is a UTF-8 continuation byte. If a three-byte
    // character starts at 1999, byte 2000 is a continuation, so the cut moves to 1999 and the
    // character goes whole.
    std::size_t cut = kMaxErrorText;
    while (cut > 0 && (static_cast<unsigned char>(reply.error[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    reply.error.resize(cut);
    reply.error += "…";
  }
  // Encoding has its own try because it can fail after the call has already run. The binary form
  // is used just for successful packets and change sets; other replies are JSON even when the
  // client accepts binary.
  try {
    if (binary && reply.ok && reply.result.isPacket())
      return {reply.status, std::move(reply.result).packetBytes(), kBinaryReplyType};
    if (binary && reply.ok && reply.result.isChangeSet())
      return {reply.status, encodeChangeSet(reply.result.changeSet()), kBinaryReplyType};
    return {reply.status, encodeReply(reply)};
  } catch (const std::exception& e) {
    return {500, encodeReply(RpcReply::failure(std::string("A resposta não pôde ser codificada: ") + e.what(), 500))};
  }
}

// Convenience form with default limits; it copies the body because the main overload consumes it.
HttpAnswer answerRpc(RpcDispatcher& dispatcher, const std::string& object, const std::string& method,
                     std::string_view body, bool binary, const CallerPtr& caller) {
  return answerRpc(dispatcher, object, method, std::string(body), RequestLimits{}, binary, caller);
}
