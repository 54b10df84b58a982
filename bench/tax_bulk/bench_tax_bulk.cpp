// The automatic tax registration of a range and the tax export, each one server call, beside the
// bare engine doing the same writes in the same run:
// - CadAutImposto over a range of 10,000 products of a branch against 10,000 prepared INSERTs of
//   the same rows in one transaction, with the audit trail and without it;
// - setExpAliqProd of a branch's 100,000 product rates to 3 branches against the bare
//   INSERT ... SELECT per target branch in one transaction.
// SQLite: a database of 100,000 demo products in a temporary file per run. PostgreSQL as well when
// VND_BENCH_PG names a database (the run builds and drops a schema of its own there).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "frame/data/packet.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// Measures two bulk writes, a range registration and an export to other branches, through the
// server registry and through bare SQLite or libpq calls. Engine prepares the data and keeps its
// own connection for clearing rows between iterations, while the registry and the bare code use
// connections of their own. Each timed write starts from cleared rows, and the row counts are
// checked or reported afterwards. The range benchmarks are registered before the export ones and
// share the same origin branch.
constexpr std::size_t kRange = 10000;
const char* kParGeral = "Vnd08500.rdmParGeral";
const char* kParImp = "Vnd08500.rdmParametrosImposto";
const std::string kOrigin = "0001";
const std::vector<std::string> kTargets = {"0002", "0003", "0004"};

// The same text serves both engines. PostgreSQL takes $1 to $4 as positions, while SQLite treats
// them as names and numbers them by first appearance. They must therefore first appear in
// ascending order for the bind indexes to match.
const char* kInsertSql =
    "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) VALUES ($1, $2, $3, $4)";
// The join limits the copy to products that the target branch carries, so a target without them
// would receive fewer rates than the origin holds.
const char* kExportSql =
    "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) "
    "SELECT PF.CDFILIAL, A.CDPRODUTO, A.CDIMPOSTO, A.VRPEALIMPFIS FROM ALIQIMPFIS A "
    "JOIN PRODFILIAL PF ON PF.CDPRODUTO = A.CDPRODUTO AND PF.CDFILIAL = $1 WHERE A.CDFILIAL = $2";

struct Engine {
  std::string name, spec, sqlitePath, pgUri, pgSchema;
  std::unique_ptr<DbConnection> db;  // set-up and clean-up between iterations
  std::unique_ptr<ServerRegistry> registry;
  std::vector<std::string> rangeProducts;  // CDPRODUTO of the range, in tree order
  std::string first, last;                 // tree codes bounding the range
  // Rates of the origin branch, counted once at set-up; the export check expects three times this
  // number.
  long long originRates = 0;

  ~Engine() {
    registry.reset();
    bench::dropEngineStorage(db, pgSchema, sqlitePath);
  }

  void build() {
    db = DbConnection::open(spec);
    createSchema(*db);
    DemoOptions o;
    o.products = 100000;
    loadDemoData(*db, o);
    {
      DbTransaction tx(*db);
      // The origin carries every product and gives each a rate; the three targets carry them all.
      db->execute(
          "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) SELECT PF.CDFILIAL, PF.CDPRODUTO, "
          "'01', 18 FROM PRODFILIAL PF WHERE PF.CDFILIAL = :O AND NOT EXISTS (SELECT 1 FROM ALIQIMPFIS A WHERE "
          "A.CDFILIAL = PF.CDFILIAL AND A.CDPRODUTO = PF.CDPRODUTO)",
          {{"O", kOrigin}});
      // Only missing products are added, and taking the branch from FILIAL means that a target
      // absent from that table gains nothing.
      for (const std::string& t : kTargets)
        db->execute(
            "INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDPRODATIV) SELECT F.CDFILIAL, PF.CDPRODUTO, 'S' "
            "FROM PRODFILIAL PF, FILIAL F WHERE PF.CDFILIAL = :O AND F.CDFILIAL = :T AND NOT EXISTS (SELECT 1 FROM "
            "PRODFILIAL X WHERE X.CDFILIAL = :T AND X.CDPRODUTO = PF.CDPRODUTO)",
            {{"O", kOrigin}, {"T", t}});
      tx.commit();
    }
    // Counted after the fill above, so it includes both the demo rates and the added ones.
    originRates = db->query("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = :O", {{"O", kOrigin}}).rows[0][0].toInt();
    const std::string level = std::to_string(kProductCodeLevels.size());
    std::vector<std::pair<std::string, std::string>> all;
    // Ordering by tree code makes a slice of this list match a range between two codes, which is
    // how the server call and clearRange select the products.
    for (const Row& r : db->query("SELECT P.CDPRODUTO, P.CDARVPROD FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = "
                                  "P.CDPRODUTO AND PF.CDFILIAL = :O WHERE P.CDNVPRODUTO = :L ORDER BY P.CDARVPROD",
                                  {{"O", kOrigin}, {"L", level}})
                            .rows)
      all.emplace_back(r[0].toString(), r[1].toString());
    // The range starts at index 100 and ends at 10,099. Asking for 10,200 products leaves at least
    // 100 on each side, so it never touches the end of the list.
    if (all.size() < kRange + 200) throw std::runtime_error("fewer products than the range");
    const std::size_t from = 100;  // the range starts inside the list, not at its first product
    for (std::size_t i = from; i < from + kRange; ++i) rangeProducts.push_back(all[i].first);
    first = all[from].second;
    // Inclusive bound: the code of the last product in the range, not of the one after it.
    last = all[from + kRange - 1].second;
    // The server opens its connections from spec and doesn't share db, so it sees only what db has
    // committed.
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 2));
    registerAllObjects(*registry);
  }
  // Deletes every rate the origin has for these products, whatever the CDIMPOSTO. The first call
  // therefore also removes the '01' rates from set-up, and later ones remove the '02' rates of the
  // previous iteration.
  void clearRange() {
    db->execute(
        "DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :O AND CDPRODUTO IN (SELECT CDPRODUTO FROM PRODUTO WHERE "
        "CDARVPROD >= :A AND CDARVPROD <= :Z)",
        {{"O", kOrigin}, {"A", first}, {"Z", last}});
  }
  void clearTargets() {
    for (const std::string& t : kTargets) db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :T", {{"T", t}});
  }
  // The branches are written into the text, so a change to kTargets has to be made here too.
  long long targetRates() {
    return db->query("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL IN ('0002', '0003', '0004')").rows[0][0].toInt();
  }
};

std::vector<std::unique_ptr<Engine>> g_engines;

using bench::BarePg;
using bench::BareSqlite;

// ---- registration of a range ---------------------------------------------------------------

// With the audit (the default: one entry with the arguments and the row count) and without it.
void rangeTax10k(benchmark::State& st, Engine* e, bool audit) {
  // The setting belongs to the registry, which later benchmarks share, so each return path after
  // this turns the audit on again.
  e->registry->setAuditEnabled(audit);
  long long rows = 0;
  for (auto _ : st) {
    // Clearing stays off the clock. Without it the call would meet the rates left by the iteration
    // before.
    st.PauseTiming();
    e->clearRange();
    st.ResumeTiming();
    RpcReply r = e->registry->dispatch(kParGeral, "CadAutImposto", {kOrigin, e->first, e->last, "02", 12.0});
    if (!r.ok) {
      e->registry->setAuditEnabled(true);
      return st.SkipWithError(r.error.c_str());
    }
    rows = r.result.scalar().toInt();
  }
  e->registry->setAuditEnabled(true);
  // A call that succeeded on fewer products would look fast, so a wrong count makes the result an
  // error.
  if (rows != static_cast<long long>(kRange)) return st.SkipWithError("the range did not hold the expected products");
  st.counters["rows"] = double(rows);
}

void BM_RangeTax10k_Server(benchmark::State& st, Engine* e) { rangeTax10k(st, e, true); }
void BM_RangeTax10k_Server_NoAudit(benchmark::State& st, Engine* e) { rangeTax10k(st, e, false); }

void BM_RangeTax10k_Bare(benchmark::State& st, Engine* e) {
  // The rate is text for the PostgreSQL parameters, while SQLite binds the number 12.0.
  const std::string tax = "02", rate = "12";
  try {
    if (!e->sqlitePath.empty()) {
      // A separate connection to the same file, so neither the registry nor db takes part in the
      // timed writes.
      BareSqlite b(e->sqlitePath);
      sqlite3_stmt* s = b.prepare(kInsertSql);
      for (auto _ : st) {
        st.PauseTiming();
        e->clearRange();
        st.ResumeTiming();
        b.exec("BEGIN");
        for (const std::string& p : e->rangeProducts) {
          // SQLite refuses new bindings on a statement that has been stepped and not reset.
          sqlite3_reset(s);
          // SQLITE_STATIC makes SQLite keep the pointer without copying, so the strings must
          // outlive the step. The branch, the product list and the tax all do.
          sqlite3_bind_text(s, 1, kOrigin.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(s, 2, p.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(s, 3, tax.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_double(s, 4, 12.0);
          if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(b.db));
        }
        b.exec("COMMIT");
      }
      // The statement has to be finalized before its connection closes at the end of the block.
      sqlite3_finalize(s);
    } else {
      BarePg b(e->pgUri);
      b.prepare("ins", kInsertSql);
      for (auto _ : st) {
        st.PauseTiming();
        e->clearRange();
        st.ResumeTiming();
        b.exec("BEGIN");
        for (const std::string& p : e->rangeProducts)
          b.run("ins", {kOrigin.c_str(), p.c_str(), tax.c_str(), rate.c_str()});
        b.exec("COMMIT");
      }
    }
  } catch (const std::exception& ex) {
    return st.SkipWithError(ex.what());
  }
  st.counters["rows"] = double(kRange);
}

// The registration (with the audit) and the bare INSERTs in alternate runs of one benchmark, each
// from the same state (the range's rates deleted, untimed) and timed by itself: server, bare, bare,
// server, ... The counters are the median run of each and their ratio.
void BM_RangeTax10k_Paired(benchmark::State& st, Engine* e) {
  const std::string tax = "02", rate = "12";
  // Only one of the two connections is made. A non-null s marks SQLite, and the lambda below
  // branches on it.
  std::unique_ptr<BareSqlite> sq;
  std::unique_ptr<BarePg> pg;
  sqlite3_stmt* s = nullptr;
  if (!e->sqlitePath.empty()) {
    sq = std::make_unique<BareSqlite>(e->sqlitePath);
    s = sq->prepare(kInsertSql);
  } else {
    pg = std::make_unique<BarePg>(e->pgUri);
    pg->prepare("ins", kInsertSql);
  }
  auto bare = [&] {
    if (s) {
      sq->exec("BEGIN");
      for (const std::string& p : e->rangeProducts) {
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, kOrigin.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, p.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, tax.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(s, 4, 12.0);
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sq->db));
      }
      sq->exec("COMMIT");
    } else {
      pg->exec("BEGIN");
      for (const std::string& p : e->rangeProducts)
        pg->run("ins", {kOrigin.c_str(), p.c_str(), tax.c_str(), rate.c_str()});
      pg->exec("COMMIT");
    }
  };
  std::vector<double> ms[2];  // [0] server, [1] bare
  int n = 0;
  try {
    for (auto _ : st) {
      // Odd iterations start with the server and even ones with the bare engine, so neither always
      // gains from running second.
      const bool serverFirst = ++n % 2 == 1;
      for (int k = 0; k < 2; ++k) {
        // In iteration 1 serverFirst is true, so k = 0 gives false (server) and k = 1 gives true
        // (bare). In iteration 2 the results swap.
        const bool isBare = (k == 0) != serverFirst;
        // This runs before the clock below starts, but the benchmark's own time does include it.
        // Read the counters of this benchmark, not its reported time.
        e->clearRange();
        const auto start = std::chrono::steady_clock::now();
        if (isBare) {
          bare();
        } else {
          RpcReply r = e->registry->dispatch(kParGeral, "CadAutImposto", {kOrigin, e->first, e->last, "02", 12.0});
          if (!r.ok) throw std::runtime_error(r.error);
          if (r.result.scalar().toInt() != static_cast<long long>(kRange))
            throw std::runtime_error("the range did not hold the expected products");
        }
        // The flag doubles as the index: false is 0 for the server, true is 1 for the bare engine.
        ms[isBare].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
  } catch (const std::exception& ex) {
    if (s) sqlite3_finalize(s);
    return st.SkipWithError(ex.what());
  }
  if (s) sqlite3_finalize(s);
  // Takes the element at half the size, which for an even count is the upper of the two middle
  // values: of 10 samples, the sixth smallest. It reorders the vector and needs at least one
  // sample.
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double server_ms = median(ms[0]), bare_ms = median(ms[1]);
  st.counters["server_ms"] = server_ms;
  st.counters["bare_ms"] = bare_ms;
  // Above 1 the server is slower: 300 ms against 200 ms gives 1.5.
  st.counters["ratio"] = server_ms / bare_ms;
  st.counters["rows"] = double(kRange);
}

// ---- export to three branches ---------------------------------------------------------------

void BM_Export100kTo3_Server(benchmark::State& st, Engine* e) {
  // Built once, outside the loop, because each call sends the same list of target branches.
  DataPacket targets;
  targets.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  for (const std::string& t : kTargets) targets.rows.push_back({t, "Filial " + t});
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTargets();
    st.ResumeTiming();
    RpcReply r = e->registry->dispatch(kParImp, "setExpAliqProd", {kOrigin, targets});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  const long long rows = e->targetRates();
  // The origin's count must still be the one from set-up. The range benchmarks delete rates but
  // finish with one per product, so the total holds if each product in the range had one rate to
  // begin with.
  if (rows != 3 * e->originRates) return st.SkipWithError("the targets did not receive every rate");
  st.counters["rows"] = double(rows);
}

void BM_Export100kTo3_Bare(benchmark::State& st, Engine* e) {
  try {
    if (!e->sqlitePath.empty()) {
      BareSqlite b(e->sqlitePath);
      sqlite3_stmt* s = b.prepare(kExportSql);
      for (auto _ : st) {
        st.PauseTiming();
        e->clearTargets();
        st.ResumeTiming();
        b.exec("BEGIN");
        // One statement per target, all inside a single transaction; only the first parameter
        // changes.
        for (const std::string& t : kTargets) {
          sqlite3_reset(s);
          sqlite3_bind_text(s, 1, t.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(s, 2, kOrigin.c_str(), -1, SQLITE_STATIC);
          if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(b.db));
        }
        b.exec("COMMIT");
      }
      sqlite3_finalize(s);
    } else {
      BarePg b(e->pgUri);
      b.prepare("exp", kExportSql);
      for (auto _ : st) {
        st.PauseTiming();
        e->clearTargets();
        st.ResumeTiming();
        b.exec("BEGIN");
        for (const std::string& t : kTargets) b.run("exp", {t.c_str(), kOrigin.c_str()});
        b.exec("COMMIT");
      }
    }
  } catch (const std::exception& ex) {
    return st.SkipWithError(ex.what());
  }
  // Read through e->db after the loop, so it counts committed rows and adds nothing to the
  // measured time.
  st.counters["rows"] = double(e->targetRates());
}

// The benchmarks keep the raw pointer, so e must live until they have all run.
void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  // Takes a plain function pointer, so whatever is added here needs exactly this signature. The
  // paired benchmark is registered separately for its different iteration count.
  auto add = [&](const char* name, void (*fn)(benchmark::State&, Engine*)) {
    benchmark::RegisterBenchmark((std::string(name) + n).c_str(), fn, e)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
  };
  add("BM_RangeTax10k_Bare", BM_RangeTax10k_Bare);
  add("BM_RangeTax10k_Server", BM_RangeTax10k_Server);
  add("BM_RangeTax10k_Server_NoAudit", BM_RangeTax10k_Server_NoAudit);
  // Ten iterations, an even number, give each side five turns at going first.
  benchmark::RegisterBenchmark(("BM_RangeTax10k_Paired" + n).c_str(), BM_RangeTax10k_Paired, e)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseRealTime();
  add("BM_Export100kTo3_Bare", BM_Export100kTo3_Bare);
  add("BM_Export100kTo3_Server", BM_Export100kTo3_Server);
}

}  // namespace

int main(int argc, char** argv) {
  // g_engines goes in empty, and the callback registers the whole set of benchmarks for the engine
  // it is given.
  return bench::runEngineBenchmarks(argc, argv, g_engines, "tax", "bench_tax_bulk", [](auto* e) { registerFor(e); });
}
