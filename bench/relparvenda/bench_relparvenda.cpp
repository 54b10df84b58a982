// The sales parameter report of every branch of a 300-branch chain (3 stores and 6 registers
// each) into a PDF, offscreen on a SQLite file: the whole print (queries, layout, drawing, the
// PDF written), beside the bare work of running the definition's three queries.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <filesystem>
#include <memory>
#include <string>

#include "Cli_vnd08504/frm_rel_par_venda.h"
#include "frame/db/lookup_query.h"
#include "frame/ui/gauge.h"
#include "frame/ui/platform.h"
#include "frame/ui/report.h"
#include "server/schema/schema.h"

namespace {

constexpr int kBranches = 300;

// Pads with zeros on the left: code(7, 4) gives "0007". A number longer than the width comes back
// whole, because max holds the pad count at 0; a negative count would become a huge size_t and the
// string constructor would throw.
std::string code(int n, int width) {
  std::string s = std::to_string(n);
  return std::string(std::size_t(std::max(0, width - int(s.size()))), '0') + s;
}

// The database, the parsed report definition and the PDF's path, shared by both benchmarks. The
// process id in the file names keeps two simultaneous runs apart.
struct Chain {
  std::string path, spec, pdf;
  std::unique_ptr<DbConnection> db;
  TReportDefinition def;

  Chain() {
    const auto tmp = std::filesystem::temp_directory_path();
    path = (tmp / ("bench_relparvenda_" + std::to_string(::getpid()) + ".db")).string();
    pdf = (tmp / ("bench_relparvenda_" + std::to_string(::getpid()) + ".pdf")).string();
    spec = "sqlite:" + path;
    db = DbConnection::open(spec);
    createSchema(*db);
    DemoOptions opt;
    opt.products = 200;
    loadDemoData(*db, opt);
    // The demo's branches, then more of the same kind up to kBranches.
    const int have = int(db->query("SELECT COUNT(*) FROM FILIAL").rows.at(0).at(0).toInt());
    // One transaction around 14 inserts per added branch; otherwise SQLite would commit after each
    // insert.
    db->begin();
    for (int f = have + 1; f <= kBranches; ++f) {
      const Variant fil(code(f, 4));
      db->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, SGESTADO) VALUES (:F, :N, 'SP')",
                  {{"F", fil}, {"N", Variant("Filial " + std::to_string(f))}});
      db->execute(
          "INSERT INTO PARAVEND (CDFILIAL, IDFORMAPRECO, IDATUEST, IDTIPMAPRESU, IDIMPCUPFIS, NRDIASVENDA) "
          "VALUES (:F, '1', '2', '3', '2', '30')",
          {{"F", fil}});
      for (int l = 1; l <= 3; ++l) {
        const Variant loja(code(l, 10));
        db->execute("INSERT INTO LOJA (CDFILIAL, CDLOJA, NMLOJA) VALUES (:F, :L, :N)",
                    {{"F", fil},
                     {"L", loja},
                     {"N", Variant("Loja " + std::to_string(l) + " da filial " + std::to_string(f))}});
        db->execute(
            "INSERT INTO PARLOJA (CDFILIAL, CDLOJA, IDCOUVERART, IDCONSUMAMIN, VRCOMISVENDA) "
            "VALUES (:F, :L, 'S', 'N', 10)",
            {{"F", fil}, {"L", loja}});
      }
      // Two registers to a store: (c - 1) / 2 + 1 puts 1 and 2 in store 1, 3 and 4 in store 2, 5
      // and 6 in store 3. The width of 10 must match the CDLOJA codes inserted above.
      for (int c = 1; c <= 6; ++c)
        db->execute(
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, CDLOJA, IDUTILTEF, IDCOLETOR, IDTPTELAVE) "
            "VALUES (:F, :C, :N, :L, 'S', 'N', '1')",
            {{"F", fil},
             {"C", Variant(code(c, 3))},
             {"N", Variant("Caixa " + std::to_string(c))},
             {"L", Variant(code((c - 1) / 2 + 1, 10))}});
    }
    db->commit();
    // Connected after the commit, so the report's queries find the added branches.
    dtmDBGeral.connect(spec);
    PlatformSettings s;
    s.branch = "0001";
    s.dbSpec = spec;
    s.reportDir = VND_REPORT_DIR;
    setPlatformSettings(s);
    QFile f(QString(VND_REPORT_DIR) + "/VND085.rep");
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    def = parseReportDefinition(std::string_view(text.constData(), std::size_t(text.size())));
  }
  // Both connections are closed before the files are removed. The "-wal" and "-shm" files may not
  // exist; remove returns false for a missing file.
  ~Chain() {
    dtmDBGeral.disconnect();
    db.reset();
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
    std::filesystem::remove(pdf);
  }
};

// Built on the first call. Both benchmarks call it before their timed loop, which keeps the setup
// out of the results.
Chain& chain() {
  static Chain c;
  return c;
}

void BM_BareQueries(benchmark::State& state) {
  Chain& c = chain();
  const SqlParams all{{"P_CDFILIAL", Variant(std::string())}, {"P_TCDFILIAL", Variant(std::string("T"))}};
  std::size_t rows = 0;
  for (auto _ : state) {
    // The assignment restarts the count, so the counter holds the rows of one pass, not of all
    // iterations.
    rows = c.db->query(c.def.sql, all).rows.size();
    for (const auto& d : c.def.details) rows += c.db->query(d.sql, all).rows.size();
  }
  state.counters["rows"] = double(rows);
}

void BM_PrintAllBranchesToPdf(benchmark::State& state) {
  Chain& c = chain();
  int pages = 0;
  for (auto _ : state) {
    auto* frm = CreateForm<TfrmRelParVenda>();
    frm->printOutputPath = c.pdf;
    frm->sbtPrintClick();
    // Creating the form and printing are timed, deleting it is not. The gauge is reached through
    // the form, so its maximum is read before the delete.
    state.PauseTiming();
    pages = frm->pgbProgresso->MaxValue();
    delete frm;
    state.ResumeTiming();
  }
  state.counters["sections"] = pages;
  state.counters["pdf_KiB"] = double(std::filesystem::file_size(c.pdf)) / 1024.0;
}

BENCHMARK(BM_BareQueries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrintAllBranchesToPdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which chooses its platform plugin when constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
