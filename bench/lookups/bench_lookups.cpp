// The screens' lookup queries through the application server, beside the direct database read
// the host made before, in the same run: a one-row lookup round trip over HTTP (p50 and p99 of
// single calls) and a branch's product pick list (SQL_Pesquisa_Produto_CDS) of 100,000
// products, into the client data set. The server is a real vnd-server process; the caller is a
// scoped identity of the branch, so the scope checks run. SQLite always; PostgreSQL as well when
// VND_BENCH_PG names a database. VND_BENCH_PRODUCTS overrides the size (100000).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "frame/data/dataset.h"
#include "frame/db/connection.h"
#include "frame/db/lookup_query.h"
#include "frame/net/lib_functions.h"
#include "server/identity.h"
#include "server/schema/schema.h"
#include "tests/support/server_process.h"

namespace {

const std::string kBranch = "0001";

// One database with a server process running on it. The caller fills in name, spec, products and
// the path or schema fields, then calls build(). The benchmarks hold plain pointers to it, so it
// has to outlive the run.
struct Setup {
  std::string name, spec, sqlitePath, pgUri, pgSchema, tokenFile, token;
  int products = 0;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<DbConnection> direct;  // the read-only connection the host used to hold

  ~Setup() {
    // The connection and the server process both have the database open, so they end before the
    // schema is dropped or the files are deleted.
    direct.reset();
    server.reset();
    if (!pgSchema.empty()) DbConnection::open(pgUri)->executeScript("DROP SCHEMA " + pgSchema + " CASCADE");
    if (!sqlitePath.empty())
      for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(sqlitePath + s);
    if (!tokenFile.empty()) std::filesystem::remove(tokenFile);
  }
  void build() {
    {
      // The loading connection lives only in this block, so it is closed before the server opens
      // the same database.
      auto db = DbConnection::open(spec);
      createSchema(*db);
      DemoOptions o;
      o.products = products;
      loadDemoData(*db, o);
    }
    token = newToken();
    tokenFile = (std::filesystem::temp_directory_path() / ("vnd-bench-lookups-" + std::to_string(getpid()))).string();
    // The file holds the token's hash with the identity, its branch and its right; the token
    // itself stays in memory for route() to present. The temporary stream closes at the end of the
    // statement, so the line is on file before the server starts.
    std::ofstream(tokenFile) << "loja1 " << tokenHash(token) << " " << kBranch << " escrita\n";
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server = std::make_unique<ServerProcess>(VND_SERVER_EXE, spec, tokenFile);
    if (!server->running()) throw std::runtime_error("vnd-server did not start: " + server->firstLine);
    direct = DbConnection::open(spec, OpenMode::ReadOnly);
  }
};

std::vector<std::unique_ptr<Setup>> g_setups;
// Filled by the benchmarks and read by main for the summary, for example
// "SQLite/100000/list/http". A case that was filtered out or failed leaves no entry and prints as
// 0.
std::map<std::string, double> g_medianMs;  // "<setup>/<what>/<path>"

// Through the server, or directly on the read-only connection (the query's own connection).
void route(Setup* s, bool http) {
  // The route is global state, so each benchmark sets it before its first timed call and does not
  // depend on which case ran before. Each branch also undoes the other one: the HTTP route drops
  // the direct connection, and the direct route drops the server.
  if (http) {
    connectLookupsToServer("127.0.0.1", s->server->port(), s->token);
    dtmDBGeral.disconnect();
  } else {
    disconnectLookups();
    dtmDBGeral.adcGeral.reset();
    dtmDBGeral.setConnection(DbConnection::open(s->spec, OpenMode::ReadOnly));
  }
}

// Takes a copy, so sorting leaves the caller's samples in order. The index is q * n rounded down
// and held to the last element: 2000 samples give index 1000 for p50 and 1980 for p99, and 7
// samples give index 3, the middle one. No samples give 0.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void BM_OneRowLookup(benchmark::State& st, Setup* s, bool http) {
  route(s, http);
  TADOIBQuery q("qryValTabePreco");
  q.LoadNamed("Cli_vnd08500");
  q.ParamByName("P_CDFILIAL").setAsString(kBranch);
  q.ParamByName("P_CDTABEPREC").setAsString("001");
  std::vector<double> us;
  for (auto _ : st) {
    // Each call is timed on its own because the library reports only a mean over the iterations,
    // from which no percentile can be had. Loading the query and binding its parameters stay
    // outside the loop.
    const auto t0 = std::chrono::steady_clock::now();
    q.Open();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    // An empty result could come back quickly and pass for a good time, so anything but one row
    // fails the case, and no median is stored.
    if (q.RecordCount() != 1) return st.SkipWithError("the lookup does not find its row");
  }
  st.counters["p50_us"] = percentile(us, 0.5);
  st.counters["p99_us"] = percentile(us, 0.99);
  // The samples are in microseconds and the map holds milliseconds.
  g_medianMs[s->name + "/one-row/" + (http ? "http" : "direct")] = percentile(us, 0.5) / 1000.0;
  disconnectLookups();
}

void BM_BranchProductList(benchmark::State& st, Setup* s, bool http) {
  route(s, http);
  std::vector<double> ms;
  std::size_t rows = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    // A new data set per round makes every load start from empty. Its creation is timed, while
    // freeing the rows falls in the paused stretch below.
    auto cds = std::make_unique<TClientDataSet>();
    SQL_Pesquisa_Produto_CDS(kBranch, *cds);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    rows = std::size_t(cds->RecordCount());
    st.PauseTiming();
    cds.reset();
    st.ResumeTiming();
  }
  st.counters["rows"] = double(rows);
  st.counters["p50_ms"] = percentile(ms, 0.5);
  g_medianMs[s->name + "/list/" + (http ? "http" : "direct")] = percentile(ms, 0.5);
  disconnectLookups();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* sizeEnv = std::getenv("VND_BENCH_PRODUCTS");
  const int products = sizeEnv && *sizeEnv ? std::atoi(sizeEnv) : 100000;
  try {
    auto sq = std::make_unique<Setup>();
    sq->name = "SQLite/" + std::to_string(products);
    sq->products = products;
    sq->sqlitePath =
        (std::filesystem::temp_directory_path() / ("vnd-bench-lookups-" + std::to_string(getpid()) + ".db")).string();
    sq->spec = "sqlite:" + sq->sqlitePath;
    sq->build();
    g_setups.push_back(std::move(sq));
    if (const char* uri = std::getenv("VND_BENCH_PG"); uri && *uri) {
      auto pg = std::make_unique<Setup>();
      pg->name = "PostgreSQL/" + std::to_string(products);
      pg->products = products;
      pg->pgSchema = "vnd_bench_lookups_" + std::to_string(getpid());
      // The schema has to exist before build() opens the URI that names it and creates the tables
      // there.
      DbConnection::open(uri)->executeScript("CREATE SCHEMA " + pg->pgSchema);
      pg->pgUri = bench::pgSchemaUri(uri, pg->pgSchema);
      pg->spec = pg->pgUri;
      pg->build();
      g_setups.push_back(std::move(pg));
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench_lookups: %s\n", ex.what());
    // Clears away the setups that were already complete; the one that threw is destroyed as the
    // exception leaves the try block.
    g_setups.clear();
    return 1;
  }
  for (auto& s : g_setups)
    for (bool http : {false, true}) {
      const std::string path = http ? "Http" : "Direct";
      // Real time is used because the server works in another process, whose CPU time this one
      // does not see. The fixed iteration count spares trial runs and gives the percentiles a
      // known number of samples.
      benchmark::RegisterBenchmark(("BM_OneRowLookup_" + path + "/" + s->name).c_str(), BM_OneRowLookup, s.get(), http)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime()
          ->Iterations(2000);
      benchmark::RegisterBenchmark(("BM_BranchProductList_" + path + "/" + s->name).c_str(), BM_BranchProductList,
                                   s.get(), http)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(7);
    }
  benchmark::RunSpecifiedBenchmarks();
  for (auto& s : g_setups) {
    // The ratio is HTTP over direct: 120 ms against 80 ms prints 1.50. A missing direct median
    // reads as 0, and the ratio is then printed as 0 instead of dividing by it.
    const double d = g_medianMs[s->name + "/list/direct"], h = g_medianMs[s->name + "/list/http"];
    std::printf(
        "%s: one-row lookup p50 %.3f ms over HTTP (%.3f ms direct); product list p50 %.1f ms over HTTP, "
        "%.1f ms direct, ratio %.2f\n",
        s->name.c_str(), g_medianMs[s->name + "/one-row/http"], g_medianMs[s->name + "/one-row/direct"], h, d,
        d > 0 ? h / d : 0.0);
  }
  benchmark::Shutdown();
  // The registered benchmarks keep raw pointers into these setups, so they are destroyed only
  // after the run; this stops the servers and removes the databases.
  g_setups.clear();
  return 0;
}
