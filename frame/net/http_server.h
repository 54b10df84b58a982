// The application server over HTTP/1.1: POST /rpc/<object>/<method>, GET /health.
//
// Connections are served by one event loop, run by a few threads (each connection's handlers in
// turn): an idle or slow connection holds no worker. A request's head and body are read there
// under short deadlines; only a complete request goes to one of the `threads` workers, which
// decodes, dispatches and encodes it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/net/rpc.h"

struct HttpServerOptions {
  std::string host = "127.0.0.1";  // loopback unless told otherwise
  int port = 0;                    // 0 = a free port chosen by the kernel
  int threads = 8;                 // workers that run calls
  // Workers of their own for calls with long replies (a method whose last reply had
  // longReplyBytes or more), so that long lists never hold every worker while short calls wait.
  int longThreads = 2;
  std::size_t longReplyBytes = std::size_t(1) << 20;
  // Workers of their own for calls that may write (RpcDispatcher::writes): writers waiting for a
  // database's write lock never hold a worker a read needs. Each lane wants a database connection
  // per worker.
  int writeThreads = 8;
  // Threads of the event loop that reads requests and writes replies. More than one, so that a
  // long reply being copied into its socket (milliseconds a piece on loopback) never holds up
  // the short replies of other connections.
  int ioThreads = 4;
  std::size_t maxBodyBytes = std::size_t(64) << 20;  // larger bodies get 413
  // Memory the decoded arguments of one request may take (beside its body); more gets 413.
  std::size_t maxDecodedBytes = std::size_t(96) << 20;
  // Memory all requests being received and decoded may take together, counted as three times each
  // body of 256 KiB or more (a chunked body as the largest allowed); a request that would pass it
  // waits, its body unread, until others are done, and gets 503 when that takes bodyTotalSeconds.
  std::size_t memoryBudgetBytes = std::size_t(640) << 20;
  int keepAliveSeconds = 5;       // an idle kept-alive connection is closed after this
  int headerTimeoutSeconds = 10;  // a request's head must be complete this long after its first byte
  // A body must keep arriving: it is answered 408 when no byte came for this long, or when it is
  // not complete after bodyTotalSeconds.
  int bodyIdleSeconds = 10;
  int bodyTotalSeconds = 120;
  int writeTimeoutSeconds = 60;  // a reply the client does not read is dropped after this
  std::string token;             // when set, every /rpc request needs "Authorization: Bearer <token>"
  // When set (instead of `token`), every /rpc request needs a bearer token that this maps to an
  // identity (null: refused with 401); the call then runs on behalf of that identity.
  std::function<CallerPtr(const std::string& bearer)> identify;
  // One line per request: no arguments, no token. Default: stderr; an empty function is silent.
  std::function<void(const std::string& line)> log;
  // Preferred to `log` when set: the same line with the reply's status (for the line's level).
  std::function<void(int status, const std::string& line)> logRequest;
  bool logToStderr = true;  // used when `log` is empty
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
  void stop();   // closes every connection; calls running on workers finish first

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads a token file: the first line without surrounding blanks. Throws when it is missing,
// empty, or readable by other users than its owner (as ssh does with private keys).
std::string readTokenFile(const std::string& path);
// Compares in time that depends only on the lengths, not on where the texts differ.
bool constantTimeEquals(const std::string& a, const std::string& b);
// Whether an Authorization header value carries `token` ("Bearer", any case). With an empty
// token every request is allowed.
bool bearerAuthorized(std::string_view authorization, const std::string& token);
// The credential of a "Bearer" Authorization header value; nullopt for another scheme or none.
std::optional<std::string_view> bearerCredential(std::string_view authorization);
// A text made safe for a one-line log: control bytes, backslashes and non-ASCII bytes as \xHH.
std::string escapeForLog(std::string_view text);
