// The product page's list at a chain's size: GetCadProduto of a branch's 100,000 and 1,000,000
// sellable products from a real vnd-server process over HTTP into the grid's client data set,
// beside the bare engine's read of the same rows through its C API, in the same run, the two
// alternating. Reported per size: the median time of the bare read, of the server's side alone
// (the reply's bytes received over HTTP) and of the whole call into the data set, their ratios to
// the bare read, the client's side (the whole call less the server's side), the client's memory
// per row held by the loaded data set and its peak resident memory per row above its size before
// the call (the reply's body and the data set while both live), and the server process's peak
// resident memory above its idle size. SQLite always; PostgreSQL as well when
// VND_BENCH_PG names a database. VND_BENCH_PRODUCTS overrides the sizes ("100000,1000000"),
// VND_BENCH_ROUNDS the rounds of each size (5), VND_BENCH_SERVER the server executable.
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "server/schema/schema.h"
#include "tests/support/loopback.h"
#include "tests/support/server_process.h"

namespace {

const char* kObject = "Vnd08500.rdmParGeral";
const std::string kBranch = "0001";
// The server refuses tokens shorter than 32 characters.
const std::string kToken = "bench-token-of-the-product-list-0123456789";

using bench::kCadProdutoSql;

// kB of a /proc/<pid>/status line ("VmHWM", "VmRSS").
long procKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

struct Setup {
  std::string name, spec, sqlitePath, pgUri, pgSchema, level, tokenFile;
  int products = 0;
  std::unique_ptr<ServerProcess> server;
  long idleKb = 0;
  std::size_t rows = 0;

  ~Setup() {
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
      rows = std::size_t(std::atoll(db->query("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = :F", {{"F", kBranch}})
                                        .rows[0][0]
                                        .toString()
                                        .c_str()));
    }
    tokenFile = (std::filesystem::temp_directory_path() / ("vnd-bench-token-" + std::to_string(getpid()))).string();
    std::ofstream(tokenFile) << kToken << "\n";
    // The server refuses a token file that others can read.
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // VND_BENCH_SERVER: another build's vnd-server, to compare two builds in the same way.
    const char* exe = std::getenv("VND_BENCH_SERVER");
    server = std::make_unique<ServerProcess>(exe && *exe ? exe : VND_SERVER_EXE, spec, tokenFile);
    if (!server->running()) throw std::runtime_error("vnd-server did not start: " + server->firstLine);
    idleKb = procKb(server->pid(), "VmRSS:");
  }
};

std::vector<std::unique_ptr<Setup>> g_setups;

// The bare engine's read of the list through its C API, on a connection of its own.
class BareRead {
 public:
  explicit BareRead(const Setup& s) : s_(s) {
    if (!s.sqlitePath.empty()) {
      sqlite3_open_v2(s.sqlitePath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
      if (sqlite3_prepare_v2(db_, bench::sqliteText(kCadProdutoSql).c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    } else {
      c_ = PQconnectdb(s.pgUri.c_str());
      PQclear(PQprepare(c_, "list", kCadProdutoSql, 0, nullptr));
    }
  }
  ~BareRead() {
    sqlite3_finalize(stmt_);
    sqlite3_close_v2(db_);
    PQfinish(c_);
  }
  std::size_t operator()() {
    return stmt_ ? bench::readSqlite(stmt_, kBranch, s_.level) : bench::readPg(c_, "list", kBranch, s_.level);
  }

 private:
  const Setup& s_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  PGconn* c_ = nullptr;
};

// The server's side alone: the call over HTTP on a kept-alive connection, the reply's bytes read
// into a buffer sized from its Content-Length, as the client receives them, and nothing more.
// A connection of its own for each call: a kept-alive one would be closed by the server while
// the bare read of a million rows runs.
class RawCall {
 public:
  RawCall(int port, const std::string& level) : port_(port) {
    const std::string body = encodeRequest({kBranch, level, level, "T"});
    request_ = "POST /rpc/" + std::string(kObject) +
               "/GetCadProduto HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Authorization: Bearer " +
               kToken + "\r\nAccept: " + kBinaryReplyType +
               "\r\n"
               "Content-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // The reply's body (its wire bytes); throws unless it is a 200 with a body.
  std::string operator()() {
    struct Fd {
      int fd;
      ~Fd() {
        if (fd >= 0) ::close(fd);
      }
    } conn{connectLoopback(port_)};
    const int fd = conn.fd;
    if (fd < 0) throw std::runtime_error("cannot connect");
    if (::send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) != ssize_t(request_.size()))
      throw std::runtime_error("send");
    std::string head;
    char buf[64 * 1024];
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) throw std::runtime_error("no reply");
      head.append(buf, std::size_t(n));
    }
    if (head.rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error(head.substr(0, head.find('\r')));
    const auto at = head.find("Content-Length: ");
    if (at == std::string::npos || at > end) throw std::runtime_error("reply without Content-Length");
    std::string body;
    body.resize(std::size_t(std::atoll(head.c_str() + at + 16)));
    std::size_t have = std::min(body.size(), head.size() - end - 4);
    std::memcpy(body.data(), head.data() + end + 4, have);
    while (have < body.size()) {
      const ssize_t n = ::recv(fd, body.data() + have, body.size() - have, 0);
      if (n <= 0) throw std::runtime_error("reply cut short");
      have += std::size_t(n);
    }
    return body;
  }

 private:
  int port_;
  std::string request_;
};

// Bytes in use from malloc, the blocks it maps on their own (a large reply's buffer) included.
std::size_t heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The peak resident size starts again from the present one (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Rounds of the three reads, alternating so that the machine's load falls on each alike: the bare
// engine, the server's side alone (over HTTP, bytes received), and the whole call into the grid's
// client data set as the product page loads it (the parameter screen's Load: LoadPacket; the data
// set freed between rounds, outside the timing). Times are each read's median; the iteration's
// time is the whole call's.
void BM_ProductList(benchmark::State& st, Setup* s) {
  BareRead bare(*s);
  RawCall raw(s->server->port(), s->level);
  auto t = makeHttpTransport("127.0.0.1", s->server->port(), kToken);
  std::vector<double> bareMs, serverMs, httpMs;
  std::size_t rows = 0, bareRows = 0, serverBytes = 0;
  double clientBytesPerRow = 0;
  long clientPeakKb = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    bareRows = bare();
    bareMs.push_back(msSince(t0));

    t0 = std::chrono::steady_clock::now();
    std::string bytes;
    try {
      bytes = raw();
    } catch (const std::exception& ex) {
      return st.SkipWithError(ex.what());
    }
    serverMs.push_back(msSince(t0));
    serverBytes = bytes.size();
    bytes = std::string();

    malloc_trim(0);
    resetPeak();
    const long idleKb = procKb(getpid(), "VmRSS:");
    t0 = std::chrono::steady_clock::now();
    const std::size_t before = heapBytes();
    RpcReply r = t->call(kObject, "GetCadProduto", {kBranch, s->level, s->level, "T"});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    auto cds = std::make_unique<TClientDataSet>();
    LoadPacket(*cds, std::move(r.result));
    r = RpcReply();
    rows = std::size_t(cds->RecordCount());
    const double ms = msSince(t0);
    httpMs.push_back(ms);
    st.SetIterationTime(ms / 1000.0);
    clientBytesPerRow = double(heapBytes() - before) / double(rows ? rows : 1);
    clientPeakKb = std::max(clientPeakKb, procKb(getpid(), "VmHWM:") - idleKb);
    cds.reset();
  }
  if (rows != s->rows || bareRows != s->rows) return st.SkipWithError("the list does not hold the branch's products");
  const long peakKb = procKb(s->server->pid(), "VmHWM:");
  const double b = median(bareMs);
  st.counters["rows"] = double(rows);
  st.counters["bare_ms"] = b;
  st.counters["server_ms"] = median(serverMs);
  st.counters["http_ms"] = median(httpMs);
  st.counters["server_ratio"] = median(serverMs) / b;
  st.counters["http_ratio"] = median(httpMs) / b;
  st.counters["client_ms"] = median(httpMs) - median(serverMs);
  st.counters["client_ratio"] = (median(httpMs) - median(serverMs)) / b;
  st.counters["reply_bytes_per_row"] = double(serverBytes) / double(rows);
  st.counters["client_bytes_per_row"] = clientBytesPerRow;
  st.counters["client_peak_bytes_per_row"] = double(clientPeakKb) * 1024.0 / double(rows);
  st.counters["server_peak_MB"] = double(peakKb - s->idleKb) / 1024.0;
  st.counters["server_bytes_per_row"] = double(peakKb - s->idleKb) * 1024.0 / double(rows);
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
      sq->sqlitePath = (std::filesystem::temp_directory_path() /
                        ("vnd-bench-list-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".db"))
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
  const char* rounds = std::getenv("VND_BENCH_ROUNDS");
  const int n = rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5;
  for (auto& s : g_setups)
    benchmark::RegisterBenchmark(("BM_ProductList/" + s->name).c_str(), BM_ProductList, s.get())
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(n);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setups.clear();
  return 0;
}
