// The automatic consumer change on 50,000 consumers of 200 clients: the balance check for every
// consumer (0), for the consumers of 20 chosen clients (1) and for 1,000 chosen consumers (2),
// each through the in-process server beside the same UPDATE run on the bare database.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// 200 x 250 gives the 50,000 consumers. Consumer codes are c * 1000 + k, so they stay distinct
// only while kPorCliente is at most 1000.
constexpr int kClientes = 200, kPorCliente = 250;

// Pads with zeros on the left: pad(7, 3) gives "007". The number must fit the width, because the
// unsigned subtraction would wrap around.
std::string pad(int n, int width) {
  std::string s = std::to_string(n);
  return std::string(std::size_t(width) - s.size(), '0') + s;
}

// Builds the data once and gives the in-process server the same connection the bare benchmark
// uses, so both sides update the same rows.
struct Fixture {
  Fixture() {
    path = (std::filesystem::temp_directory_path() / ("bench_cad_aut_cons_" + std::to_string(::getpid()) + ".db"))
               .string();
    db = DbConnection::open("sqlite:" + path);
    createSchema(*db);
    // One transaction around all the inserts spares SQLite a commit per row.
    DbTransaction tx(*db);
    for (int c = 1; c <= kClientes; ++c) {
      const std::string cli = pad(c, 21);
      db->execute("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, IDTPIJURCLIE) VALUES (:C, :N, :R, 'J')",
                  {{"C", cli}, {"N", pad(c, 14)}, {"R", "Cliente " + std::to_string(c)}});
      for (int k = 1; k <= kPorCliente; ++k)
        db->execute(
            "INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, IDVERSALDCON) VALUES (:C, :K, :N, 'N')",
            {{"C", cli}, {"K", pad(c * 1000 + k, 21)}, {"N", "Consumidor " + std::to_string(k)}});
    }
    tx.commit();
    // 20 clients, and 1,000 consumers spread over all clients, as the multi-select list gives them.
    for (int c = 1; c <= 20; ++c) clientes += "," + pad(c * 10, 21);
    clientes += ",";
    for (int i = 0; i < 1000; ++i) {
      // Each client comes up five times, 200 steps of i apart, which moves k by 1400 % 250 = 150;
      // the offsets 0, 150, 50, 200 and 100 differ, so no consumer is chosen twice.
      const int c = 1 + i % kClientes, k = 1 + (i * 7) % kPorCliente;
      consumidores += "," + pad(c, 21) + pad(c * 1000 + k, 21);
    }
    consumidores += ",";
    registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
    registerAllObjects(*registry);
    setEmbeddedDispatcher(registry.get());
  }
  // The dispatcher lets go of the registry before it is destroyed, and the connection closes
  // before its files are removed.
  ~Fixture() {
    setEmbeddedDispatcher(nullptr);
    registry.reset();
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  }
  std::string path, clientes, consumidores;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
};

// Built on the first call, which both benchmarks make before their timed loop.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// 0: every consumer; 1: the consumers of 20 clients; 2: 1,000 chosen consumers.
RpcArgs setArgs(int which) {
  // A filled list goes with an empty flag after it, an empty list with "T".
  Fixture& f = fixture();
  if (which == 0) return {"", "T", "", "T"};
  if (which == 1) return {f.clientes, "", "", "T"};
  return {"", "T", f.consumidores, ""};
}

// The same statement on the bare database: the chosen keys as bound parameters of an IN list.
std::string inList(const std::string& list, SqlParams& p) {
  // Starting at 1 skips the leading comma: ",a,b," gives " IN (:K0, :K1)" with K0 = a and K1 = b.
  // The closing comma is required, as it ends the last key and the loop.
  std::string in = " IN (";
  std::size_t start = 1, i = 0;
  while (start < list.size()) {
    const std::size_t end = list.find(',', start);
    const std::string name = "K" + std::to_string(i);
    in += (i++ == 0 ? ":" : ", :") + name;
    p.emplace_back(name, list.substr(start, end - start));
    start = end + 1;
  }
  return in + ")";
}

void BM_UpVerSaldo_Server(benchmark::State& state) {
  fixture();
  TNetConnection net("Vnd42203.rdmCadAutCons");
  net.Open();
  // The flag flips after each call, so from the second iteration on the value sent is the opposite
  // of the previous one.
  bool sim = true;
  for (auto _ : state) {
    RpcArgs a{std::string(sim ? "S" : "N")};
    for (const RpcValue& v : setArgs(int(state.range(0)))) a.push_back(v);
    CheckResultServ(net.Call("UpVerSaldo", a));
    sim = !sim;
  }
}

void BM_UpVerSaldo_BareDb(benchmark::State& state) {
  Fixture& f = fixture();
  const int which = int(state.range(0));
  bool sim = true;
  for (auto _ : state) {
    SqlParams p{{"V", std::string(sim ? "S" : "N")}};
    std::string sql = "UPDATE CONSUMIDOR SET IDVERSALDCON = :V";
    if (which == 1) sql += " WHERE CDCLIENTE" + inList(f.clientes, p);
    // Each chosen key is the 21-digit client code followed by the 21-digit consumer code, hence
    // the comparison with the two columns joined.
    if (which == 2) sql += " WHERE CDCLIENTE || CDCONSUMIDOR" + inList(f.consumidores, p);
    DbTransaction tx(*f.db);
    f.db->execute(sql, p);
    tx.commit();
    sim = !sim;
  }
}

}  // namespace

BENCHMARK(BM_UpVerSaldo_BareDb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UpVerSaldo_Server)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
