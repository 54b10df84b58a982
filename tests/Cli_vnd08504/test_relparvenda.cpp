// The sales parameter report: branch choice, bound branch, title prompt and the PDF it prints,
// on the shipped VND085 definition over a demo database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "Cli_vnd08504/frm_rel_par_venda.h"
#include "Cli_vnd08504/unit.h"
#include "frame/db/lookup_query.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/gauge.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"
#include "frame/ui/report.h"
#include "server/schema/schema.h"
#include "tests/support/demo_db.h"

namespace {

// The page range is passed on only when firstPage is nonzero, so the default call reads the whole
// document; pages count from 1. A tool that fails or takes over 30 seconds yields a marker text
// instead of "", because print() uses "" to mean that no file was written.
std::string pdfText(const QString& path, int firstPage = 0, int lastPage = 0) {
  QStringList args{"-layout"};
  if (firstPage) args << "-f" << QString::number(firstPage) << "-l" << QString::number(lastPage);
  // The closing "-" sends the text to standard output, where it is read back below, instead of to
  // a file beside the PDF.
  args << path << "-";
  QProcess p;
  p.start("pdftotext", args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return "<pdftotext failed>";
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs each test once per database engine, on a demo database of its own. The screen is not opened
// by SetUp: a test first changes rows or settings, then calls open(), and TearDown deletes
// whatever form was opened.
class RelParVenda : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    tdb_ = std::make_unique<DemoDatabase>(GetParam(), 60);
    db_ = &tdb_->db();
    // Connected with the spec of the same demo database that db_ writes to, so the rows a test
    // changes belong to the database the program's connection uses.
    dtmDBGeral.connect(tdb_->spec());
    setDialogService(&dlg_);
    settings(false);
    // The branch list is a namespace variable that outlives the form, so a choice made in one test
    // would otherwise carry over into the next.
    Cli_vnd08504::stFilial.clear();
  }
  void TearDown() override {
    // A test that never called open() leaves frm_ null, and deleting null does nothing. The form
    // goes first, while the dialog service and the connection are still in place for its
    // destruction.
    delete frm_;
    // The service is held as a plain pointer to the member dlg_, which dies with the fixture right
    // after this, so the pointer must be dropped here.
    setDialogService(nullptr);
    dtmDBGeral.disconnect();
    setPlatformSettings(PlatformSettings{});
  }
  // Needs tdb_ for its spec, so it can run only after SetUp has built the database. A test that
  // wants the bound branch calls it again before open().
  void settings(bool bound) {
    PlatformSettings s;
    s.branch = "0001";
    s.bindBranch = bound;
    s.dbSpec = tdb_->spec();
    s.reportDir = VND_REPORT_DIR;
    setPlatformSettings(s);
  }
  void open() {
    frm_ = CreateForm<TfrmRelParVenda>();
    frm_->show();
    // Delivers the events that show() left pending, so the screen has settled before a test clicks
    // on it.
    QApplication::processEvents();
  }
  // Prints to a PDF and returns its text ("" when nothing was written).
  std::string print(const char* name = "rel.pdf") {
    const QString out = dir_.filePath(name);
    // Removes the output of an earlier print under the same name; otherwise a refused print would
    // find the old file and look like a success.
    QFile::remove(out);
    frm_->printOutputPath = out.toStdString();
    // click() runs the handler before it returns, so the file can be looked for on the next line
    // without waiting.
    frm_->sbtPrint->click();
    return QFile::exists(out) ? pdfText(out) : std::string();
  }
  std::string branchName(const std::string& code) {
    return db_->query("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :C", {{"C", Variant(code)}})
        .rows.at(0)
        .at(0)
        .toString();
  }

  QTemporaryDir dir_;
  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  ScriptedDialogs dlg_;
  TfrmRelParVenda* frm_ = nullptr;
};

TEST_P(RelParVenda, ChosenBranchesPrintExactlyTheirSectionsWithDisplayTexts) {
  // Branches 0001 and 0003 get different values in each of these fields, one of them NULL, so a
  // single report has to show the texts of more than one choice.
  db_->execute("UPDATE PARAVEND SET IDATUEST = '2', IDFORMAPRECO = '2', IDIMPCUPFIS = '1' WHERE CDFILIAL = '0001'");
  db_->execute("UPDATE PARAVEND SET IDATUEST = '1', IDFORMAPRECO = '1', IDIMPCUPFIS = NULL WHERE CDFILIAL = '0003'");
  db_->execute("UPDATE CAIXA SET IDUTILTEF = 'T', IDCOLETOR = 'R', IDTPTELAVE = '4' WHERE CDFILIAL = '0001'");
  // Sorted by code so that the first row, whose name is looked for in the report, is the same on
  // each engine.
  const std::string caixa =
      db_->query("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = '0003' ORDER BY CDCAIXA").rows.at(0).at(0).toString();
  const std::string loja =
      db_->query("SELECT NMLOJA FROM LOJA WHERE CDFILIAL = '0001' ORDER BY CDLOJA").rows.at(0).at(0).toString();
  open();
  frm_->rbtLista->click();
  EXPECT_TRUE(frm_->btnFilial->isEnabled());
  // The answer is queued before the click, because the pick list is asked for and answered while
  // click() is still running.
  dlg_.answerPickMany(std::vector<std::string>{"0001", "0003"});
  frm_->btnFilial->click();
  // A chosen list has a comma before and after every code: 0001 and 0003 become ",0001,0003,". The
  // bound branch, checked in a later test, is held bare as "0001".
  EXPECT_EQ(Cli_vnd08504::stFilial, ",0001,0003,");

  const std::string text = print();
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(dlg_.messages().empty()) << dlg_.messages().front();
  EXPECT_TRUE(has(text, "Relatório Parâmetros de Vendas"));
  EXPECT_TRUE(has(text, "VND085"));
  EXPECT_TRUE(has(text, "Página 1 de"));
  EXPECT_TRUE(has(text, "Filial 0001 - " + branchName("0001"))) << text;
  EXPECT_TRUE(has(text, "Filial 0003 - " + branchName("0003")));
  EXPECT_FALSE(has(text, "Filial 0002 - "));
  // Coded fields print as the screen's texts, never as their codes.
  EXPECT_TRUE(has(text, "Atualiza Estoque do Produto Principal"));
  EXPECT_TRUE(has(text, "Atualiza Estoque da Composição do Produto"));
  EXPECT_TRUE(has(text, "Preço calculado com base no custo do produto"));
  EXPECT_TRUE(has(text, "Solicita informações de cheque e não imprime"));
  EXPECT_TRUE(has(text, "Não solicita informações do cheque"));
  EXPECT_TRUE(has(text, "Dedicado"));
  EXPECT_TRUE(has(text, "Recebedor"));
  EXPECT_TRUE(has(text, "Venda de Crédito"));
  // Each section has its stores and registers.
  EXPECT_TRUE(has(text, "Lojas"));
  EXPECT_TRUE(has(text, "Caixas"));
  EXPECT_TRUE(has(text, caixa));
  EXPECT_TRUE(has(text, loja));
  // The count is of branch sections, not of stores or registers: two chosen branches give 2, all
  // three give 3 and the bound one gives 1.
  EXPECT_TRUE(has(text, "2 registro(s)"));
  // The gauge counted both sections while the pages were drawn and is gone afterwards.
  EXPECT_EQ(frm_->pgbProgresso->MaxValue(), 2);
  EXPECT_EQ(frm_->pgbProgresso->Progress(), 2);
  EXPECT_FALSE(frm_->pgbProgresso->isVisible());
}

TEST_P(RelParVenda, ListaWithoutBranchesRefusesPrintAndPreviewAndTodasForgetsTheList) {
  open();
  frm_->rbtLista->click();
  // No file is written, so print() returns "". The refused print and the refused preview each
  // leave one message, which is why the expected list holds the same text twice.
  EXPECT_EQ(print(), "");
  frm_->sbtPreview->click();
  EXPECT_EQ(dlg_.messages(), (std::vector<std::string>{"Filial deve ser informada.", "Filial deve ser informada."}));
  // The scripted service keeps a record of the dialogs by kind, so a preview that opened in spite
  // of the message would be found here.
  for (const auto& s : dlg_.shown) EXPECT_NE(s.kind, "preview");

  // A list chosen earlier is forgotten by "Todas": every branch prints.
  dlg_.answerPickMany(std::vector<std::string>{"0002"});
  frm_->btnFilial->click();
  EXPECT_EQ(Cli_vnd08504::stFilial, ",0002,");
  frm_->rbtTodas->click();
  // The list is emptied by the click itself, before anything prints.
  EXPECT_EQ(Cli_vnd08504::stFilial, "");
  EXPECT_FALSE(frm_->btnFilial->isEnabled());
  const std::string text = print();
  for (const char* f : {"Filial 0001 - ", "Filial 0002 - ", "Filial 0003 - "}) EXPECT_TRUE(has(text, f)) << f;
  EXPECT_TRUE(has(text, "3 registro(s)"));

  // A cancelled list keeps the one there was.
  frm_->rbtLista->click();
  dlg_.answerPickMany(std::vector<std::string>{"0003"});
  frm_->btnFilial->click();
  // nullopt plays the user cancelling the list; the choice of 0003 made just before has to survive
  // it.
  dlg_.answerPickMany(std::nullopt);
  frm_->btnFilial->click();
  EXPECT_EQ(Cli_vnd08504::stFilial, ",0003,");
}

TEST_P(RelParVenda, BoundToTheLoginBranchTheReportCoversThatBranchOnly) {
  // Replaces the unbound settings from SetUp, and has to come before open() so that the screen is
  // created under them.
  settings(true);
  open();
  EXPECT_TRUE(frm_->rbtLista->isChecked());
  EXPECT_FALSE(frm_->rbtTodas->isEnabled());
  EXPECT_FALSE(frm_->rbtLista->isEnabled());
  EXPECT_FALSE(frm_->btnFilial->isEnabled());
  EXPECT_EQ(Cli_vnd08504::stFilial, "0001");
  const std::string text = print();
  EXPECT_TRUE(has(text, "Filial 0001 - "));
  EXPECT_FALSE(has(text, "Filial 0002 - "));
  EXPECT_FALSE(has(text, "Filial 0003 - "));
  EXPECT_TRUE(has(text, "1 registro(s)"));
}

TEST_P(RelParVenda, TheTitleTypedInThePromptIsTheOnePrinted) {
  open();
  dlg_.answerInput(std::string("Conferência da rede de lojas"));
  frm_->sbtTitulo->click();
  ASSERT_FALSE(dlg_.shown.empty());
  EXPECT_EQ(dlg_.shown.back().kind, "input");
  EXPECT_EQ(dlg_.shown.back().text, "Informe o título do relatório:");
  std::string text = print();
  EXPECT_TRUE(has(text, "Conferência da rede de lojas"));
  EXPECT_FALSE(has(text, "Relatório Parâmetros de Vendas"));
  // Cancelling the prompt keeps the title.
  dlg_.answerInput(std::nullopt);
  frm_->sbtTitulo->click();
  text = print("rel2.pdf");
  EXPECT_TRUE(has(text, "Conferência da rede de lojas"));
}

TEST_P(RelParVenda, ABranchSectionLongerThanAPageContinuesWithItsHeadings) {
  // Sixty more registers, codes 100 to 159, push the register table past the end of the page. Only
  // branch 0002 is printed, so page 2 can only be the continuation of its section.
  for (int i = 100; i < 160; ++i)
    db_->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, IDUTILTEF) VALUES ('0002', :C, :N, 'S')",
                 {{"C", Variant(std::to_string(i))}, {"N", Variant("Caixa extra " + std::to_string(i))}});
  open();
  frm_->rbtLista->click();
  dlg_.answerPickMany(std::vector<std::string>{"0002"});
  frm_->btnFilial->click();
  const QString out = dir_.filePath("longo.pdf");
  frm_->printOutputPath = out.toStdString();
  frm_->sbtPrint->click();
  // Reads page 2 alone, so headings on the first page cannot satisfy the checks below.
  const std::string page2 = pdfText(out, 2, 2);
  EXPECT_TRUE(has(page2, "Filial 0002 - " + branchName("0002") + " (continuação)")) << page2;
  EXPECT_TRUE(has(page2, "Caixas (continuação)"));
  QProcess info;
  info.start("pdfinfo", {out});
  ASSERT_TRUE(info.waitForFinished(30000));
  // Takes what follows "Pages:" up to the end of that line: "Pages:   3" gives "3". The number
  // then serves as the expected total in the page footer.
  const QString pages =
      QString::fromUtf8(info.readAllStandardOutput()).section("Pages:", 1).section('\n', 0, 0).trimmed();
  EXPECT_GE(pages.toInt(), 2);
  EXPECT_TRUE(has(page2, "Página 2 de " + pages.toStdString())) << page2;
  // The last register added is looked for in the whole document, which shows that the rows after
  // the page break were not dropped.
  EXPECT_TRUE(has(pdfText(out), "Caixa extra 159"));
}

TEST_P(RelParVenda, BranchParametersAreFilledOnlyWhenTheQueryHasBoth) {
  open();
  struct Case {
    std::vector<std::string> names;
    bool lista;
    std::string filial, tfilial;  // expected values ("-" = not in the list)
  };
  // Set once for all the cases. They switch the buttons with setChecked(), which does not emit
  // clicked as click() does, so the list stays: the second case still expects ",0002," after the
  // first one checked rbtTodas.
  Cli_vnd08504::stFilial = ",0002,";
  // With both parameters present, "Todas" gives P_TCDFILIAL "T" and leaves P_CDFILIAL empty, while
  // "Lista" puts the branch list in P_CDFILIAL and leaves the other empty. With only one of them,
  // that one stays empty even though a list is set. The second case also shows that the order of
  // the parameters does not matter.
  const std::vector<Case> cases = {
      {{"P_CDFILIAL", "P_TCDFILIAL"}, false, "", "T"},
      {{"P_TCDFILIAL", "P_CDFILIAL", "P_X"}, true, ",0002,", ""},
      {{"P_CDFILIAL"}, true, "", "-"},
      {{"P_TCDFILIAL"}, false, "-", ""},
  };
  for (const auto& c : cases) {
    (c.lista ? frm_->rbtLista : frm_->rbtTodas)->setChecked(true);
    TReportParams params;
    // Only the name is given, so any value found later was put there by the handler.
    for (const auto& n : c.names) params.items.push_back({n});
    frm_->rpddPadraoBeforeGetQueryParams(params);
    EXPECT_EQ(params.Find("P_CDFILIAL") ? params.Find("P_CDFILIAL")->AsString() : "-", c.filial);
    EXPECT_EQ(params.Find("P_TCDFILIAL") ? params.Find("P_TCDFILIAL")->AsString() : "-", c.tfilial);
    // A parameter the handler does not know must come back untouched.
    if (auto* x = params.Find("P_X")) {
      EXPECT_EQ(x->AsString(), "");
    }
  }
}

// Every column of the store and register tables prints its caption whole, never cut short.
TEST_P(RelParVenda, TableColumnsPrintTheirCaptionsWhole) {
  // The captions are taken from the shipped definition itself, so a column added there is checked
  // without a change here.
  QFile rep(QString(VND_REPORT_DIR) + "/VND085.rep");
  ASSERT_TRUE(rep.open(QIODevice::ReadOnly));
  const TReportDefinition def = parseReportDefinition(rep.readAll().toStdString());
  ASSERT_FALSE(def.details.empty());
  open();
  const std::string text = print();
  ASSERT_FALSE(text.empty());
  int captions = 0;
  for (const TReportDetail& d : def.details)
    for (const TReportColumn& c : d.columns) {
      EXPECT_TRUE(has(text, c.caption)) << d.name << ": " << c.caption;
      ++captions;
    }
  // Keeps the test from passing on a definition whose sections have hardly any columns, where the
  // loop would check next to nothing.
  EXPECT_GT(captions, 10);
}

// The words pdftotext finds on each page, with their boxes.
struct Word {
  int page;
  // Corners of the box in PDF points, measured from the top left of the page: y1 is the lower
  // edge.
  double x0, y0, x1, y1;
  std::string text;
};
// Walks page and word tags in document order. A page tag only raises the counter, and each word
// takes the number reached so far, so words after the second page tag get page 2. A failed run
// gives an empty list, which the caller has to rule out.
std::vector<Word> pdfWords(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-bbox", path, "-"});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  const QString xml = QString::fromUtf8(p.readAllStandardOutput());
  std::vector<Word> words;
  int page = 0;
  static const QRegularExpression token(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = token.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(0).startsWith("<page")) {
      ++page;
      continue;
    }
    words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble(), m.captured(5).toStdString()});
  }
  return words;
}

// Without white space, and with the font's ligatures as the letters they join.
std::string squeezed(const std::string& s) {
  QString t = QString::fromStdString(s);
  t.replace(QChar(0xFB01), "fi").replace(QChar(0xFB02), "fl");
  std::string out;
  for (char c : t.toStdString())
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Long texts wrap inside their column: a directory and an option text print whole, over lines
// of their own cell, and no word of any page lies over another, also on a section's later pages.
TEST_P(RelParVenda, LongValuesWrapInsideTheirColumnsAndNothingOverlaps) {
  // Has no spaces, so it cannot be wrapped between words and has to break inside the text.
  const std::string dir = "/srv/exportacao/filiais/campinas/loja-principal/arquivos-de-carga/diarios/vendas";
  db_->execute("UPDATE PARLOJA SET DSDIRUNIARQ = :D WHERE CDFILIAL = '0002'", {{"D", Variant(dir)}});
  for (int i = 100; i < 160; ++i)
    db_->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, IDUTILTEF) VALUES ('0002', :C, :N, 'S')",
                 {{"C", Variant(std::to_string(i))},
                  {"N", Variant("Caixa preferencial número " + std::to_string(i))}});  // NMCAIXA holds 30
  // An UPDATE that matches no row succeeds silently; without this check a branch lacking a PARLOJA
  // row would only show up later as a missing directory.
  ASSERT_GT(std::stoi(db_->query("SELECT COUNT(*) FROM PARLOJA WHERE CDFILIAL = '0002'").rows.at(0).at(0).toString()),
            0);
  open();
  frm_->rbtLista->click();
  dlg_.answerPickMany(std::vector<std::string>{"0002"});
  frm_->btnFilial->click();
  const QString out = dir_.filePath("longos.pdf");
  frm_->printOutputPath = out.toStdString();
  frm_->sbtPrint->click();
  // Optional copy for looking at the result by eye. QFile::copy does not overwrite, so an existing
  // file at that path stays as it was.
  if (const char* keep = std::getenv("VND_KEEP_REPORT_PDF")) QFile::copy(out, keep);
  QProcess raw;
  // Raw mode keeps the order in which the text was drawn, so the lines of a wrapped cell follow
  // one another; with -layout the neighbouring columns would come between them.
  raw.start("pdftotext", {"-raw", out, "-"});
  ASSERT_TRUE(raw.waitForFinished(30000));
  const std::string text = QString::fromUtf8(raw.readAllStandardOutput()).toStdString();
  EXPECT_FALSE(has(text, "…")) << "a value was cut short";
  EXPECT_TRUE(has(squeezed(text), squeezed(dir))) << text;
  EXPECT_TRUE(has(squeezed(text), squeezed("Caixa preferencial número 159")));
  const std::vector<Word> words = pdfWords(out);
  // An empty or nearly empty list would have no overlaps and pass the checks below for nothing.
  ASSERT_GT(words.size(), 100u);
  int pages = 0, overlaps = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    pages = std::max(pages, words[i].page);
    // Words are in page order, so the scan for a partner can stop at the first word of another
    // page. Starting at i + 1 compares each pair once.
    for (std::size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
      const Word &a = words[i], &b = words[j];
      // Width and height of the area two boxes share, negative when they are apart: 10 to 50 and
      // 45 to 80 share 50 - 45 = 5.
      const double dx = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), dy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      // Both sides must exceed half a point, so boxes that merely touch do not count. The counter
      // rises for each overlap, but only the first five are reported in detail.
      if (dx > 0.5 && dy > 0.5 && overlaps++ < 5)
        ADD_FAILURE() << "page " << a.page << ": \"" << a.text << "\" over \"" << b.text << "\"";
    }
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(overlaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, RelParVenda, ::testing::ValuesIn(testEngines()), engineName);

TEST(RelParVendaEntry, EachCallShowsANewModalScreen) {
  ScriptedDialogs dlg;
  setDialogService(&dlg);
  std::vector<std::string> seen;  // titles of the screens shown (they are freed on close)
  for (int i = 0; i < 2; ++i) {
    // CriaRelParVenda blocks in the screen's modal loop, so the screen can be examined and closed
    // only from a timer that fires inside that loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      poll->stop();
      // Deleting the timer outright would destroy it in the middle of its own signal.
      poll->deleteLater();
      seen.push_back(d->windowTitle().toStdString());
      d->reject();
    });
    poll->start();
    EXPECT_EQ(Cli_vnd08504::CriaRelParVenda(), 0);
    EXPECT_EQ(Cli_vnd08504::frmRelParVenda, nullptr);
    // No event loop runs at this level to carry out deferred deletions, so they are forced here,
    // before the next round creates its own screen.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Relatório Parâmetros de Vendas");
  EXPECT_EQ(seen[1], "Relatório Parâmetros de Vendas");
  // dlg is local to this test, so the global pointer to it must not stay behind.
  setDialogService(nullptr);
}

}  // namespace
