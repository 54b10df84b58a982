#include "frame/net/net_connection.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include <httplib.h>

#include "frame/data/variant.h"
#include "frame/net/protocol.h"

namespace {

class InProcessTransport : public Transport {
 public:
  explicit InProcessTransport(RpcDispatcher& d) : d_(d) {}
  RpcReply call(const std::string& object, const std::string& method, RpcArgs args) override {
    try {
      return d_.dispatch(object, method, std::move(args));
    } catch (const std::exception& e) {
      // A dispatcher must not throw; should one do so, it is still the server's failure.
      return RpcReply::failure(e.what(), 500);
    }
  }

 private:
  RpcDispatcher& d_;
};

class HttpTransport : public Transport {
 public:
  HttpTransport(std::string host, int port, std::string token)
      : host_(std::move(host)), port_(port), client_(host_, port_) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);  // see the server: no Nagle delay on request bodies
    client_.set_connection_timeout(std::chrono::seconds(10));
    client_.set_read_timeout(std::chrono::seconds(600));  // bulk changes run long
    client_.set_write_timeout(std::chrono::seconds(60));
    if (!token.empty()) client_.set_bearer_token_auth(token);
    // Packets come back as their wire bytes; a server that does not know the form answers JSON.
    client_.set_default_headers({{"Accept", std::string(kBinaryReplyType) + ", " + kJsonType}});
  }

  RpcReply call(const std::string& object, const std::string& method, RpcArgs args) override {
    std::string body;
    try {
      body = encodeRequest(args);
    } catch (const std::exception& e) {
      throw ENetError(std::string("The call could not be encoded: ") + e.what());
    }
    const std::string path = "/rpc/" + object + "/" + method;
    std::lock_guard lock(m_);
    httplib::Result res = client_.Post(path.c_str(), body, "application/json");
    // A connection the server dropped while idle is replaced once, and only when the request
    // never reached the server (connect or send failed): a lost reply is never repeated.
    if (!res && (res.error() == httplib::Error::Connection || res.error() == httplib::Error::Write)) {
      client_.stop();
      res = client_.Post(path.c_str(), body, "application/json");
    }
    if (!res)
      throw ENetError("No reply from the server " + host_ + ":" + std::to_string(port_) + " (" +
                      httplib::to_string(res.error()) + ")");
    try {
      if (res->status == 200 && res->get_header_value("Content-Type") == kBinaryReplyType)
        return decodeBinaryReply(res->body);
      return decodeReply(res->status, res->body);
    } catch (const EProtocolError& e) {
      throw ENetError("Unreadable reply from the server " + host_ + ":" + std::to_string(port_) + " (HTTP " +
                      std::to_string(res->status) + "): " + e.what());
    }
  }

 private:
  std::string host_;
  int port_;
  std::mutex m_;
  httplib::Client client_;
};

std::atomic<RpcDispatcher*> g_embedded{nullptr};

std::mutex g_reporterMutex;
std::function<void(const std::string&)> g_reporter;

}  // namespace

std::unique_ptr<Transport> makeInProcessTransport(RpcDispatcher& dispatcher) {
  return std::make_unique<InProcessTransport>(dispatcher);
}

std::unique_ptr<Transport> makeHttpTransport(const std::string& hostSetting, int port, const std::string& token) {
  // The host setting may be a bare name or a URL: "server", "server:8085", "http://server:8085/".
  std::string host = hostSetting;
  if (host.rfind("https://", 0) == 0) throw ENetError("HTTPS server addresses are not supported: use http:// behind a TLS proxy");
  if (host.rfind("http://", 0) == 0) host = host.substr(7);
  if (auto slash = host.find('/'); slash != std::string::npos) host.resize(slash);
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    std::string p = host.substr(colon + 1);
    host.resize(colon);
    if (port == 0 && !p.empty()) {
      try {
        port = std::stoi(p);
      } catch (...) {
        throw ENetError("Invalid server port \"" + p + "\"");
      }
    }
  }
  if (host.empty()) throw ENetError("No server host given");
  if (port <= 0 || port > 65535) throw ENetError("Invalid server port " + std::to_string(port));
  return std::make_unique<HttpTransport>(host, port, token);
}

void setEmbeddedDispatcher(RpcDispatcher* dispatcher) { g_embedded.store(dispatcher); }
RpcDispatcher* embeddedDispatcher() { return g_embedded.load(); }

TNetConnection::TNetConnection(std::string serverName) : ServerName(std::move(serverName)) {}
TNetConnection::~TNetConnection() = default;

void TNetConnection::Open() {
  if (BeforeConnect) BeforeConnect(*this);
  if (Host.empty() || sameText(Host, "embedded")) {
    RpcDispatcher* d = embeddedDispatcher();
    if (!d) throw ENetError("The embedded application server is not running");
    transport_ = makeInProcessTransport(*d);
  } else {
    transport_ = makeHttpTransport(Host, Port, Token);
  }
}

void TNetConnection::Close() { transport_.reset(); }

RpcReply TNetConnection::Call(const std::string& method, RpcArgs args) {
  if (!transport_) throw ENetError("The connection to " + ServerName + " is not open");
  RpcReply reply = transport_->call(ServerName, method, std::move(args));
  if (!reply.ok && ThrowException) throw EServerError(reply.error);
  return reply;
}

void setServerErrorReporter(std::function<void(const std::string& text)> reporter) {
  std::lock_guard lock(g_reporterMutex);
  g_reporter = std::move(reporter);
}

RpcValue CheckResultServ(RpcReply reply, bool showError, int flags) {
  (void)flags;
  if (!reply.ok) {
    if (showError) {
      std::function<void(const std::string&)> report;
      {
        std::lock_guard lock(g_reporterMutex);
        report = g_reporter;
      }
      if (report) report(reply.error);
      else std::fprintf(stderr, "%s\n", reply.error.c_str());
    }
    throw EServerError(reply.error);
  }
  return std::move(reply.result);
}
