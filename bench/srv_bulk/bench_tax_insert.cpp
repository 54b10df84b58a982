// The automatic tax registration calls Delete and Insert once per product: 10,000 of each in a
// row through the in-process server, beside the same two statements on the bare database.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/net/net_connection.h"
#include "server/objects/rdm_par_geral.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// Times pairs of delete and insert over one shared SQLite database, first as direct statements and
// then as server calls. The fixture is built on first use, before either timed loop, and lives
// until the program exits. Both benchmarks walk the same product list in the same order, and each
// delete clears the way for the insert after it.
constexpr int kCalls = 10000;

// Stand-alone object with just the bulk methods, added by the fixture only when the registry has
// no object of that name.
class BulkAreaOnly : public RemoteObject {
 public:
  BulkAreaOnly() : RemoteObject("Vnd08500.rdmParGeral") { defParGeralBulk(*this); }
};

struct Fixture {
  Fixture() {
    path = (std::filesystem::temp_directory_path() / ("bench_srv_bulk_" + std::to_string(::getpid()) + ".db")).string();
    db = DbConnection::open("sqlite:" + path);
    createSchema(*db);
    DemoOptions o;
    o.products = 2000;
    loadDemoData(*db, o);
    for (const Row& r : db->query("SELECT CDPRODUTO FROM PRODFILIAL WHERE CDFILIAL = '0001' ORDER BY CDPRODUTO").rows)
      products.push_back(r[0].toString());
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registerAllObjects(*registry);
    if (!registry->find("Vnd08500.rdmParGeral")) registry->add<BulkAreaOnly>();
    // Stays set for the fixture's whole life, so the server benchmark only has to open a
    // connection. The destructor clears it before the registry goes.
    setEmbeddedDispatcher(registry.get());
  }
  ~Fixture() {
    setEmbeddedDispatcher(nullptr);
    registry.reset();
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  }
  std::string path;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  std::vector<std::string> products;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TaxDeleteInsert_Server(benchmark::State& state) {
  Fixture& f = fixture();
  TNetConnection net("Vnd08500.rdmParGeral");
  net.Open();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // The index wraps when there are fewer products than calls: with 2,000 codes, i = 2000 is
      // back at the first. The list must not be empty, or the remainder would divide by zero.
      const std::string& p = f.products[std::size_t(i) % f.products.size()];
      // The delete has to come first, since wrapping and later iterations come back to products
      // that already have a row.
      CheckResultServ(net.Call("Delete", {"0001", p}));
      CheckResultServ(net.Call("Insert", {p, "01", 18.0, "0001"}));
    }
  }
  // Each product counts as two calls, so an iteration of 4 seconds shows 5,000 calls/s.
  state.counters["calls/s"] = benchmark::Counter(2.0 * kCalls, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TaxDeleteInsert_BareDb(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      const std::string& p = f.products[std::size_t(i) % f.products.size()];
      // No transaction is opened around the loop, so each statement stands by itself, as the
      // separate server calls do.
      f.db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :F AND CDPRODUTO = :P", {{"F", "0001"}, {"P", p}});
      f.db->execute("INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) VALUES (:F, :P, :I, :V)",
                    {{"F", "0001"}, {"P", p}, {"I", "01"}, {"V", 18.0}});
    }
  }
  state.counters["calls/s"] = benchmark::Counter(2.0 * kCalls, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_TaxDeleteInsert_BareDb)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TaxDeleteInsert_Server)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
