// The grid over 100,000 records: binding it and painting one screen at a random position,
// each beside the same reads done straight on the data set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <cstdlib>
#include <random>

#include "frame/ui/grid.h"

namespace {
const int kRows = std::getenv("BENCH_ROWS") ? std::atoi(std::getenv("BENCH_ROWS")) : 100000;

// Every benchmark reads this one data set. It is built on the first call and never deleted, so the
// pointers that data sources and grids take to it hold until the process ends.
TClientDataSet& products() {
  static TClientDataSet* ds = [] {
    auto* d = new TClientDataSet("cdsProduto");
    DataPacket p;
    p.fields = {{"CDPRODUTO", FieldType::String, 10},
                {"NMPRODUTO", FieldType::String, 40},
                {"VRPRECO", FieldType::Float, 0},
                {"IDATIVO", FieldType::String, 1}};
    p.rows.reserve(kRows);
    // Row 3, for instance, is "1000000003", "Produto 3", 0.75, "S": the codes are ten digits wide,
    // as the field is, and odd rows get "S".
    for (int i = 0; i < kRows; ++i)
      p.rows.push_back({std::to_string(1000000000 + i), "Produto " + std::to_string(i), i * 0.25, i % 2 ? "S" : "N"});
    d->setData(std::move(p));
    return d;
  }();
  return *ds;
}

void BM_GridBind(benchmark::State& state) {
  TDataSource src(&products());
  TDBGrid grid;
  for (auto _ : state) {
    grid.bind(&src);
    benchmark::DoNotOptimize(grid.model()->rowCount());
    // Unbinding makes the next bind start from an empty grid again, so the measured time covers
    // both the bind and its release.
    grid.bind(nullptr);
  }
}
BENCHMARK(BM_GridBind)->Unit(benchmark::kMicrosecond);

void BM_BareCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(products().RecordCount());
}
BENCHMARK(BM_BareCount)->Unit(benchmark::kMicrosecond);

// Set by the paint benchmark and read by the two after it, so all three cover the same number of
// rows. They fall back to 30 when the paint one has not run first.
int g_visibleRows = 0;

void BM_GridPaintScreenAtRandomRow(benchmark::State& state) {
  TDataSource src(&products());
  TDBGrid grid;
  grid.resize(800, 600);
  grid.bind(&src);
  grid.show();
  // Lets the show and its layout events finish before timing starts.
  QApplication::processEvents();
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pos(0, kRows - 1);
  for (auto _ : state) {
    grid.verticalScrollBar()->setValue(pos(rng));
    // repaint() paints at once, where update() would only queue a paint that the loop never
    // processes.
    grid.viewport()->repaint();
  }
  // The extra row stands for the one cut off at the bottom: 580 pixels at 30 a row give 19 + 1 =
  // 20.
  g_visibleRows = grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize() + 1;
  state.counters["rows_on_screen"] = g_visibleRows;
}
BENCHMARK(BM_GridPaintScreenAtRandomRow)->Unit(benchmark::kMicrosecond);

// The model's share of a paint: the cells of one screen through data().
void BM_GridModelScreenAtRandomRow(benchmark::State& state) {
  TDataSource src(&products());
  TDBGrid grid;
  grid.bind(&src);
  QAbstractItemModel* m = grid.model();
  int rows = g_visibleRows > 0 ? g_visibleRows : 30;
  std::mt19937 rng(42);
  // The last start leaves a full screen below it: with 100,000 rows and 30 on screen, it is 99,970
  // and the last row read is 99,999.
  std::uniform_int_distribution<int> pos(0, kRows - rows);
  for (auto _ : state) {
    int first = pos(rng);
    for (int r = first; r < first + rows; ++r)
      for (int c = 0; c < m->columnCount(); ++c) benchmark::DoNotOptimize(m->data(m->index(r, c), Qt::DisplayRole));
  }
}
BENCHMARK(BM_GridModelScreenAtRandomRow)->Unit(benchmark::kMicrosecond);

// Same seed and range as the model benchmark, so both visit the same rows and the difference is
// the model's cost.
void BM_BareReadScreenAtRandomRow(benchmark::State& state) {
  TClientDataSet& ds = products();
  int rows = g_visibleRows > 0 ? g_visibleRows : 30;
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pos(0, kRows - rows);
  for (auto _ : state) {
    int first = pos(rng);
    for (int r = first; r < first + rows; ++r)
      for (const auto& f : ds.Fields()) benchmark::DoNotOptimize(f->DisplayTextAt(r));
  }
}
BENCHMARK(BM_BareReadScreenAtRandomRow)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform while being constructed. A platform
  // already set in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
