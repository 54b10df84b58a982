// "Exportar selecionados": preview and apply of a copy of the TEF and directory groups of one
// register to 500 registers, in-process, beside the bare engine writing the same rows in the same
// run (one prepared UPDATE of the eight columns per destination, in one transaction), and beside
// the bare engine writing the same rows the method writes: those updates plus the audit trail's
// rows (one per changed register with its old and new values, one for the call with the preview),
// their texts exactly those the method writes for the same preview, made with the timer paused.
// Each apply alternates between two sources, so that every iteration really changes every
// destination.
// SQLite in a temporary file; PostgreSQL as well when VND_BENCH_PG names a database.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/bare_engines.h"
#include "server/audit.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

constexpr int kDestinations = 500;
const char* kObject = "Vnd08500.rdmConfig";
const std::string kBranch = "0001";
const char* kGroups = "TEF;Diretórios";
const char* kColumns[] = {"IDUTILTEF",   "CDLOJATEF",   "DSENDIPSITEF", "DSDIRFOTOPR",
                          "TPEXTFOTOPR", "DSDIREXPARQ", "DSDIRIMPARQ",  "DSDIRBACARQ"};
// Has to match kColumns and the number of values in sourceValues; the $9 and $10 in updateSql also
// assume eight columns.
constexpr int kNumColumns = 8;

// Pads to three digits, so 98 becomes "098". Values must lie between 0 and 999, or the unsigned
// subtraction wraps around.
std::string code3(int n) {
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '0') + s;
}

// The two sources' values of the copied columns.
std::vector<std::string> sourceValues(int which) {
  // The values follow the order of kColumns, since they are bound by position. IDUTILTEF is "T" in
  // both sources; the other seven differ.
  const std::string d = which ? "/modelo/b/" : "/modelo/a/";
  return {"T",
          which ? "22220000" : "11110000",
          which ? "10.2.2.2" : "10.1.1.1",
          d + "fotos",
          which ? "GIF" : "JPG",
          d + "exp",
          d + "imp",
          d + "bak"};
}

// Both forms take their values in the same order: 1 to 8 the columns, 9 the branch, 10 the
// register. PostgreSQL gets numbered placeholders and SQLite plain ones.
std::string updateSql(bool pg) {
  std::string s = "UPDATE CAIXA SET ";
  for (int i = 0; i < kNumColumns; ++i)
    s += std::string(i ? ", " : "") + kColumns[i] + " = " + (pg ? "$" + std::to_string(i + 1) : "?");
  return s + " WHERE CDFILIAL = " + (pg ? "$9" : "?") + " AND CDCAIXA = " + (pg ? "$10" : "?");
}

// One database under test, with a connection for setup and a registry for the calls being
// measured. The apply benchmarks share `next`, the source applied last: as a member it survives
// from one benchmark function to the next, so each starts with the source its predecessor did not
// leave in the destinations.
struct Engine {
  std::string name, spec, sqlitePath, pgUri, pgSchema;
  std::unique_ptr<DbConnection> db;
  std::unique_ptr<ServerRegistry> registry;
  std::string destinations;
  std::vector<std::string> codes;
  int next = 0;

  ~Engine() {
    // The registry goes first, because its connections work on the storage dropped next.
    registry.reset();
    bench::dropEngineStorage(db, pgSchema, sqlitePath);
  }

  void build() {
    db = DbConnection::open(spec);
    createSchema(*db);
    loadDemoData(*db, DemoOptions{});
    // Registers 098 and 099 become the two sources, each filled from the same list the bare
    // benchmarks later bind.
    for (int w = 0; w < 2; ++w) {
      SqlParams p;
      std::string set;
      const auto v = sourceValues(w);
      for (int i = 0; i < kNumColumns; ++i) {
        set += std::string(i ? ", " : "") + kColumns[i] + " = :v" + std::to_string(i);
        p.emplace_back("v" + std::to_string(i), v[std::size_t(i)]);
      }
      p.emplace_back("F", kBranch);
      p.emplace_back("C", code3(98 + w));
      db->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES (:F, :C, 'Modelo')",
                  {{"F", kBranch}, {"C", code3(98 + w)}});
      db->execute("UPDATE CAIXA SET " + set + " WHERE CDFILIAL = :F AND CDCAIXA = :C", p);
    }
    DbTransaction tx(*db);
    // The destinations get codes 100 to 599, clear of the sources and still three digits long.
    for (int i = 0; i < kDestinations; ++i) {
      const std::string cd = code3(100 + i);
      db->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES (:F, :C, :N)",
                  {{"F", kBranch}, {"C", cd}, {"N", "Caixa " + cd}});
      codes.push_back(cd);
      // Each entry is the register and its branch, both closed by an underscore, so the list
      // starts "100_0001_101_0001_".
      destinations += cd + "_" + kBranch + "_";
    }
    tx.commit();
    // Comes after the commit because the pool has connections of its own, which would not see
    // uncommitted rows.
    registry = std::make_unique<ServerRegistry>(pooledSource(spec, 2));
    registerAllObjects(*registry);
  }

  // Asks for the copy from register 098 (0) or 099 (1) to all destinations. The packet in the
  // reply is what SetCopiaSelecionada takes as its argument and what auditTexts reads.
  RpcReply preview(int which) {
    return registry->dispatch(kObject, "GetPreviaCopia", {"caixa", kBranch, code3(98 + which), kGroups, destinations});
  }
};

// Registered benchmarks hold raw pointers into this list, so it must stay filled until they have
// all run.
std::vector<std::unique_ptr<Engine>> g_engines;

void BM_Preview500(benchmark::State& st, Engine* e) {
  for (auto _ : st) {
    RpcReply r = e->preview(0);
    if (!r.ok) return st.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.result.packet().rows.size());
  }
  st.counters["destinations"] = kDestinations;
}

// The apply alone: each iteration's preview is made with the timer paused.
void BM_Apply500(benchmark::State& st, Engine* e) {
  for (auto _ : st) {
    st.PauseTiming();
    e->next = 1 - e->next;
    // Needed anew each time and after the flip, since the preview carries the current values along
    // with the new ones.
    RpcReply p = e->preview(e->next);
    if (!p.ok) return st.SkipWithError(p.error.c_str());
    // Copying the packet into the arguments stays outside the measured time; the call below then
    // moves them.
    RpcArgs args{"caixa", RpcValue(p.result.packet())};
    st.ResumeTiming();
    RpcReply r = e->registry->dispatch(kObject, "SetCopiaSelecionada", std::move(args));
    if (!r.ok) return st.SkipWithError(r.error.c_str());
  }
  st.counters["destinations"] = kDestinations;
}

void BM_Apply500_BareSqlite(benchmark::State& st, Engine* e) {
  bench::BareSqlite b(e->sqlitePath);
  sqlite3_stmt* upd = b.prepare(updateSql(false).c_str());
  for (auto _ : st) {
    e->next = 1 - e->next;
    const auto v = sourceValues(e->next);
    b.exec("BEGIN IMMEDIATE");
    for (const std::string& cd : e->codes) {
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      sqlite3_reset(upd);
      // SQLITE_STATIC makes SQLite keep the pointers without copying, so v, kBranch and the codes
      // must outlive the step; v lasts for the whole iteration.
      for (int i = 0; i < kNumColumns; ++i) sqlite3_bind_text(upd, i + 1, v[std::size_t(i)].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 1, kBranch.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 2, cd.c_str(), -1, SQLITE_STATIC);
      // Exactly one row must change per code; a count of zero would mean that the destination is
      // missing and the timing worthless.
      if (sqlite3_step(upd) != SQLITE_DONE || sqlite3_changes(b.db) != 1) return st.SkipWithError(sqlite3_errmsg(b.db));
    }
    b.exec("COMMIT");
  }
  sqlite3_finalize(upd);
  st.counters["destinations"] = kDestinations;
}

void BM_Apply500_BarePg(benchmark::State& st, Engine* e) {
  bench::BarePg b(e->pgUri);
  b.prepare("upd", updateSql(true).c_str());
  // Ten pointers, eight columns and two keys, refilled for each destination. They point into vals,
  // kBranch and codes, which all outlive the call to run().
  std::vector<const char*> v(std::size_t(kNumColumns + 2));
  for (auto _ : st) {
    e->next = 1 - e->next;
    const auto vals = sourceValues(e->next);
    b.exec("BEGIN");
    for (const std::string& cd : e->codes) {
      for (int i = 0; i < kNumColumns; ++i) v[std::size_t(i)] = vals[std::size_t(i)].c_str();
      v[std::size_t(kNumColumns)] = kBranch.c_str();
      v[std::size_t(kNumColumns + 1)] = cd.c_str();
      b.run("upd", v);
    }
    b.exec("COMMIT");
  }
  st.counters["destinations"] = kDestinations;
}

// The audit rows of one apply, exactly as the method writes them for the same preview: per
// destination the changed fields with their old and new values, and the call's arguments. Built
// with the timer paused, so that the bare side below is the statements alone.
const char* kAuditSql =
    "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, NMTABELA, "
    "IDOPERACAO, DSCHAVE, DSFILIAIS, DSALTERACAO, DSARGUMENTOS, QTLINHAS) VALUES ";
struct AuditTexts {
  std::vector<std::string> changes;  // in the order of Engine::codes
  std::string args;
};
// Turns an empty text into a null value, so empty and null columns come out the same in the audit
// text.
Variant storedText(const Variant& v) { return v.toString().empty() ? Variant() : Variant(v.toString()); }
// Groups the preview's rows by CODIGO and makes one text per group from the fields marked "S" in
// ALTERA. If register 100 has seven marked rows and one unmarked, its text lists seven fields. On
// failure it marks the benchmark as skipped and returns false, and the caller must return at once.
bool auditTexts(Engine& e, benchmark::State& st, AuditTexts& out) {
  RpcReply r = e.preview(e.next);
  if (!r.ok) return st.SkipWithError(r.error.c_str()), false;
  const DataPacket& p = r.result.packet();
  const int cCod = p.fieldIndex("CODIGO"), cCampo = p.fieldIndex("CAMPO"), cAtual = p.fieldIndex("VLATUAL"),
            cNovo = p.fieldIndex("VLNOVO"), cAltera = p.fieldIndex("ALTERA");
  out.changes.clear();
  std::vector<AuditedField> fields;
  std::string last;
  for (const Row& row : p.rows) {
    // A new code closes the group before it. With no fields gathered, as on the first row or after
    // a register without changes, no text is added. This needs the rows of one register to be
    // adjacent.
    if (row[cCod].toString() != last && !fields.empty()) {
      out.changes.push_back(auditChangesText('A', fields));
      fields.clear();
    }
    last = row[cCod].toString();
    if (row[cAltera].toString() == "S")
      fields.push_back({row[cCampo].toString(), storedText(row[cAtual]), storedText(row[cNovo])});
  }
  // No further row follows to close the last group.
  if (!fields.empty()) out.changes.push_back(auditChangesText('A', fields));
  // The callers pair changes[k] with codes[k], so a register without a text would shift all those
  // after it; a differing count stops the run instead.
  if (out.changes.size() != e.codes.size()) return st.SkipWithError("prévia inesperada"), false;
  out.args = auditArgumentsText({RpcValue("caixa"), RpcValue(p)});
  return true;
}

void BM_Apply500_BareAuditedSqlite(benchmark::State& st, Engine* e) {
  bench::BareSqlite b(e->sqlitePath);
  sqlite3_stmt* upd = b.prepare(updateSql(false).c_str());
  sqlite3_stmt* aud = b.prepare((std::string(kAuditSql) + "('2026-12-18 12:00:00', ?, 'local', 'Vnd08500.rdmConfig', "
                                                          "'SetCopiaSelecionada', ?, ?, ?, ';0001;', ?, ?, ?)")
                                    .c_str());
  // Runs on across iterations, since all the rows share one fixed date and are told apart by this
  // number.
  int seq = 0;
  AuditTexts texts;
  for (auto _ : st) {
    st.PauseTiming();
    e->next = 1 - e->next;
    const auto v = sourceValues(e->next);
    // Done before the transaction opens, because the preview goes through the registry's
    // connections and has to read the values the last iteration committed.
    if (!auditTexts(*e, st, texts)) return;
    st.ResumeTiming();
    b.exec("BEGIN IMMEDIATE");
    // Each destination gets its update and its audit row, and one row for the call follows: 500 +
    // 500 + 1 = 1,001 statements in the transaction.
    for (std::size_t k = 0; k < e->codes.size(); ++k) {
      const std::string& cd = e->codes[k];
      sqlite3_reset(upd);
      for (int i = 0; i < kNumColumns; ++i) sqlite3_bind_text(upd, i + 1, v[std::size_t(i)].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 1, kBranch.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upd, kNumColumns + 2, cd.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(upd) != SQLITE_DONE) return st.SkipWithError(sqlite3_errmsg(b.db));
      const std::string key = "CDFILIAL=0001, CDCAIXA=" + cd;
      sqlite3_reset(aud);
      sqlite3_bind_int(aud, 1, ++seq);
      sqlite3_bind_text(aud, 2, "CAIXA", -1, SQLITE_STATIC);
      sqlite3_bind_text(aud, 3, "A", -1, SQLITE_STATIC);
      // SQLITE_TRANSIENT has SQLite copy the key, which is destroyed at the end of this pass while
      // the statement keeps its bindings.
      sqlite3_bind_text(aud, 4, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(aud, 5, texts.changes[k].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_null(aud, 6);
      sqlite3_bind_int(aud, 7, 1);
      if (sqlite3_step(aud) != SQLITE_DONE) return st.SkipWithError(sqlite3_errmsg(b.db));
    }
    sqlite3_reset(aud);
    // The row for the call itself has no table, key or changes; it carries the arguments and the
    // number of destinations. Every parameter is bound again because a reset keeps the old values.
    sqlite3_bind_int(aud, 1, ++seq);
    sqlite3_bind_null(aud, 2);
    sqlite3_bind_text(aud, 3, "M", -1, SQLITE_STATIC);
    sqlite3_bind_null(aud, 4);
    sqlite3_bind_null(aud, 5);
    sqlite3_bind_text(aud, 6, texts.args.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(aud, 7, kDestinations);
    if (sqlite3_step(aud) != SQLITE_DONE) return st.SkipWithError(sqlite3_errmsg(b.db));
    b.exec("COMMIT");
  }
  sqlite3_finalize(upd);
  sqlite3_finalize(aud);
  st.counters["destinations"] = kDestinations;
}

void BM_Apply500_BareAuditedPg(benchmark::State& st, Engine* e) {
  bench::BarePg b(e->pgUri);
  b.prepare("upd", updateSql(true).c_str());
  b.prepare("aud", (std::string(kAuditSql) + "('2026-12-18 12:00:00', $1, 'local', 'Vnd08500.rdmConfig', "
                                             "'SetCopiaSelecionada', $2, $3, $4, ';0001;', $5, $6, $7)")
                       .c_str());
  std::vector<const char*> v(std::size_t(kNumColumns + 2));
  int seq = 0;
  AuditTexts texts;
  for (auto _ : st) {
    st.PauseTiming();
    e->next = 1 - e->next;
    const auto vals = sourceValues(e->next);
    if (!auditTexts(*e, st, texts)) return;
    st.ResumeTiming();
    b.exec("BEGIN");
    for (std::size_t k = 0; k < e->codes.size(); ++k) {
      const std::string& cd = e->codes[k];
      for (int i = 0; i < kNumColumns; ++i) v[std::size_t(i)] = vals[std::size_t(i)].c_str();
      v[std::size_t(kNumColumns)] = kBranch.c_str();
      v[std::size_t(kNumColumns + 1)] = cd.c_str();
      b.run("upd", v);
      const std::string s = std::to_string(++seq), key = "CDFILIAL=0001, CDCAIXA=" + cd;
      // libpq takes all values as text and sends a null pointer as SQL NULL. The strings behind
      // the pointers, s and key among them, need to live only until run() returns.
      b.run("aud", {s.c_str(), "CAIXA", "A", key.c_str(), texts.changes[k].c_str(), nullptr, "1"});
    }
    const std::string s = std::to_string(++seq), n = std::to_string(kDestinations);
    b.run("aud", {s.c_str(), nullptr, "M", nullptr, nullptr, texts.args.c_str(), n.c_str()});
    b.exec("COMMIT");
  }
  st.counters["destinations"] = kDestinations;
}

// An empty sqlitePath marks the PostgreSQL engine and selects the bare variants that use libpq.
// Names end in the engine, as in BM_Apply500/SQLite, so results of both can be told apart.
void registerFor(Engine* e) {
  const std::string n = "/" + e->name;
  benchmark::RegisterBenchmark(("BM_Preview500" + n).c_str(), BM_Preview500, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  if (!e->sqlitePath.empty())
    benchmark::RegisterBenchmark(("BM_Apply500_Bare" + n).c_str(), BM_Apply500_BareSqlite, e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  if (!e->sqlitePath.empty())
    benchmark::RegisterBenchmark(("BM_Apply500_BareAudited" + n).c_str(), BM_Apply500_BareAuditedSqlite, e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  else
    benchmark::RegisterBenchmark(("BM_Apply500_BareAudited" + n).c_str(), BM_Apply500_BareAuditedPg, e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  if (e->sqlitePath.empty())
    benchmark::RegisterBenchmark(("BM_Apply500_Bare" + n).c_str(), BM_Apply500_BarePg, e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_Apply500" + n).c_str(), BM_Apply500, e)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  // The tag "config" goes into the names of the temporary file and the schema. The generic lambda
  // lets the shared template call registerFor with this file's Engine.
  return bench::runEngineBenchmarks(argc, argv, g_engines, "config", "bench_config_copy",
                                    [](auto* e) { registerFor(e); });
}
