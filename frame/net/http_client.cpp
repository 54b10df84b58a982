/*
 * Sends HTTP/1.1 POST requests over a TCP connection that is kept between calls and reopened when
 * it can't be reused. post() drives it: the request goes out, readHead() parses the reply's head,
 * and the headers decide whether the body is read by chunks, by length or until the server closes.
 * Bytes received past the current line wait in pending_ from pendingAt_ on, and each body reader
 * must use them up before it reads the socket. Errors go through fail(), which closes the
 * connection and throws. stop() may be called from another thread during a request, so fd_ changes
 * under fdMutex_, and stopped_ stays set until reset().
 */
#include "frame/net/http_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame/data/variant.h"

namespace {

// Bytes asked of the socket while the head is read; whatever of the body came with it is copied
// once into the body's buffer.
constexpr std::size_t kHeadRead = 64 * 1024;
// Bounds a single line in readLine() and, separately, the sum of one head's header lines in
// readHead().
constexpr std::size_t kMaxHead = 64 * 1024;
// A larger announced length is not a reply of this protocol (a packet's counts are 32-bit).
constexpr std::size_t kMaxBody = std::size_t(16) << 30;

// The result points into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value names `token` (any letter case).
bool listHas(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (sameText(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Sizes a body's buffer once. A large one is backed by huge pages where the system allows them:
// its first touch (the zeroing here, then the reads) would otherwise fault in every 4 KiB page
// one by one, which costs about as much as moving the bytes.
void sizeBody(std::string& body, std::size_t n) {
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  // From 4 MiB on, the buffer holds at least one whole aligned 2 MiB page wherever it starts: 4
  // MiB at offset 5 MiB gives from = 6 MiB and to = 8 MiB.
  if (n >= 2 * kHuge) {
    // Reserving first fixes the address, so the advice covers the memory that resize() below then
    // touches.
    body.reserve(n);
    const auto from = (reinterpret_cast<std::uintptr_t>(body.data()) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(body.data()) + n) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  body.resize(n);
}

// Zero or a negative time becomes 0, which for these socket options means waiting without limit.
void setTimeout(int fd, int option, std::chrono::seconds s) {
  timeval tv{};
  tv.tv_sec = s.count() > 0 ? s.count() : 0;
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

HttpClientConnection::HttpClientConnection(Options options) : opt_(std::move(options)) {
  // An IPv6 literal needs brackets to set its colons apart from the port's: "::1" with port 8080
  // gives "[::1]:8080".
  hostHeader_ = opt_.host.find(':') != std::string::npos ? "[" + opt_.host + "]" : opt_.host;
  hostHeader_ += ":" + std::to_string(opt_.port);
}

HttpClientConnection::~HttpClientConnection() { close(); }

void HttpClientConnection::stop() {
  // Set before the shutdown, so that the thread it wakes finds the flag in fail() and reports
  // Canceled instead of a read or write error.
  stopped_ = true;
  // Without the lock, the descriptor could be closed and its number reused for another file
  // between the test and the shutdown.
  std::lock_guard lock(fdMutex_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // the blocked read or write returns at once
}

void HttpClientConnection::reset() { stopped_ = false; }

void HttpClientConnection::close() {
  std::lock_guard lock(fdMutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Unread bytes belong to the connection just ended and must not be taken for the start of a
  // reply on the next one.
  pending_.clear();
  pendingAt_ = 0;
}

// Always throws, and callers rely on that by going on without a return. The connection is dropped
// because after a failure its position in the stream is no longer known.
void HttpClientConnection::fail(Failure f, const std::string& what) {
  close();
  if (stopped_) throw Error(Failure::Canceled, "canceled");
  throw Error(f, what);
}

void HttpClientConnection::open() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(opt_.port);
  if (::getaddrinfo(opt_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    fail(Failure::Connect, "host not found");
  // One deadline for all addresses, counted from after the name lookup: with 5 s allowed and 3 s
  // spent on the first address, the second gets 2 s.
  const auto deadline = std::chrono::steady_clock::now() + opt_.connectTimeout;
  bool timedOut = false;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    {
      // Published before connecting, so that stop() can reach the socket while poll() waits.
      std::lock_guard lock(fdMutex_);
      fd_ = fd;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      rc = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
      // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
      int err = 0;
      socklen_t len = sizeof err;
      if (rc == 0) timedOut = true;
      rc = rc > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
    }
    if (rc != 0 || stopped_) {
      close();
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  // One address running out of time is enough for ConnectTimeout, even if others were refused
  // outright.
  if (fd < 0) fail(timedOut ? Failure::ConnectTimeout : Failure::Connect, "connect failed");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // no Nagle delay on request bodies
  setTimeout(fd, SO_SNDTIMEO, opt_.writeTimeout);
}

bool HttpClientConnection::reusable() {
  if (fd_ < 0) return false;
  // An idle kept-alive connection has nothing to read: readable means the server closed it, or
  // sent what no request asked for, which must never be read as the next reply.
  pollfd p{fd_, POLLIN, 0};
  // Only 0, nothing to report, counts as reusable; a hang-up or a failed poll leads to a new
  // connection.
  return ::poll(&p, 1, 0) == 0;
}

void HttpClientConnection::sendAll(std::string_view head, std::string_view body) {
  iovec v[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
  int at = 0;
  while (at < 2) {
    msghdr m{};
    m.msg_iov = v + at;
    m.msg_iovlen = std::size_t(2 - at);
    // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error here, where SIGPIPE
    // would by default end the process.
    const ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(Failure::Write, std::strerror(errno));
    }
    // A send may stop anywhere in either part. With a head of 200 bytes and a body of 1000, 700
    // sent finishes the head and leaves the body to go on from byte 500. An empty part counts as
    // finished at once.
    std::size_t sent = std::size_t(n);
    while (at < 2 && sent >= v[at].iov_len) sent -= v[at++].iov_len;
    if (at < 2) {
      v[at].iov_base = static_cast<char*>(v[at].iov_base) + sent;
      v[at].iov_len -= sent;
    }
  }
}

// Returns at least one byte or throws, so the callers' loops always advance. n must not be 0,
// since recv() would then return 0 and look like a closed connection.
std::size_t HttpClientConnection::readSome(char* to, std::size_t n) {
  for (;;) {
    const ssize_t r = ::recv(fd_, to, n, 0);
    if (r > 0) return std::size_t(r);
    if (r == 0) fail(Failure::Read, "connection closed");
    if (errno == EINTR) continue;
    fail(Failure::Read, errno == EAGAIN || errno == EWOULDBLOCK ? "timeout" : std::strerror(errno));
  }
}

std::string HttpClientConnection::readLine() {
  std::string line;
  for (;;) {
    if (pendingAt_ == pending_.size()) {
      pending_.resize(kHeadRead);
      // Cut back to what arrived, so that pending_.size() marks the end of the real bytes.
      pending_.resize(readSome(pending_.data(), pending_.size()));
      pendingAt_ = 0;
    }
    const char* from = pending_.data() + pendingAt_;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', pending_.size() - pendingAt_));
    const std::size_t take = nl ? std::size_t(nl - from) + 1 : pending_.size() - pendingAt_;
    line.append(from, take);
    pendingAt_ += take;
    if (line.size() > kMaxHead) fail(Failure::Malformed, "header line too long");
    if (nl) break;
  }
  line.pop_back();
  // A line ending in a bare newline is accepted too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void HttpClientConnection::readHead(Reply& reply, std::size_t& contentLength, bool& chunked, bool& keepAlive) {
  for (;;) {  // interim (1xx) replies are skipped
    std::size_t headBytes = 0;
    std::string status = readLine();
    if (status.size() < 12 || status.compare(0, 7, "HTTP/1.") != 0 || status[8] != ' ')
      fail(Failure::Malformed, "bad status line");
    // In "HTTP/1.1 200 OK" the minor version is at index 7, the space at 8 and the code at 9 to
    // 11; the length check above covers them all.
    int code = 0;
    if (std::from_chars(status.data() + 9, status.data() + 12, code).ptr != status.data() + 12 || code < 100)
      fail(Failure::Malformed, "bad status code");
    // HTTP/1.1 keeps the connection unless told otherwise, 1.0 closes it; a Connection header
    // below can change either.
    keepAlive = status[7] == '1';
    // The largest value stands for "no length given", which post() tests for.
    contentLength = std::size_t(-1);
    chunked = false;
    reply.contentType.clear();
    reply.acceptPost.clear();
    for (;;) {
      std::string line = readLine();
      // The 2 stands for the line end that readLine() removed.
      headBytes += line.size() + 2;
      if (headBytes > kMaxHead) fail(Failure::Malformed, "head too long");
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) fail(Failure::Malformed, "bad header line");
      const std::string_view name = std::string_view(line).substr(0, colon);
      const std::string_view value = trim(std::string_view(line).substr(colon + 1));
      if (sameText(name, "Content-Length")) {
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // A repeated header passes if it gives the same number; two different lengths would leave
        // the reply's end uncertain.
        if (ec != std::errc() || end != value.data() + value.size() || value.empty() ||
            (contentLength != std::size_t(-1) && contentLength != n))
          fail(Failure::Malformed, "bad Content-Length");
        contentLength = n;
      } else if (sameText(name, "Transfer-Encoding")) {
        chunked = listHas(value, "chunked");
      } else if (sameText(name, "Content-Type")) {
        reply.contentType = std::string(value);
      } else if (sameText(name, "Accept-Post")) {
        reply.acceptPost = std::string(value);
      } else if (sameText(name, "Connection")) {
        if (listHas(value, "close")) keepAlive = false;
        else if (listHas(value, "keep-alive")) keepAlive = true;
      }
    }
    if (code >= 200) {
      reply.status = code;
      // These replies have no body; with no length given, post() would otherwise wait for the
      // server to close.
      if (code == 204 || code == 304) contentLength = 0;
      return;
    }
  }
}

void HttpClientConnection::readBody(Reply& reply, std::size_t n) {
  if (n > kMaxBody) fail(Failure::Malformed, "announced body too large");
  std::string& body = reply.body;
  try {
    sizeBody(body, n);  // the one allocation of the body
  } catch (const std::bad_alloc&) {
    fail(Failure::Malformed, "announced body does not fit in memory");
  }
  // With n = 100000 and 60000 bytes pending, 60000 are copied and 40000 are read straight into the
  // body. Anything pending beyond n stays there for post() to reject.
  std::size_t got = std::min(n, pending_.size() - pendingAt_);
  std::memcpy(body.data(), pending_.data() + pendingAt_, got);
  pendingAt_ += got;
  while (got < n) got += readSome(body.data() + got, n - got);
}

void HttpClientConnection::readChunked(Reply& reply) {
  for (;;) {
    const std::string line = readLine();
    std::size_t n = 0;
    const char* end = line.data() + line.size();
    // The size is hexadecimal and may be followed by an extension: "1A;x=1" announces 26 bytes.
    auto [p, ec] = std::from_chars(line.data(), end, n, 16);
    if (ec != std::errc() || p == line.data() || (p != end && *p != ';' && *p != ' '))
      fail(Failure::Malformed, "bad chunk size");
    if (n == 0) break;
    // Written as a subtraction so that a huge n cannot wrap the sum; this check keeps the body's
    // size at or below kMaxBody.
    if (n > kMaxBody - reply.body.size()) fail(Failure::Malformed, "body too large");
    const std::size_t at = reply.body.size();
    reply.body.resize(at + n);
    std::size_t got = std::min(n, pending_.size() - pendingAt_);
    std::memcpy(reply.body.data() + at, pending_.data() + pendingAt_, got);
    pendingAt_ += got;
    while (got < n) got += readSome(reply.body.data() + at + got, n - got);
    if (!readLine().empty()) fail(Failure::Malformed, "bad chunk end");
  }
  // The trailer must be consumed up to its empty line, or post() would find bytes left over and
  // reject the reply.
  while (!readLine().empty()) {
  }  // trailer fields
}

HttpClientConnection::Reply HttpClientConnection::post(const std::string& path, std::string_view body,
                                                       std::string_view contentType, std::chrono::seconds readTimeout) {
  if (stopped_) throw Error(Failure::Canceled, "canceled");
  if (!reusable()) {
    close();
    open();
  }
  std::string head;
  head.reserve(256 + path.size());
  head.append("POST ").append(path).append(" HTTP/1.1\r\nHost: ").append(hostHeader_).append("\r\n");
  for (const std::string& h : opt_.headers) head.append(h).append("\r\n");
  head.append("Content-Type: ").append(contentType).append("\r\nContent-Length: ").append(std::to_string(body.size()));
  head.append("\r\n\r\n");
  sendAll(head, body);

  // Limits each wait for data, not the whole reply: a server that keeps sending may take longer.
  setTimeout(fd_, SO_RCVTIMEO, readTimeout);
  pending_.clear();
  pendingAt_ = 0;
  Reply reply;
  std::size_t contentLength = 0;
  bool chunked = false, keepAlive = true;
  readHead(reply, contentLength, chunked, keepAlive);
  // Chunked framing takes precedence over a Content-Length in the same reply.
  if (chunked) {
    readChunked(reply);
  } else if (contentLength != std::size_t(-1)) {
    readBody(reply, contentLength);
  } else {
    // No length: the body ends where the server closes.
    keepAlive = false;
    reply.body.assign(pending_, pendingAt_);
    pendingAt_ = pending_.size();
    for (;;) {
      const std::size_t at = reply.body.size();
      reply.body.resize(at + kHeadRead);
      // Not readSome(), which treats the server's close as a failure; here it ends the body.
      const ssize_t r = ::recv(fd_, reply.body.data() + at, kHeadRead, 0);
      if (r <= 0) {
        // Drops the space added for this read, so a retry continues at the same place and the
        // finished body has no zero bytes at its end.
        reply.body.resize(at);
        if (r == 0) break;
        if (errno == EINTR) continue;
        fail(Failure::Read, std::strerror(errno));
      }
      reply.body.resize(at + std::size_t(r));
      if (reply.body.size() > kMaxBody) fail(Failure::Malformed, "body too large");
    }
  }
  // Bytes beyond the reply's end: the body was longer than the server announced.
  char extra;
  // Peeks without waiting or consuming; no data, or a server that has already closed, passes.
  if (pendingAt_ != pending_.size() || (keepAlive && ::recv(fd_, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0))
    fail(Failure::Malformed, "bytes past the announced body");
  pending_.clear();
  pendingAt_ = 0;
  if (!keepAlive) close();
  // A stop() during a body that runs until close looks like its normal end, so the flag is checked
  // once more before a cut-off reply could be returned.
  if (stopped_) fail(Failure::Canceled, "canceled");
  return reply;
}
