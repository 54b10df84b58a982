#include "frame/net/net_connection.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>

#include <optional>

#include "frame/data/variant.h"
#include "frame/net/http_client.h"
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

using Failure = HttpClientConnection::Failure;

// What the user reads when a call fails on the way.
std::string transportFailure(Failure f) {
  switch (f) {
    case Failure::Connect: return "não foi possível conectar";
    case Failure::Read: return "a conexão caiu durante a leitura da resposta";
    case Failure::Write: return "a conexão caiu durante o envio";
    case Failure::ConnectTimeout: return "tempo de conexão esgotado";
    case Failure::Malformed: return "a resposta HTTP não segue o protocolo";
    case Failure::Canceled: return "chamada cancelada";
  }
  return "falha de comunicação";
}

class HttpTransport : public Transport {
 public:
  HttpTransport(std::string host, int port, std::string token)
      : host_(std::move(host)), port_(port), token_(std::move(token)) {
    // A server may answer (413, 401) and close while a long body is still being sent; the write
    // must then fail with EPIPE and the call report it, not kill the program with SIGPIPE.
    static const bool sigpipeIgnored = [] {
      std::signal(SIGPIPE, SIG_IGN);
      return true;
    }();
    (void)sigpipeIgnored;
    client_ = makeClient();
  }

  bool canCancel() const override { return true; }
  void cancel() override {
    canceled_ = true;
    std::lock_guard lock(clientMutex_);
    client_->stop();  // shuts the socket down: the blocked read returns at once
  }

  RpcReply call(const std::string& object, const std::string& method, RpcArgs args) override {
    std::string body;
    // Packets and change sets go as their bytes to a server that said it reads them so.
    const bool binaryArgs = binaryArgs_.load() && hasBulkArgs(args);
    const char* type = binaryArgs ? kBinaryArgsType : kJsonType;
    try {
      body = binaryArgs ? encodeBinaryRequest(args) : encodeRequest(args);
    } catch (const std::exception& e) {
      throw ENetError(std::string("A chamada não pôde ser codificada: ") + e.what());
    }
    const std::string path = "/rpc/" + object + "/" + method;
    std::lock_guard lock(m_);
    // After an abandoned call the connection starts afresh: nothing of it may reach this one.
    if (abandoned_) {
      std::lock_guard c(clientMutex_);
      client_ = makeClient();
      abandoned_ = false;
    }
    canceled_ = false;
    client_->reset();  // a cancel that came while no call ran is not this call's
    const int timeout = callTimeout();
    const auto started = std::chrono::steady_clock::now();
    HttpClientConnection::Reply res;
    std::optional<Failure> failed;
    auto post = [&] {
      try {
        res = client_->post(path, body, type, std::chrono::seconds(timeout));
        failed.reset();
      } catch (const HttpClientConnection::Error& e) {
        failed = e.failure;
      }
    };
    post();
    // A connection the server dropped while idle is replaced once, and only when the request
    // never reached the server (connect or send failed): a lost reply is never repeated.
    if (failed && !canceled_ && (*failed == Failure::Connect || *failed == Failure::Write)) {
      client_->close();
      post();
    }
    const std::string server = host_ + ":" + std::to_string(port_);
    if (canceled_) {
      abandoned_ = true;  // the reply of an abandoned call must not be read as the next one's
      throw ECallCanceled("A chamada ao servidor " + server + " foi cancelada pelo usuário.");
    }
    if (failed) {
      abandoned_ = true;
      if (*failed == Failure::Read && std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeout))
        throw ENetError("O servidor " + server + " não respondeu em " + std::to_string(timeout) +
                        (timeout == 1 ? " segundo" : " segundos") + " (tempo de espera esgotado).");
      throw ENetError("Sem resposta do servidor " + server + " (" + transportFailure(*failed) + ").");
    }
    if (!binaryArgs_.load() && res.acceptPost.find(kBinaryArgsType) != std::string::npos) binaryArgs_ = true;
    try {
      if (res.status == 200 && res.contentType == kBinaryReplyType) return decodeBinaryReply(std::move(res.body));
      return decodeReply(res.status, res.body);
    } catch (const EProtocolError& e) {
      throw ENetError("Resposta ilegível do servidor " + server + " (HTTP " + std::to_string(res.status) +
                      "): " + e.what());
    }
  }

 private:
  std::unique_ptr<HttpClientConnection> makeClient() const {
    HttpClientConnection::Options o;
    o.host = host_;
    o.port = port_;
    o.connectTimeout = std::chrono::seconds(10);
    o.writeTimeout = std::chrono::seconds(60);
    if (!token_.empty()) o.headers.push_back("Authorization: Bearer " + token_);
    // Packets come back as their wire bytes; a server that does not know the form answers JSON.
    o.headers.push_back("Accept: " + std::string(kBinaryReplyType) + ", " + kJsonType);
    return std::make_unique<HttpClientConnection>(std::move(o));
  }

  std::string host_;
  int port_;
  std::string token_;
  std::mutex m_;
  std::atomic<bool> canceled_{false};
  std::atomic<bool> binaryArgs_{false};  // the server reads binary requests
  bool abandoned_ = false;               // guarded by m_
  std::mutex clientMutex_;               // client_ is replaced under both; cancel() takes only this one
  std::unique_ptr<HttpClientConnection> client_;
};

std::atomic<RpcDispatcher*> g_embedded{nullptr};

std::mutex g_reporterMutex;
std::function<void(const std::string&)> g_reporter;

std::atomic<int> g_callTimeout{kDefaultCallTimeout};
std::mutex g_runnerMutex;
CallRunner g_runner;

}  // namespace

std::unique_ptr<Transport> makeInProcessTransport(RpcDispatcher& dispatcher) {
  return std::make_unique<InProcessTransport>(dispatcher);
}

std::unique_ptr<Transport> makeHttpTransport(const std::string& hostSetting, int port, const std::string& token) {
  // The host setting may be a bare name or a URL: "server", "server:8085", "http://server:8085/".
  std::string host = hostSetting;
  if (host.rfind("https://", 0) == 0)
    throw ENetError("Endereços HTTPS não são aceitos para o servidor: use http:// atrás de um proxy TLS.");
  if (host.rfind("http://", 0) == 0) host = host.substr(7);
  if (auto slash = host.find('/'); slash != std::string::npos) host.resize(slash);
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    std::string p = host.substr(colon + 1);
    host.resize(colon);
    if (port == 0 && !p.empty()) {
      try {
        port = std::stoi(p);
      } catch (...) {
        throw ENetError("Porta do servidor inválida: \"" + p + "\".");
      }
    }
  }
  if (host.empty()) throw ENetError("Servidor de aplicação não informado.");
  if (port <= 0 || port > 65535) throw ENetError("Porta do servidor inválida: " + std::to_string(port) + ".");
  return std::make_unique<HttpTransport>(host, port, token);
}

void setEmbeddedDispatcher(RpcDispatcher* dispatcher) { g_embedded.store(dispatcher); }
RpcDispatcher* embeddedDispatcher() { return g_embedded.load(); }

namespace {
// Never destroyed: a connection that is itself a static may close after this unit's statics go.
struct Connections {
  std::mutex mutex;
  std::function<void(TNetConnection&)> defaults;
  std::set<const TNetConnection*> open;
};
Connections& connections() {
  static Connections* c = new Connections;
  return *c;
}

void setOpen(const TNetConnection* c, bool open) {
  Connections& all = connections();
  std::lock_guard lock(all.mutex);
  if (open) all.open.insert(c);
  else all.open.erase(c);
}
}  // namespace

void setConnectDefaults(std::function<void(TNetConnection&)> apply) {
  Connections& all = connections();
  std::lock_guard lock(all.mutex);
  all.defaults = std::move(apply);
}

std::vector<const TNetConnection*> openConnections() {
  Connections& all = connections();
  std::lock_guard lock(all.mutex);
  return {all.open.begin(), all.open.end()};
}

TNetConnection::TNetConnection(std::string serverName) : ServerName(std::move(serverName)) {}
TNetConnection::~TNetConnection() { Close(); }

void TNetConnection::Open() {
  if (Host.empty()) {
    std::function<void(TNetConnection&)> defaults;
    {
      std::lock_guard lock(connections().mutex);
      defaults = connections().defaults;
    }
    if (defaults) defaults(*this);
  }
  if (BeforeConnect) BeforeConnect(*this);
  if (Host.empty() || sameText(Host, "embedded")) {
    RpcDispatcher* d = embeddedDispatcher();
    if (!d) throw ENetError("O servidor de aplicação embutido não está em execução.");
    transport_ = makeInProcessTransport(*d);
  } else {
    transport_ = makeHttpTransport(Host, Port, Token);
  }
  setOpen(this, true);
}

void TNetConnection::Close() {
  transport_.reset();
  setOpen(this, false);
}

RpcReply TNetConnection::Call(const std::string& method, RpcArgs args) {
  if (!transport_) throw ENetError("A conexão com " + ServerName + " não está aberta.");
  CallRunner runner;
  {
    std::lock_guard lock(g_runnerMutex);
    runner = g_runner;
  }
  Transport* t = transport_.get();
  // The arguments move into the call, which may run on another thread while this one waits.
  auto call = [t, this, &method, &args] { return t->call(ServerName, method, std::move(args)); };
  RpcReply reply =
      runner ? runner(call, t->canCancel() ? std::function<void()>([t] { t->cancel(); }) : nullptr) : call();
  if (!reply.ok && ThrowException) throw EServerError(reply.error);
  return reply;
}

void setCallTimeout(int seconds) { g_callTimeout = seconds > 0 ? seconds : kDefaultCallTimeout; }
int callTimeout() { return g_callTimeout; }

void setCallRunner(CallRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  g_runner = std::move(runner);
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
    throw EServerError(reply.error, showError);
  }
  return std::move(reply.result);
}
