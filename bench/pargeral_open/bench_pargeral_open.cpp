// Opening the parameter screen on the demo database: from criaParGeral to the first page shown
// with its data (general and branch records loaded, the window painted), offscreen, on the
// in-process server over a SQLite file. Beside it the bare work: the same three server calls of
// the first activation dispatched straight to the registry, no screen.
// Then the product page of a chain's size over HTTP: a real vnd-server process on a SQLite file
// with VND_BENCH_PRODUCTS (100,000) sellable products; from the click on "Parâmetros Gerais
// Produto" in the tree to its list loaded and the window painted.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Cli_vnd08500/frm_par_geral.h"
#include "Cli_vnd08500/unit.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/platform.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/support/server_process.h"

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
    use();
  }
  void use() {
    dtmDBGeral.disconnect();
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

// The product page over HTTP. The screen's own connections go to the server process through the
// platform settings; the lookup queries read the same file directly, as a host's do.
struct RemoteDemo {
  std::string path, spec, tokenFile;
  std::unique_ptr<ServerProcess> server;
  std::size_t products = 0;

  RemoteDemo() {
    const char* env = std::getenv("VND_BENCH_PRODUCTS");
    const int n = env && *env ? std::atoi(env) : 100000;
    path = (std::filesystem::temp_directory_path() / ("bench_pargeral_http_" + std::to_string(::getpid()) + ".db"))
               .string();
    spec = "sqlite:" + path;
    {
      auto db = DbConnection::open(spec);
      createSchema(*db);
      DemoOptions o;
      o.products = n;
      loadDemoData(*db, o);
      products = std::size_t(std::atoll(
          db->query("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = '0001'").rows[0][0].toString().c_str()));
    }
    tokenFile =
        (std::filesystem::temp_directory_path() / ("bench_pargeral_token_" + std::to_string(::getpid()))).string();
    std::ofstream(tokenFile) << "bench-pargeral-token-0123456789abcdef\n";
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server = std::make_unique<ServerProcess>(VND_SERVER_EXE, spec, tokenFile);
    if (!server->running()) throw std::runtime_error("vnd-server did not start: " + server->firstLine);
  }
  ~RemoteDemo() {
    server.reset();
    std::filesystem::remove(tokenFile);
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
  }
  // Points the screens at the server and the lookups at the file (restored by the caller).
  void use() {
    dtmDBGeral.disconnect();
    dtmDBGeral.connect(spec);
    PlatformSettings s;
    s.branch = "0001";
    s.dbSpec = spec;
    s.webUrl = "127.0.0.1";
    s.webPort = server->port();
    s.token = "bench-pargeral-token-0123456789abcdef";
    setPlatformSettings(s);
  }
};

QTreeWidgetItem* nodeNamed(TfrmParGeral* f, const QString& caption) {
  for (QTreeWidgetItemIterator it(f->trvParGeral); *it; ++it)
    if ((*it)->text(0) == caption) return *it;
  return nullptr;
}

void BM_ProductPageShownAfterTreeClickHttp(benchmark::State& state) {
  demo();
  static RemoteDemo remote;
  remote.use();
  Cli_vnd08500::criaParGeral();
  TfrmParGeral* f = Cli_vnd08500::frmParGeral;
  if (!f) throw std::runtime_error("criaParGeral showed no screen");
  f->activateWindow();
  QElapsedTimer wait;
  wait.start();
  while (Cli_vnd08500::boPrimVez && wait.elapsed() < 10000) QApplication::processEvents();
  QTreeWidgetItem* produto = nodeNamed(f, QString::fromUtf8("Parâmetros Gerais Produto"));
  QTreeWidgetItem* geral = f->trvParGeral->topLevelItem(0);
  TClientDataSet* list = f->DataSetByName("cdsCadProduto");
  if (!produto || !geral || !list) throw std::runtime_error("no product node or list");
  std::size_t rows = 0;
  for (auto _ : state) {
    f->trvParGeral->setCurrentItem(produto);
    QApplication::processEvents();
    f->repaint();
    rows = std::size_t(list->Active() ? list->RecordCount() : 0);
    state.PauseTiming();
    f->trvParGeral->setCurrentItem(geral);  // away, so that the next click loads again
    QApplication::processEvents();
    state.ResumeTiming();
  }
  f->close();
  settle();
  // The page lists every level of the product tree: the sellable products and their groups.
  if (rows < remote.products)
    state.SkipWithError(
        ("the list holds " + std::to_string(rows) + " rows of " + std::to_string(remote.products)).c_str());
  state.counters["rows"] = double(rows);
  demo().use();
}
BENCHMARK(BM_ProductPageShownAfterTreeClickHttp)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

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
