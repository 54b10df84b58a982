// One large reply moved over loopback: a packet's bytes from the application server through the
// HTTP client, beside raw loopback TCP moving the same number of bytes in the same shape (a short
// request, then the whole reply read into a buffer allocated for it). Sizes in MB from
// VND_BENCH_BODY_MB ("20,200"). Reported: bytes per second of the reply. The server answers with a
// copy of the packet made before each call, outside the timing (server_copy_ms: copies it had to
// make within calls, none once warm).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "frame/net/http_client.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"

namespace {

const char* kObject = "Bench.rdmBody";

WirePacket makePacket(std::size_t bytes) {
  const std::vector<FieldDef> fields = {{"CODIGO", FieldType::Integer}, {"TEXTO", FieldType::String, 200}};
  WirePacketWriter w(fields, bytes);
  const std::string text(180, 'x');
  std::size_t at = 64;
  for (std::int64_t i = 0; at < bytes; ++i) {
    w.beginRow();
    w.integer(i);
    w.text(text);
    at += 4 + 9 + 5 + text.size();
  }
  return w.finish(fields);
}

// Answers with a copy of `packet`: one made beforehand (prepare(), outside the timing) when there
// is one, so that the reply measures the move and not the server's copy; else one made in the
// call, its time counted in copyNs.
class BodyDispatcher : public RpcDispatcher {
 public:
  WirePacket packet;
  std::atomic<long long> copyNs{0};
  void prepare() {
    WirePacket copy = packet;
    std::lock_guard lock(m_);
    ready_.push_back(std::move(copy));
  }
  RpcReply dispatch(const std::string&, const std::string&, RpcArgs) override {
    {
      std::lock_guard lock(m_);
      if (!ready_.empty()) {
        WirePacket p = std::move(ready_.back());
        ready_.pop_back();
        return RpcReply::success(RpcValue(std::move(p)));
      }
    }
    const auto t0 = std::chrono::steady_clock::now();
    WirePacket copy = packet;
    copyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    return RpcReply::success(RpcValue(std::move(copy)));
  }

 private:
  std::mutex m_;
  std::vector<WirePacket> ready_;
};

std::vector<int> sizesMb() {
  std::vector<int> out;
  const char* env = std::getenv("VND_BENCH_BODY_MB");
  std::stringstream in(env && *env ? env : "20,200");
  std::string item;
  while (std::getline(in, item, ','))
    if (int n = std::atoi(item.c_str()); n > 0) out.push_back(n);
  return out;
}

// Raw TCP: a sender thread answers each one-byte request with `bytes` bytes in one send call; the
// receiver reads them into a buffer sized for them, with reads as large as what is left.
void BM_RawLoopbackTcp(benchmark::State& st, std::size_t bytes) {
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 1);
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string payload(bytes, 'x');
  std::thread sender([&] {
    int s = ::accept(lfd, nullptr, nullptr);
    char req;
    while (::recv(s, &req, 1, MSG_WAITALL) == 1) {
      std::size_t at = 0;
      while (at < payload.size()) {
        ssize_t n = ::send(s, payload.data() + at, payload.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += std::size_t(n);
      }
    }
    ::close(s);
  });
  int c = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (auto _ : st) {
    ::send(c, "r", 1, MSG_NOSIGNAL);
    std::string body;
    body.reserve(bytes);
    // Backed by huge pages as the HTTP client's body is.
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(body.data()) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(body.data()) + bytes) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    body.resize(bytes);
    std::size_t got = 0;
    while (got < bytes) {
      ssize_t n = ::recv(c, body.data() + got, bytes - got, 0);
      if (n <= 0) return st.SkipWithError("raw receive failed");
      got += std::size_t(n);
    }
    benchmark::DoNotOptimize(body.data());
  }
  ::shutdown(c, SHUT_RDWR);
  ::close(c);
  sender.join();
  ::close(lfd);
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes));
}

struct Served {
  BodyDispatcher d;
  std::unique_ptr<HttpServer> server;
  explicit Served(std::size_t bytes) {
    d.packet = makePacket(bytes);
    HttpServerOptions o;
    o.threads = 2;
    o.log = {};
    o.logToStderr = false;
    server = std::make_unique<HttpServer>(d, o);
    server->start();
  }
};

void finishServed(benchmark::State& st, Served& s) {
  const std::size_t bytes = s.d.packet.bytes().size();
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes));
  st.counters["body_MB"] = double(bytes) / 1e6;
  st.counters["server_copy_ms"] = double(s.d.copyNs.load()) / 1e6 / double(st.iterations() + 1);
}

// The HTTP client alone: the reply's bytes as they arrive, no check of the packet.
void BM_HttpClientBody(benchmark::State& st, std::size_t bytes) {
  Served s(bytes);
  HttpClientConnection::Options o;
  o.host = "127.0.0.1";
  o.port = s.server->port();
  o.headers.push_back(std::string("Accept: ") + kBinaryReplyType);
  HttpClientConnection c(o);
  const std::string path = std::string("/rpc/") + kObject + "/Get";
  c.post(path, "{\"args\":[]}", kJsonType, std::chrono::seconds(60));  // connected, warm
  s.d.copyNs = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.d.prepare();
    st.ResumeTiming();
    HttpClientConnection::Reply r = c.post(path, "{\"args\":[]}", kJsonType, std::chrono::seconds(60));
    if (r.status != 200 || r.body.size() != s.d.packet.bytes().size()) return st.SkipWithError("short reply");
    benchmark::DoNotOptimize(r.body.data());
  }
  finishServed(st, s);
}

// For reference, the same call through cpp-httplib (the remote transport's former client).
void BM_CppHttplibBody(benchmark::State& st, std::size_t bytes) {
  Served s(bytes);
  httplib::Client c("127.0.0.1", s.server->port());
  c.set_keep_alive(true);
  c.set_default_headers({{"Accept", kBinaryReplyType}});
  const std::string path = std::string("/rpc/") + kObject + "/Get";
  c.Post(path.c_str(), "{\"args\":[]}", kJsonType);
  s.d.copyNs = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.d.prepare();
    st.ResumeTiming();
    auto r = c.Post(path.c_str(), "{\"args\":[]}", kJsonType);
    if (!r || r->body.size() != s.d.packet.bytes().size()) return st.SkipWithError("short reply");
    benchmark::DoNotOptimize(r->body.data());
  }
  finishServed(st, s);
}

// The remote transport: the same call taken as a packet (its encoding checked).
void BM_HttpTransportBody(benchmark::State& st, std::size_t bytes) {
  Served s(bytes);
  auto t = makeHttpTransport("127.0.0.1", s.server->port());
  t->call(kObject, "Get", {});
  s.d.copyNs = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.d.prepare();
    st.ResumeTiming();
    RpcReply r = t->call(kObject, "Get", {});
    if (!r.ok || !r.result.wirePacket()) return st.SkipWithError("no packet");
    benchmark::DoNotOptimize(r.result.wirePacket()->rowCount());
  }
  finishServed(st, s);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int mb : sizesMb()) {
    const std::size_t bytes = std::size_t(mb) * 1000 * 1000;
    const std::string n = std::to_string(mb) + "MB";
    benchmark::RegisterBenchmark(("BM_RawLoopbackTcp/" + n).c_str(), BM_RawLoopbackTcp, bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_HttpClientBody/" + n).c_str(), BM_HttpClientBody, bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_CppHttplibBody/" + n).c_str(), BM_CppHttplibBody, bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_HttpTransportBody/" + n).c_str(), BM_HttpTransportBody, bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
