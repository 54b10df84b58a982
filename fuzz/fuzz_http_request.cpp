// The HTTP server's request reader: the input is sent as it is over a loopback connection to a
// real HttpServer, the sending side is then shut, and the server must answer or close. A
// connection the server neither answers nor closes in time is a hang.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/net/http_server.h"

namespace {

// The token of the seed requests.
constexpr const char* kToken = "fuzz-token-0123456789abcdef0123456789";

class Echo : public RpcDispatcher {
 public:
  RpcReply dispatch(const std::string& object, const std::string& method, RpcArgs args) override {
    if (object != "Fuzz.rdmEcho") return RpcReply::failure("objeto desconhecido", 404);
    if (method == "Fail") return RpcReply::failure("falhou", 409);
    return RpcReply::success(args.empty() ? RpcValue() : std::move(args.front()));
  }
  bool writes(const std::string& object, const std::string& method) const override { return method == "Save"; }
};

int serverPort() {
  static Echo echo;
  static HttpServer* server = [] {
    HttpServerOptions o;
    o.threads = 2;
    o.longThreads = 1;
    o.writeThreads = 1;
    o.maxBodyBytes = 64 * 1024;
    o.maxDecodedBytes = 256 * 1024;
    o.keepAliveSeconds = 1;
    o.headerTimeoutSeconds = 1;
    o.bodyIdleSeconds = 1;
    o.bodyTotalSeconds = 2;
    o.writeTimeoutSeconds = 2;
    o.token = kToken;
    o.logToStderr = false;
    o.log = [](const std::string&) {};
    auto* s = new HttpServer(echo, o);
    s->start();
    return s;
  }();
  return server->port();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int port = serverPort();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(std::uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  // Writes and reads in turn, so that a server answering early never blocks the sender.
  std::size_t sent = 0;
  bool shut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  char buffer[16384];
  for (;;) {
    if (sent == size && !shut) {
      shutdown(fd, SHUT_WR);
      shut = true;
    }
    pollfd p{fd, short(POLLIN | (shut ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, 100) < 0) break;
    if (p.revents & POLLIN) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;  // closed (or reset) by the server: done
    } else if (p.revents & (POLLERR | POLLHUP)) {
      break;
    } else if ((p.revents & POLLOUT) && !shut) {
      const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        sent = size;  // the server closed its side: nothing more to send
      } else {
        sent += std::size_t(n);
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the server neither answered nor closed the connection\n");
      __builtin_trap();
    }
  }
  close(fd);
  return 0;
}
