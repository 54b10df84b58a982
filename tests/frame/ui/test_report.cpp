/*
 * Runs reports end to end and checks what comes out. The fixture builds a small branch table and a
 * definition file in a temporary directory and points the platform settings and the lookup
 * connection at them; the parameterized tests then click Print or Preview on a small report screen
 * and read the resulting PDF back as text. They run once per database engine. The plain tests at
 * the end need no database: they feed definition texts to the parser and values to the formatter.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <stdexcept>

#include "frame/db/connection.h"
#include "frame/db/lookup_query.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/platform.h"
#include "test_util.h"

namespace {

// Extracts a PDF's text with the external pdftotext tool; "-" sends it to standard output. A tool
// that cannot start, runs over 20 seconds or exits with an error gives a marker string instead of
// an exception, so a check that expects some text fails and prints the marker.
std::string pdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return "<pdftotext failed>";
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

// The report screen as a unit writes it: branch list or all branches into the P_ parameters.
class TfrmRelTeste : public TfrmDadosGerRel {
 public:
  std::string lista;  // chosen branches; empty = all
  int paramCalls = 0;
  // The code is also the base name of the definition file: TST001 is read from TST001.rep, which
  // the fixture writes.
  void FormCreate() override { setReportCode("TST001"); }
  // Fills the branch filter in place before the query runs. With lista empty, P_TCDFILIAL becomes
  // "T" and the query's first condition lets all rows through; with "0001;0003" it is empty and
  // the INSTR test decides, so 0002, which does not occur in the list, drops out.
  void rpddPadraoBeforeGetQueryParams(TReportParams& params) override {
    ++paramCalls;
    // A definition need not use the branch filter; without both parameters the screen leaves the
    // set as it is.
    if (!ExistParam(params, "P_CDFILIAL") || !ExistParam(params, "P_TCDFILIAL")) return;
    params.ParamByName("P_CDFILIAL").setAsString(lista);
    params.ParamByName("P_TCDFILIAL").setAsString(lista.empty() ? "T" : "");
  }
};

struct Engine {
  std::string name;
  std::string spec;
};
// gtest finds this overload by argument-dependent lookup, so it has to stay in Engine's namespace.
void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }  // never the URI (it may hold a password)

// Both engines are always listed (tests are discovered at build time); PostgreSQL's URI is read
// when a test runs.
const Engine kEngines[] = {{"sqlite", ""}, {"postgresql", "env:VND_TEST_PG"}};

class ReportOn : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    if (GetParam().name == "postgresql") {
      const char* pg = std::getenv("VND_TEST_PG");
      const char* required = std::getenv("VND_REQUIRE_PG");
      // Without a PostgreSQL address the test is skipped, unless VND_REQUIRE_PG is "1": then it
      // fails, so the gap cannot pass unnoticed.
      if (!pg || !*pg) {
        if (required && std::string(required) == "1") FAIL() << "VND_REQUIRE_PG=1 but VND_TEST_PG is not set";
        GTEST_SKIP() << "no PostgreSQL (VND_TEST_PG)";
      }
      spec = pg;
    } else {
      spec = "sqlite:" + dir.filePath("lookup.db").toStdString();
    }
    // The process id keeps test processes that share one PostgreSQL server out of each other's
    // table; the DROP below clears one left behind under the same id.
    table = "RELTESTE_" + std::to_string(getpid());
    auto db = DbConnection::open(spec);
    db->executeScript("DROP TABLE IF EXISTS " + table + ";" + "CREATE TABLE " + table +
                      " (CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY, NMFILIAL VARCHAR(30), VRLIMITE NUMERIC(12,2));"
                      "INSERT INTO " +
                      table +
                      " VALUES ('0001', 'Matriz Central', 1500.5);"
                      "INSERT INTO " +
                      table +
                      " VALUES ('0002', 'Filial Centro', 20);"
                      "INSERT INTO " +
                      table + " VALUES ('0003', 'Filial Norte', 0);");
    writeDefinition(
        "[report]\n"
        "title=Parametros de Teste\n"
        "orientation=landscape\n"
        "[columns]\n"
        "# field|caption|width|align\n"
        "CDFILIAL|Filial|6\n"
        "NMFILIAL|Nome|30\n"
        "VRLIMITE|Limite|10|R\n"
        "[sql]\n"
        "SELECT CDFILIAL, NMFILIAL, VRLIMITE FROM " +
        table +
        "\n"
        " WHERE :P_TCDFILIAL = 'T' OR INSTR(:P_CDFILIAL, CDFILIAL) > 0\n"
        " ORDER BY CDFILIAL\n");
    PlatformSettings s;
    s.dbSpec = spec;
    s.reportDir = dir.path().toStdString();
    setPlatformSettings(s);
    dtmDBGeral.connect(spec);  // the lookup connection the report runs on
  }
  void TearDown() override {
    // Settings and the lookup connection outlive the fixture, so both are reset here; otherwise
    // the next test would start with a directory that is gone.
    setPlatformSettings({});
    dtmDBGeral.disconnect();
    // gtest calls TearDown even when SetUp skipped, and spec is still empty then. The SQLite file
    // needs no DROP: it goes away with the temporary directory.
    if (GetParam().name == "postgresql" && !spec.empty())
      DbConnection::open(spec)->executeScript("DROP TABLE IF EXISTS " + table);
  }
  // Overwrites an existing definition of the same code, which lets a test swap out the one from
  // SetUp. A failed ASSERT leaves this helper, not the calling test.
  void writeDefinition(const std::string& text, const char* code = "TST001") {
    QFile f(dir.filePath(QString(code) + ".rep"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
  }
  QTemporaryDir dir;
  std::string spec, table;
};

}  // namespace

TEST_P(ReportOn, PrintWritesAPdfWithTheRowsOfItsQuery) {
  ScriptedScope s;
  auto* f = CreateForm<TfrmRelTeste>();
  EXPECT_EQ(f->lblCodRel->text(), "TST001");
  const QString all = dir.filePath("todas.pdf");
  f->printOutputPath = all.toStdString();
  f->sbtPrint->click();
  EXPECT_TRUE(s.d.shown.empty()) << s.d.shown.front().text;
  EXPECT_EQ(f->paramCalls, 1);
  std::string text = pdfText(all);
  for (const char* row : {"0001", "Matriz Central", "1500.5", "0002", "Filial Centro", "0003", "Filial Norte"})
    EXPECT_NE(text.find(row), std::string::npos) << row << " in\n" << text;
  EXPECT_NE(text.find("Parametros de Teste"), std::string::npos);
  EXPECT_NE(text.find("3 registro(s)"), std::string::npos);

  // A branch list: only those rows; the printer chosen through the dialog service.
  f->lista = "0001;0003";
  // With the preset path cleared, the click asks for the printer and the scripted answer supplies
  // the file.
  f->printOutputPath.clear();
  const QString some = dir.filePath("lista.pdf");
  s.d.answerPrint(some.toStdString());
  f->sbtPrint->click();
  text = pdfText(some);
  EXPECT_NE(text.find("Matriz Central"), std::string::npos) << text;
  EXPECT_NE(text.find("Filial Norte"), std::string::npos);
  EXPECT_EQ(text.find("Filial Centro"), std::string::npos);
  EXPECT_NE(text.find("2 registro(s)"), std::string::npos);

  // Cancelling the printer choice prints nothing.
  s.d.answerPrint(std::nullopt);
  // The file from the previous click has to go first, or the check below would find it.
  QFile::remove(some);
  f->sbtPrint->click();
  EXPECT_FALSE(QFile::exists(some));
  delete f;
}

// Adds 120 branches, "010" to "0129", which still fit the four-character key. With the three rows
// from SetUp the report must count 123, and that many rows cannot fit on one page.
TEST_P(ReportOn, ManyRowsRunOverSeveralPages) {
  auto db = DbConnection::open(spec);
  for (int i = 10; i < 130; ++i)
    db->execute("INSERT INTO " + table + " (CDFILIAL, NMFILIAL, VRLIMITE) VALUES (:C, :N, 1)",
                {{"C", Variant("0" + std::to_string(i))}, {"N", Variant("Loja " + std::to_string(i))}});
  ScriptedScope s;
  auto* f = CreateForm<TfrmRelTeste>();
  const QString out = dir.filePath("longo.pdf");
  f->printOutputPath = out.toStdString();
  f->sbtPrint->click();
  std::string text = pdfText(out);
  EXPECT_NE(text.find("Loja 129"), std::string::npos);
  EXPECT_NE(text.find("Página 2"), std::string::npos);
  EXPECT_NE(text.find("123 registro(s)"), std::string::npos);
  delete f;
}

// The message template takes the report code first and the directory second. paramCalls staying at
// 0 shows that the run stops before any query parameter is filled.
TEST_P(ReportOn, MissingDefinitionShowsArqRelErrWithCodeAndDirectory) {
  ScriptedScope s;
  auto* f = CreateForm<TfrmRelTeste>();
  f->msgPadrao.LoadFromString(
      "Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'.");
  f->setReportCode("VND085");
  f->printOutputPath = dir.filePath("x.pdf").toStdString();
  f->sbtPrint->click();
  ASSERT_EQ(s.d.messages().size(), 1u);
  EXPECT_EQ(s.d.messages()[0],
            "O arquivo contendo a definição do relatório de código 'VND085' não foi encontrado no "
            "diretório '" +
                dir.path().toStdString() + "'.");
  EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(f->paramCalls, 0);
  EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));

  // A code that is not a file name is refused, not opened.
  f->setReportCode("../TST001");
  f->sbtPreview->click();
  EXPECT_EQ(s.d.messages().size(), 2u);
  EXPECT_EQ(f->paramCalls, 0);
  delete f;
}

TEST_P(ReportOn, PreviewShowsThePagesAndAQueryWithoutBranchParametersGetsNone) {
  // P_EXCLUIR is not a parameter the screen knows, so its hook returns early although lista is
  // set. The value stays an empty string rather than NULL: a comparison with NULL would be unknown
  // and drop the rows, while the test expects all three.
  writeDefinition("[report]\ntitle=Sem filtro\n[columns]\nNMFILIAL|Nome\n[sql]\nSELECT NMFILIAL FROM " + table +
                  " WHERE CDFILIAL <> :P_EXCLUIR ORDER BY 1\n");
  ScriptedScope s;
  auto* f = CreateForm<TfrmRelTeste>();
  f->lista = "0002";
  TReportRun run = f->PrepareReport();
  ASSERT_EQ(run.params.Count(), 1);
  EXPECT_EQ(run.params.items[0].Name, "P_EXCLUIR");
  EXPECT_EQ(run.params.items[0].AsString(), "");  // untouched by the screen
  EXPECT_EQ(run.data.rows.size(), 3u);
  // The preview is a dialog of the service: the scripted one draws its pages into a PDF file.
  const QString pages = dir.filePath("previa.pdf");
  s.d.answerPreview(pages.toStdString());
  f->sbtPreview->click();
  ASSERT_EQ(s.d.shown.size(), 1u);
  EXPECT_EQ(s.d.shown[0].kind, "preview");
  EXPECT_EQ(s.d.shown[0].text, "Sem filtro");
  const std::string text = pdfText(pages);
  for (const char* name : {"Matriz Central", "Filial Centro", "Filial Norte", "3 registro(s)"})
    EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;

  // The Qt service shows a real print preview window.
  setDialogService(nullptr);
  // The preview window blocks the click until it closes, so the handler is set up beforehand. It
  // closes whatever window appears, even one of the wrong type, so the test fails instead of
  // hanging.
  bool previewed = false;
  onNextModal([&](QWidget* w) {
    previewed = qobject_cast<QPrintPreviewDialog*>(w) != nullptr;
    w->close();
  });
  f->sbtPreview->click();
  EXPECT_TRUE(previewed);
  delete f;
}

TEST_P(ReportOn, ProductCodeStructureFromPictCodigo) {
  // PICTCODIGO is a schema table: on the shared PostgreSQL it goes into a schema of this test.
  std::string where = spec;
  const std::string schema = "uit_" + std::to_string(getpid());
  // The schema is chosen through the connection string: search_path is passed as a URI option,
  // with %3D as the encoded "=". It is joined with "?" or, if the URI already has options, with
  // "&".
  if (GetParam().name == "postgresql") {
    DbConnection::open(spec)->executeScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
    where += (spec.find('?') == std::string::npos ? "?" : "&") + std::string("options=-csearch_path%3D") + schema;
  }
  {
    // The rows go in with level 2 before level 1 to show that the loader sorts them. Type '0' has
    // levels of 1 and 3 digits, giving the mask 9.999 and 1 + 3 = 4 digits up to level 2; the type
    // '1' row must not mix in. The block ends the connection before the schema is dropped.
    auto db = DbConnection::open(where);
    db->executeScript(
        "CREATE TABLE PICTCODIGO (IDTIPOPICT VARCHAR(1) NOT NULL, NRNIVEL INTEGER NOT NULL, "
        "QTDIGNIVEL INTEGER NOT NULL, NMNIVEL VARCHAR(30), PRIMARY KEY (IDTIPOPICT, NRNIVEL));"
        "INSERT INTO PICTCODIGO VALUES ('0', 2, 3, 'Grupo');"
        "INSERT INTO PICTCODIGO VALUES ('0', 1, 1, 'Departamento');"
        "INSERT INTO PICTCODIGO VALUES ('1', 1, 5, 'Outro');");
    EXPECT_TRUE(loadProductCodeStructure(*db));
    EXPECT_EQ(DBPict(0), "9.999;0; ");  // in level order
    EXPECT_EQ(TamAcNivel(2), 4);
    EXPECT_FALSE(loadProductCodeStructure(*db, "7"));  // no rows: unchanged
    EXPECT_EQ(GetTtNiveis(), 2);
  }
  // The structure is shared by the whole process, so a four-level one is set again for whatever
  // runs next.
  setProductCodeStructure({2, 2, 3, 4});
  if (GetParam().name == "postgresql") DbConnection::open(spec)->executeScript("DROP SCHEMA " + schema + " CASCADE");
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportOn, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param.name; });

// Section names and keys ignore case, blanks around "=" are dropped, a column without a width gets
// 10, and "c" becomes 'C'. A dialect without its own SQL section falls back to the general query.
// Parameter names are collected once each, as first written, skipping comments, quoted text and
// the "::" cast.
TEST(Report, DefinitionFormat) {
  auto def = parseReportDefinition(
      "# comment\n[Report]\nTitle = Relatório\n[columns]\nA|Coluna A\nB|Coluna B|20|c\n"
      "[sql]\nSELECT A, B FROM T WHERE A = :P_A -- :P_COMENTARIO\n  AND B = ':P_TEXTO' AND C::text = :p_b AND D = :P_A\n"
      "[sql.PostgreSQL]\nSELECT 1 AS A, 2 AS B\n");
  EXPECT_EQ(def.title, "Relatório");
  ASSERT_EQ(def.columns.size(), 2u);
  EXPECT_EQ(def.columns[0].width, 10);
  EXPECT_EQ(def.columns[1].width, 20);
  EXPECT_EQ(def.columns[1].align, 'C');
  EXPECT_EQ(def.sqlForDialect("postgresql"), "SELECT 1 AS A, 2 AS B\n");
  EXPECT_EQ(def.sqlForDialect("sqlite"), def.sql);
  EXPECT_EQ(queryParamNames(def.sql), (std::vector<std::string>{"P_A", "p_b"}));

  const char* bad[] = {
      "[report]\ntitle=x\n[columns]\nA|B\n",                         // no query
      "[report]\n[sql]\nSELECT 1\n",                                 // no columns
      "[columns]\nA|B|zero\n[sql]\nSELECT 1\n",                      // width not a number
      "[columns]\nA|B|10|X\n[sql]\nSELECT 1\n",                      // bad alignment
      "[report]\norientation=sideways\n[columns]\nA|B\n[sql]\nx\n",  // bad orientation
      "[pages]\n",                                                   // unknown section
      "A|B\n",                                                       // outside a section
  };
  for (const char* text : bad) EXPECT_THROW(parseReportDefinition(text), std::runtime_error) << text;
  EXPECT_TRUE(validReportCode("VND085"));
  EXPECT_FALSE(validReportCode("../VND085"));
  EXPECT_FALSE(validReportCode(""));
  EXPECT_EQ(reportDefinitionPath("/rel", "VND085"), "/rel/VND085.rep");
}

// A grouped report needs no [columns] section: its values come from [fields] and from detail
// tables, which carry their own columns and queries. The format is the third part of a field line
// but the fifth of a detail column line, after width and alignment; "N2" means a number with two
// decimals.
TEST(Report, GroupedDefinitionAndValueFormats) {
  auto def = parseReportDefinition(
      "[report]\ngroup=CDFILIAL\nheading=Filial {CDFILIAL} - {NMFILIAL}\n"
      "[fields]\nLimite|VRLIMITE|N2\nInício|DTINICIO|date\n"
      "[sql]\nSELECT * FROM F WHERE :P_TCDFILIAL = 'T'\n"
      "[detail Caixas]\ncaption=Caixas da filial\n[detail Caixas.columns]\nCDCAIXA|Caixa|5|L\nVR|Valor|8|R|n0\n"
      "[detail Caixas.sql]\nSELECT * FROM C WHERE :P_CDFILIAL = ''\n[detail caixas.sql.postgresql]\nSELECT 2\n");
  EXPECT_TRUE(def.grouped());
  EXPECT_EQ(def.heading, "Filial {CDFILIAL} - {NMFILIAL}");
  ASSERT_EQ(def.fields.size(), 2u);
  EXPECT_EQ(def.fields[0].format.kind, TReportFormat::Number);
  EXPECT_EQ(def.fields[0].format.decimals, 2);
  EXPECT_EQ(def.fields[1].format.kind, TReportFormat::Date);
  ASSERT_EQ(def.details.size(), 1u);  // section names ignore case, like the others
  EXPECT_EQ(def.details[0].caption, "Caixas da filial");
  EXPECT_EQ(def.details[0].columns[1].format.kind, TReportFormat::Number);
  EXPECT_EQ(def.details[0].sqlForDialect("postgresql"), "SELECT 2\n");
  EXPECT_EQ(queryParamNames(def.details[0].sqlForDialect("sqlite")), std::vector<std::string>{"P_CDFILIAL"});

  const char* bad[] = {
      "[fields]\nA|B\n[sql]\nSELECT 1\n",                                           // fields without a group
      "[report]\ngroup=A\n[detail x]\n[detail x.columns]\nA|B\n[sql]\nSELECT 1\n",  // detail without a query
      "[report]\ngroup=A\n[fields]\nA|B|X9\n[sql]\nSELECT 1\n",                     // unknown format
      "[report]\ngroup=A\n[detail]\n[sql]\nSELECT 1\n",                             // detail without a name
  };
  // Refusing the text is not enough: the message must also avoid the English word "report",
  // because it ends up inside a Portuguese sentence.
  for (const char* text : bad) {
    try {
      parseReportDefinition(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      // The text reaches the user inside "Definição do relatório ... inválida".
      EXPECT_EQ(std::string(e.what()).find("report"), std::string::npos) << e.what();
    }
  }

  struct Case {
    Variant value;
    TReportFormat format;
    std::string shown;
  };
  const TReportFormat n2{TReportFormat::Number, 2}, n0{TReportFormat::Number, 0}, date{TReportFormat::Date};
  // Numbers use a dot for thousands and a comma for decimals. The text "999.5" is read as a
  // number, rounds to 1000 and so gains a separator: "1.000". A null value prints nothing, unlike
  // zero, which prints "0,00". Text that cannot be read as a date is printed unchanged.
  const std::vector<Case> cases = {
      {Variant(1234567.891), n2, "1.234.567,89"},
      {Variant(-1234.5), n2, "-1.234,50"},
      {Variant(0.0), n2, "0,00"},
      {Variant(std::string("999.5")), n0, "1.000"},
      {Variant(12.0), TReportFormat{}, "12"},
      {Variant(), n2, ""},
      {Variant(DateTime::fromParts(2024, 2, 29, 13, 5)), date, "29/02/2024"},
      {Variant(std::string("2023-12-01 00:00:00")), date, "01/12/2023"},
      {Variant(std::string("não é data")), date, "não é data"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatReportValue(c.value, c.format), c.shown) << c.shown;
}

// The "prod" format follows the current product code structure, so that is set first. With levels
// of 2, 2, 3 and 4 digits, 01010010001 splits into 01, 01, 001 and 0001. A shorter code stops at
// its last filled level, and text after the code is kept.
TEST(ReportFormat, CodesPrintMaskedAsTheyShowOnTheScreens) {
  setProductCodeStructure({2, 2, 3, 4});
  const TReportDefinition def = parseReportDefinition(
      "[report]\ntitle=Produtos\n[columns]\nDSPRODUTO|Produto|30||prod\nNRINSCRICAO|CNPJ|18||mask:99.999.999/9999-99;0;_\n"
      "[sql]\nSELECT 1\n");
  ASSERT_EQ(def.columns.size(), 2u);
  const TReportFormat prod = def.columns[0].format, cnpj = def.columns[1].format;
  // The format is held by reference, so prod and cnpj must live as long as the table.
  struct Case {
    const char* value;
    const TReportFormat& format;
    const char* shown;
  } cases[] = {
      {"01010010001 - Cola lata", prod, "01.01.001.0001 - Cola lata"},
      {"0101 - Bebidas", prod, "01.01 - Bebidas"},
      {"01010010001", prod, "01.01.001.0001"},
      {"", prod, ""},
      {"12345678000190", cnpj, "12.345.678/0001-90"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatReportValue(Variant(std::string(c.value)), c.format), c.shown) << c.value;
  EXPECT_THROW(parseReportDefinition("[columns]\nA|B|10||mask:\n[sql]\nSELECT 1\n"), std::exception);
}
