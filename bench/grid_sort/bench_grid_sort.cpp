// Sorting the product grid by a title click: 100,000 records of the product list's shape, by a
// text (name), a fixed-width code and a number (tare), each click reversing the order, through
// the grid bound to the data set (order built, view reset, current row kept). Beside it, in the
// same run, a bare std::sort of the same names already copied into a vector: the floor for
// ordering these texts. BENCH_ROWS overrides the size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frame/ui/grid.h"

namespace {
const int kRows = std::getenv("BENCH_ROWS") ? std::atoi(std::getenv("BENCH_ROWS")) : 100000;

// Names in random order, as a real list is (loaded by tree code, not by name).
std::string nameOf(int i) {
  static const char* words[] = {"ARROZ", "FEIJAO", "CAFE", "ACUCAR", "OLEO", "SABAO", "LEITE", "PAO", "SUCO", "AGUA"};
  std::mt19937 rng{unsigned(i)};
  std::string s = words[rng() % 10];
  s += ' ';
  s += words[rng() % 10];
  s += ' ' + std::to_string(rng() % 100000);
  return s;
}

TClientDataSet& products() {
  static TClientDataSet* ds = [] {
    auto* d = new TClientDataSet("cdsCadProduto");
    DataPacket p;
    p.fields = {{"CDPRODUTO", FieldType::String, 10},    {"CDARVPROD", FieldType::String, 20},
                {"NMPRODUTO", FieldType::String, 40},    {"CDBARPRODUTO", FieldType::String, 20},
                {"NMPRODIMPFIS", FieldType::String, 30}, {"IDPESAPROD", FieldType::String, 1},
                {"QTTARAPROD", FieldType::Float, 0},     {"IDPRODATIV", FieldType::String, 1},
                {"IDPRODATIVPR", FieldType::String, 1},  {"IDCOBTXSERV", FieldType::String, 1},
                {"NMFOTOPROD", FieldType::String, 60},   {"IDTIPOPROD", FieldType::String, 1}};
    p.rows.reserve(std::size_t(kRows));
    std::mt19937 rng(7);
    for (int i = 0; i < kRows; ++i) {
      const std::string code = std::to_string(1000000000 + i);
      p.rows.push_back({code, "0101" + code.substr(0, 9), nameOf(i), "789" + code, nameOf(i).substr(0, 30),
                        i % 3 ? "N" : "S", i % 5 ? Variant(double(rng() % 1000) / 100.0) : Variant(), "S", "S",
                        i % 2 ? "S" : "N", Variant(), std::to_string(i % 10)});
    }
    d->setData(std::move(p));
    return d;
  }();
  return *ds;
}

void sortByTitle(benchmark::State& state, const char* field) {
  TClientDataSet& ds = products();
  TDataSource src(&ds);
  TDBGrid grid;
  grid.resize(800, 600);
  grid.SortOnTitleClick = true;
  grid.bind(&src);
  ds.setRecNo(kRows / 2);
  const int section = IndiceCol(&grid, field);
  for (auto _ : state) {
    grid.titleClicked(section);  // ascending, then descending, ...
    benchmark::DoNotOptimize(ds.RecNo());
  }
  ds.setIndexField("");
  state.counters["rows"] = kRows;
}

void BM_TitleClickSortByName(benchmark::State& s) { sortByTitle(s, "NMPRODUTO"); }
void BM_TitleClickSortByCode(benchmark::State& s) { sortByTitle(s, "CDARVPROD"); }
void BM_TitleClickSortByTare(benchmark::State& s) { sortByTitle(s, "QTTARAPROD"); }
BENCHMARK(BM_TitleClickSortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleClickSortByCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleClickSortByTare)->Unit(benchmark::kMillisecond);

// The floor: the same names, already in a vector, ordered by position with std::sort.
void BM_BareSortOfTheNames(benchmark::State& state) {
  std::vector<std::string> names;
  names.reserve(std::size_t(kRows));
  for (int i = 0; i < kRows; ++i) names.push_back(nameOf(i));
  std::vector<int> order(names.size());
  bool desc = false;
  for (auto _ : state) {
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return desc ? names[std::size_t(b)] < names[std::size_t(a)] : names[std::size_t(a)] < names[std::size_t(b)];
    });
    desc = !desc;
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_BareSortOfTheNames)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
