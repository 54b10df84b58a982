// The HTTP server under load on loopback: 64 clients of mixed reads and saves for 20 s (or
// VND_BENCH_SECONDS), beside 200 idle connections and 20 that send a request head a byte at a time.
// Reports requests/s, read and save latency (p50/p99/max over all calls), the fewest and the median
// operations of one client, and whether every save answered 200 left its row. The bare engine
// runs the same reads and saves on one connection per client thread in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/db/connection.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "tests/support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 64, kIdle = 200, kSlow = 20;
constexpr const char* kRead = "SELECT CDITEM, NMITEM, VRITEM FROM ITEM WHERE CDGRUPO = :G ORDER BY CDITEM";
constexpr const char* kSave = "INSERT INTO CONTADOR (CDCLI, NRSEQ) VALUES (:C, :N)";

class RdmCarga : public RemoteObject {
 public:
  RdmCarga() : RemoteObject("Bench.rdmCarga") {
    def("GetItens", &RdmCarga::GetItens);
    def("Conta", &RdmCarga::Conta);
  }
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
  std::vector<long> perClient;
  long saved = 0, failed = 0;
};

// Runs `op(client, n)` from kClients threads for the given time; op returns whether it was a save
// and whether it succeeded.
template <class Op>
Result drive(int secs, Op op) {
  Result r;
  r.perClient.assign(kClients, 0);
  std::mutex m;
  std::vector<std::thread> threads;
  const auto end = Clock::now() + std::chrono::seconds(secs);
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      std::vector<double> reads, saves;
      long ops = 0, saved = 0, failed = 0;
      for (long n = 0; Clock::now() < end && n < 1'000'000; ++n) {
        const bool save = n % 5 == 4;
        const auto t0 = Clock::now();
        const bool ok = op(c, n, save);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        (save ? saves : reads).push_back(ms);
        if (!ok) ++failed;
        else if (save) ++saved;
        ++ops;
      }
      std::lock_guard lock(m);
      r.reads.insert(r.reads.end(), reads.begin(), reads.end());
      r.saves.insert(r.saves.end(), saves.begin(), saves.end());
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
  const double total = double(r.reads.size() + r.saves.size());
  state.counters[prefix + "req_s"] = total / secs;
  state.counters[prefix + "read_p50_ms"] = pct(r.reads, 0.50);
  state.counters[prefix + "read_p99_ms"] = pct(r.reads, 0.99);
  state.counters[prefix + "read_max_ms"] = r.reads.empty() ? 0 : *std::max_element(r.reads.begin(), r.reads.end());
  state.counters[prefix + "save_p99_ms"] = pct(r.saves, 0.99);
  state.counters[prefix + "min_client_ops"] = double(sorted.front());
  state.counters[prefix + "median_client_ops"] = double(sorted[sorted.size() / 2]);
  state.counters[prefix + "failed"] = double(r.failed);
}

void BM_ServerUnderLoad(benchmark::State& state) {
  const int secs = seconds();
  const std::string path = (std::filesystem::temp_directory_path() / ("vnd-bench-load-" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  const std::string spec = "sqlite:" + path;
  {
    auto db = DbConnection::open(spec);
    db->executeScript(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE ITEM (CDITEM INTEGER PRIMARY KEY, CDGRUPO INTEGER NOT NULL, NMITEM VARCHAR(40), VRITEM DOUBLE PRECISION);"
        "CREATE INDEX ITEM_GRUPO ON ITEM (CDGRUPO);"
        "CREATE TABLE CONTADOR (CDCLI INTEGER NOT NULL, NRSEQ INTEGER NOT NULL, PRIMARY KEY (CDCLI, NRSEQ));");
    DbTransaction tx(*db);
    for (int i = 0; i < 2000; ++i)
      db->execute("INSERT INTO ITEM VALUES (:I, :G, :N, :V)", {{"I", i}, {"G", i % 100}, {"N", "Item " + std::to_string(i)}, {"V", i * 0.5}});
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

    ServerRegistry registry(pooledSource(spec, 8));
    registry.add<RdmCarga>();
    HttpServerOptions o;
    o.threads = 8;
    o.logToStderr = false;
    HttpServer server(registry, o);
    server.start();
    const int port = server.port();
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
    Result r = drive(secs, [&](int c, long n, bool save) {
      RpcReply reply = save ? clients[c]->call("Bench.rdmCarga", "Conta", {RpcValue(Variant(std::int64_t(c))), RpcValue(Variant(std::int64_t(n)))})
                            : clients[c]->call("Bench.rdmCarga", "GetItens", {RpcValue(Variant(std::int64_t(n % 100)))});
      return reply.ok;
    });
    done = true;
    slow.join();
    for (int fd : idle)
      if (fd >= 0) ::close(fd);
    report(state, r, secs, "");
    auto db = DbConnection::open(spec);
    const std::int64_t rows = db->query("SELECT COUNT(*) FROM CONTADOR WHERE CDCLI < 1000").rows.at(0)[0].toInt();
    state.counters["saves_200"] = double(r.saved);
    state.counters["lost_saves"] = double(r.saved - rows);
    server.stop();
  }
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
}
BENCHMARK(BM_ServerUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
