// The application server over HTTP/1.1: POST /rpc/<object>/<method>, GET /health.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "frame/net/rpc.h"

struct HttpServerOptions {
  std::string host = "127.0.0.1";  // loopback unless told otherwise
  int port = 0;                    // 0 = a free port chosen by the kernel
  int threads = 8;
  std::size_t maxBodyBytes = std::size_t(64) << 20;  // larger bodies get 413
  int keepAliveSeconds = 5;        // an idle kept-alive connection is closed after this; stop() may wait as long
  std::string token;               // when set, every /rpc request needs "Authorization: Bearer <token>"
  // When set (instead of `token`), every /rpc request needs a bearer token that this maps to an
  // identity (null: refused with 401); the call then runs on behalf of that identity.
  std::function<CallerPtr(const std::string& bearer)> identify;
  // One line per request: no arguments, no token. Default: stderr; an empty function is silent.
  std::function<void(const std::string& line)> log;
  bool logToStderr = true;         // used when `log` is empty
};

class HttpServer {
 public:
  HttpServer(RpcDispatcher& dispatcher, HttpServerOptions options);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds; returns the port (throws std::runtime_error when the address cannot be bound).
  int bind();
  int port() const;
  void run();    // serves on the calling thread until stop(); binds first if needed
  void start();  // serves on a background thread; returns once bound
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads a token file: the first line without surrounding blanks; throws when missing or empty.
std::string readTokenFile(const std::string& path);
// Compares in time that depends only on the lengths, not on where the texts differ.
bool constantTimeEquals(const std::string& a, const std::string& b);
