// What running a server call off the GUI thread costs: GetParGeral on the demo SQLite file,
// called on the registry itself (the bare engine of this work), through the connection in
// place, and through the connection with the screens' call runner (worker thread, window kept
// alive). All three in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "frame/db/connection.h"
#include "frame/net/net_connection.h"
#include "frame/ui/busy_indicator.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

struct Env {
  std::string path;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  Env() {
    path =
        (std::filesystem::temp_directory_path() / ("bench_long_work_" + std::to_string(::getpid()) + ".db")).string();
    db = DbConnection::open("sqlite:" + path);
    createSchema(*db);
    loadDemoData(*db, DemoOptions{});
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registerAllObjects(*registry);
    setEmbeddedDispatcher(registry.get());
  }
  ~Env() {
    setEmbeddedDispatcher(nullptr);
    registry.reset();
    db.reset();
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path + ext);
  }
};

Env& env() {
  static Env e;
  return e;
}

void BM_Bare_RegistryDispatch(benchmark::State& state) {
  Env& e = env();
  for (auto _ : state) {
    RpcReply r = e.registry->dispatch("Vnd08500.rdmParGeral", "GetParGeral", {});
    if (!r.ok) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Bare_RegistryDispatch)->Unit(benchmark::kMicrosecond);

void BM_ConnectionCallInPlace(benchmark::State& state) {
  env();
  setCallRunner({});
  TNetConnection con("Vnd08500.rdmParGeral");
  con.Open();
  for (auto _ : state) benchmark::DoNotOptimize(con.Call("GetParGeral"));
}
BENCHMARK(BM_ConnectionCallInPlace)->Unit(benchmark::kMicrosecond);

void BM_ConnectionCallOffTheGuiThread(benchmark::State& state) {
  env();
  installUiServices();  // the runner the screens use
  TNetConnection con("Vnd08500.rdmParGeral");
  con.Open();
  for (auto _ : state) benchmark::DoNotOptimize(con.Call("GetParGeral"));
  setCallRunner({});
}
BENCHMARK(BM_ConnectionCallOffTheGuiThread)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
