// Packet encode/decode, client data set load and Delta, each beside the bare SQLite read of the
// same 100,000 rows in the same run, so that the ratios hold on a noisy machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "frame/data/dataset.h"

namespace {

// Measures one product packet of 100,000 generated rows through encode, decode, load into a client
// data set, edit, delta and filter, with SQLite reads of the same rows as the yardstick.
// productPacket builds the rows once per process, and SqliteFixture copies those very rows into a
// table, so both sides work on equal data. Set-up sits before each timing loop or inside a paused
// section. The data set benchmarks load their own TClientDataSet from the shared packet, which
// stays const throughout. The edit benchmarks call MergeChangeLog between rounds, so that changes
// from one round do not pile up in the next.
constexpr int kRows = 100'000;

// Pads with zeros on the left and never truncates: code(7, 4) gives "0007", while a number longer
// than width comes back whole. The size is cast to int so that the subtraction cannot wrap as an
// unsigned one would.
std::string code(int v, int width) {
  std::string s = std::to_string(v);
  return std::string(width > int(s.size()) ? width - int(s.size()) : 0, '0') + s;
}

// Ten columns of the kinds a product packet carries: codes, names, option characters, an
// integer, a float and a date.
const DataPacket& productPacket() {
  // A function-local static is filled on the first call and shared afterwards. Callers reach it
  // before their timing loop, so the generation is not measured.
  static const DataPacket p = [] {
    static const char* words[] = {"Refrigerante",  "Cerveja",   "Água Mineral", "Suco",     "Pão de Queijo",
                                  "Café Expresso", "Sanduíche", "Chocolate",    "Biscoito", "Salgado"};
    DataPacket d;
    d.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
                {"CDPRODUTO", FieldType::String, 10, true, true},
                {"CDARVPROD", FieldType::String, 20},
                {"NMPRODUTO", FieldType::String, 60},
                {"NMABREV", FieldType::String, 20},
                {"IDATIVO", FieldType::String, 1},
                {"IDTIPOPROD", FieldType::String, 1},
                {"QTESTOQUE", FieldType::Integer},
                {"VRPRECO", FieldType::Float},
                {"DTCADASTRO", FieldType::DateTime}};
    d.rows.reserve(kRows);
    DateTime base = DateTime::fromParts(2020, 1, 1);
    for (int i = 0; i < kRows; ++i) {
      // The name varies with i % 997 and ends in the full row number, so no two names are equal.
      // Row 123 becomes "Suco 123 ml embalagem 000123", one of the rows that kFindPrefix matches.
      std::string name = std::string(words[i % 10]) + " " + std::to_string(i % 997) + " ml embalagem " + code(i, 6);
      // The ten values follow the order of d.fields, which the SQLite fixture also relies on by
      // index. CDPRODUTO comes from i alone and is unique; CDFILIAL cycles through "0001" to
      // "0025". The short name takes 8 bytes, not characters; with these ten words the cut never
      // splits a UTF-8 character.
      d.rows.push_back({code(1 + i % 25, 4), code(i, 10), "01." + code(i % 50, 2) + "." + code(i, 8), std::move(name),
                        std::string(words[i % 10]).substr(0, 8) + code(i % 100, 3), i % 7 ? "S" : "N",
                        std::string(1, char('A' + i % 4)), std::int64_t(i * 7 % 10'000), (i % 1000) * 0.37 + 0.99,
                        base.addDays(i % 1500)});
    }
    return d;
  }();
  return p;
}

// The same rows in a SQLite table (file in the temp directory, warm page cache).
class SqliteFixture {
 public:
  SqliteFixture() {
    path_ = "/tmp/bench_data_" + std::to_string(::getpid()) + ".db";
    // A file left under the same process id would already hold PRODUTO and make CREATE TABLE fail.
    std::remove(path_.c_str());
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open SQLite file");
    exec(
        "CREATE TABLE PRODUTO (CDFILIAL TEXT, CDPRODUTO TEXT, CDARVPROD TEXT, NMPRODUTO TEXT, NMABREV TEXT,"
        " IDATIVO TEXT, IDTIPOPROD TEXT, QTESTOQUE INTEGER, VRPRECO REAL, DTCADASTRO TEXT)");
    // One transaction around all the inserts spares a commit to disk for every row, which would
    // make the set-up very slow.
    exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO PRODUTO VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (const Row& r : productPacket().rows) {
      // Columns 0 to 6 are the string fields. SQLite numbers parameters from 1, hence c + 1 here
      // and 8, 9 and 10 for the row's items 7, 8 and 9.
      for (int c = 0; c < 7; ++c) {
        const std::string& s = std::get<std::string>(r[std::size_t(c)].storage());
        sqlite3_bind_text(ins, c + 1, s.data(), int(s.size()), SQLITE_TRANSIENT);
      }
      sqlite3_bind_int64(ins, 8, r[7].toInt());
      sqlite3_bind_double(ins, 9, r[8].toDouble());
      // The date is stored as ISO text, so BM_SqliteRead fetches it as a string and does no date
      // parsing.
      std::string d = r[9].toDateTime().toIso();
      sqlite3_bind_text(ins, 10, d.data(), int(d.size()), SQLITE_TRANSIENT);
      sqlite3_step(ins);
      // A statement must be reset before it can be bound and stepped again for the next row.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec("COMMIT");
  }
  ~SqliteFixture() {
    sqlite3_close(db_);
    std::remove(path_.c_str());
  }
  sqlite3* db() const { return db_; }

 private:
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied first because sqlite3_free releases the buffer it lives in.
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  std::string path_;
  sqlite3* db_ = nullptr;
};

SqliteFixture& sqlite() {
  // Created on first use, so a run filtered down to benchmarks without SQLite writes no file. The
  // destructor closes and removes it at normal process exit.
  static SqliteFixture f;
  return f;
}

// The plainest holder for a row, with no field objects or variants, so that the SQLite read shows
// the cost of fetching and copying values and little else.
struct PlainRow {
  std::string cdFilial, cdProduto, cdArvProd, nmProduto, nmAbrev, idAtivo, idTipo;
  std::int64_t qt;
  double vr;
  std::string dt;
};

std::string text(sqlite3_stmt* st, int c) {
  // The text is asked for before the byte count, because sqlite3_column_text may convert the value
  // and so change its length. SQL NULL gives a null pointer and becomes an empty string.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
  return p ? std::string(p, std::size_t(sqlite3_column_bytes(st, c))) : std::string();
}

void BM_SqliteRead(benchmark::State& state) {
  sqlite3* db = sqlite().db();
  for (auto _ : state) {
    // Preparing and finalizing are inside the loop, so each iteration pays for a complete query as
    // well as for building and freeing the rows.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT CDFILIAL, CDPRODUTO, CDARVPROD, NMPRODUTO, NMABREV, IDATIVO, IDTIPOPROD, QTESTOQUE,"
                       " VRPRECO, DTCADASTRO FROM PRODUTO",
                       -1, &st, nullptr);
    std::vector<PlainRow> rows;
    rows.reserve(kRows);
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.push_back(PlainRow{text(st, 0), text(st, 1), text(st, 2), text(st, 3), text(st, 4), text(st, 5), text(st, 6),
                              sqlite3_column_int64(st, 7), sqlite3_column_double(st, 8), text(st, 9)});
    sqlite3_finalize(st);
    if (rows.size() != std::size_t(kRows)) state.SkipWithError("row count");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_EncodePacket(benchmark::State& state) {
  const DataPacket& p = productPacket();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string b = encodePacket(p);
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DecodePacket(benchmark::State& state) {
  // Encoded once outside the loop, so only the decoding is timed.
  const std::string bytes = encodePacket(productPacket());
  for (auto _ : state) {
    DataPacket p = decodePacket(bytes);
    benchmark::DoNotOptimize(p.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// setData of a decoded packet; the copy that feeds each iteration is not timed.
void BM_SetData(benchmark::State& state) {
  const DataPacket decoded = decodePacket(encodePacket(productPacket()));
  TClientDataSet cds("cdsProduto");
  FieldSettings name;
  name.name = "NMPRODUTO";
  name.displayLabel = "Nome do produto";
  // The field is declared before the first setData, so this load includes a field with its own
  // settings. BM_DecodeAndSetData declares none, so the two times differ by more than the
  // decoding.
  cds.DeclareField(name);
  for (auto _ : state) {
    state.PauseTiming();
    DataPacket copy = decoded;
    state.ResumeTiming();
    // setData is given the packet by move, which is why each iteration needs its own copy.
    cds.setData(std::move(copy));
    benchmark::DoNotOptimize(cds.RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// What a screen's load costs end to end on the client: decode the reply and load it.
void BM_DecodeAndSetData(benchmark::State& state) {
  const std::string bytes = encodePacket(productPacket());
  TClientDataSet cds("cdsProduto");
  for (auto _ : state) {
    cds.setData(decodePacket(bytes));
    benchmark::DoNotOptimize(cds.RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Visits records 1, 101, 201 and so on up to 99,901, which makes 1,000 edits, the number
// BM_Delta1000Of100k checks for. Record numbers start at 1. The price field is looked up once and
// read again after each setRecNo, since it follows the current record. Adding 1 makes every post a
// real change of value.
void modifyEvery100th(TClientDataSet& cds) {
  TField& price = cds.FieldByName("VRPRECO");
  for (int i = 1; i <= kRows; i += 100) {
    cds.setRecNo(i);
    cds.Edit();
    price.setAsFloat(price.AsFloat() + 1);
    cds.Post();
  }
}

void BM_Delta1000Of100k(benchmark::State& state) {
  TClientDataSet cds("cdsProduto");
  cds.setData(productPacket());
  modifyEvery100th(cds);
  for (auto _ : state) {
    // Delta leaves the pending changes in place: the edits were made once before the loop, and
    // each call must still return 1,000 rows.
    ChangeSet d = cds.Delta();
    if (d.rows.size() != 1000) state.SkipWithError("delta size");
    benchmark::DoNotOptimize(d.rows.data());
  }
}

// Scroll, edit and post 1,000 records of 100,000: no per-record work proportional to the set.
void BM_EditPost1000Of100k(benchmark::State& state) {
  TClientDataSet cds("cdsProduto");
  cds.setData(productPacket());
  for (auto _ : state) {
    modifyEvery100th(cds);
    state.PauseTiming();
    // Merging ends the round, so the next one again starts with no pending changes. It is kept out
    // of the time.
    cds.MergeChangeLog();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// One insert in the middle of 100,000 records, posted, then its Delta taken and merged: what the
// save pattern does per inserted record.
void BM_InsertPostDeltaMiddleOf100k(benchmark::State& state) {
  TClientDataSet cds("cdsProduto");
  cds.setData(productPacket());
  int n = 0;
  for (auto _ : state) {
    // The record is chosen anew each time because the insert and the merge may move the cursor.
    // Merged inserts stay in the set, so it grows by one record per iteration.
    cds.setRecNo(kRows / 2);
    cds.Insert();
    cds.FieldByName("CDFILIAL").setAsString("0001");
    // The counter gives each new record its own product code; the "N" keeps it apart from the
    // all-digit codes of the loaded rows.
    cds.FieldByName("CDPRODUTO").setAsString("N" + std::to_string(n++));
    cds.Post();
    ChangeSet d = cds.Delta();
    benchmark::DoNotOptimize(d.rows.data());
    cds.MergeChangeLog();
  }
}

}  // namespace

// The product find's filter: a literal, case-insensitive prefix of the name over 100,000 rows,
// beside SQLite counting the same rows with its (ASCII case-insensitive) LIKE.
constexpr const char* kFindPrefix = "suco 12";

void BM_SqliteLikePrefix(benchmark::State& state) {
  sqlite3* db = sqlite().db();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM PRODUTO WHERE NMPRODUTO LIKE ? ESCAPE '\\'", -1, &st, nullptr);
  // The percent sign is added after escaping, so it remains a wildcard while any such character in
  // the prefix itself is matched literally.
  const std::string pattern = LikeEscape(kFindPrefix) + "%";
  std::int64_t n = 0;
  for (auto _ : state) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which works because pattern
    // outlives the statement.
    sqlite3_bind_text(st, 1, pattern.data(), int(pattern.size()), SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(st);
  state.counters["rows"] = double(n);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FilterLikePrefix(benchmark::State& state) {
  TClientDataSet cds("cdsItens");
  cds.setData(productPacket());
  // Needed for a match at all: the prefix is in lower case and the names begin with "Suco".
  cds.FilterOptions = foCaseInsensitive;
  int n = 0;
  for (auto _ : state) {
    // Switching the filter off first makes each iteration go from the full set to the filtered
    // one. Building the filter text is timed too.
    cds.setFiltered(false);
    cds.setFilter(LikePrefixFilter("NMPRODUTO", kFindPrefix));
    cds.setFiltered(true);
    n = cds.RecordCount();
    benchmark::DoNotOptimize(n);
  }
  // Reported under the same name as in BM_SqliteLikePrefix, so a difference in matched rows shows
  // up next to the times.
  state.counters["rows"] = double(n);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_SqliteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndSetData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delta1000Of100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditPost1000Of100k)->Unit(benchmark::kMillisecond);
// Shown in microseconds because an iteration handles a single record, not the whole set.
BENCHMARK(BM_InsertPostDeltaMiddleOf100k)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_SqliteLikePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterLikePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
