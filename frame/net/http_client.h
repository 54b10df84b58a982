// A kept-alive HTTP/1.1 connection that posts calls and reads their replies, for the remote
// transport. A reply with Content-Length is read straight into one buffer of that size, in
// reads as large as the socket has ready: a list of many megabytes is never grown or copied.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class HttpClientConnection {
 public:
  // Why a call got no reply. A call that fails with Connect or Write never reached the server's
  // reading of it as a whole request; the others may have run there.
  enum class Failure { Connect, ConnectTimeout, Write, Read, Malformed, Canceled };
  class Error : public std::runtime_error {
   public:
    Error(Failure f, const std::string& what) : std::runtime_error(what), failure(f) {}
    Failure failure;
  };

  struct Reply {
    int status = 0;
    std::string contentType;
    std::string acceptPost;  // the media types the server takes in requests, when it says
    std::string body;
  };

  struct Options {
    std::string host;
    int port = 0;
    std::chrono::seconds connectTimeout{10};
    std::chrono::seconds writeTimeout{60};
    // Header lines sent with every request ("Name: value"), without CRLF.
    std::vector<std::string> headers;
  };

  explicit HttpClientConnection(Options options);
  ~HttpClientConnection();
  HttpClientConnection(const HttpClientConnection&) = delete;
  HttpClientConnection& operator=(const HttpClientConnection&) = delete;

  // POSTs `body` to `path` and reads the whole reply; each wait for the reply's bytes may last
  // readTimeout. Throws Error. A connection the server closed while idle is replaced before the
  // request goes out; after any failure the connection is closed.
  Reply post(const std::string& path, std::string_view body, std::string_view contentType,
             std::chrono::seconds readTimeout);

  // From any thread: the call in flight (and any later one, until reset) fails with Canceled.
  void stop();
  void reset();  // accepts calls again after stop()
  void close();  // drops the connection (the next call opens a new one)

 private:
  void open();
  bool reusable();
  void sendAll(std::string_view head, std::string_view body);
  std::size_t readSome(char* to, std::size_t n);  // at least one byte, or throws
  void readHead(Reply& reply, std::size_t& contentLength, bool& chunked, bool& keepAlive);
  void readBody(Reply& reply, std::size_t contentLength);
  void readChunked(Reply& reply);
  std::string readLine();
  [[noreturn]] void fail(Failure f, const std::string& what);

  Options opt_;
  std::string hostHeader_;
  int fd_ = -1;
  std::mutex fdMutex_;  // guards fd_ against stop() on another thread
  std::atomic<bool> stopped_{false};
  // Bytes read past the head; the body's first part.
  std::string pending_;
  std::size_t pendingAt_ = 0;
};
