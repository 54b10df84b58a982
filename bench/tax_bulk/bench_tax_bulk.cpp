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

constexpr std::size_t kRange = 10000;
const char* kParGeral = "Vnd08500.rdmParGeral";
const char* kParImp = "Vnd08500.rdmParametrosImposto";
const std::string kOrigin = "0001";
const std::vector<std::string> kTargets = {"0002", "0003", "0004"};

const char* kInsertSql = "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) VALUES ($1, $2, $3, $4)";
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
      for (const std::string& t : kTargets)
        db->execute(
            "INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDPRODATIV) SELECT F.CDFILIAL, PF.CDPRODUTO, 'S' "
            "FROM PRODFILIAL PF, FILIAL F WHERE PF.CDFILIAL = :O AND F.CDFILIAL = :T AND NOT EXISTS (SELECT 1 FROM "
            "PRODFILIAL X WHERE X.CDFILIAL = :T AND X.CDPRODUTO = PF.CDPRODUTO)",
            {{"O", kOrigin}, {"T", t}});
      tx.commit();
    }
    originRates = db->query("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = :O", {{"O", kOrigin}}).rows[0][0].toInt();
    const std::string level = std::to_string(kProductCodeLevels.size());
    std::vector<std::pair<std::string, std::string>> all;
    for (const Row& r : db->query("SELECT P.CDPRODUTO, P.CDARVPROD FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = "
                                  "P.CDPRODUTO AND PF.CDFILIAL = :O WHERE P.CDNVPRODUTO = :L ORDER BY P.CDARVPROD",
                                  {{"O", kOrigin}, {"L", level}})
                            .rows)
      all.emplace_back(r[0].toString(), r[1].toString());
    if (all.size() < kRange + 200) throw std::runtime_error("fewer products than the range");
    const std::size_t from = 100;  // the range starts inside the list, not at its first product
    for (std::size_t i = from; i < from + kRange; ++i) rangeProducts.push_back(all[i].first);
    first = all[from].second;
    last = all[from + kRange - 1].second;
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 2));
    registerAllObjects(*registry);
  }
  void clearRange() {
    db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :O AND CDPRODUTO IN (SELECT CDPRODUTO FROM PRODUTO WHERE "
                "CDARVPROD >= :A AND CDARVPROD <= :Z)",
                {{"O", kOrigin}, {"A", first}, {"Z", last}});
  }
  void clearTargets() {
    for (const std::string& t : kTargets) db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :T", {{"T", t}});
  }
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
  e->registry->setAuditEnabled(audit);
  long long rows = 0;
  for (auto _ : st) {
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
  if (rows != static_cast<long long>(kRange)) return st.SkipWithError("the range did not hold the expected products");
  st.counters["rows"] = double(rows);
}

void BM_RangeTax10k_Server(benchmark::State& st, Engine* e) { rangeTax10k(st, e, true); }
void BM_RangeTax10k_Server_NoAudit(benchmark::State& st, Engine* e) { rangeTax10k(st, e, false); }

void BM_RangeTax10k_Bare(benchmark::State& st, Engine* e) {
  const std::string tax = "02", rate = "12";
  try {
    if (!e->sqlitePath.empty()) {
      BareSqlite b(e->sqlitePath);
      sqlite3_stmt* s = b.prepare(kInsertSql);
      for (auto _ : st) {
        st.PauseTiming();
        e->clearRange();
        st.ResumeTiming();
        b.exec("BEGIN");
        for (const std::string& p : e->rangeProducts) {
          sqlite3_reset(s);
          sqlite3_bind_text(s, 1, kOrigin.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(s, 2, p.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(s, 3, tax.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_double(s, 4, 12.0);
          if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(b.db));
        }
        b.exec("COMMIT");
      }
      sqlite3_finalize(s);
    } else {
      BarePg b(e->pgUri);
      b.prepare("ins", kInsertSql);
      for (auto _ : st) {
        st.PauseTiming();
        e->clearRange();
        st.ResumeTiming();
        b.exec("BEGIN");
        for (const std::string& p : e->rangeProducts) b.run("ins", {kOrigin.c_str(), p.c_str(), tax.c_str(), rate.c_str()});
        b.exec("COMMIT");
      }
    }
  } catch (const std::exception& ex) {
    return st.SkipWithError(ex.what());
  }
  st.counters["rows"] = double(kRange);
}

// ---- export to three branches ---------------------------------------------------------------

void BM_Export100kTo3_Server(benchmark::State& st, Engine* e) {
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
  st.counters["rows"] = double(e->targetRates());
}

void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  auto add = [&](const char* name, void (*fn)(benchmark::State&, Engine*)) {
    benchmark::RegisterBenchmark((std::string(name) + n).c_str(), fn, e)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
  };
  add("BM_RangeTax10k_Bare", BM_RangeTax10k_Bare);
  add("BM_RangeTax10k_Server", BM_RangeTax10k_Server);
  add("BM_RangeTax10k_Server_NoAudit", BM_RangeTax10k_Server_NoAudit);
  add("BM_Export100kTo3_Bare", BM_Export100kTo3_Bare);
  add("BM_Export100kTo3_Server", BM_Export100kTo3_Server);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runEngineBenchmarks(argc, argv, g_engines, "tax", "bench_tax_bulk", [](auto* e) { registerFor(e); });
}
