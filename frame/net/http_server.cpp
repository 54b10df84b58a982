#include "frame/net/http_server.h"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <utility>  // Boost 1.74 uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "frame/data/variant.h"
#include "frame/net/protocol.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool constantTimeEquals(const std::string& a, const std::string& b) {
  const std::size_t n = std::max(a.size(), b.size());
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? (unsigned char)a[i] : 0;
    unsigned char y = i < b.size() ? (unsigned char)b[i] : 0;
    diff |= x ^ y;
  }
  return diff == 0;
}

std::optional<std::string_view> bearerCredential(std::string_view auth) {
  constexpr std::string_view scheme = "bearer";
  if (auth.size() <= scheme.size() || !sameText(auth.substr(0, scheme.size()), scheme) || auth[scheme.size()] != ' ')
    return std::nullopt;
  std::string_view given = auth.substr(scheme.size());
  while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
  return given;
}

bool bearerAuthorized(std::string_view auth, const std::string& token) {
  if (token.empty()) return true;
  const auto given = bearerCredential(auth);
  return given && constantTimeEquals(std::string(*given), token);
}

std::string readTokenFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("não foi possível ler o arquivo de token " + path);
  // A token others can read is no secret: refused, as ssh refuses such a private key.
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    throw std::runtime_error("o arquivo de token " + path +
                             " pode ser lido por outros usuários; restrinja-o ao dono (chmod 600)");
  std::ifstream in(path);
  if (!in) throw std::runtime_error("não foi possível ler o arquivo de token " + path);
  std::string line;
  std::getline(in, line);
  const char* blanks = " \t\r\n";
  auto b = line.find_first_not_of(blanks);
  if (b == std::string::npos) throw std::runtime_error("o arquivo de token " + path + " está vazio");
  return line.substr(b, line.find_last_not_of(blanks) - b + 1);
}

std::string escapeForLog(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string errorBody(const std::string& text) { return encodeReply(RpcReply::failure(text)); }

const std::string kAcceptPost = std::string(kBinaryArgsType) + ", " + kJsonType;

std::string timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Percent-decodes a path; nullopt when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view s) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || digit(s[i + 1]) < 0 || digit(s[i + 2]) < 0) return std::nullopt;
    out += char(digit(s[i + 1]) * 16 + digit(s[i + 2]));
    i += 2;
  }
  return out;
}

std::string mib(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// Replies or requests at least this large are followed by giving freed memory back to the
// system, so that a long-running server returns near its idle size between large replies.
constexpr std::size_t kTrimAfterBytes = std::size_t(4) << 20;

// Runs calls: a fixed number of threads over one FIFO queue, so that every waiting request is
// served in the order it became complete.
class Workers {
 public:
  explicit Workers(int n) {
    for (int i = 0; i < std::max(1, n); ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Workers() { stop(); }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(m_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  void stop() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
      jobs_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace

struct HttpServer::Impl {
  class Session;

  RpcDispatcher& dispatcher;
  HttpServerOptions opt;
  // Run by opt.ioThreads threads; each connection's handlers run in turn on a strand of its own.
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> budgetStrand{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  Workers workers;
  Workers longWorkers;
  Workers writeWorkers;
  int port = -1;
  std::thread thread;
  std::mutex runMutex;
  std::condition_variable runCv;
  bool running = false;
  bool stopped = false;
  std::mutex sessionsMutex;
  std::set<std::weak_ptr<Session>, std::owner_less<std::weak_ptr<Session>>> sessions;

  Impl(RpcDispatcher& d, HttpServerOptions o)
      : dispatcher(d),
        opt(std::move(o)),
        workers(opt.threads),
        longWorkers(std::max(1, opt.longThreads)),
        writeWorkers(std::max(1, opt.writeThreads)) {}

  // Methods whose last reply was long ("object/method"); they go to longWorkers. The reply's
  // size, not the call's time, tells: a short call that waited for a lock is no long one.
  std::mutex longMu;
  std::set<std::string> longMethods;
  bool runsLong(const std::string& key) {
    std::lock_guard lock(longMu);
    return longMethods.count(key) > 0;
  }
  void answered(const std::string& key, std::size_t replyBytes) {
    const bool isLong = replyBytes >= opt.longReplyBytes;
    std::lock_guard lock(longMu);
    if (isLong) longMethods.insert(key);
    else longMethods.erase(key);
  }

  // The memory budget of requests being received and decoded (see HttpServerOptions).
  std::mutex budgetMu;
  std::size_t budgetUsed = 0;
  std::deque<std::weak_ptr<Session>> budgetWaiters;
  bool reserve(std::size_t n) {
    std::lock_guard lock(budgetMu);
    // One request alone always goes ahead, whatever its size.
    if (budgetUsed > 0 && budgetUsed + n > opt.memoryBudgetBytes) return false;
    budgetUsed += n;
    return true;
  }
  void release(std::size_t n);
  void wakeWaiters();

  // Freed memory is given back to the system by a thread of its own, at most a few times a
  // second: malloc_trim walks every heap and would stall the event loop or a worker. It runs
  // after a large request or reply, and once the server has been idle for a second after any
  // requests (many small ones leave every worker's heap holding freed memory too).
  std::mutex trimMu;
  std::condition_variable trimCv;
  bool trimWanted = false, trimStop = false;
  std::atomic<std::uint64_t> served{0};
  std::thread trimmer{[this] {
    std::unique_lock lock(trimMu);
    std::uint64_t trimmedAt = 0, seen = 0;
    auto quietSince = Clock::now();
    for (;;) {
      trimCv.wait_for(lock, std::chrono::milliseconds(500), [this] { return trimWanted || trimStop; });
      if (trimStop) return;
      const std::uint64_t now = served.load();
      if (now != seen) seen = now, quietSince = Clock::now();
      const bool idleAfterWork = now != trimmedAt && Clock::now() - quietSince >= std::chrono::seconds(1);
      if (!trimWanted && !idleAfterWork) continue;
      trimWanted = false;
      trimmedAt = now;
      lock.unlock();
      malloc_trim(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      lock.lock();
    }
  }};
  void trimSoon() {
    {
      std::lock_guard lock(trimMu);
      trimWanted = true;
    }
    trimCv.notify_one();
  }
  ~Impl() {
    {
      std::lock_guard lock(trimMu);
      trimStop = true;
    }
    trimCv.notify_one();
    if (trimmer.joinable()) trimmer.join();
  }

  // Where the caller of a request is established: every /rpc request passes here before its
  // body is read or anything runs.
  // Nullopt refuses the request; a null identity is the dispatcher's local one (no token setting,
  // or one shared token).
  std::optional<CallerPtr> authenticate(std::string_view authorization) const {
    if (!opt.identify) {
      if (!bearerAuthorized(authorization, opt.token)) return std::nullopt;
      return CallerPtr();
    }
    const auto given = bearerCredential(authorization);
    CallerPtr who = given ? opt.identify(std::string(*given)) : nullptr;
    if (!who) return std::nullopt;
    return who;
  }

  bool logs() const { return opt.logRequest || opt.log || opt.logToStderr; }
  // Lines come from every thread of the event loop; the callbacks see one at a time.
  mutable std::mutex logMu;
  void log(int status, const std::string& line) const {
    std::lock_guard lock(logMu);
    if (opt.logRequest) opt.logRequest(status, line);
    else if (opt.log) opt.log(line);
    else if (opt.logToStderr) std::fprintf(stderr, "%s\n", line.c_str());
  }

  void accept();
  void closeAll();
};

class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  // The server outlives its sessions: they die with the event loop's handlers or the workers' jobs,
  // both of which end before the server does.
  // The socket's executor is the connection's strand: the timer's handlers take their turn there too.
  Session(Impl* server, tcp::socket socket) : s_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {
    beast::error_code ec;
    auto ep = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("?") : ep.address().to_string();
  }

  ~Session() {
    if (reserved_) s_->release(reserved_);
  }
  void start() { waitForRequest(std::chrono::seconds(std::max(1, s_->opt.headerTimeoutSeconds))); }

  // Called when budget was freed (outside this connection's strand): true when this waiter took
  // its share and goes on reading its body, false when it must keep waiting. Whoever clears
  // waitingBudget_ first (this or the wait's deadline) decides what becomes of the request.
  bool tryResume() {
    if (!waitingBudget_) return true;  // gone or answered: not in the way of the next one
    if (!s_->reserve(need_)) return false;
    if (!waitingBudget_.exchange(false)) {
      s_->release(need_);
      return true;
    }
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->reserved_ = self->need_;
      self->budgetDeadline_ = false;
      self->disarm();
      self->bodyAllowed();
    });
    return true;
  }
  void close() {
    beast::error_code ec;
    closed_ = true;
    timer_.cancel();
    socket_.close(ec);
  }

 private:
  struct Reply {
    int status;
    std::string body;
    bool keepAlive;
    bool askToken = false;
    const char* contentType = kJsonType;
  };

  // A deadline for the read or write in progress: when it passes, the operation is cancelled and
  // its handler sees timedOut_ (or, for a request waiting for budget, it is answered 503).
  // The timer is armed lazily: a deadline later than the pending expiry leaves the timer as it
  // is, and disarming only forgets the deadline. When the timer fires it compares the deadline
  // then in force with the clock and sleeps again for what is left, so a kept-alive connection's
  // requests cost no timer system call or cancelled wait each, and every deadline still holds.
  void arm(Clock::duration d) {
    timedOut_ = false;
    due_ = Clock::now() + d;
    if (!timerSet_ || due_ < timerAt_) startTimer(due_);
  }
  void disarm() { due_ = Clock::time_point::max(); }
  void startTimer(Clock::time_point at) {
    timerSet_ = true;
    timerAt_ = at;
    const unsigned gen = ++timerGen_;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), gen](beast::error_code ec) { self->timerFired(ec, gen); });
  }
  void timerFired(beast::error_code ec, unsigned gen) {
    if (gen != timerGen_) return;  // replaced by an earlier expiry
    timerSet_ = false;
    if (ec || closed_ || due_ == Clock::time_point::max()) return;
    if (Clock::now() < due_) return startTimer(due_);
    due_ = Clock::time_point::max();
    if (budgetDeadline_) {
      budgetDeadline_ = false;
      // Freed budget may have won the race: then its resumption is already on its way here.
      if (!waitingBudget_.exchange(false)) return;
      return fail(503, "O servidor está recebendo outras requisições grandes; tente novamente em instantes.");
    }
    timedOut_ = true;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

  // Idle until the next request's first byte (no worker, just this socket in the event loop).
  void waitForRequest(std::chrono::steady_clock::duration idle) {
    if (buffer_.size() > 0) return readHead();  // a pipelined request is already here
    arm(idle);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      self->disarm();
      if (ec || self->timedOut_) return self->close();
      self->readHead();
    });
  }

  void readHead() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(s_->opt.maxBodyBytes);
    started_ = Clock::now();
    requestId_ = newRequestId();
    arm(std::chrono::seconds(std::max(1, s_->opt.headerTimeoutSeconds)));
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->disarm();
      self->onHead(ec);
    });
  }

  void onHead(beast::error_code ec) {
    if (timedOut_) return fail(408, "Tempo esgotado aguardando o cabeçalho da requisição.");
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted)
      return close();
    if (ec == http::error::body_limit) return fail(413, tooLarge());
    if (ec) return fail(400, "Requisição HTTP inválida.");

    const auto& req = parser_->get();
    method_ = std::string(req.method_string());
    const std::string_view target(req.target().data(), req.target().size());
    auto decoded = percentDecode(target.substr(0, target.find('?')));
    if (!decoded) return fail(400, "Requisição HTTP inválida.");
    path_ = std::move(*decoded);
    keepAlive_ = req.keep_alive();
    binary_ = acceptsBinaryReply(std::string_view(req[http::field::accept].data(), req[http::field::accept].size()));
    {
      std::string_view type(req[http::field::content_type].data(), req[http::field::content_type].size());
      type = type.substr(0, type.find(';'));
      while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
      binaryArgs_ = sameText(type, kBinaryArgsType);
    }
    const bool hasBody = !parser_->is_done();

    if (path_ == "/health") {
      if (req.method() != http::verb::get)
        return answer({405, errorBody("Método HTTP não permitido."), keepAlive_ && !hasBody});
      return answer({200, "{\"status\":\"ok\"}", keepAlive_ && !hasBody});
    }
    // Nothing of a request without a valid token is read or run; its body is never read, so the
    // connection is closed after the reply (an unread body must not be taken for a request).
    // Two credentials are ambiguous (a proxy may have added one): refused rather than picking one.
    if (req.count(http::field::authorization) > 1)
      return fail(400, "A requisição traz mais de um cabeçalho Authorization.");
    const auto auth = req.find(http::field::authorization);
    auto who = s_->authenticate(auth == req.end() ? std::string_view()
                                                  : std::string_view(auth->value().data(), auth->value().size()));
    if (!who) {
      const bool none = auth == req.end();
      return answer({401,
                     errorBody(none ? "Este servidor exige um token de acesso." : "O token de acesso não é válido."),
                     keepAlive_ && !hasBody, true});
    }
    caller_ = std::move(*who);
    constexpr std::string_view prefix = "/rpc/";
    std::string_view rest(path_);
    const bool isRpc = rest.starts_with(prefix) && [&] {
      rest.remove_prefix(prefix.size());
      auto slash = rest.find('/');
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() ||
          rest.find('/', slash + 1) != std::string_view::npos)
        return false;
      object_ = std::string(rest.substr(0, slash));
      rpcMethod_ = std::string(rest.substr(slash + 1));
      return true;
    }();
    if (!isRpc)
      return answer({404,
                     errorBody("Caminho desconhecido: " + path_ + " (as chamadas são POST /rpc/<objeto>/<método>)."),
                     keepAlive_ && !hasBody});
    if (req.method() != http::verb::post)
      return answer({405, errorBody("Método HTTP não permitido."), keepAlive_ && !hasBody});
    if (hasBody) {
      const auto length = parser_->content_length();
      const std::size_t body = length ? std::size_t(*length) : s_->opt.maxBodyBytes;
      if (body >= kBudgetFrom) {
        // The body, the text or packet decoded from it, and the parser's copy of a long token.
        need_ = 3 * std::min(body, s_->opt.maxBodyBytes);
        if (!s_->reserve(need_)) return waitForBudget();
        reserved_ = need_;
      }
    }
    bodyAllowed();
  }

  // Its body unread, the request waits for others to free their share of the budget.
  void waitForBudget() {
    waitingBudget_ = true;
    {
      std::lock_guard lock(s_->budgetMu);
      s_->budgetWaiters.push_back(weak_from_this());
    }
    budgetDeadline_ = true;
    arm(std::chrono::seconds(std::max(1, s_->opt.bodyTotalSeconds)));
  }

  void bodyAllowed() {
    const auto& req = parser_->get();
    const bool hasBody = !parser_->is_done();
    if (hasBody && beast::iequals(req[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      arm(std::chrono::seconds(std::max(1, s_->opt.writeTimeoutSeconds)));
      return asio::async_write(socket_, asio::buffer(kContinue),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 self->disarm();
                                 if (ec || self->timedOut_) return self->close();
                                 self->bodyStarted_ = Clock::now();
                                 self->readBody();
                               });
    }
    bodyStarted_ = Clock::now();
    readBody();
  }

  // The body arrives in pieces, each within bodyIdleSeconds, all within bodyTotalSeconds.
  void readBody() {
    if (parser_->is_done()) return run();
    const auto total = std::chrono::seconds(std::max(1, s_->opt.bodyTotalSeconds));
    const auto left = bodyStarted_ + total - Clock::now();
    if (left <= Clock::duration::zero()) return fail(408, "Tempo esgotado aguardando o corpo da requisição.");
    arm(std::min<Clock::duration>(left, std::chrono::seconds(std::max(1, s_->opt.bodyIdleSeconds))));
    http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->disarm();
      if (self->timedOut_) return self->fail(408, "Tempo esgotado aguardando o corpo da requisição.");
      if (ec == http::error::body_limit) return self->fail(413, self->tooLarge());
      if (ec == http::error::need_buffer) ec = {};
      // A malformed body (a bad chunk size) is answered and logged; a client gone mid-body is not.
      if (ec && ec.category() == http::make_error_code(http::error::bad_chunk).category())
        return self->fail(400, "Requisição HTTP inválida.");
      if (ec) return self->close();
      self->readBody();
    });
  }

  std::string tooLarge() const {
    return "A requisição é grande demais para o servidor (limite de " + mib(s_->opt.maxBodyBytes) + ").";
  }

  void run() {
    std::string body = std::move(parser_->get().body());
    parser_.reset();
    requestBytes_ = body.size();
    RequestLimits limits;
    limits.maxDecodedBytes = s_->opt.maxDecodedBytes;
    const std::string key = object_ + "/" + rpcMethod_;
    Workers& lane = s_->dispatcher.writes(object_, rpcMethod_) ? s_->writeWorkers
                    : s_->runsLong(key)                        ? s_->longWorkers
                                                               : s_->workers;
    lane.post([self = shared_from_this(), body = std::move(body), limits, key]() mutable {
      RequestIdScope rid(self->requestId_);
      HttpAnswer a = answerRpc(self->s_->dispatcher, self->object_, self->rpcMethod_, std::move(body), limits,
                               self->binary_, self->caller_, self->binaryArgs_);
      self->s_->answered(key, a.body.size());
      // The reply leaves from here: the event loop does nothing with this connection while its
      // call runs, and a short reply fits the socket's buffer at once, so the client need not
      // wait for the loop to wake. What does not fit is written by the loop, under its deadline.
      self->prepare({a.status, std::move(a.body), self->keepAlive_, false, a.contentType});
      const bool sentAll = self->sendNow();
      asio::post(self->socket_.get_executor(), [self, sentAll] {
        if (sentAll) return self->written(false);
        self->sendRest();
      });
    });
  }

  // A refusal before the request was read to its end: the connection closes after the reply.
  void fail(int status, const std::string& text) {
    if (method_.empty()) method_ = "-";
    answer({status, errorBody(text), false});
  }

  // The reply's message, ready to be written.
  void prepare(Reply r) {
    response_.emplace();
    response_->version(11);
    response_->result(http::status(r.status));
    response_->set(http::field::content_type, r.contentType);
    if (r.askToken) response_->set(http::field::www_authenticate, "Bearer");
    response_->set("X-Request-Id", requestId_);
    // Clients may send packets and change sets as their bytes (see kBinaryArgsType).
    response_->set("Accept-Post", kAcceptPost);
    // A server fault's reply names its request, which its log lines name too.
    if (r.status >= 500 && std::string_view(r.contentType) == kJsonType && r.body.size() > 1 &&
        r.body.starts_with("{\"error\":") && r.body.back() == '}') {
      r.body.pop_back();
      r.body += ",\"requestId\":\"" + requestId_ + "\"}";
    }
    response_->keep_alive(r.keepAlive);
    response_->body() = std::move(r.body);
    response_->prepare_payload();
    keepAlive_ = r.keepAlive;
    status_ = r.status;
  }

  void answer(Reply r) {
    prepare(std::move(r));
    answerPrepared();
  }

  // Off the event loop, with no operation of the loop's on this socket: writes the prepared
  // reply's head and body in one system call, as much as the socket takes without waiting.
  // True when all of it went; otherwise sendRest writes the rest.
  bool sendNow() {
    head_.clear();
    sentBytes_ = 0;
    http::serializer<false, http::string_body> sr(*response_);
    sr.split(true);
    beast::error_code ec;
    sr.next(ec, [&](beast::error_code&, const auto& buffers) {
      for (const auto b : beast::buffers_range_ref(buffers)) head_.append(static_cast<const char*>(b.data()), b.size());
    });
    if (ec || head_.empty()) return false;
    const std::string& body = response_->body();
    iovec iov[2] = {{head_.data(), head_.size()}, {const_cast<char*>(body.data()), body.size()}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = body.empty() ? 1 : 2;
    const ssize_t n = ::sendmsg(socket_.native_handle(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full buffer or an error: the loop's write waits for room or meets the error itself.
    sentBytes_ = n > 0 ? std::size_t(n) : 0;
    return sentBytes_ == head_.size() + body.size();
  }
  // On the event loop: what sendNow left of the reply (the head too, when it could not be made).
  void sendRest() {
    if (head_.empty()) return answerPrepared();
    const std::string& body = response_->body();
    const std::size_t inHead = std::min(sentBytes_, head_.size());
    const std::array<asio::const_buffer, 2> rest{asio::buffer(head_.data() + inHead, head_.size() - inHead),
                                                 asio::buffer(body.data() + (sentBytes_ - inHead),
                                                              body.size() - (sentBytes_ - inHead))};
    arm(std::chrono::seconds(std::max(1, s_->opt.writeTimeoutSeconds)));
    asio::async_write(socket_, rest, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->disarm();
      self->written(ec || self->timedOut_);
    });
  }
  void answerPrepared() {
    arm(std::chrono::seconds(std::max(1, s_->opt.writeTimeoutSeconds)));
    http::async_write(socket_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->disarm();
      self->written(ec || self->timedOut_);
    });
  }

  void written(bool failed) {
    const std::size_t size = response_->body().size();
    response_.reset();
    if (s_->logs()) {
      const double ms = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count() / 1000.0;
      char buf[64];
      std::snprintf(buf, sizeof buf, " %d %zu %.1fms", status_, size, ms);
      // Path, status and who: arguments, tokens and connection strings stay out of the log.
      s_->log(status_, timestamp() + " " + peer_ + " " + escapeForLog(method_) + " " +
                           escapeForLog(path_.empty() ? "-" : path_) + buf + " id=" + requestId_ +
                           " user=" + (caller_ ? escapeForLog(caller_->name) : std::string("-")) +
                           (failed ? " (resposta não entregue)" : ""));
    }
    caller_.reset();
    if (reserved_) {
      s_->release(reserved_);
      reserved_ = 0;
    }
    if (size >= kTrimAfterBytes || requestBytes_ >= kTrimAfterBytes) s_->trimSoon();
    ++s_->served;
    requestBytes_ = 0;
    method_.clear();
    path_.clear();
    if (failed) return close();
    if (!keepAlive_) return lingeringClose();
    waitForRequest(std::chrono::seconds(std::max(1, s_->opt.keepAliveSeconds)));
  }

  // Closing with unread input makes the kernel send a reset, which can destroy the reply before
  // the client read it: stop sending and drop what still comes until the client closes. A client
  // that sends its whole body before reading (most do) must get the answer to a refused large
  // body, so the rest of it is read and dropped: while bytes keep coming (2 s without any ends
  // it), within the body's total deadline and a bound in bytes.
  void lingeringClose() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    drainUntil_ = Clock::now() + std::chrono::seconds(std::max(1, s_->opt.bodyTotalSeconds));
    drain();
  }
  void drain() {
    const auto left = drainUntil_ - Clock::now();
    if (left <= Clock::duration::zero()) return close();
    arm(std::min<Clock::duration>(left, std::chrono::seconds(2)));
    socket_.async_read_some(asio::buffer(drainBuf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->disarm();
      self->drained_ += n;
      if (ec || self->timedOut_ || self->drained_ > self->drainLimit()) return self->close();
      self->drain();
    });
  }
  std::size_t drainLimit() const { return std::max<std::size_t>(kDrainBytes, 4 * s_->opt.maxBodyBytes); }
  static constexpr std::size_t kDrainBytes = 16u << 20;
  Clock::time_point drainUntil_;
  // Bodies from this size on count against the memory budget.
  static constexpr std::size_t kBudgetFrom = 256u << 10;
  std::size_t need_ = 0, reserved_ = 0;
  std::atomic<bool> waitingBudget_{false};
  bool budgetDeadline_ = false;  // the deadline in force is the wait for budget (on the strand only)

  Impl* s_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  bool timedOut_ = false;
  bool closed_ = false;
  // The deadline in force (max: none) and the timer's pending expiry, when one is pending.
  Clock::time_point due_ = Clock::time_point::max(), timerAt_;
  bool timerSet_ = false;
  unsigned timerGen_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::string head_;           // the reply's head as sendNow wrote it
  std::size_t sentBytes_ = 0;  // of head_ and then the body
  std::string peer_, method_, path_, object_, rpcMethod_, requestId_;
  bool keepAlive_ = true;
  bool binary_ = false;      // the client takes packets as their wire bytes
  bool binaryArgs_ = false;  // the body is a binary request
  CallerPtr caller_;         // who sent the request being served (null: the local identity)
  int status_ = 0;
  std::size_t requestBytes_ = 0;
  Clock::time_point started_, bodyStarted_;
  char drainBuf_[16 * 1024];
  std::size_t drained_ = 0;
};

void HttpServer::Impl::release(std::size_t n) {
  {
    std::lock_guard lock(budgetMu);
    budgetUsed -= std::min(budgetUsed, n);
    if (budgetWaiters.empty()) return;
  }
  asio::post(budgetStrand, [this] { wakeWaiters(); });
}

// In arrival order: each waiter takes its share while there is room; the first that finds none
// keeps its place.
void HttpServer::Impl::wakeWaiters() {
  for (;;) {
    std::shared_ptr<Session> next;
    {
      std::lock_guard lock(budgetMu);
      while (!budgetWaiters.empty() && !(next = budgetWaiters.front().lock())) budgetWaiters.pop_front();
      if (!next) return;
    }
    if (!next->tryResume()) return;
    std::lock_guard lock(budgetMu);
    if (!budgetWaiters.empty() && budgetWaiters.front().lock() == next) budgetWaiters.pop_front();
  }
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [self = this](beast::error_code ec, tcp::socket socket) {
    if (!self->acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or a similar passing failure: try again shortly instead of spinning.
      self->acceptRetry.expires_after(std::chrono::milliseconds(50));
      self->acceptRetry.async_wait([self](beast::error_code e) {
        if (!e) self->accept();
      });
      return;
    }
    beast::error_code ignored;
    // Replies are small writes after a request: without TCP_NODELAY, Nagle and delayed ACKs add
    // tens of milliseconds to each call on a kept-alive connection.
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<Session>(self, std::move(socket));
    {
      std::lock_guard lock(self->sessionsMutex);
      for (auto it = self->sessions.begin(); it != self->sessions.end();)
        it = it->expired() ? self->sessions.erase(it) : std::next(it);
      self->sessions.insert(session);
    }
    session->start();
    self->accept();
  });
}

void HttpServer::Impl::closeAll() {
  beast::error_code ec;
  acceptor.close(ec);
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(sessionsMutex);
    for (const auto& w : sessions)
      if (auto s = w.lock()) open.push_back(std::move(s));
    sessions.clear();
  }
  for (auto& s : open) s->close();
}

HttpServer::HttpServer(RpcDispatcher& dispatcher, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind() {
  if (impl_->port > 0) return impl_->port;
  const std::string where = impl_->opt.host + ":" + std::to_string(impl_->opt.port);
  try {
    tcp::resolver resolver(impl_->io);
    auto results = resolver.resolve(impl_->opt.host, std::to_string(impl_->opt.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service);
    beast::error_code ec;
    for (const auto& r : results) {
      impl_->acceptor.open(r.endpoint().protocol(), ec);
      if (ec) continue;
      impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
      impl_->acceptor.bind(r.endpoint(), ec);
      if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
      if (!ec) {
        impl_->port = impl_->acceptor.local_endpoint().port();
        return impl_->port;
      }
      beast::error_code ignored;
      impl_->acceptor.close(ignored);
    }
  } catch (const std::exception&) {
  }
  throw std::runtime_error("não foi possível escutar em " + where);
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::run() {
  bind();
  {
    std::lock_guard lock(impl_->runMutex);
    if (impl_->stopped) return;
    impl_->running = true;
  }
  impl_->runCv.notify_all();
  impl_->accept();
  std::vector<std::thread> more;
  for (int i = 1; i < std::max(1, impl_->opt.ioThreads); ++i) more.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& t : more) t.join();
  {
    std::lock_guard lock(impl_->runMutex);
    impl_->running = false;
  }
  impl_->runCv.notify_all();
}

void HttpServer::start() {
  bind();
  impl_->thread = std::thread([this] { run(); });
  std::unique_lock lock(impl_->runMutex);
  impl_->runCv.wait_for(lock, std::chrono::seconds(5), [this] { return impl_->running || impl_->stopped; });
}

void HttpServer::stop() {
  {
    std::lock_guard lock(impl_->runMutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->runCv.notify_all();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  {
    std::unique_lock lock(impl_->runMutex);
    impl_->runCv.wait(lock, [this] { return !impl_->running; });
  }
  // Calls running on workers finish first (a worker writes its reply itself), then the event
  // loop no longer runs and no worker touches a socket: they can be closed from here.
  impl_->workers.stop();
  impl_->longWorkers.stop();
  impl_->writeWorkers.stop();
  impl_->closeAll();
}
