// Remote methods end to end over HTTP beside the bare engine doing the same database work, in the
// same run: GetCadProduto for every product of a branch (read, encode, HTTP, decode, setData)
// against the same SELECT through the engine's C API; one SetCaixa of a one-row change set, with
// the audit trail and without it (and the bare engine with and without the entry's row); 10,000
// tax-registration Insert calls on one kept-alive connection against 10,000 prepared INSERTs; one
// automatic product change of a 10,000-product range against the bare UPDATE.
// SQLite: a database of 100,000 demo products built in a temporary file per run. PostgreSQL as
// well when VND_BENCH_PG names a database (the run builds and drops a schema of its own there).
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "frame/data/dataset.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/audit.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

constexpr int kInserts = 10000;
const char* kObject = "Vnd08500.rdmParGeral";
const std::string kBranch = "0001";

using bench::kCadProdutoSql;
// The automatic product change's statement: the sellable products of a tree-code range.
const char* kRangeUpdateSql =
    "UPDATE PRODUTO SET IDCOBTXSERV = $1 WHERE CDARVPROD >= $2 AND CDARVPROD <= $3 AND CDNVPRODUTO = $4";
const char* kInsertSql =
    "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) VALUES ($1, $2, $3, $4)";

struct Engine {
  std::string name, spec, sqlitePath, pgUri, pgSchema;
  std::unique_ptr<DbConnection> db;  // set-up and clean-up between iterations
  std::unique_ptr<ServerRegistry> registry;
  std::unique_ptr<HttpServer> http;
  std::vector<std::string> products;  // of the branch, for the Insert runs
  std::string level;                  // the last product-code level
  std::string rangeStart, rangeEnd;   // tree codes of 10,000 sellable products, in order

  ~Engine() {
    http.reset();
    registry.reset();
    bench::dropEngineStorage(db, pgSchema, sqlitePath);
  }

  void build() {
    db = DbConnection::open(spec);
    createSchema(*db);
    DemoOptions o;
    o.products = 100000;
    loadDemoData(*db, o);
    level = std::to_string(kProductCodeLevels.size());
    for (const Row& r :
         db->query("SELECT CDPRODUTO FROM PRODFILIAL WHERE CDFILIAL = :F ORDER BY CDPRODUTO", {{"F", kBranch}}).rows) {
      products.push_back(r[0].toString());
      if (products.size() == std::size_t(kInserts)) break;
    }
    if (products.size() < std::size_t(kInserts)) throw std::runtime_error("fewer products than inserts");
    DataPacket codes =
        db->query("SELECT CDARVPROD FROM PRODUTO WHERE CDNVPRODUTO = :L ORDER BY CDARVPROD", {{"L", level}});
    if (codes.rows.size() < std::size_t(kInserts)) throw std::runtime_error("fewer products than the range");
    rangeStart = codes.rows[0][0].toString();
    rangeEnd = codes.rows[std::size_t(kInserts) - 1][0].toString();
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 4));
    registerAllObjects(*registry);
    HttpServerOptions ho;
    ho.logToStderr = false;
    http = std::make_unique<HttpServer>(*registry, ho);
    http->start();
  }
  void clearTaxes() { db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :F", {{"F", kBranch}}); }
};

std::vector<std::unique_ptr<Engine>> g_engines;

using bench::BarePg;
using bench::BareSqlite;

// ---- benchmarks ---------------------------------------------------------------------------

void BM_GetCadProduto_Http(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  std::size_t rows = 0;
  for (auto _ : st) {
    RpcReply r = t->call(kObject, "GetCadProduto", {kBranch, e->level, e->level, "T"});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    TClientDataSet cds;
    cds.setData(std::move(r.result.packet()));
    rows = std::size_t(cds.RecordCount());
  }
  st.counters["rows"] = double(rows);
}

// The method alone (database read into a packet), without encoding or transport.
void BM_GetCadProduto_InProcess(benchmark::State& st, Engine* e) {
  std::size_t rows = 0;
  for (auto _ : st) {
    RpcReply r = e->registry->dispatch(kObject, "GetCadProduto", {kBranch, e->level, e->level, "T"});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    rows = r.result.packet().rows.size();
  }
  st.counters["rows"] = double(rows);
}

void BM_GetCadProduto_Bare(benchmark::State& st, Engine* e) {
  std::size_t rows = 0;
  if (!e->sqlitePath.empty()) {
    BareSqlite b(e->sqlitePath);
    sqlite3_stmt* s = b.prepare(kCadProdutoSql);
    for (auto _ : st) rows = bench::readSqlite(s, kBranch, e->level);
    sqlite3_finalize(s);
  } else {
    BarePg b(e->pgUri);
    b.prepare("cadproduto", kCadProdutoSql);
    for (auto _ : st) rows = bench::readPg(b.c, "cadproduto", kBranch, e->level);
  }
  st.counters["rows"] = double(rows);
}

// One SetCaixa of a one-row change set, with the audit (the default) or without it: over HTTP as
// a client sees it, and in process, where the database work is all there is. save(audit) makes
// one call and says whether it succeeded; error() tells why not.
class CaixaSaver {
 public:
  CaixaSaver(Engine* e, bool http) : e_(e), http_(http), t_(makeHttpTransport("127.0.0.1", e->http->port())) {
    RpcReply got = call("GetCaixa", {kBranch});
    if (!got.ok || got.result.packet().rows.empty()) {
      error_ = "no register to change";
      return;
    }
    p_ = std::move(got.result.packet());
    name_ = p_.fieldIndex("NMCAIXA");
    row_ = p_.rows[0];
  }
  ~CaixaSaver() { e_->registry->setAuditEnabled(true); }
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  bool save(bool audit) {
    e_->registry->setAuditEnabled(audit);
    ChangeRow change{ChangeKind::Modify, row_, row_, std::vector<bool>(p_.fields.size(), false)};
    change.values[std::size_t(name_)] = "CAIXA BENCH " + std::to_string(++i_ % 2);
    change.changed[std::size_t(name_)] = true;
    RpcReply r = call("SetCaixa", {ChangeSet{p_.fields, {change}}});
    if (!r.ok) {
      error_ = r.error;
      return false;
    }
    row_ = change.values;
    return true;
  }

 private:
  RpcReply call(const std::string& method, RpcArgs args) {
    return http_ ? t_->call(kObject, method, std::move(args))
                 : e_->registry->dispatch(kObject, method, std::move(args));
  }
  Engine* e_;
  bool http_;
  std::unique_ptr<Transport> t_;
  DataPacket p_;
  int name_ = -1;
  Row row_;
  int i_ = 0;
  std::string error_;
};

// The same one-row update in its own transaction through the engine's C API; with the audit,
// the same entry written as the server writes it: on SQLite an INSERT after the UPDATE, on
// PostgreSQL inside the UPDATE's statement.
// `cdCaixa`: the register it changes (another than the server's, when both run in turn).
class BareCaixaSaver {
 public:
  explicit BareCaixaSaver(Engine* e, const std::string& cdCaixa = "001") {
    ensureAuditTable(*e->db);
    auto forRegister = [&](std::string sql) {
      for (const std::string mark : {"CDCAIXA = '001'", "CDCAIXA=001"})
        if (std::size_t at = sql.find(mark); at != std::string::npos)
          sql.replace(at + mark.size() - (mark.back() == '\'' ? 4 : 3), 3, cdCaixa);
      return sql;
    };
    const std::string update = forRegister(kUpdate), insert = forRegister(kAuditInsert), folded = forRegister(kFolded);
    if (!e->sqlitePath.empty()) {
      sq_ = std::make_unique<BareSqlite>(e->sqlitePath);
      upd_ = sq_->prepare(update.c_str());
      ins_ = sq_->prepare(insert.c_str());
    } else {
      pg_ = std::make_unique<BarePg>(e->pgUri);
      pg_->prepare("upd", update.c_str());
      pg_->prepare("upd_audit", folded.c_str());
    }
  }
  ~BareCaixaSaver() {
    if (ins_) sqlite3_finalize(ins_);
    if (upd_) sqlite3_finalize(upd_);
  }
  const std::string& error() const { return error_; }

  bool save(bool audit) {
    const std::string& name = kNames[++i_ % 2];
    const std::string at = audit ? DateTime::now().toIso() : std::string();
    const std::string changes =
        audit ? "{\"NMCAIXA\":{\"de\":\"" + kNames[(i_ + 1) % 2] + "\",\"para\":\"" + name + "\"}}" : std::string();
    if (pg_) {
      pg_->exec("BEGIN");
      if (audit) pg_->run("upd_audit", {name.c_str(), kBranch.c_str(), at.c_str(), changes.c_str()});
      else pg_->run("upd", {name.c_str(), kBranch.c_str()});
      pg_->exec("COMMIT");
      return true;
    }
    sq_->exec("BEGIN IMMEDIATE");
    sqlite3_reset(upd_);
    sqlite3_bind_text(upd_, 1, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(upd_, 2, kBranch.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(upd_) != SQLITE_DONE) return fail();
    if (audit) {
      sqlite3_reset(ins_);
      sqlite3_bind_text(ins_, 1, at.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins_, 2, changes.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(ins_) != SQLITE_DONE) return fail();
    }
    sq_->exec("COMMIT");
    return true;
  }

 private:
  static constexpr const char* kUpdate =
      "UPDATE CAIXA SET NMCAIXA = $1 WHERE CDFILIAL = $2 AND CDCAIXA = '001' AND NMCAIXA IS NOT NULL";
  static constexpr const char* kAuditInsert =
      "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, IDOPERACAO, DSCHAVE, "
      "DSFILIAIS, DSALTERACAO, DSARGUMENTOS, QTLINHAS) VALUES ($1, 1, 'local', 'Vnd08500.rdmParGeral', 'SetCaixa', "
      "'CAIXA', 'A', 'CDFILIAL=0001, CDCAIXA=001', ';0001;', $2, NULL, 1)";
  static constexpr const char* kFolded =
      "WITH U AS (UPDATE CAIXA SET NMCAIXA = $1 WHERE CDFILIAL = $2 AND CDCAIXA = '001' AND NMCAIXA IS NOT NULL "
      "RETURNING 1) INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, "
      "IDOPERACAO, DSCHAVE, DSFILIAIS, DSALTERACAO, DSARGUMENTOS, QTLINHAS) SELECT CAST($3 AS TIMESTAMP), 1, 'local', "
      "'Vnd08500.rdmParGeral', 'SetCaixa', 'CAIXA', 'A', 'CDFILIAL=0001, CDCAIXA=001', ';0001;', CAST($4 AS VARCHAR), "
      "NULL, 1 FROM U";
  inline static const std::string kNames[] = {"CAIXA BARE 0", "CAIXA BARE 1"};

  bool fail() {
    error_ = sqlite3_errmsg(sq_->db);
    sq_->exec("ROLLBACK");
    return false;
  }
  std::unique_ptr<BareSqlite> sq_;
  std::unique_ptr<BarePg> pg_;
  sqlite3_stmt* upd_ = nullptr;
  sqlite3_stmt* ins_ = nullptr;
  int i_ = 0;
  std::string error_;
};

template <class Saver>
void saveOneRow(benchmark::State& st, Saver& saver, bool audit) {
  for (auto _ : st)
    if (!saver.save(audit)) return st.SkipWithError(saver.error().c_str());
}

// Both at once: calls with and without the audit alternate within one run, each timed by itself,
// so that both see the same load (on a shared machine the load moves the runs apart by more than
// the audit costs). The counters are the median call of each and their ratio.
template <class Saver>
void saveOneRowPaired(benchmark::State& st, Saver& saver) {
  std::vector<double> us[2];
  int n = 0;
  for (auto _ : st) {
    const bool onFirst = ++n % 2 == 0;  // on-off, then off-on: neither always goes first
    for (int k = 0; k < 2; ++k) {
      const bool audit = (k == 0) == onFirst;
      const auto start = std::chrono::steady_clock::now();
      if (!saver.save(audit)) return st.SkipWithError(saver.error().c_str());
      us[audit].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double on = median(us[1]), off = median(us[0]);
  st.counters["audit_us"] = on;
  st.counters["no_audit_us"] = off;
  st.counters["ratio"] = on / off;
}

void setCaixa(benchmark::State& st, Engine* e, bool http, int audit /* 0 off, 1 on, 2 both */) {
  CaixaSaver saver(e, http);
  if (!saver.ready()) return st.SkipWithError(saver.error().c_str());
  if (audit == 2) saveOneRowPaired(st, saver);
  else saveOneRow(st, saver, audit == 1);
}
void BM_SetCaixa_OneRow_Http(benchmark::State& st, Engine* e) { setCaixa(st, e, true, 1); }
void BM_SetCaixa_OneRow_Http_NoAudit(benchmark::State& st, Engine* e) { setCaixa(st, e, true, 0); }
void BM_SetCaixa_OneRow_Http_Paired(benchmark::State& st, Engine* e) { setCaixa(st, e, true, 2); }
void BM_SetCaixa_OneRow_InProcess(benchmark::State& st, Engine* e) { setCaixa(st, e, false, 1); }
void BM_SetCaixa_OneRow_InProcess_NoAudit(benchmark::State& st, Engine* e) { setCaixa(st, e, false, 0); }
void BM_SetCaixa_OneRow_InProcess_Paired(benchmark::State& st, Engine* e) { setCaixa(st, e, false, 2); }
void BM_SetCaixa_OneRow_Bare(benchmark::State& st, Engine* e) {
  BareCaixaSaver saver(e);
  saveOneRow(st, saver, false);
}
void BM_SetCaixa_OneRow_Bare_Audit(benchmark::State& st, Engine* e) {
  BareCaixaSaver saver(e);
  saveOneRow(st, saver, true);
}
void BM_SetCaixa_OneRow_Bare_Paired(benchmark::State& st, Engine* e) {
  BareCaixaSaver saver(e);
  saveOneRowPaired(st, saver);
}

// The server's audited save over HTTP and the bare audited UPDATE in alternate calls of one run,
// each timed by itself (the server's register and the bare one's are two rows of the same table,
// so neither makes the other's next save stale). The counters: the median call of each, their ratio.
void saveVsBarePaired(benchmark::State& st, Engine* e, bool http) {
  CaixaSaver server(e, http);
  if (!server.ready()) return st.SkipWithError(server.error().c_str());
  BareCaixaSaver bare(e, "002");
  std::vector<double> us[2];  // [0] server, [1] bare
  int n = 0;
  for (auto _ : st) {
    const bool serverFirst = ++n % 2 == 1;
    for (int k = 0; k < 2; ++k) {
      const bool isBare = (k == 0) != serverFirst;
      const auto start = std::chrono::steady_clock::now();
      if (!(isBare ? bare.save(true) : server.save(true)))
        return st.SkipWithError((isBare ? bare.error() : server.error()).c_str());
      us[isBare].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double server_us = median(us[0]), bare_us = median(us[1]);
  st.counters["server_us"] = server_us;
  st.counters["bare_us"] = bare_us;
  st.counters["ratio"] = server_us / bare_us;
}
void BM_SetCaixa_OneRow_Http_VsBare_Paired(benchmark::State& st, Engine* e) { saveVsBarePaired(st, e, true); }
// The same without HTTP: what the registry, the method and the audit add to the database work.
void BM_SetCaixa_OneRow_InProcess_VsBare_Paired(benchmark::State& st, Engine* e) { saveVsBarePaired(st, e, false); }

void BM_TaxInsert10k_Http(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());  // one kept-alive connection
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTaxes();
    st.ResumeTiming();
    for (const std::string& p : e->products) {
      RpcReply r = t->call(kObject, "Insert", {p, "01", 18.0, kBranch});
      if (!r.ok) return st.SkipWithError(r.error.c_str());
    }
  }
  st.counters["calls/s"] = benchmark::Counter(double(kInserts), benchmark::Counter::kIsIterationInvariantRate);
}

// The same calls without HTTP: what the method and the registry cost by themselves.
void BM_TaxInsert10k_InProcess(benchmark::State& st, Engine* e) {
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTaxes();
    st.ResumeTiming();
    for (const std::string& p : e->products) {
      RpcReply r = e->registry->dispatch(kObject, "Insert", {p, "01", 18.0, kBranch});
      if (!r.ok) return st.SkipWithError(r.error.c_str());
    }
  }
  st.counters["calls/s"] = benchmark::Counter(double(kInserts), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TaxInsert10k_Bare(benchmark::State& st, Engine* e) {
  const std::string rate = "18";
  const std::string tax = "01";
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
  for (auto _ : st) {
    st.PauseTiming();
    e->clearTaxes();
    st.ResumeTiming();
    for (const std::string& p : e->products) {  // each its own transaction, as each call is
      if (s) {
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, kBranch.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, p.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, tax.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(s, 4, 18.0);
        if (sqlite3_step(s) != SQLITE_DONE) return st.SkipWithError(sqlite3_errmsg(sq->db));
      } else {
        const char* v[] = {kBranch.c_str(), p.c_str(), tax.c_str(), rate.c_str()};
        PGresult* r = PQexecPrepared(pg->c, "ins", 4, v, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) return st.SkipWithError(PQerrorMessage(pg->c));
      }
    }
  }
  if (s) sqlite3_finalize(s);
  st.counters["calls/s"] = benchmark::Counter(double(kInserts), benchmark::Counter::kIsIterationInvariantRate);
}

// The service-charge flag of 10,000 products of a range, flipped at each iteration so that every
// run writes: one call over HTTP against the same UPDATE in one transaction on the bare engine.
void BM_RangeChange10k_Http(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  int i = 0;
  for (auto _ : st) {
    RpcReply r = t->call(kObject, "UpdCobraTxServ", {(++i % 2) ? "S" : "N", e->rangeStart, e->rangeEnd, e->level});
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  st.counters["rows"] = double(kInserts);
}

void BM_RangeChange10k_Bare(benchmark::State& st, Engine* e) {
  const std::string end = e->rangeEnd + std::string(20 - e->rangeEnd.size(), 'z');
  std::unique_ptr<BareSqlite> sq;
  std::unique_ptr<BarePg> pg;
  sqlite3_stmt* s = nullptr;
  if (!e->sqlitePath.empty()) {
    sq = std::make_unique<BareSqlite>(e->sqlitePath);
    s = sq->prepare(kRangeUpdateSql);
  } else {
    pg = std::make_unique<BarePg>(e->pgUri);
    pg->prepare("upd", kRangeUpdateSql);
  }
  int i = 0;
  std::size_t changed = 0;
  for (auto _ : st) {
    const std::string flag = (++i % 2) ? "S" : "N";
    if (s) {
      sqlite3_exec(sq->db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_reset(s);
      sqlite3_bind_text(s, 1, flag.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, e->rangeStart.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 3, end.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 4, e->level.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) return st.SkipWithError(sqlite3_errmsg(sq->db));
      changed = std::size_t(sqlite3_changes(sq->db));
      sqlite3_exec(sq->db, "COMMIT", nullptr, nullptr, nullptr);
    } else {
      const char* v[] = {flag.c_str(), e->rangeStart.c_str(), end.c_str(), e->level.c_str()};
      PGresult* r = PQexecPrepared(pg->c, "upd", 4, v, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (ok) changed = std::size_t(std::atol(PQcmdTuples(r)));
      PQclear(r);
      if (!ok) return st.SkipWithError(PQerrorMessage(pg->c));
    }
  }
  if (s) sqlite3_finalize(s);
  if (changed != std::size_t(kInserts)) return st.SkipWithError("the range did not hold 10,000 products");
  st.counters["rows"] = double(changed);
}

// The range change and its bare UPDATE in alternate runs of one benchmark, each timed by itself:
// project, bare, bare, project, ... (neither always first), one flag flip each, so both write
// every row of the range from the same state and meet the same table. Run one after the other,
// the later one met the earlier one's dead row versions (on PostgreSQL each run leaves 10,000 of
// them until vacuum) and the load of that moment. The counters are the median run of each and
// their ratio.
void BM_RangeChange10k_Paired(benchmark::State& st, Engine* e) {
  auto t = makeHttpTransport("127.0.0.1", e->http->port());
  const std::string end = e->rangeEnd + std::string(20 - e->rangeEnd.size(), 'z');
  std::unique_ptr<BareSqlite> sq;
  std::unique_ptr<BarePg> pg;
  sqlite3_stmt* s = nullptr;
  if (!e->sqlitePath.empty()) {
    sq = std::make_unique<BareSqlite>(e->sqlitePath);
    s = sq->prepare(kRangeUpdateSql);
  } else {
    pg = std::make_unique<BarePg>(e->pgUri);
    pg->prepare("upd", kRangeUpdateSql);
  }
  int flips = 0;
  std::string error;
  auto project = [&] {
    RpcReply r = t->call(kObject, "UpdCobraTxServ", {(++flips % 2) ? "S" : "N", e->rangeStart, e->rangeEnd, e->level});
    if (!r.ok) error = r.error;
    else if (r.result.scalar().toInt() != kInserts) error = "the range did not hold 10,000 products";
    return error.empty();
  };
  auto bare = [&] {
    const std::string flag = (++flips % 2) ? "S" : "N";
    std::int64_t changed = 0;
    if (s) {
      sq->exec("BEGIN IMMEDIATE");
      sqlite3_reset(s);
      sqlite3_bind_text(s, 1, flag.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, e->rangeStart.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 3, end.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 4, e->level.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) error = sqlite3_errmsg(sq->db);
      changed = sqlite3_changes(sq->db);
      sq->exec(error.empty() ? "COMMIT" : "ROLLBACK");
    } else {
      const char* v[] = {flag.c_str(), e->rangeStart.c_str(), end.c_str(), e->level.c_str()};
      pg->exec("BEGIN");
      PGresult* r = PQexecPrepared(pg->c, "upd", 4, v, nullptr, nullptr, 0);
      if (PQresultStatus(r) == PGRES_COMMAND_OK) changed = std::atol(PQcmdTuples(r));
      else error = PQerrorMessage(pg->c);
      PQclear(r);
      pg->exec(error.empty() ? "COMMIT" : "ROLLBACK");
    }
    if (error.empty() && changed != kInserts) error = "the range did not hold 10,000 products";
    return error.empty();
  };
  std::vector<double> ms[2];  // [0] project, [1] bare
  int n = 0;
  for (auto _ : st) {
    const bool projectFirst = ++n % 2 == 1;
    for (int k = 0; k < 2; ++k) {
      const bool isBare = (k == 0) != projectFirst;
      const auto start = std::chrono::steady_clock::now();
      if (!(isBare ? bare() : project())) {
        if (s) sqlite3_finalize(s);
        return st.SkipWithError(error.c_str());
      }
      ms[isBare].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  if (s) sqlite3_finalize(s);
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double project_ms = median(ms[0]), bare_ms = median(ms[1]);
  st.counters["project_ms"] = project_ms;
  st.counters["bare_ms"] = bare_ms;
  st.counters["ratio"] = project_ms / bare_ms;
  st.counters["rows"] = double(kInserts);
}

void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  benchmark::RegisterBenchmark(("BM_GetCadProduto_Bare" + n).c_str(), BM_GetCadProduto_Bare, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_GetCadProduto_InProcess" + n).c_str(), BM_GetCadProduto_InProcess, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_GetCadProduto_Http" + n).c_str(), BM_GetCadProduto_Http, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Http" + n).c_str(), BM_SetCaixa_OneRow_Http, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Http_NoAudit" + n).c_str(), BM_SetCaixa_OneRow_Http_NoAudit, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Bare" + n).c_str(), BM_SetCaixa_OneRow_Bare, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Bare_Audit" + n).c_str(), BM_SetCaixa_OneRow_Bare_Audit, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Bare_Paired" + n).c_str(), BM_SetCaixa_OneRow_Bare_Paired, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_InProcess_Paired" + n).c_str(), BM_SetCaixa_OneRow_InProcess_Paired,
                               e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Http_Paired" + n).c_str(), BM_SetCaixa_OneRow_Http_Paired, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_Http_VsBare_Paired" + n).c_str(),
                               BM_SetCaixa_OneRow_Http_VsBare_Paired, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_InProcess_VsBare_Paired" + n).c_str(),
                               BM_SetCaixa_OneRow_InProcess_VsBare_Paired, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_InProcess" + n).c_str(), BM_SetCaixa_OneRow_InProcess, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_SetCaixa_OneRow_InProcess_NoAudit" + n).c_str(),
                               BM_SetCaixa_OneRow_InProcess_NoAudit, e)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_TaxInsert10k_Bare" + n).c_str(), BM_TaxInsert10k_Bare, e)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_TaxInsert10k_InProcess" + n).c_str(), BM_TaxInsert10k_InProcess, e)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_TaxInsert10k_Http" + n).c_str(), BM_TaxInsert10k_Http, e)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_RangeChange10k_Bare" + n).c_str(), BM_RangeChange10k_Bare, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_RangeChange10k_Http" + n).c_str(), BM_RangeChange10k_Http, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_RangeChange10k_Paired" + n).c_str(), BM_RangeChange10k_Paired, e)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runEngineBenchmarks(argc, argv, g_engines, "methods", "bench_server_methods",
                                    [](auto* e) { registerFor(e); });
}
