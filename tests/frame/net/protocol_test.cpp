// The JSON encoding of values, requests and replies.
#include <gtest/gtest.h>

#include "frame/net/protocol.h"

namespace {

DataPacket samplePacket() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
              {"QTITEM", FieldType::Integer},
              {"VRPERC", FieldType::Float},
              {"DTINICIO", FieldType::DateTime},
              {"IDATIVO", FieldType::Boolean},
              {"DSHELP", FieldType::Memo}};
  p.rows = {{"0001", 3, 2.5, DateTime::fromParts(2024, 2, 29, 13, 45, 7), true, "linha 1\nlinha 2 ção"},
            {"0002", Variant(), Variant(), Variant(), Variant(), Variant()}};
  return p;
}

ChangeSet sampleDelta() {
  ChangeSet c;
  c.fields = {{"CDFILIAL", FieldType::String, 4, true, true}, {"NMFILIAL", FieldType::String, 40}};
  c.rows.push_back({ChangeKind::Insert, {}, {"0003", "Nova"}, {}});
  c.rows.push_back({ChangeKind::Modify, {"0001", "Velha"}, {"0001", "Nova"}, {false, true}});
  c.rows.push_back({ChangeKind::Delete, {"0002", Variant()}, {}, {}});
  return c;
}

TEST(Protocol, EveryValueKindRoundTripsThroughARequest) {
  RpcArgs args{RpcValue("0001"),
               RpcValue(""),
               RpcValue(Variant(std::int64_t(-9223372036854775807LL - 1))),
               RpcValue(Variant(std::int64_t(9223372036854775807LL))),
               RpcValue(2.0),
               RpcValue(0.1 + 0.2),
               RpcValue(true),
               RpcValue(Variant()),
               RpcValue(DateTime::fromParts(1999, 12, 31, 23, 59, 58, 125)),
               RpcValue(samplePacket()),
               RpcValue(DataPacket{}),
               RpcValue(sampleDelta())};
  RpcArgs back = decodeRequest(encodeRequest(args));
  ASSERT_EQ(back.size(), args.size());
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i], args[i]) << "argument " << i;
  // Integers and doubles stay apart, whatever their values.
  EXPECT_TRUE(back[4].scalar().isFloat());
  EXPECT_TRUE(back[3].scalar().isInteger());
}

TEST(Protocol, JsonFormOfScalars) {
  EXPECT_EQ(rpcToJson(RpcValue(2.0)).dump(), "2.0");
  EXPECT_EQ(rpcToJson(RpcValue(2)).dump(), "2");
  EXPECT_EQ(rpcToJson(RpcValue(DateTime::fromParts(2024, 1, 31))).dump(), R"({"$date":"2024-01-31 00:00:00"})");
  EXPECT_EQ(rpcFromJson(nlohmann::json::parse(R"({"$date":"2024-01-31 08:30:00"})")),
            RpcValue(DateTime::fromParts(2024, 1, 31, 8, 30)));
  EXPECT_TRUE(rpcFromJson(nlohmann::json::parse("1e3")).scalar().isFloat());
  EXPECT_THROW(rpcToJson(RpcValue(std::numeric_limits<double>::infinity())), EProtocolError);
}

TEST(Protocol, MalformedRequestsAreRefused) {
  const char* bodies[] = {
      "",
      "{\"args\":[1,",
      "[]",
      "{\"args\":1}",
      "{\"args\":[],\"more\":1}",
      "{\"other\":[]}",
      "{\"args\":[[1]]}",
      "{\"args\":[{\"x\":\"y\"}]}",
      "{\"args\":[{\"$date\":\"yesterday\"}]}",
      "{\"args\":[{\"$date\":1}]}",
      "{\"args\":[{\"$packet\":\"not base64!\"}]}",
      "{\"args\":[{\"$packet\":\"AAAAAAAA\"}]}",
      "{\"args\":[{\"$delta\":\"\"}]}",
      "{\"args\":[18446744073709551615]}",
      "{\"args\":[\"\xff\xfe\"]}",
  };
  for (const char* b : bodies) EXPECT_THROW(decodeRequest(b), EProtocolError) << b;
  EXPECT_TRUE(decodeRequest("{}").empty());
}

TEST(Protocol, RepliesCarryResultOrErrorWithStatus) {
  RpcReply ok = decodeReply(200, encodeReply(RpcReply::success(RpcValue(samplePacket()))));
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.result.packet(), samplePacket());
  RpcReply bad = decodeReply(409, encodeReply(RpcReply::failure("alterado por outro usuário", 409)));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "alterado por outro usuário");
  EXPECT_EQ(bad.status, 409);
  EXPECT_THROW(decodeReply(200, "{\"error\":\"x\"}"), EProtocolError);
  EXPECT_THROW(decodeReply(500, "<html>"), EProtocolError);
}

TEST(Protocol, Base64) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  for (std::size_t n = 0; n <= 6; ++n)
    EXPECT_EQ(base64Decode(base64Encode(bytes.substr(250 - n, n))), bytes.substr(250 - n, n));
  EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  EXPECT_EQ(base64Encode("Man"), "TWFu");
  EXPECT_EQ(base64Encode("Ma"), "TWE=");
  for (const char* bad : {"TWF", "TW=u", "T===", "TWE=TWFu", "TW\xc3\xa7u"})
    EXPECT_THROW(base64Decode(bad), EProtocolError) << bad;
}

// Packet and change-set replies are written and read without the JSON library; the text is the
// same, and a reply written otherwise (spaces, escapes) still reads the same.
TEST(Protocol, PacketRepliesReadTheSameInEveryJsonSpelling) {
  ChangeSet delta;
  delta.fields = {{"CDFILIAL", FieldType::String, 4}};
  delta.rows.push_back({ChangeKind::Delete, {"0001"}, {}, {}});
  for (const RpcValue& v : {RpcValue(samplePacket()), RpcValue(delta)}) {
    const std::string tag = v.isPacket() ? "$packet" : "$delta";
    const std::string b64 = base64Encode(v.isPacket() ? encodePacket(v.packet()) : encodeChangeSet(v.changeSet()));
    const std::string text = encodeReply(RpcReply::success(v));
    EXPECT_EQ(text, "{\"result\":{\"" + tag + "\":\"" + b64 + "\"}}");
    EXPECT_EQ(decodeReply(200, text).result, v);
    std::string escaped = b64;
    for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2))
      escaped.replace(at, 1, "\\/");
    for (const std::string& other : {"{ \"result\" : { \"" + tag + "\" : \"" + b64 + "\" } }",
                                     "{\"result\":{\"" + tag + "\":\"" + escaped + "\"}}"})
      EXPECT_EQ(decodeReply(200, other).result, v) << other.substr(0, 60);
  }
  EXPECT_THROW(decodeReply(200, "{\"result\":{\"$packet\":\"@@@@\"}}"), EProtocolError);
}

// Valid base64 around a broken encoding (a truncated packet or change set) is a broken reply,
// which the HTTP transport reports as an unreadable server reply: the same protocol error, with
// the same text, whichever way the JSON is spelled.
TEST(Protocol, ABrokenEncodingInAPacketReplyIsAProtocolError) {
  const std::string packet = encodePacket(samplePacket()), delta = encodeChangeSet(sampleDelta());
  for (const auto& [tag, bytes] :
       {std::pair{std::string("$packet"), packet}, std::pair{std::string("$delta"), delta}}) {
    const std::string b64 = base64Encode(bytes.substr(0, bytes.size() - 3));
    std::string texts[2];
    int n = 0;
    for (const std::string& body :
         {"{\"result\":{\"" + tag + "\":\"" + b64 + "\"}}", "{ \"result\" : { \"" + tag + "\" : \"" + b64 + "\" } }"}) {
      try {
        decodeReply(200, body);
        ADD_FAILURE() << "accepted: " << body.substr(0, 40);
      } catch (const EProtocolError& e) {
        texts[n] = e.what();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "not a protocol error: " << e.what();
      }
      ++n;
    }
    EXPECT_FALSE(texts[0].empty()) << tag;
    EXPECT_EQ(texts[0], texts[1]) << tag;
  }
}

TEST(Protocol, BinaryRepliesAreAskedForByTheAcceptHeader) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"application/x-vnd-packet", true},
      {"application/x-vnd-packet, application/json", true},
      {"application/json ,  application/x-vnd-packet;q=0.9", true},
      {"application/json", false},
      {"", false},
      {"*/*", false},
      {"application/x-vnd-packets", false},
      {"text/application/x-vnd-packet", false},
  };
  for (const auto& [accept, binary] : cases) EXPECT_EQ(acceptsBinaryReply(accept), binary) << accept;
}

TEST(Protocol, BinaryRepliesHoldThePacketOrChangeSetBytes) {
  RpcReply p = decodeBinaryReply(encodePacket(samplePacket()));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.result, RpcValue(samplePacket()));
  RpcReply c = decodeBinaryReply(encodeChangeSet(sampleDelta()));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.result, RpcValue(sampleDelta()));
  const std::string good = encodePacket(samplePacket());
  for (const std::string& bad :
       {std::string(), std::string("{\"result\":null}"), good.substr(0, good.size() - 1), good + "x"})
    EXPECT_THROW(decodeBinaryReply(bad), EProtocolError) << bad.size();
}

// A result kept in its wire form goes out as those bytes in both reply forms and arrives in its
// wire form, equal to the packet it encodes; asking for its rows decodes it.
TEST(Protocol, WireFormResultsTravelUndecoded) {
  class Lister : public RpcDispatcher {
   public:
    RpcReply dispatch(const std::string&, const std::string&, RpcArgs) override {
      return RpcReply::success(RpcValue(WirePacket(samplePacket())));
    }
  } d;
  for (bool binary : {true, false}) {
    HttpAnswer a = answerRpc(d, "Test.rdmX", "Get", encodeRequest({}), binary);
    ASSERT_EQ(a.status, 200) << binary;
    RpcReply r = binary ? decodeBinaryReply(a.body) : decodeReply(a.status, a.body);
    ASSERT_TRUE(r.ok) << binary;
    ASSERT_NE(r.result.wirePacket(), nullptr) << binary;
    EXPECT_EQ(r.result.wirePacket()->bytes(), encodePacket(samplePacket())) << binary;
    EXPECT_EQ(r.result, RpcValue(samplePacket())) << binary;
    EXPECT_EQ(r.result.packet().rows.size(), 2u);
    EXPECT_EQ(r.result.wirePacket(), nullptr);  // decoded once, now a packet
  }
}

}  // namespace

// Long packets and change sets are taken out of the body before it is parsed; the arguments
// come back in order and unchanged, beside short ones, and a string that only quotes the
// pattern stays a string.
// Packets and change sets sent as their bytes come back exactly, in their places among the other
// arguments; a body cut short or with bytes left over is refused.
TEST(Protocol, BinaryRequestsCarryValuesAsTheirBytes) {
  DataPacket p;
  p.fields = {{"CDPRODUTO", FieldType::String, 10},
              {"NMPRODUTO", FieldType::String, 40},
              {"VRPRECO", FieldType::Float}};
  p.rows = {{"0001", "Pão \"francês\" \\ ç", 0.1}, {"0002", std::string("a\x01\x7f\n\r\t=", 8), Variant()}};
  ChangeSet delta;
  delta.fields = p.fields;
  delta.rows.push_back({ChangeKind::Modify, p.rows[0], p.rows[1], {false, true, true}});
  const RpcArgs args = {
      RpcValue("0001"), RpcValue(p), RpcValue(7), RpcValue(delta), RpcValue(DateTime::fromParts(2024, 5, 6)),
      RpcValue(p)};
  ASSERT_TRUE(hasBulkArgs(args));
  EXPECT_FALSE(hasBulkArgs({RpcValue("0001"), RpcValue(7)}));
  const std::string body = encodeBinaryRequest(args);
  EXPECT_EQ(body.find(base64Encode(encodeChangeSet(delta))), std::string::npos);  // no base64 on the way
  const RpcArgs back = decodeBinaryRequest(std::string(body), RequestLimits{});
  ASSERT_EQ(back, args);
  EXPECT_EQ(back[1].packetBytes(), RpcValue(p).packetBytes());
  EXPECT_EQ(encodeChangeSet(back[3].changeSet()), encodeChangeSet(delta));
  for (const std::string& bad : {body.substr(0, body.size() - 1), body + "x", body.substr(0, 6),
                                 "VNDX" + body.substr(4), std::string("{\"args\":[]}")})
    EXPECT_THROW(decodeBinaryRequest(std::string(bad), RequestLimits{}), EProtocolError) << bad.size();
}

TEST(Protocol, LongPacketsAmongOtherArgumentsDecodeInOrder) {
  DataPacket big;
  big.fields = {{"CDPRODUTO", FieldType::String, 10}, {"VRPRECO", FieldType::Float}};
  for (int i = 0; i < 3000; ++i) big.rows.push_back({std::to_string(1000000 + i), i * 0.5});
  DataPacket small;
  small.fields = {{"A", FieldType::Integer}};
  small.rows = {{7}};
  ChangeSet delta;
  delta.fields = big.fields;
  for (int i = 0; i < 2000; ++i) delta.rows.push_back({ChangeKind::Insert, {}, big.rows[i], {}});
  const std::string quoted = "{\"$packet\":\"" + std::string(5000, 'A') + "\"}";
  const RpcArgs args = {RpcValue(big),    RpcValue("x"),   RpcValue(small),
                        RpcValue(quoted), RpcValue(delta), RpcValue(big)};
  std::string body = encodeRequest(args);
  EXPECT_EQ(decodeRequest(std::move(body), RequestLimits{}), args);
  // A long value that is not plain base64 is the JSON reader's, and refused as such.
  std::string bad = "{\"args\":[{\"$packet\":\"" + std::string(5000, 'A') + "\\u0041\"}]}";
  EXPECT_THROW(decodeRequest(std::move(bad), RequestLimits{}), EProtocolError);
  std::string outside = "{\"$packet\":\"" + std::string(5000, 'A') + "\"}";
  EXPECT_THROW(decodeRequest(std::move(outside), RequestLimits{}), EProtocolError);
}

// A failure text that quotes a huge value is cut to a readable length on whole characters.
TEST(Protocol, LongFailureTextsAreCut) {
  class Quoting : public RpcDispatcher {
   public:
    RpcReply dispatch(const std::string&, const std::string&, RpcArgs args) override {
      return RpcReply::failure("Código inválido: \"" + args.at(0).scalar().toString() + "\"", 400);
    }
  } d;
  const std::string huge = "ç" + std::string(1'000'000, 'x');
  // A "ç" lies across the cut.
  HttpAnswer a = answerRpc(d, "Test.rdmX", "Get", encodeRequest({RpcValue(std::string(1979, 'a') + "ççç")}));
  RpcReply r = decodeReply(a.status, a.body);
  EXPECT_EQ(a.status, 400);
  EXPECT_LE(r.error.size(), 2010u);
  EXPECT_EQ(r.error.substr(r.error.size() - 3), "…");
  EXPECT_EQ(r.error.find("\xEF\xBF\xBD"), std::string::npos);  // no character split into garbage
  EXPECT_EQ(r.error, "Código inválido: \"" + std::string(1979, 'a') + "…");
  HttpAnswer big = answerRpc(d, "Test.rdmX", "Get", encodeRequest({RpcValue(huge)}));
  EXPECT_LT(big.body.size(), 2100u);
  HttpAnswer shortOne = answerRpc(d, "Test.rdmX", "Get", encodeRequest({RpcValue("0001")}));
  EXPECT_EQ(decodeReply(shortOne.status, shortOne.body).error, "Código inválido: \"0001\"");
}
