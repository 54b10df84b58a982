// The HTTP server under load on loopback: 64 clients of mixed reads and saves for 20 s (or
// VND_BENCH_SECONDS), beside 200 idle connections and 20 that send a request head a byte at a time.
// Reports requests/s, read and save latency (p50/p99/max over all calls), the fewest and the median
// operations of one client, and whether every save answered 200 left its row. The bare engine
// runs the same reads and saves on one connection per client thread in the same run.
//   BM_ServerUnderLoadWithProductList: the same mix while 4 of the 64 clients read a list of
//     100,000 products over and over (VND_BENCH_PRODUCTS): the short reads' p99 beside the list's.
//   VND_BENCH_PG=<postgresql URI>: both run on that database instead of a SQLite file (its tables
//     ITEM, CONTADOR and PRODUTO are dropped and made anew). VND_BENCH_THREADS: the server's --threads (8).
//   BM_ServerLargeBodies: 64 requests of a 60 MB body (one text argument) at once (each sent whole before its reply is
//     read) beside one client of short reads: the server's peak memory, how each was answered.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/db/connection.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "server/registry.h"
#include "server/scope.h"
#include "tests/support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 64, kIdle = 200, kSlow = 20;
constexpr const char* kRead = "SELECT CDITEM, NMITEM, VRITEM FROM ITEM WHERE CDGRUPO = :G ORDER BY CDITEM";
constexpr const char* kSave = "INSERT INTO CONTADOR (CDCLI, NRSEQ) VALUES (:C, :N)";

class RdmCarga : public RemoteObject {
 public:
  RdmCarga() : RemoteObject("Bench.rdmCarga") {
    // The reads are declared reads, as the product's are; Conta stays undeclared: a chain-wide,
    // audited write. An undeclared read would run as such a write, holding SQLite's write lock.
    for (const char* m : {"GetItens", "GetProdutos", "Tamanho"}) declareScopeRule("Bench.rdmCarga", m, {Access::Read});
    def("GetItens", &RdmCarga::GetItens);
    def("Conta", &RdmCarga::Conta);
    def("GetProdutos", &RdmCarga::GetProdutos);
    def("Tamanho", &RdmCarga::Tamanho);
  }
  WirePacket GetProdutos(DbConnection& db) {
    return db.queryWire("SELECT CDPRODUTO, NMPRODUTO, VRPRECO, IDATIVO FROM PRODUTO ORDER BY CDPRODUTO");
  }
  std::int64_t Tamanho(DbConnection&, const std::string& s) { return std::int64_t(s.size()); }
  DataPacket GetItens(DbConnection& db, std::int64_t grupo) { return db.query(kRead, {{"G", grupo}}); }
  void Conta(DbConnection& db, std::int64_t cli, std::int64_t n) { db.execute(kSave, {{"C", cli}, {"N", n}}); }
};

int seconds() {
  const char* s = std::getenv("VND_BENCH_SECONDS");
  int n = s ? std::atoi(s) : 20;
  return std::clamp(n, 1, 120);
}

double pct(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(i), v.end());
  return v[i];
}

struct Result {
  std::vector<double> reads, saves;  // ms
  std::vector<double> longReads;     // ms, of the clients below `longClients`
  std::vector<long> perClient;
  long saved = 0, failed = 0;
};

// Runs `op(client, n)` from kClients threads for the given time; op returns whether it was a save
// and whether it succeeded.
template <class Op>
Result drive(int secs, Op op, int longClients = 0) {
  Result r;
  r.perClient.assign(kClients, 0);
  std::mutex m;
  std::vector<std::thread> threads;
  const auto end = Clock::now() + std::chrono::seconds(secs);
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      std::vector<double> reads, saves, longReads;
      long ops = 0, saved = 0, failed = 0;
      const bool isLong = c < longClients;
      for (long n = 0; Clock::now() < end && n < 1'000'000; ++n) {
        const bool save = !isLong && n % 5 == 4;
        const auto t0 = Clock::now();
        const bool ok = op(c, n, save);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        (isLong ? longReads : save ? saves : reads).push_back(ms);
        if (!ok) ++failed;
        else if (save) ++saved;
        ++ops;
      }
      std::lock_guard lock(m);
      r.reads.insert(r.reads.end(), reads.begin(), reads.end());
      r.saves.insert(r.saves.end(), saves.begin(), saves.end());
      r.longReads.insert(r.longReads.end(), longReads.begin(), longReads.end());
      r.perClient[c] = ops;
      r.saved += saved;
      r.failed += failed;
    });
  for (auto& t : threads) t.join();
  return r;
}

void report(benchmark::State& state, Result& r, int secs, const std::string& prefix) {
  std::vector<long> sorted = r.perClient;
  std::sort(sorted.begin(), sorted.end());
  const double total = double(r.reads.size() + r.saves.size() + r.longReads.size());
  if (!r.longReads.empty()) {
    state.counters[prefix + "list_calls"] = double(r.longReads.size());
    state.counters[prefix + "list_p50_ms"] = pct(r.longReads, 0.50);
    state.counters[prefix + "list_max_ms"] = *std::max_element(r.longReads.begin(), r.longReads.end());
  }
  state.counters[prefix + "req_s"] = total / secs;
  state.counters[prefix + "read_p50_ms"] = pct(r.reads, 0.50);
  state.counters[prefix + "read_p99_ms"] = pct(r.reads, 0.99);
  state.counters[prefix + "read_max_ms"] = r.reads.empty() ? 0 : *std::max_element(r.reads.begin(), r.reads.end());
  state.counters[prefix + "save_p99_ms"] = pct(r.saves, 0.99);
  state.counters[prefix + "min_client_ops"] = double(sorted.front());
  state.counters[prefix + "median_client_ops"] = double(sorted[sorted.size() / 2]);
  state.counters[prefix + "failed"] = double(r.failed);
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

void serverUnderLoad(benchmark::State& state, int products) {
  const int longClients = products > 0 ? 4 : 0;
  const int secs = seconds();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vnd-bench-load-" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  const char* pg = std::getenv("VND_BENCH_PG");
  const std::string spec = pg && *pg ? std::string(pg) : "sqlite:" + path;
  {
    auto db = DbConnection::open(spec);
    if (db->dialect() == Dialect::SQLite) db->executeScript("PRAGMA journal_mode=WAL;");
    else db->executeScript("DROP TABLE IF EXISTS ITEM; DROP TABLE IF EXISTS CONTADOR; DROP TABLE IF EXISTS PRODUTO;");
    db->executeScript(
        "CREATE TABLE ITEM (CDITEM INTEGER PRIMARY KEY, CDGRUPO INTEGER NOT NULL, NMITEM VARCHAR(40), VRITEM DOUBLE PRECISION);"
        "CREATE INDEX ITEM_GRUPO ON ITEM (CDGRUPO);"
        "CREATE TABLE CONTADOR (CDCLI INTEGER NOT NULL, NRSEQ INTEGER NOT NULL, PRIMARY KEY (CDCLI, NRSEQ));"
        "CREATE TABLE PRODUTO (CDPRODUTO VARCHAR(10) PRIMARY KEY, NMPRODUTO VARCHAR(40), VRPRECO DOUBLE PRECISION, IDATIVO CHAR(1));");
    DbTransaction tx(*db);
    for (int i = 0; i < products; ++i)
      db->execute("INSERT INTO PRODUTO VALUES (:C, :N, :V, 'S')",
                  {{"C", std::to_string(1000000000 + i)},
                   {"N", "Produto de teste numero " + std::to_string(i)},
                   {"V", i * 0.01}});
    for (int i = 0; i < 2000; ++i)
      db->execute("INSERT INTO ITEM VALUES (:I, :G, :N, :V)",
                  {{"I", i}, {"G", i % 100}, {"N", "Item " + std::to_string(i)}, {"V", i * 0.5}});
    tx.commit();
  }
  for (auto _ : state) {
    // The bare engine: the same calls straight on the database, one connection per client.
    std::vector<std::unique_ptr<DbConnection>> conns;
    for (int c = 0; c < kClients; ++c) conns.push_back(DbConnection::open(spec));
    Result bare = drive(std::max(1, secs / 4), [&](int c, long n, bool save) {
      try {
        if (save) conns[c]->execute(kSave, {{"C", c + 1000}, {"N", n}});
        else benchmark::DoNotOptimize(conns[c]->query(kRead, {{"G", std::int64_t(n % 100)}}));
        return true;
      } catch (const std::exception&) {
        return false;
      }
    });
    conns.clear();
    report(state, bare, std::max(1, secs / 4), "bare_");

    HttpServerOptions o;
    if (const char* t = std::getenv("VND_BENCH_THREADS"))
      o.threads = o.writeThreads = std::clamp(std::atoi(t), 1, 256);  // as --threads
    // A connection for each worker of every lane, as the server takes them.
    ServerRegistry registry(pooledSource(spec, o.threads + o.longThreads + o.writeThreads));
    registry.add<RdmCarga>();
    o.logToStderr = false;
    HttpServer server(registry, o);
    server.start();
    const int port = server.port();
    const long rssBefore = statusKb("VmRSS:");
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) idle.push_back(connectLoopback(port));
    std::atomic<bool> done{false};
    std::thread slow([&] {
      std::vector<int> fds;
      for (int i = 0; i < kSlow; ++i) fds.push_back(connectLoopback(port));
      const std::string head = "POST /rpc/Bench.rdmCarga/GetItens HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\n";
      std::vector<std::size_t> at(fds.size(), 0);
      for (int tick = 0; !done && tick < 100 * 120; ++tick) {  // one byte a connection a second
        for (std::size_t i = 0; i < fds.size() && tick % 100 == 0; ++i) {
          if (fds[i] < 0) continue;
          if (at[i] >= head.size() || ::send(fds[i], head.data() + at[i], 1, MSG_NOSIGNAL) != 1) {
            ::close(fds[i]);
            fds[i] = connectLoopback(port);
            at[i] = 0;
          } else {
            ++at[i];
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
    });
    std::vector<std::unique_ptr<Transport>> clients;
    for (int c = 0; c < kClients; ++c) clients.push_back(makeHttpTransport("127.0.0.1", port));
    Result r = drive(
        secs,
        [&](int c, long n, bool save) {
          if (c < longClients) return clients[c]->call("Bench.rdmCarga", "GetProdutos", {}).ok;
          RpcReply reply =
              save ? clients[c]->call("Bench.rdmCarga", "Conta",
                                      {RpcValue(Variant(std::int64_t(c))), RpcValue(Variant(std::int64_t(n)))})
                   : clients[c]->call("Bench.rdmCarga", "GetItens", {RpcValue(Variant(std::int64_t(n % 100)))});
          return reply.ok;
        },
        longClients);
    done = true;
    slow.join();
    for (int fd : idle)
      if (fd >= 0) ::close(fd);
    report(state, r, secs, "");
    auto db = DbConnection::open(spec);
    const std::int64_t rows = db->query("SELECT COUNT(*) FROM CONTADOR WHERE CDCLI < 1000").rows.at(0)[0].toInt();
    // What the server keeps once the load is over (idle for 3 s), beside its size before the load.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    state.counters["rss_mb_before_load"] = double(rssBefore) / 1024.0;
    state.counters["rss_mb_idle_after"] = double(statusKb("VmRSS:")) / 1024.0;
    state.counters["saves_200"] = double(r.saved);
    state.counters["lost_saves"] = double(r.saved - rows);
    server.stop();
  }
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
}
void BM_ServerUnderLoad(benchmark::State& state) { serverUnderLoad(state, 0); }

void BM_ServerUnderLoadWithProductList(benchmark::State& state) {
  const char* n = std::getenv("VND_BENCH_PRODUCTS");
  serverUnderLoad(state, n ? std::max(1, std::atoi(n)) : 100000);
}

// Sends `head` and `body` whole, then reads the reply's status line; 0 when the connection failed.
int postWhole(int port, const std::string& head, const std::string& body) {
  int fd = connectLoopback(port);
  if (fd < 0) return 0;
  bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
  for (std::size_t off = 0; ok && off < body.size();) {
    ssize_t n = ::send(fd, body.data() + off, std::min<std::size_t>(body.size() - off, 1 << 20), MSG_NOSIGNAL);
    ok = n > 0;
    if (ok) off += std::size_t(n);
  }
  std::string got;
  char buf[4096];
  timeval tv{150, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (ssize_t n; ok && got.find("\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    got.append(buf, std::size_t(n));
  ::close(fd);
  return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
}

void BM_ServerLargeBodies(benchmark::State& state) {
  constexpr int kBodies = 64;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vnd-bench-bodies-" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  const std::string spec = "sqlite:" + path;
  {
    auto db = DbConnection::open(spec);
    db->executeScript(
        "CREATE TABLE ITEM (CDITEM INTEGER PRIMARY KEY, CDGRUPO INTEGER NOT NULL, NMITEM VARCHAR(40), VRITEM DOUBLE PRECISION);"
        "CREATE TABLE CONTADOR (CDCLI INTEGER NOT NULL, NRSEQ INTEGER NOT NULL, PRIMARY KEY (CDCLI, NRSEQ));"
        "CREATE TABLE PRODUTO (CDPRODUTO VARCHAR(10), NMPRODUTO VARCHAR(40), VRPRECO DOUBLE PRECISION, IDATIVO CHAR(1));");
    for (int i = 0; i < 200; ++i)
      db->execute("INSERT INTO ITEM VALUES (:I, :G, :N, :V)",
                  {{"I", i}, {"G", i % 100}, {"N", "Item " + std::to_string(i)}, {"V", i * 0.5}});
  }
  // One text argument of 60 MB (a long memo, a pasted file) as the client sends it.
  const std::string body = "{\"args\":[\"" + std::string(60'000'000, 'x') + "\"]}";
  const std::string head =
      "POST /rpc/Bench.rdmCarga/Tamanho HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  for (auto _ : state) {
    ServerRegistry registry(pooledSource(spec, 8));
    registry.add<RdmCarga>();
    HttpServerOptions o;
    o.threads = 8;
    o.logToStderr = false;
    HttpServer server(registry, o);
    server.start();
    const int port = server.port();
    const long before = statusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak (VmHWM) to the current size
    std::atomic<bool> done{false};
    std::vector<double> small;
    long smallFailed = 0;
    std::thread reader([&] {
      auto t = makeHttpTransport("127.0.0.1", port);
      for (long n = 0; !done; ++n) {
        const auto t0 = Clock::now();
        if (!t->call("Bench.rdmCarga", "GetItens", {RpcValue(Variant(std::int64_t(n % 100)))}).ok) ++smallFailed;
        small.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    std::vector<int> status(kBodies, 0);
    const auto t0 = Clock::now();
    {
      std::vector<std::thread> senders;
      for (int i = 0; i < kBodies; ++i) senders.emplace_back([&, i] { status[i] = postWhole(port, head, body); });
      for (auto& t : senders) t.join();
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    reader.join();
    state.counters["body_mb"] = double(body.size()) / 1e6;
    state.counters["peak_mb_over_idle"] = double(statusKb("VmHWM:") - before) / 1024.0;
    std::map<int, int> by;
    for (int s : status) ++by[s];
    state.counters["answered_200"] = by[200];
    state.counters["answered_503"] = by[503];
    state.counters["answered_413"] = by[413];
    state.counters["not_answered"] = by[0];
    state.counters["seconds_all"] = secs;
    state.counters["small_p99_ms"] = pct(small, 0.99);
    state.counters["small_max_ms"] = small.empty() ? 0 : *std::max_element(small.begin(), small.end());
    state.counters["small_calls"] = double(small.size());
    state.counters["small_failed"] = double(smallFailed);
    server.stop();
  }
  std::filesystem::remove(path);
}

BENCHMARK(BM_ServerUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ServerUnderLoadWithProductList)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ServerLargeBodies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
