#include "frame/net/http_server.h"

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "frame/net/protocol.h"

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

std::string readTokenFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the token file " + path);
  std::string line;
  std::getline(in, line);
  const char* blanks = " \t\r\n";
  auto b = line.find_first_not_of(blanks);
  if (b == std::string::npos) throw std::runtime_error("the token file " + path + " is empty");
  return line.substr(b, line.find_last_not_of(blanks) - b + 1);
}

namespace {

thread_local std::chrono::steady_clock::time_point t_requestStart;

std::string errorBody(const std::string& text) { return encodeReply(RpcReply::failure(text)); }

std::string timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

struct HttpServer::Impl {
  RpcDispatcher& dispatcher;
  HttpServerOptions opt;
  httplib::Server server;
  int port = -1;
  std::thread thread;
  std::atomic<bool> finished{false};

  // `who` receives the identity the token names (null with a single shared token or none).
  bool authorized(const httplib::Request& req, CallerPtr* who = nullptr) const {
    if (!opt.identify && opt.token.empty()) return true;
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0) return false;
    if (opt.identify) {
      CallerPtr c = opt.identify(auth.substr(prefix.size()));
      if (who) *who = c;
      return bool(c);
    }
    return constantTimeEquals(auth.substr(prefix.size()), opt.token);
  }

  static bool hasBody(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
  }

  static void refuse(const httplib::Request& req, httplib::Response& res) {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer");
    res.set_content(errorBody(req.get_header_value("Authorization").empty() ? "Este servidor exige um token de acesso." : "O token de acesso não é válido."),
                    "application/json");
  }

  Impl(RpcDispatcher& d, HttpServerOptions o) : dispatcher(d), opt(std::move(o)) {
    const int threads = opt.threads < 1 ? 1 : opt.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(opt.maxBodyBytes);
    // Replies are small writes after a request: without TCP_NODELAY, Nagle and delayed ACKs add
    // tens of milliseconds to each call on a kept-alive connection.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(opt.keepAliveSeconds < 1 ? 1 : opt.keepAliveSeconds);
    server.set_read_timeout(std::chrono::seconds(60));
    server.set_write_timeout(std::chrono::seconds(60));

    // The token is checked before anything runs. A refused request's body is still read to its
    // end (and dropped): httplib keeps the connection alive, and an unread body would be taken
    // for the next request on it, past the token check.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      t_requestStart = std::chrono::steady_clock::now();
      if (req.path == "/health" || authorized(req) || hasBody(req)) return httplib::Server::HandlerResponse::Unhandled;
      refuse(req, res);
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"status\":\"ok\"}", "application/json");
    });

    server.Post(R"(/rpc/([^/]+)/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                  CallerPtr who;
                  const bool allowed = authorized(req, &who);
                  std::string body;
                  if (allowed && req.has_header("Content-Length")) {
                    const std::size_t declared = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
                    body.reserve(std::min(declared, opt.maxBodyBytes));
                  }
                  const bool read = content([&](const char* data, std::size_t n) {
                    if (allowed) body.append(data, n);
                    return true;
                  });
                  if (!read) {
                    // Too large (httplib has set 413) or cut short; the error handler writes the text.
                    if (res.status < 400) res.status = 400;
                    return;
                  }
                  if (!allowed) return refuse(req, res);
                  HttpAnswer a = answerRpc(dispatcher, req.matches[1], req.matches[2], body,
                                           acceptsBinaryReply(req.get_header_value("Accept")), who);
                  // The request is no longer needed while the reply goes out.
                  std::string().swap(body);
                  res.status = a.status;
                  res.set_content(std::move(a.body), a.contentType);
                });

    // Whatever httplib answers by itself (404 route, 413 body, 400 header) still gets a JSON error.
    server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      // A request with a body reaches here unchecked (see above): without a valid token it
      // learns nothing about paths either.
      if ((res.status == 404 || res.status == 405) && req.path != "/health" && !authorized(req)) return refuse(req, res);
      std::string text;
      switch (res.status) {
        case 404: text = "Unknown path " + req.path + ": calls are POST /rpc/<object>/<method>"; break;
        case 405: text = "Method not allowed"; break;
        case 413: text = "The request body is too large"; break;
        default: text = "Bad request (HTTP " + std::to_string(res.status) + ")"; break;
      }
      res.set_content(errorBody(text), "application/json");
    });

    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      std::string text = "internal server error";
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        text = e.what();
      } catch (...) {
      }
      res.status = 500;
      res.set_content(errorBody(text), "application/json");
    });

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      // Path and status only: arguments, tokens and connection strings stay out of the log.
      auto ms = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t_requestStart)
                    .count() / 1000.0;
      char buf[64];
      std::snprintf(buf, sizeof buf, " %d %zu %.1fms", res.status, res.body.size(), ms);
      std::string line = timestamp() + " " + req.remote_addr + " " + req.method + " " + req.path + buf;
      if (opt.log) opt.log(line);
      else if (opt.logToStderr) std::fprintf(stderr, "%s\n", line.c_str());
    });
  }
};

HttpServer::HttpServer(RpcDispatcher& dispatcher, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind() {
  if (impl_->port > 0) return impl_->port;
  int p = impl_->opt.port == 0 ? impl_->server.bind_to_any_port(impl_->opt.host)
                               : (impl_->server.bind_to_port(impl_->opt.host, impl_->opt.port) ? impl_->opt.port : -1);
  if (p <= 0) throw std::runtime_error("cannot listen on " + impl_->opt.host + ":" + std::to_string(impl_->opt.port));
  impl_->port = p;
  return p;
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::run() {
  bind();
  impl_->server.listen_after_bind();
}

void HttpServer::start() {
  bind();
  impl_->finished = false;
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->finished = true;
  });
  // stop() only reaches a server whose accept loop has started.
  while (!impl_->server.is_running() && !impl_->finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpServer::stop() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}
