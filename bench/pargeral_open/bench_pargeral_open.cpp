// Opening the parameter screen on the demo database: from criaParGeral to the first page shown
// with its data (general and branch records loaded, the window painted), offscreen, on the
// in-process server over a SQLite file. Beside it the bare work: the same three server calls of
// the first activation dispatched straight to the registry, no screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "Cli_vnd08500/frm_par_geral.h"
#include "Cli_vnd08500/unit.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/platform.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

const char* kObject = "Vnd08500.rdmParGeral";

struct Demo {
  std::string path, spec;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;

  Demo() {
    path = (std::filesystem::temp_directory_path() / ("bench_pargeral_" + std::to_string(::getpid()) + ".db")).string();
    spec = "sqlite:" + path;
    db = DbConnection::open(spec);
    createSchema(*db);
    loadDemoData(*db, DemoOptions{});
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registerAllObjects(*registry);
    setEmbeddedDispatcher(registry.get());
    dtmDBGeral.connect(spec);
    PlatformSettings s;
    s.branch = "0001";
    s.dbSpec = spec;
    setPlatformSettings(s);
  }
  ~Demo() {
    dtmDBGeral.disconnect();
    setEmbeddedDispatcher(nullptr);
    registry.reset();
    db.reset();
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
  }
};

Demo& demo() {
  static Demo d;
  return d;
}

void settle() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_OpenParGeralToFirstPage(benchmark::State& state) {
  demo();
  for (auto _ : state) {
    Cli_vnd08500::criaParGeral();
    TfrmParGeral* f = Cli_vnd08500::frmParGeral;
    if (!f) throw std::runtime_error("criaParGeral showed no screen");
    f->activateWindow();
    QElapsedTimer wait;
    wait.start();
    // Offscreen the activation arrives through the event loop.
    while (Cli_vnd08500::boPrimVez && wait.elapsed() < 10000) QApplication::processEvents();
    if (Cli_vnd08500::boPrimVez) throw std::runtime_error("the first activation did not run");
    f->repaint();
    state.PauseTiming();
    f->close();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenParGeralToFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The first activation's data work alone: the three calls dispatched to the registry and the
// two packets loaded into client data sets.
void BM_BareFirstActivationCalls(benchmark::State& state) {
  ServerRegistry& r = *demo().registry;
  for (auto _ : state) {
    TClientDataSet geral("cdsParGeral"), filial("cdsParaVend");
    RpcReply g = r.dispatch(kObject, "GetParGeral", {});
    benchmark::DoNotOptimize(r.dispatch(kObject, "InsParaVend", {}));
    RpcReply v = r.dispatch(kObject, "GetParaVend", {std::string(), std::string("T")});
    if (!g.ok || !v.ok) throw std::runtime_error(g.ok ? v.error : g.error);
    geral.setData(g.result.packet());
    filial.setData(v.result.packet());
    benchmark::DoNotOptimize(filial.RecordCount());
  }
}
BENCHMARK(BM_BareFirstActivationCalls)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir settings;  // window sizes of this run
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
