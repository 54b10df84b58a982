// The transports, TNetConnection and the HTTP server, over real HTTP on loopback and in-process.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <httplib.h>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "tests/support/loopback.h"

namespace {

class TestDispatcher : public RpcDispatcher {
 public:
  std::atomic<int> calls{0};
  RpcReply dispatch(const std::string& object, const std::string& method, RpcArgs args) override {
    ++calls;
    if (object != "Test.rdmEcho") return RpcReply::failure("no object " + object, 404);
    if (method == "Echo") return RpcReply::success(args.empty() ? RpcValue() : std::move(args[0]));
    if (method == "Count") return RpcReply::success(int(args.size()));
    if (method == "Refuse") return RpcReply::failure("Recusado: " + args.at(0).scalar().toString(), 409);
    return RpcReply::failure("no method " + method, 404);
  }
};

struct LogSink {
  std::mutex m;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> fn() {
    return [this](const std::string& l) {
      std::lock_guard lock(m);
      lines.push_back(l);
    };
  }
  // The server logs a request after its reply went out.
  std::size_t waitFor(std::size_t n) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(m);
        if (lines.size() >= n) return lines.size();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(m);
    return lines.size();
  }
  std::string all() {
    std::lock_guard lock(m);
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
  }
};

std::unique_ptr<HttpServer> startServer(RpcDispatcher& d, LogSink& log, std::string token = {},
                                        std::size_t maxBody = 0) {
  HttpServerOptions o;
  o.threads = 4;
  o.keepAliveSeconds = 1;
  o.token = std::move(token);
  if (maxBody) o.maxBodyBytes = maxBody;
  o.log = log.fn();
  auto s = std::make_unique<HttpServer>(d, o);
  s->start();
  return s;
}

DataPacket bigPacket(int rows) {
  DataPacket p;
  p.fields = {{"CDPRODUTO", FieldType::String, 10, true, true},
              {"VRPRECO", FieldType::Float},
              {"DTALT", FieldType::DateTime}};
  for (int i = 0; i < rows; ++i)
    p.rows.push_back({std::to_string(1000000000 + i), i * 0.25, DateTime::fromParts(2024, 1, 1 + i % 28)});
  return p;
}

class Transports : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      server_ = startServer(d_, log_);
      t_ = makeHttpTransport("127.0.0.1", server_->port());
    } else {
      t_ = makeInProcessTransport(d_);
    }
  }
  TestDispatcher d_;
  LogSink log_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<Transport> t_;
};

TEST_P(Transports, ValuesComeBackAsSent) {
  ChangeSet delta;
  delta.fields = {{"CDFILIAL", FieldType::String, 4}};
  delta.rows.push_back({ChangeKind::Delete, {"0001"}, {}, {}});
  for (const RpcValue& v :
       {RpcValue("0001"), RpcValue(7), RpcValue(7.0), RpcValue(false), RpcValue(Variant()),
        RpcValue(DateTime::fromParts(2024, 5, 6, 7, 8, 9)), RpcValue(bigPacket(3)), RpcValue(delta)}) {
    RpcReply r = t_->call("Test.rdmEcho", "Echo", {v});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result, v);
  }
  RpcReply big = t_->call("Test.rdmEcho", "Echo", {RpcValue(bigPacket(20000))});
  ASSERT_TRUE(big.ok);
  EXPECT_EQ(big.result.packet().rows.size(), 20000u);
  EXPECT_EQ(big.result.packet().rows[19999], bigPacket(20000).rows[19999]);
}

TEST_P(Transports, FailureRepliesKeepTextAndStatus) {
  RpcReply r = t_->call("Test.rdmEcho", "Refuse", {RpcValue("CAIXA 001")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Recusado: CAIXA 001");
  EXPECT_EQ(r.status, 409);
  EXPECT_TRUE(t_->call("Test.rdmEcho", "Count", {1, 2, 3}).ok);
}

INSTANTIATE_TEST_SUITE_P(InProcessAndHttp, Transports, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Http" : "InProcess"; });

TEST(HttpServer, TokenIsRequiredAndNothingRunsWithoutIt) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, "s3cret-token");
  const int port = server->port();
  for (const std::string& token :
       {std::string(), std::string("wrong"), std::string("s3cret-toke"), std::string("s3cret-tokenX")}) {
    RpcReply r = makeHttpTransport("127.0.0.1", port, token)->call("Test.rdmEcho", "Echo", {RpcValue("x")});
    EXPECT_FALSE(r.ok) << token;
    EXPECT_EQ(r.status, 401) << token;
  }
  EXPECT_EQ(d.calls, 0);
  EXPECT_TRUE(makeHttpTransport("127.0.0.1", port, "s3cret-token")->call("Test.rdmEcho", "Echo", {RpcValue("x")}).ok);
  EXPECT_EQ(d.calls, 1);
  httplib::Client c("127.0.0.1", port);
  auto health = c.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // One line per request, with the path and status, never the token or an argument.
  const std::size_t n = log.waitFor(6);
  const std::string lines = log.all();
  EXPECT_EQ(n, 6u) << lines;
  EXPECT_NE(lines.find("POST /rpc/Test.rdmEcho/Echo 401"), std::string::npos) << lines;
  EXPECT_NE(lines.find("POST /rpc/Test.rdmEcho/Echo 200"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("s3cret"), std::string::npos) << lines;
}

// Sends a request's head, gives the server a moment to answer early, then sends the body (as a
// client does whose body goes out in a later segment) and collects everything the server sends
// until it closes the connection or stays silent for two seconds.
std::string headThenBody(int port, const std::string& head, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  char buf[4096];
  auto receive = [&](long ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) got.append(buf, std::size_t(n));
    return n > 0;
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
    receive(300);
    if (::send(fd, body.data(), body.size(), MSG_NOSIGNAL) == ssize_t(body.size()))
      while (receive(2000)) {
      }
  }
  ::close(fd);
  return got;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A request refused for its token before its body was read must not leave that body on a
// kept-alive connection, where it would be read as the next request (a stray 400 in the log, or
// a request smuggled past the token check).
TEST(HttpServer, TheBodyOfARefusedRequestIsNeverReadAsARequest) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, "s3cret-token");
  const std::string inner = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string& auth : {std::string(), std::string("Authorization: Bearer wrong\r\n")}) {
    const std::string got =
        headThenBody(server->port(),
                     "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\n" + auth +
                         "Content-Type: application/json\r\nContent-Length: " + std::to_string(inner.size()) +
                         "\r\n\r\n",
                     inner);
    EXPECT_EQ(got.rfind("HTTP/1.1 401", 0), 0u) << got;
    EXPECT_EQ(count(got, "HTTP/1.1 "), 1u) << got;
  }
  EXPECT_EQ(d.calls, 0);
  const std::size_t n = log.waitFor(2);
  EXPECT_EQ(n, 2u) << log.all();
  EXPECT_EQ(count(log.all(), " 401 "), 2u) << log.all();
}

TEST(HttpServer, BadBodiesGetErrorRepliesAndTheServerKeepsServing) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, {}, 4096);
  httplib::Client c("127.0.0.1", server->port());
  struct Case {
    std::string path, body;
    int status;
  } cases[] = {
      {"/rpc/Test.rdmEcho/Echo", "{\"args\":[1,", 400},
      {"/rpc/Test.rdmEcho/Echo", "{\"args\":[{\"$delta\":\"@@@@\"}]}", 400},
      {"/rpc/Test.rdmEcho/Echo", "{\"args\":[\"" + std::string(5000, 'x') + "\"]}", 413},
      {"/rpc/Test.rdmEcho", "{}", 404},
      {"/other", "{}", 404},
  };
  for (const Case& k : cases) {
    auto res = c.Post(k.path.c_str(), k.body, "application/json");
    ASSERT_TRUE(res) << k.path;
    EXPECT_EQ(res->status, k.status) << k.body.substr(0, 40);
    RpcReply r = decodeReply(res->status, res->body);  // always a JSON error reply
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(d.calls, 0);
  RpcReply good = makeHttpTransport("127.0.0.1", server->port())->call("Test.rdmEcho", "Echo", {RpcValue("ok")});
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(good.result, RpcValue("ok"));
}

// Everything the server sends on fd until it closes or `seconds` passed.
std::string readAll(int fd, int seconds) {
  std::string got;
  char buf[4096];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n > 0) got.append(buf, std::size_t(n));
  }
  return got;
}

// Idle connections, heads that never end and bodies that never arrive hold no worker: with two
// workers, other clients are served meanwhile, and each stalled request is answered or closed
// within its deadline.
TEST(HttpServer, IdleAndSlowConnectionsDoNotStopOtherClients) {
  TestDispatcher d;
  LogSink log;
  HttpServerOptions o;
  o.threads = 2;
  o.keepAliveSeconds = 30;
  o.headerTimeoutSeconds = 2;
  o.bodyIdleSeconds = 1;
  o.log = log.fn();
  HttpServer server(d, o);
  server.start();
  const int port = server.port();
  std::vector<int> idle, slowHead, slowBody;
  for (int i = 0; i < 16; ++i) idle.push_back(connectLoopback(port));
  for (int i = 0; i < 8; ++i) {
    slowHead.push_back(connectLoopback(port));
    const std::string part = "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHo";
    ::send(slowHead.back(), part.data(), part.size(), MSG_NOSIGNAL);
  }
  const std::string head = "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"args\":";
  for (int i = 0; i < 8; ++i) {
    slowBody.push_back(connectLoopback(port));
    ::send(slowBody.back(), head.data(), head.size(), MSG_NOSIGNAL);
  }
  for (int fd : idle) ASSERT_GE(fd, 0);
  setCallTimeout(5);
  auto t = makeHttpTransport("127.0.0.1", port);
  for (int i = 0; i < 20; ++i) {
    RpcReply r = t->call("Test.rdmEcho", "Echo", {RpcValue(i)});
    ASSERT_TRUE(r.ok) << i << ": " << r.error;
    EXPECT_EQ(r.result, RpcValue(i));
  }
  httplib::Client c("127.0.0.1", port);
  auto health = c.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  setCallTimeout(0);
  // A body that stopped arriving is answered 408, a head that never ended too; then closed.
  for (int fd : slowBody) {
    const std::string got = readAll(fd, 5);
    EXPECT_EQ(got.rfind("HTTP/1.1 408", 0), 0u) << got;
    EXPECT_NE(got.find("Tempo esgotado"), std::string::npos) << got;
  }
  for (int fd : slowHead) {
    const std::string got = readAll(fd, 5);
    EXPECT_EQ(got.rfind("HTTP/1.1 408", 0), 0u) << got;
  }
  for (int fd : idle) {
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b;
    EXPECT_LT(::recv(fd, &b, 1, 0), 1);  // still open and silent: an idle client is not refused
  }
  EXPECT_EQ(d.calls, 20);
  for (auto* v : {&idle, &slowHead, &slowBody})
    for (int fd : *v) ::close(fd);
}

// On a kept-alive connection each request's own deadlines hold, also those shorter than the one
// it followed: after a served request (idle limit 30 s), a head or a body that stalls is
// answered 408 within its own limit of 1 s; a connection idle past its limit is closed.
TEST(HttpServer, EachRequestOfAKeptAliveConnectionMeetsItsOwnDeadlines) {
  TestDispatcher d;
  LogSink log;
  HttpServerOptions o;
  o.threads = 2;
  o.headerTimeoutSeconds = 1;
  o.bodyIdleSeconds = 1;
  o.log = log.fn();
  const std::string request =
      "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\n{\"args\":[7]}";
  struct Case {
    const char* what;
    int keepAlive;
    std::string stall;  // sent after the first reply
    const char* expected;
  };
  const Case cases[] = {
      {"a head that stalls", 30, "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHo", "HTTP/1.1 408"},
      {"a body that stalls", 30, "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\n{\"ar",
       "HTTP/1.1 408"},
      {"an idle connection", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    o.keepAliveSeconds = c.keepAlive;
    HttpServer server(d, o);
    server.start();
    const int fd = connectLoopback(server.port());
    ASSERT_GE(fd, 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string first;
    char buf[4096];
    while (first.find("{\"result\":7}") == std::string::npos) {
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << first;
      first.append(buf, std::size_t(n));
    }
    EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
    if (!c.stall.empty()) ::send(fd, c.stall.data(), c.stall.size(), MSG_NOSIGNAL);
    const auto sent = std::chrono::steady_clock::now();
    const std::string got = readAll(fd, 5);  // until the server closes: well before the 30 s
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << "not closed";
    EXPECT_EQ(got.rfind(c.expected, 0), 0u) << got;
    ::close(fd);
  }
}

// A path is written to the log with its control characters escaped: CR/LF in a path cannot
// forge a log line, with or without a token.
TEST(HttpServer, LoggedPathsCannotForgeLines) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, "tok");
  int fd = connectLoopback(server->port());
  const std::string req =
      "GET /x%0d%0a2026-01-01%2000:00:00%20127.0.0.1%20POST%20/rpc/a/b%20200 HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  const std::string got = readAll(fd, 1);
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 401", 0), 0u) << got;
  ASSERT_EQ(log.waitFor(1), 1u);
  const std::string line = log.all();
  EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_NE(line.find("/x\\x0d\\x0a2026"), std::string::npos) << line;
  EXPECT_EQ(escapeForLog("a\\b\x01\xc3\xa9"), "a\\x5cb\\x01\\xc3\\xa9");
}

// What one request may take once decoded is bounded: a packet of nulls far larger decoded than
// on the wire is refused with 413 and a text the user can read; a smaller one is served.
TEST(HttpServer, DecodedRequestsAreBounded) {
  TestDispatcher d;
  LogSink log;
  HttpServerOptions o;
  o.threads = 2;
  o.maxDecodedBytes = std::size_t(4) << 20;
  o.log = log.fn();
  HttpServer server(d, o);
  server.start();
  auto t = makeHttpTransport("127.0.0.1", server.port());
  DataPacket p;
  for (int i = 0; i < 100; ++i) p.fields.push_back({"F" + std::to_string(i), FieldType::String, 0});
  p.rows.assign(2000, Row(100));  // 200,000 nulls: 0.2 MB on the wire, 8 MB decoded
  RpcReply big = t->call("Test.rdmEcho", "Echo", {RpcValue(p)});
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.status, 413);
  EXPECT_NE(big.error.find("memória"), std::string::npos) << big.error;
  EXPECT_EQ(d.calls, 0);
  p.rows.resize(500);
  RpcReply small = t->call("Test.rdmEcho", "Echo", {RpcValue(p)});
  ASSERT_TRUE(small.ok) << small.error;
  EXPECT_EQ(small.result.packet(), p);
  // Too many arguments are refused before they are built.
  std::string body = "{\"args\":[";
  for (int i = 0; i < 5000; ++i) body += i ? ",null" : "null";
  body += "]}";
  httplib::Client c("127.0.0.1", server.port());
  auto res = c.Post("/rpc/Test.rdmEcho/Count", body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("argumentos demais"), std::string::npos) << res->body;
}

// No request header makes a reply dearer: replies are never compressed, whatever is asked.
TEST(HttpServer, RepliesAreNeverCompressed) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log);
  const std::string body = encodeRequest({RpcValue(bigPacket(2000))});
  for (const char* enc : {"br", "gzip", "deflate", "gzip, deflate, br, zstd"}) {
    int fd = connectLoopback(server->port());
    const std::string req =
        "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept-Encoding: " + std::string(enc) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
    const std::string got = readAll(fd, 5);
    ::close(fd);
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << enc;
    const std::string head = got.substr(0, got.find("\r\n\r\n"));
    std::string lower = head;
    for (char& ch : lower) ch = char(std::tolower((unsigned char)ch));
    EXPECT_EQ(lower.find("content-encoding"), std::string::npos) << enc << ": " << head;
    const std::string replyBody = got.substr(got.find("\r\n\r\n") + 4);
    RpcReply r = decodeReply(200, replyBody);
    ASSERT_TRUE(r.ok) << enc;
    EXPECT_EQ(r.result.packet().rows.size(), 2000u) << enc;
  }
}

// A packet goes back as its wire bytes to a client that asks for them, and as JSON to any
// other client; scalars and failures are JSON either way.
TEST(HttpServer, PacketRepliesAreBinaryOnlyForClientsThatAskForThem) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log);
  const DataPacket packet = bigPacket(300);
  const std::string body = encodeRequest({RpcValue(packet)});
  struct Case {
    std::string accept, args;
    const char* type;
    int status;
  };
  const std::vector<Case> cases = {
      {"application/x-vnd-packet, application/json", body, "application/x-vnd-packet", 200},
      {"", body, "application/json", 200},
      {"application/json", body, "application/json", 200},
      {"application/x-vnd-packet", "{\"args\":[\"texto\"]}", "application/json", 200},
      {"application/x-vnd-packet", "{\"args\":[1,", "application/json", 400},
  };
  httplib::Client c("127.0.0.1", server->port());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.accept + " " + k.args.substr(0, 20));
    httplib::Headers h;
    if (!k.accept.empty()) h.emplace("Accept", k.accept);
    auto res = c.Post("/rpc/Test.rdmEcho/Echo", h, k.args, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), k.type);
    if (k.status != 200) continue;
    RpcReply r =
        std::string(k.type) == "application/json" ? decodeReply(res->status, res->body) : decodeBinaryReply(res->body);
    ASSERT_TRUE(r.ok);
    if (k.args == body) {
      EXPECT_EQ(r.result, RpcValue(packet));
    }
  }
  // The transport asks for the binary form and reads it.
  RpcReply viaTransport =
      makeHttpTransport("127.0.0.1", server->port())->call("Test.rdmEcho", "Echo", {RpcValue(packet)});
  ASSERT_TRUE(viaTransport.ok);
  EXPECT_EQ(viaTransport.result, RpcValue(packet));
}

TEST(HttpTransport, ReconnectsAfterTheServerDroppedAnIdleConnection) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log);
  const int port = server->port();
  auto t = makeHttpTransport("http://127.0.0.1:" + std::to_string(port) + "/", 0);
  ASSERT_TRUE(t->call("Test.rdmEcho", "Echo", {RpcValue(1)}).ok);
  // The server closes the connection after a second of idleness.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(t->call("Test.rdmEcho", "Echo", {RpcValue(2)}).ok);
  // A restart closes the kept-alive connection; the next call opens a new one and runs once.
  server.reset();
  HttpServerOptions o;
  o.port = port;
  o.keepAliveSeconds = 1;
  o.log = log.fn();
  HttpServer again(d, o);
  again.start();
  RpcReply r = t->call("Test.rdmEcho", "Echo", {RpcValue(3)});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(d.calls, 3);
  again.stop();
  EXPECT_THROW(t->call("Test.rdmEcho", "Echo", {RpcValue(4)}), ENetError);
  EXPECT_EQ(d.calls, 3);
}

TEST(NetConnection, OpenPicksTheTransportFromBeforeConnect) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log);

  TNetConnection net("Test.rdmEcho");
  EXPECT_THROW(net.Call("Echo"), ENetError);
  int fired = 0;
  net.BeforeConnect = [&](TNetConnection& n) {
    ++fired;
    n.Host = "127.0.0.1";
    n.Port = server->port();
  };
  net.Open();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(net.Connected());
  EXPECT_EQ(net.Call("Echo", {RpcValue("http")}).result, RpcValue("http"));
  EXPECT_EQ(log.waitFor(1), 1u);
  const std::string lineOne = log.all();
  net.Close();
  EXPECT_THROW(net.Call("Echo"), ENetError);

  // Empty host: the embedded dispatcher, which must exist.
  TNetConnection local("Test.rdmEcho");
  setEmbeddedDispatcher(nullptr);
  EXPECT_THROW(local.Open(), ENetError);
  setEmbeddedDispatcher(&d);
  local.Open();
  EXPECT_EQ(local.Call("Echo", {RpcValue("local")}).result, RpcValue("local"));
  EXPECT_EQ(d.calls, 2);
  EXPECT_EQ(log.all(), lineOne);  // the in-process call did not go over HTTP
  local.ThrowException = true;
  EXPECT_THROW(local.Call("Refuse", {RpcValue("x")}), EServerError);
  setEmbeddedDispatcher(nullptr);

  // Nobody listening: the call, not Open, reports it.
  TNetConnection down("Test.rdmEcho");
  down.Host = "127.0.0.1";
  down.Port = server->port();
  server.reset();
  down.Open();
  EXPECT_THROW(down.Call("Echo"), ENetError);
}

TEST(NetConnection, CheckResultServReportsAndRaises) {
  std::vector<std::string> shown;
  setServerErrorReporter([&](const std::string& t) { shown.push_back(t); });
  EXPECT_EQ(CheckResultServ(RpcReply::success(RpcValue("v")), true, 0), RpcValue("v"));
  try {
    CheckResultServ(RpcReply::failure("Filial não cadastrada"), true, 0);
    FAIL() << "no exception";
  } catch (const EServerError& e) {
    EXPECT_STREQ(e.what(), "Filial não cadastrada");
  }
  EXPECT_THROW(CheckResultServ(RpcReply::failure("quiet"), false, 0), EServerError);
  EXPECT_EQ(shown, std::vector<std::string>{"Filial não cadastrada"});
  setServerErrorReporter(nullptr);
}

TEST(HttpServer, TokenFileAndCompare) {
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(constantTimeEquals("", "a"));
  namespace fs = std::filesystem;
  std::string path = ::testing::TempDir() + "/vnd-token-test";
  fs::remove(path);
  std::ofstream(path) << "  tok-123 \n second line\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readTokenFile(path), "tok-123");
  // A token others may read is no secret: refused, whichever bit lets them.
  for (fs::perms p : {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write}) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | p);
    try {
      readTokenFile(path);
      ADD_FAILURE() << "accepted mode " << std::oct << int(p);
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
    }
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(path) << "\n";
  EXPECT_THROW(readTokenFile(path), std::runtime_error);
  EXPECT_THROW(readTokenFile(path + ".missing"), std::runtime_error);
}

TEST(HttpServer, TheAuthSchemeIsCaseInsensitiveAndTheTokenExact) {
  struct Case {
    const char* header;
    bool allowed;
  } cases[] = {
      {"Bearer tok", true}, {"bearer tok", true}, {"BEARER tok", true}, {"Bearer  tok", true}, {"Bearer tok2", false},
      {"Bearer", false},    {"Bearertok", false}, {"Basic tok", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bearerAuthorized(c.header, "tok"), c.allowed) << c.header;
  EXPECT_TRUE(bearerAuthorized("", ""));  // a server without a token
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, "tok");
  httplib::Client c("127.0.0.1", server->port());
  auto res =
      c.Post("/rpc/Test.rdmEcho/Echo", {{"Authorization", "bEaReR tok"}}, "{\"args\":[\"x\"]}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(d.calls, 1);
}

}  // namespace

namespace {

// Sends all of `request` before reading anything, as most clients send a body, then reads the
// reply until the server closes. `sent` tells whether every byte went out (no broken pipe).
std::string sendAllThenRead(int port, const std::string& request, bool* sent = nullptr) {
  int fd = connectLoopback(port);
  EXPECT_GE(fd, 0);
  std::size_t off = 0;
  while (fd >= 0 && off < request.size()) {
    ssize_t n = ::send(fd, request.data() + off, std::min<std::size_t>(request.size() - off, 1 << 20), MSG_NOSIGNAL);
    if (n <= 0) break;
    off += std::size_t(n);
  }
  if (sent) *sent = off == request.size();
  std::string got;
  char buf[4096];
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (ssize_t n; fd >= 0 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, std::size_t(n));
  if (fd >= 0) ::close(fd);
  return got;
}

}  // namespace

// Faults of the request's framing, each answered with its status in a reply the client reads
// and a log line: two credentials, a bad chunk size, a chunked body passing the limit midway.
TEST(HttpServer, FramingFaultsAreAnsweredAndLogged) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, "s3cret-token", 1 << 20);
  const std::string head = "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  const std::string body = "{\"args\":[\"x\"]}";
  const std::string bigChunk = std::string("100000\r\n") + std::string(0x100000, ' ') + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"two Authorization headers",
       head + "Authorization: Bearer s3cret-token\r\nAuthorization: Bearer other\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body,
       "HTTP/1.1 400"},
      {"bad chunk size",
       head + "Authorization: Bearer s3cret-token\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"chunked body past the limit midway",
       head + "Authorization: Bearer s3cret-token\r\nTransfer-Encoding: chunked\r\n\r\n" + bigChunk + bigChunk +
           "0\r\n\r\n",
       "HTTP/1.1 413"},
  };
  std::size_t lines = 0;
  for (const Case& c : cases) {
    const std::string got = sendAllThenRead(server->port(), c.request);
    EXPECT_EQ(got.rfind(c.status, 0), 0u) << c.what << ": " << got.substr(0, 200);
    EXPECT_NE(got.find("\"error\""), std::string::npos) << c.what;
    EXPECT_EQ(log.waitFor(++lines), lines) << c.what << "\n" << log.all();
  }
  EXPECT_EQ(d.calls, 0);
  const std::string all = log.all();
  EXPECT_EQ(count(all, " 400 "), 2u) << all;
  EXPECT_EQ(count(all, " 413 "), 1u) << all;
  // The server still serves.
  EXPECT_TRUE(
      makeHttpTransport("127.0.0.1", server->port(), "s3cret-token")->call("Test.rdmEcho", "Echo", {RpcValue("y")}).ok);
}

// A client that writes its whole too-large body before reading gets the 413, not a reset.
TEST(HttpServer, AWholeTooLargeBodySentBeforeReadingGets413) {
  TestDispatcher d;
  LogSink log;
  auto server = startServer(d, log, {}, 8 << 20);
  const std::string body(28 << 20, 'x');  // past the limit, and past a 16 MiB drain allowance
  bool sent = false;
  const std::string got =
      sendAllThenRead(server->port(),
                      "POST /rpc/Test.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body,
                      &sent);
  EXPECT_TRUE(sent) << "the server reset the connection before the body was sent";
  EXPECT_EQ(got.rfind("HTTP/1.1 413", 0), 0u) << got.substr(0, 200);
  EXPECT_EQ(d.calls, 0);
}

namespace {

// "Hold" waits until released and answers a long text; "Echo" answers at once.
class GatedDispatcher : public RpcDispatcher {
 public:
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  std::atomic<int> holding{0};
  RpcReply dispatch(const std::string&, const std::string& method, RpcArgs args) override {
    if (method == "Hold") {
      ++holding;
      std::unique_lock lock(m);
      cv.wait(lock, [this] { return open; });
      --holding;
      return RpcReply::success(std::string(64 << 10, 'p'));
    }
    return RpcReply::success(args.empty() ? RpcValue() : std::move(args[0]));
  }
  void close() {
    std::lock_guard lock(m);
    open = false;
  }
  void release() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

}  // namespace

// With one worker busy producing a long reply, short calls still run: a method whose replies are
// long gets a lane of its own.
TEST(HttpServer, ShortCallsRunWhileALongReplyIsProduced) {
  GatedDispatcher d;
  HttpServerOptions o;
  o.threads = 1;
  o.longThreads = 1;
  o.longReplyBytes = 32 << 10;
  o.logToStderr = false;
  HttpServer server(d, o);
  server.start();
  auto longClient = makeHttpTransport("127.0.0.1", server.port());
  ASSERT_TRUE(longClient->call("Test.rdmLista", "Hold", {}).ok);  // its reply was long
  d.close();
  std::thread held([&] { EXPECT_TRUE(longClient->call("Test.rdmLista", "Hold", {}).ok); });
  ASSERT_TRUE(waitUntil([&] { return d.holding == 1; }));
  std::atomic<bool> answered{false};
  std::thread shortCall([&] {
    EXPECT_TRUE(makeHttpTransport("127.0.0.1", server.port())->call("Test.rdmLista", "Echo", {RpcValue("x")}).ok);
    answered = true;
  });
  EXPECT_TRUE(waitUntil([&] { return answered.load(); }, 3000)) << "the short call waited for the long one";
  d.release();
  shortCall.join();
  held.join();
}

// Large bodies being received count against one memory budget: a second one waits, its body
// unread, until the first is done, and gets 503 when that takes too long; small requests pass.
TEST(HttpServer, LargeBodiesShareOneMemoryBudget) {
  GatedDispatcher d;
  HttpServerOptions o;
  o.threads = 4;
  o.memoryBudgetBytes = 1 << 20;
  o.bodyTotalSeconds = 2;
  o.keepAliveSeconds = 1;
  o.logToStderr = false;
  HttpServer server(d, o);
  server.start();
  const std::string body = "{\"args\":[\"" + std::string(300 << 10, 'b') + "\"]}";
  const std::string head =
      "POST /rpc/Test.rdmCarga/Echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  // The first large request has its head in and holds its share while its body is not sent.
  int first = connectLoopback(server.port());
  ASSERT_GE(first, 0);
  ASSERT_EQ(::send(first, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string second;
  std::atomic<bool> secondDone{false};
  std::thread t([&] {
    second = sendAllThenRead(server.port(), head + body);
    secondDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(secondDone) << "answered while the budget was taken: " << second.substr(0, 80);
  // Small requests are not held up.
  EXPECT_TRUE(makeHttpTransport("127.0.0.1", server.port())->call("Test.rdmCarga", "Echo", {RpcValue("s")}).ok);
  ASSERT_EQ(::send(first, body.data(), body.size(), MSG_NOSIGNAL), ssize_t(body.size()));
  std::string firstReply;
  char buf[4096];
  timeval tv{5, 0};
  ::setsockopt(first, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (ssize_t n; firstReply.find("\r\n") == std::string::npos && (n = ::recv(first, buf, sizeof buf, 0)) > 0;)
    firstReply.append(buf, std::size_t(n));
  EXPECT_EQ(firstReply.rfind("HTTP/1.1 200", 0), 0u) << firstReply.substr(0, 80);
  t.join();
  EXPECT_EQ(second.rfind("HTTP/1.1 200", 0), 0u) << second.substr(0, 80);

  // A share that is not freed in time (its call runs long): the waiting request gets 503.
  d.close();
  std::string holderReply;
  std::thread holder([&] {
    std::string h = head;
    h.replace(h.find("/Echo"), 5, "/Hold");
    holderReply = sendAllThenRead(server.port(), h + body);
  });
  ASSERT_TRUE(waitUntil([&] { return d.holding == 1; }));
  const std::string late = sendAllThenRead(server.port(), head + body);
  EXPECT_EQ(late.rfind("HTTP/1.1 503", 0), 0u) << late.substr(0, 80);
  EXPECT_NE(late.find("tente novamente"), std::string::npos) << late.substr(0, 300);
  d.release();
  holder.join();
  EXPECT_EQ(holderReply.rfind("HTTP/1.1 200", 0), 0u) << holderReply.substr(0, 80);
  ::close(first);
}

namespace {

// A server below HTTP: answers each request on one connection with the next scripted reply,
// written in pieces of `piece` bytes (0: at once); a reply marked `drop` closes the connection
// after it. Requests are read whole (head and Content-Length body) before answering.
class ScriptedServer {
 public:
  struct Reply {
    std::string bytes;
    bool drop = false;
  };
  ScriptedServer(std::vector<Reply> replies, std::size_t piece = 0) : replies_(std::move(replies)), piece_(piece) {
    lfd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd_, 4);
    ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    ::shutdown(lfd_, SHUT_RDWR);
    ::close(lfd_);
    thread_.join();
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    std::size_t next = 0;
    while (next < replies_.size()) {
      const int c = ::accept(lfd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[65536];
      while (next < replies_.size()) {
        // One request: its head, then as many body bytes as it announces.
        std::size_t headEnd;
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          in.append(buf, std::size_t(n));
        }
        if (headEnd == std::string::npos) break;
        const std::size_t at = in.find("Content-Length: ");
        const std::size_t want = headEnd + 4 + std::size_t(std::atoll(in.c_str() + at + 16));
        while (in.size() < want) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          in.append(buf, std::size_t(n));
        }
        in.erase(0, want);
        ++requests_;
        const Reply& r = replies_[next++];
        const std::size_t step = piece_ ? piece_ : r.bytes.size();
        for (std::size_t i = 0; i < r.bytes.size(); i += step) {
          ::send(c, r.bytes.data() + i, std::min(step, r.bytes.size() - i), MSG_NOSIGNAL);
          if (piece_) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (r.drop) break;
      }
      ::close(c);
    }
  }

  std::vector<Reply> replies_;
  std::size_t piece_;
  int lfd_ = -1, port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

std::string httpReply(const std::string& type, const std::string& body, std::size_t announced = std::string::npos) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(announced == std::string::npos ? body.size() : announced) +
         "\r\n\r\n" + body;
}

// The message of the ENetError a call ends with ("" when it ends with a reply).
std::string callFailure(Transport& t) {
  try {
    t.call("Test.rdmEcho", "Echo", {RpcValue(1)});
  } catch (const ENetError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Whatever way a reply is cut short, overlong or broken, the call fails with a Portuguese text
// and no packet is taken as complete; a reply that arrives in small pieces reads whole.
TEST(HttpTransport, ARepliesBodyIsTakenOnlyWhenItIsExactlyWhatWasAnnounced) {
  const std::string packet = encodePacket(bigPacket(20000));
  ASSERT_GT(packet.size(), 500000u);
  // In pieces the bytes past the body share the body's last piece: they are there to be seen.
  const std::size_t piece = 4093;
  ASSERT_NE(httpReply(kBinaryReplyType, packet).size() % piece, 0u);
  const std::string bin = kBinaryReplyType;
  struct Case {
    const char* what;
    std::string reply;
    bool drop;
    const char* error;  // part of the failure text; nullptr: the call succeeds
  };
  const std::vector<Case> cases = {
      {"dropped mid-body", httpReply(bin, packet.substr(0, packet.size() / 2), packet.size()), true,
       "a conexão caiu durante a leitura da resposta"},
      {"dropped in the head", "HTTP/1.1 200 OK\r\nContent-Len", true, "a conexão caiu durante a leitura da resposta"},
      {"body larger than announced", httpReply(bin, packet + "sobra", packet.size()), false,
       "a resposta HTTP não segue o protocolo"},
      {"short packet, honest length", httpReply(bin, packet.substr(0, packet.size() - 7)), false,
       "resposta binária inválida: codificação malformada: dados truncados"},
      {"not a reply", httpReply("application/json", "{\"resultado\":1}"), false, "Resposta ilegível"},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", true, "a resposta HTTP não segue o protocolo"},
      {"bad status line", "HTTP/1.1 OK\r\n\r\n", true, "a resposta HTTP não segue o protocolo"},
      {"whole", httpReply(bin, packet), false, nullptr},
      {"chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: " + bin + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
           [&] {
             std::string s;
             for (std::size_t i = 0; i < packet.size(); i += 70000) {
               const std::string part = packet.substr(i, 70000);
               char size[16];
               std::snprintf(size, sizeof size, "%zx", part.size());
               s += std::string(size) + "\r\n" + part + "\r\n";
             }
             return s + "0\r\n\r\n";
           }(),
       false, nullptr},
  };
  for (const bool inPieces : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (inPieces ? " in pieces" : " at once"));
      ScriptedServer server({{k.reply, k.drop}}, inPieces ? piece : 0);
      auto t = makeHttpTransport("127.0.0.1", server.port());
      if (!k.error) {
        RpcReply r = t->call("Test.rdmEcho", "Echo", {RpcValue(1)});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_NE(r.result.wirePacket(), nullptr);
        EXPECT_EQ(r.result.wirePacket()->bytes(), packet);
        continue;
      }
      const std::string failure = callFailure(*t);
      EXPECT_NE(failure.find(k.error), std::string::npos) << failure;
      EXPECT_EQ(server.requests(), 1) << "a call whose request reached the server is not repeated";
    }
  }
}

// After a refused reply the connection is dropped: what the server sent past it is never read
// as the next call's reply, and the next call gets its own.
TEST(HttpTransport, BytesPastARefusedReplyNeverReachTheNextCall) {
  const std::string ok = encodeReply(RpcReply::success(RpcValue(7)));
  const std::string stale = httpReply(kJsonType, encodeReply(RpcReply::success(RpcValue(666))));
  ScriptedServer server({{httpReply(kJsonType, ok) + stale, true}, {httpReply(kJsonType, ok), false}});
  auto t = makeHttpTransport("127.0.0.1", server.port());
  EXPECT_NE(callFailure(*t).find("a resposta HTTP não segue o protocolo"), std::string::npos);
  RpcReply r = t->call("Test.rdmEcho", "Echo", {RpcValue(1)});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, RpcValue(7));
  EXPECT_EQ(server.requests(), 2);
}
