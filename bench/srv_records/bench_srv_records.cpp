// GetCadProduto on 100,000 products (SQLite file), beside the bare query of the same rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "frame/db/connection.h"
#include "frame/net/rpc.h"
#include "server/objects/rdm_par_geral.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// Compares a product list fetched through the registry with the same list read by a direct query.
// Both benchmarks share one lazily built database and one connection, and the object registered
// here supplies the method that is called. The calls go straight to dispatch, with no client
// connection between, so the difference is the cost of the server object and its reply.
class RecordsObject : public RemoteObject {
 public:
  RecordsObject() : RemoteObject("Vnd08500.rdmParGeral") { defParGeralRecords(*this); }
};

struct Env {
  std::string path;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  Env() {
    path =
        (std::filesystem::temp_directory_path() / ("bench_srv_records_" + std::to_string(::getpid()) + ".db")).string();
    db = DbConnection::open("sqlite:" + path);
    createSchema(*db);
    DemoOptions o;
    o.products = 100000;
    loadDemoData(*db, o);
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registry->add<RecordsObject>();
  }
  ~Env() {
    // The registry holds a source over db, so it goes first, and db must be closed before its
    // files are removed.
    registry.reset();
    db.reset();
    // A side file that doesn't exist is no error here; remove just returns false.
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path + ext);
  }
};

Env& env() {
  static Env e;
  return e;
}

// The deepest product level, as text. The bare query has '4' written into it, so the two read the
// same level only while kProductCodeLevels has four entries.
const std::string levels = std::to_string(kProductCodeLevels.size());

void BM_GetCadProduto(benchmark::State& state) {
  Env& e = env();
  std::size_t rows = 0;
  for (auto _ : state) {
    RpcReply r = e.registry->dispatch("Vnd08500.rdmParGeral", "GetCadProduto", {"0001", levels, "", "T"});
    if (!r.ok) state.SkipWithError(r.error.c_str());
    rows = r.result.packet().rows.size();
  }
  // The count of the last iteration. Compare it with the other benchmark's: the times are
  // comparable only if both counts agree.
  state.counters["rows"] = double(rows);
}

void BM_BareQuery(benchmark::State& state) {
  Env& e = env();
  std::size_t rows = 0;
  for (auto _ : state) {
    // The left join keeps products that have no row for branch 0001, with IDPRODATIV null; an
    // inner join would drop them.
    DataPacket p = e.db->query(
        "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.CDBARPRODUTO, P.NMPRODIMPFIS, P.IDPESAPROD, P.QTTARAPROD,"
        " F.IDPRODATIV, P.IDPRODATIVPR, P.IDCOBTXSERV, P.NMFOTOPROD, P.CDPRODINTE, P.SGUNIDADE, P.IDTIPOPROD"
        " FROM PRODUTO P LEFT JOIN PRODFILIAL F ON F.CDFILIAL = '0001' AND F.CDPRODUTO = P.CDPRODUTO"
        " WHERE P.CDNVPRODUTO = '4' ORDER BY P.CDARVPROD");
    rows = p.rows.size();
  }
  state.counters["rows"] = double(rows);
}

BENCHMARK(BM_GetCadProduto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
