// Server overhead beside the bare database in the same run: a packet read through the registry
// (in-process and over HTTP) against the SELECT alone, and a change set applied against the
// same UPDATEs written by hand. SQLite in a temporary file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/change_set.h"
#include "server/registry.h"

namespace {

// The lengths 10 and 40 match the VARCHAR columns of the table that Fixture creates.
const TableSpec kSpec{"ITEM", {"CDITEM"}, {"NMITEM", "QTITEM", "VRITEM"}, {}, {{"CDITEM", 10}, {"NMITEM", 40}}};
// The fixed order makes LIMIT pick the same first N rows every time. Column positions matter too:
// flip changes index 2 (QTITEM) and BM_BareUpdates takes its key from index 0.
const char* kSelect = "SELECT CDITEM, NMITEM, QTITEM, VRITEM FROM ITEM ORDER BY CDITEM LIMIT :N";

// One table reached three ways: directly through db, through the registry, and over HTTP. The
// members' order counts, as spec is initialized from path.
struct Fixture {
  std::string path =
      (std::filesystem::temp_directory_path() / ("vnd-bench-" + std::to_string(getpid()) + ".db")).string();
  std::string spec = "sqlite:" + path;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  std::unique_ptr<HttpServer> http;

  Fixture() {
    db = DbConnection::open(spec);
    db->executeScript(
        "CREATE TABLE ITEM (CDITEM VARCHAR(10) PRIMARY KEY, NMITEM VARCHAR(40), QTITEM INTEGER, VRITEM DOUBLE PRECISION)");
    DbTransaction tx(*db);
    // Keys run from 1000000000 to 1000099999, all ten digits long, so their text order is also
    // their numeric order.
    for (int i = 0; i < 100000; ++i)
      db->execute("INSERT INTO ITEM VALUES (:C, :N, :Q, :V)", {{"C", std::to_string(1000000000 + i)},
                                                               {"N", "Item " + std::to_string(i)},
                                                               {"Q", i % 50},
                                                               {"V", i * 0.01}});
    // Committed before the registry's pool is used, since other connections see only committed
    // rows.
    tx.commit();
    struct Rdm : RemoteObject {
      Rdm() : RemoteObject("Bench.rdmItem") {
        def("GetItem", &Rdm::GetItem);
        def("SetItem", &Rdm::SetItem);
      }
      DataPacket GetItem(DbConnection& d, std::int64_t n) { return readPacket(d, kSpec, kSelect, {{"N", n}}); }
      void SetItem(DbConnection& d, const ChangeSet& c) { applyChangeSet(d, kSpec, c); }
    };
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 4));
    registry->add<Rdm>();
    HttpServerOptions o;
    o.logToStderr = false;
    http = std::make_unique<HttpServer>(*registry, o);
    http->start();
  }
  ~Fixture() {
    // Reverse order of construction: the server was given a reference to the registry, so it goes
    // first, and the database files are removed last.
    http.reset();
    registry.reset();
    db.reset();
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
  }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

void BM_BareSelect(benchmark::State& st) {
  // DoNotOptimize keeps the compiler from discarding the unused result. Items are rows, so the
  // rate reads as rows per second.
  for (auto _ : st) benchmark::DoNotOptimize(fx().db->query(kSelect, {{"N", st.range(0)}}));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
void BM_GetInProcess(benchmark::State& st) {
  auto t = makeInProcessTransport(*fx().registry);
  for (auto _ : st) benchmark::DoNotOptimize(t->call("Bench.rdmItem", "GetItem", {Variant(st.range(0))}));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
void BM_GetHttp(benchmark::State& st) {
  auto t = makeHttpTransport("127.0.0.1", fx().http->port());
  for (auto _ : st) benchmark::DoNotOptimize(t->call("Bench.rdmItem", "GetItem", {Variant(st.range(0))}));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// Every row's QTITEM flips between two values, so each iteration changes the rows it reads.
ChangeSet flip(const DataPacket& p, int iteration) {
  ChangeSet c;
  c.fields = p.fields;
  for (const Row& r : p.rows) {
    Row now = r;
    // An odd iteration goes from 2 to 1, an even one from 1 to 2. Both the old and the new value
    // are set here, so a packet read once before the loop serves every iteration although its own
    // QTITEM is soon out of date. The third flag marks QTITEM as the changed column.
    now[2] = Variant(std::int64_t(iteration % 2 ? 1 : 2));
    Row before = r;
    before[2] = Variant(std::int64_t(iteration % 2 ? 2 : 1));
    c.rows.push_back({ChangeKind::Modify, before, now, {false, false, true, false}});
  }
  return c;
}

// Puts the first n rows at 2, the old value that iteration 1 expects. The library may call a
// benchmark function several times while it settles the iteration count, and each call restarts at
// i = 1; after an odd number of flips the rows would still hold 1 and the old value would not
// match.
void prepareFlip(int n) {
  fx().db->execute("UPDATE ITEM SET QTITEM = 2 WHERE CDITEM IN (SELECT CDITEM FROM ITEM ORDER BY CDITEM LIMIT :N)",
                   {{"N", n}});
}

void BM_BareUpdates(benchmark::State& st) {
  prepareFlip(int(st.range(0)));
  DataPacket p = fx().db->query(kSelect, {{"N", st.range(0)}});
  int i = 1;
  for (auto _ : st) {
    // One transaction per iteration covers all N updates. Each UPDATE also compares the old
    // QTITEM, so i must advance by one per committed pass or the statements would match no row.
    DbTransaction tx(*fx().db);
    for (const Row& r : p.rows)
      fx().db->execute("UPDATE ITEM SET QTITEM = :Q WHERE CDITEM = :C AND QTITEM IS :O",
                       {{"Q", i % 2 ? 1 : 2}, {"C", r[0]}, {"O", i % 2 ? 2 : 1}});
    tx.commit();
    ++i;
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
void BM_ApplyChangeSet(benchmark::State& st) {
  prepareFlip(int(st.range(0)));
  DataPacket p = fx().db->query(kSelect, {{"N", st.range(0)}});
  int i = 1;
  for (auto _ : st) {
    // flip runs inside the timed loop, so building the change set, with two copies of each row, is
    // part of the measured time.
    applyChangeSet(*fx().db, kSpec, flip(p, i));
    ++i;
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
void BM_SetInProcess(benchmark::State& st) {
  prepareFlip(int(st.range(0)));
  DataPacket p = fx().db->query(kSelect, {{"N", st.range(0)}});
  auto t = makeInProcessTransport(*fx().registry);
  int i = 1;
  for (auto _ : st) {
    RpcReply r = t->call("Bench.rdmItem", "SetItem", {flip(p, i)});
    // A failed reply marks the run as an error, so its time is not reported as a valid result.
    if (!r.ok) st.SkipWithError(r.error.c_str());
    ++i;
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

BENCHMARK(BM_BareSelect)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetInProcess)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetHttp)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// The write benchmarks stop at 1,000 rows, while the reads go up to the whole table.
BENCHMARK(BM_BareUpdates)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyChangeSet)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetInProcess)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fx();  // the 100,000-row table is built before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  // The fixture is a static, so it outlives this call and removes its files when the process
  // exits.
  benchmark::Shutdown();
  return 0;
}
