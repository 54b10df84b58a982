// The product page's list at a chain's size: GetCadProduto of a branch's 100,000 and 1,000,000
// sellable products from a real vnd-server process over HTTP into the grid's client data set,
// beside the bare engine's read of the same rows through its C API, in the same run.
// Reported per size: time of both and their ratio, the client's memory per row held by the
// loaded data set, the client's peak resident memory above its size before the call (the reply's
// body and the data set while both live), and the server process's peak resident memory above
// its idle size.
// The client side alone: the same reply's bytes, fetched once, answered by a bare responder on
// loopback (no server work), through the transport into the data set.
// SQLite always; PostgreSQL as well when VND_BENCH_PG names a database. VND_BENCH_PRODUCTS
// overrides the sizes ("100000,1000000").
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "frame/data/dataset.h"
#include "frame/db/connection.h"
#include "frame/net/http_client.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "server/schema/schema.h"
#include "tests/support/server_process.h"

namespace {

const char* kObject = "Vnd08500.rdmParGeral";
const std::string kBranch = "0001";

using bench::kCadProdutoSql;

// kB of a /proc/<pid>/status line ("VmHWM", "VmRSS").
long procKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

// Answers every request on its connections with one canned reply (head and body in one send).
class Responder {
 public:
  explicit Responder(std::string body) {
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kBinaryReplyType) + "\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    lfd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd_, 4);
    ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(lfd_, nullptr, nullptr)) >= 0;) {
        std::string in;
        char buf[65536];
        for (;;) {
          std::size_t end;
          ssize_t n = 1;
          while ((end = in.find("\r\n\r\n")) == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0) in.append(buf, std::size_t(n));
          if (end == std::string::npos) break;
          const std::size_t at = in.find("Content-Length: ");
          const std::size_t want = end + 4 + (at < end ? std::size_t(std::atoll(in.c_str() + at + 16)) : 0);
          while (in.size() < want && (n = ::recv(c, buf, sizeof buf, 0)) > 0) in.append(buf, std::size_t(n));
          if (in.size() < want) break;
          in.erase(0, want);
          for (std::size_t sent = 0; sent < reply_.size();) {
            const ssize_t w = ::send(c, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) break;
            sent += std::size_t(w);
          }
        }
        ::close(c);
      }
    });
  }
  ~Responder() {
    ::shutdown(lfd_, SHUT_RDWR);
    ::close(lfd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::string reply_;
  int lfd_ = -1, port_ = 0;
  std::thread thread_;
};

constexpr const char* kToken = "bench-token-0123456789abcdef0123456789";

struct Setup {
  std::string name, spec, sqlitePath, pgUri, pgSchema, level, tokenFile;
  int products = 0;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Responder> canned;
  long idleKb = 0;
  std::size_t rows = 0;

  ~Setup() {
    canned.reset();
    server.reset();
    if (!pgSchema.empty()) DbConnection::open(pgUri)->executeScript("DROP SCHEMA " + pgSchema + " CASCADE");
    if (!sqlitePath.empty())
      for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(sqlitePath + s);
    if (!tokenFile.empty()) std::filesystem::remove(tokenFile);
  }
  void build() {
    {
      auto db = DbConnection::open(spec);
      createSchema(*db);
      DemoOptions o;
      o.products = products;
      loadDemoData(*db, o);
      level = std::to_string(kProductCodeLevels.size());
      rows = std::size_t(std::atoll(
          db->query("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = :F", {{"F", kBranch}}).rows[0][0].toString().c_str()));
    }
    tokenFile = (std::filesystem::temp_directory_path() / ("vnd-bench-token-" + std::to_string(getpid()))).string();
    std::ofstream(tokenFile) << "bench-token-0123456789abcdef0123456789\n";
    // The server refuses a token file that others can read.
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server = std::make_unique<ServerProcess>(VND_SERVER_EXE, spec, tokenFile);
    if (!server->running()) throw std::runtime_error("vnd-server did not start: " + server->firstLine);
    idleKb = procKb(server->pid(), "VmRSS:");
    // The reply's bytes as the server sends them, for the client side alone.
    HttpClientConnection::Options o;
    o.host = "127.0.0.1";
    o.port = server->port();
    o.headers = {std::string("Authorization: Bearer ") + kToken, std::string("Accept: ") + kBinaryReplyType};
    HttpClientConnection c(o);
    HttpClientConnection::Reply r = c.post("/rpc/" + std::string(kObject) + "/GetCadProduto",
                                           encodeRequest({kBranch, level, level, "T"}), kJsonType, std::chrono::seconds(600));
    if (r.status != 200 || r.contentType != kBinaryReplyType) throw std::runtime_error("no binary product list");
    canned = std::make_unique<Responder>(std::move(r.body));
  }
};

std::vector<std::unique_ptr<Setup>> g_setups;

void BM_ProductList_Bare(benchmark::State& st, Setup* s) {
  std::size_t rows = 0;
  if (!s->sqlitePath.empty()) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(s->sqlitePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string sql = kCadProdutoSql;
    for (char& c : sql)
      if (c == '$') c = '?';
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return st.SkipWithError(sqlite3_errmsg(db));
    for (auto _ : st) rows = bench::readSqlite(stmt, kBranch, s->level);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
  } else {
    PGconn* c = PQconnectdb(s->pgUri.c_str());
    PGresult* r = PQprepare(c, "list", kCadProdutoSql, 0, nullptr);
    PQclear(r);
    for (auto _ : st) rows = bench::readPg(c, "list", kBranch, s->level);
    PQfinish(c);
  }
  st.counters["rows"] = double(rows);
}

// Bytes in use from malloc, the blocks it maps on their own (a large reply's buffer) included.
std::size_t heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The peak resident size starts again from the present one (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Through the server into the data set, as the product page loads it (the parameter screen's
// Load: LoadPacket); the data set freed between iterations, outside the timing.
void BM_ProductList_Http(benchmark::State& st, Setup* s) {
  auto t = makeHttpTransport("127.0.0.1", s->server->port(), kToken);
  std::size_t rows = 0;
  double clientBytesPerRow = 0;
  long peakKb = 0;
  for (auto _ : st) {
    st.PauseTiming();
    malloc_trim(0);
    resetPeak();
    const long idleKb = procKb(getpid(), "VmRSS:");
    st.ResumeTiming();
    const std::size_t before = heapBytes();
    RpcReply r = t->call(kObject, "GetCadProduto", {kBranch, s->level, s->level, "T"});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    auto cds = std::make_unique<TClientDataSet>();
    LoadPacket(*cds, std::move(r.result));
    r = RpcReply();
    rows = std::size_t(cds->RecordCount());
    st.PauseTiming();
    clientBytesPerRow = double(heapBytes() - before) / double(rows ? rows : 1);
    peakKb = std::max(peakKb, procKb(getpid(), "VmHWM:") - idleKb);
    cds.reset();
    st.ResumeTiming();
  }
  if (rows != s->rows) return st.SkipWithError("the list does not hold the branch's products");
  const long serverPeakKb = procKb(s->server->pid(), "VmHWM:");
  st.counters["rows"] = double(rows);
  st.counters["client_bytes_per_row"] = clientBytesPerRow;
  st.counters["client_peak_bytes_per_row"] = double(peakKb) * 1024.0 / double(rows);
  st.counters["server_peak_MB"] = double(serverPeakKb - s->idleKb) / 1024.0;
  st.counters["server_bytes_per_row"] = double(serverPeakKb - s->idleKb) * 1024.0 / double(rows);
}

// The client side alone: the canned reply through the transport into the data set.
void BM_ProductList_ClientSide(benchmark::State& st, Setup* s) {
  auto t = makeHttpTransport("127.0.0.1", s->canned->port(), kToken);
  std::size_t rows = 0;
  for (auto _ : st) {
    RpcReply r = t->call(kObject, "GetCadProduto", {kBranch, s->level, s->level, "T"});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    auto cds = std::make_unique<TClientDataSet>();
    LoadPacket(*cds, std::move(r.result));
    rows = std::size_t(cds->RecordCount());
    st.PauseTiming();
    cds.reset();
    st.ResumeTiming();
  }
  if (rows != s->rows) return st.SkipWithError("the list does not hold the branch's products");
  st.counters["rows"] = double(rows);
}

std::vector<int> sizes() {
  std::vector<int> out;
  const char* env = std::getenv("VND_BENCH_PRODUCTS");
  std::stringstream in(env && *env ? env : "100000,1000000");
  std::string item;
  while (std::getline(in, item, ','))
    if (int n = std::atoi(item.c_str()); n > 0) out.push_back(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    for (int n : sizes()) {
      auto sq = std::make_unique<Setup>();
      sq->name = "SQLite/" + std::to_string(n);
      sq->products = n;
      sq->sqlitePath =
          (std::filesystem::temp_directory_path() / ("vnd-bench-list-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".db"))
              .string();
      sq->spec = "sqlite:" + sq->sqlitePath;
      sq->build();
      g_setups.push_back(std::move(sq));
      if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) {
        auto pg = std::make_unique<Setup>();
        pg->name = "PostgreSQL/" + std::to_string(n);
        pg->products = n;
        pg->pgSchema = "vnd_bench_list_" + std::to_string(getpid()) + "_" + std::to_string(n);
        DbConnection::open(uri)->executeScript("CREATE SCHEMA " + pg->pgSchema);
        pg->pgUri = bench::pgSchemaUri(uri, pg->pgSchema);
        pg->spec = pg->pgUri;
        pg->build();
        g_setups.push_back(std::move(pg));
      }
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench_product_list: %s\n", ex.what());
    g_setups.clear();
    return 1;
  }
  for (auto& s : g_setups) {
    benchmark::RegisterBenchmark(("BM_ProductList_Bare/" + s->name).c_str(), BM_ProductList_Bare, s.get())
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark(("BM_ProductList_Http/" + s->name).c_str(), BM_ProductList_Http, s.get())
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark(("BM_ProductList_ClientSide/" + s->name).c_str(), BM_ProductList_ClientSide, s.get())
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setups.clear();
  return 0;
}
