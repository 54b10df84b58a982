// The touch pick list over a branch's 100,000 products: how long the list takes to follow the
// filter, per key typed into its "Filtrar..." box (narrowing as letters are added, widening as
// they are taken back), each key including the repaint of the rows shown; and how long the list
// takes to open. The real dialog of the Qt service, offscreen. BENCH_ROWS overrides the size.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "frame/data/dataset.h"
#include "frame/ui/dialogs.h"

namespace {
const int kRows = std::getenv("BENCH_ROWS") ? std::atoi(std::getenv("BENCH_ROWS")) : 100000;

std::string nameOf(int i) {
  static const char* words[] = {"ARROZ", "FEIJÃO", "CAFÉ", "AÇÚCAR", "ÓLEO", "SABÃO", "LEITE", "PÃO", "SUCO", "ÁGUA"};
  std::mt19937 rng{unsigned(i)};
  std::string s = words[rng() % 10];
  s += ' ';
  s += words[rng() % 10];
  s += ' ' + std::to_string(rng() % 100000);
  return s;
}

TClientDataSet& products() {
  static TClientDataSet* ds = [] {
    auto* d = new TClientDataSet("cdsListaProduto");
    DataPacket p;
    p.fields = {{"CDPRODUTO", FieldType::String, 10},
                {"CDARVPROD", FieldType::String, 20},
                {"NMPRODUTO", FieldType::String, 50}};
    p.rows.reserve(std::size_t(kRows));
    for (int i = 0; i < kRows; ++i) {
      const std::string code = std::to_string(1000000000 + i);
      p.rows.push_back({code, "0101" + code.substr(1, 9), nameOf(i)});
    }
    d->setData(std::move(p));
    d->FieldByName("CDPRODUTO").Visible = false;
    return d;
  }();
  return *ds;
}

// Runs `inside` with the touch pick list open on the products, then closes it.
void withPickList(const std::function<void(QWidget*)>& inside) {
  TDataSource src(&products());
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    inside(dlg);
    QMetaObject::invokeMethod(dlg, "reject");
  });
  dialogs().pickRow(src, "Produto inicial", {}, true);
}

// Each iteration is one key: the filter grows letter by letter to "feijão 1", then shrinks back.
void BM_TouchPickFollowsEachKey(benchmark::State& state) {
  const QStringList steps = [] {
    const QString word = QString::fromUtf8("feijão 1");
    QStringList s;
    for (int i = 1; i <= word.size(); ++i) s << word.left(i);
    for (int i = word.size() - 1; i >= 0; --i) s << word.left(i);
    return s;
  }();
  withPickList([&](QWidget* dlg) {
    auto* filter = dlg->findChild<QLineEdit*>("edtFiltro");
    auto* view = dlg->findChild<QTableView*>("dbgLista");
    int i = 0, shown = 0;
    double slowest = 0;
    QElapsedTimer t;
    for (auto _ : state) {
      t.start();
      filter->setText(steps[i++ % steps.size()]);
      QApplication::processEvents();
      view->viewport()->repaint();
      shown = view->model()->rowCount();
      slowest = std::max(slowest, t.nsecsElapsed() / 1e6);
    }
    state.counters["slowest_key_ms"] = slowest;
    state.counters["rows"] = kRows;
    state.counters["rows_left_last"] = shown;
  });
}
BENCHMARK(BM_TouchPickFollowsEachKey)->Unit(benchmark::kMillisecond)->Iterations(32);

void BM_TouchPickOpens(benchmark::State& state) {
  for (auto _ : state) withPickList([](QWidget* dlg) { QApplication::processEvents(); });
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_TouchPickOpens)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
