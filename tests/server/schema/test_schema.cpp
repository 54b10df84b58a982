// Schema and demo data on every test engine: the DDL, the widths the screens rely on, the
// demo's coherence seen through the screens' own lookup texts, and its determinism.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/schema/schema.h"
#include "tests/support/test_db.h"

namespace {

// Runs the schema and the demo load on a new database for each test and checks the result by
// querying it. The SchemaTest cases create the schema themselves, because they look at the state
// before, between or after the steps. DemoTest does both steps in its SetUp, and its cases only
// read. The last test stands outside the fixtures, since it loads several databases and compares
// their rows as text. The small helpers turn query results into plain numbers and strings, so the
// same expectations serve both engines.
class SchemaTest : public ::testing::TestWithParam<Engine> {};

// Reads the first column of the first row. The at() calls throw on an empty result, so a query
// without rows fails the test instead of passing as zero.
std::int64_t count(DbConnection& db, const std::string& sql, const SqlParams& params = {}) {
  return db.query(sql, params).rows.at(0).at(0).toInt();
}

// An unknown field fails the test but returns an empty string, so the remaining checks still run.
// A row out of range throws, which is why callers first assert the number of rows.
std::string text(const DataPacket& p, std::size_t row, const char* field) {
  const int i = p.fieldIndex(field);
  EXPECT_GE(i, 0) << field;
  return i < 0 ? std::string() : p.rows.at(row).at(std::size_t(i)).toString();
}

// Every row of a query as one text, for comparisons across runs and engines.
std::string dump(DbConnection& db, const std::string& sql) {
  std::string out;
  for (const Row& r : db.query(sql).rows) {
    // The bar after each value keeps column borders visible: "1" and "23" give "1|23|", while "12"
    // and "3" give "12|3|". Null gets its own mark so that it differs from an empty string.
    for (const Variant& v : r) out += (v.isNull() ? std::string("<null>") : v.toString()) + "|";
    out += "\n";
  }
  return out;
}

// Keyed by table name, so two results compare equal whatever order the tables were counted in.
std::map<std::string, std::int64_t> rowCounts(DbConnection& db) {
  std::map<std::string, std::int64_t> out;
  for (const std::string& t : schemaTables()) out[t] = count(db, "SELECT COUNT(*) FROM " + t);
  return out;
}

TEST_P(SchemaTest, CreatesEveryTableAndCompletesAPartialSchema) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  EXPECT_FALSE(schemaExists(*db));
  createSchema(*db);
  ASSERT_TRUE(schemaExists(*db));
  createSchema(*db);  // a complete schema is left as it is

  // The tables the screens' lookup texts and the server methods name.
  for (const char* t :
       {"FILIAL",       "LOJA",       "CAIXA",        "CLIENTE",      "CLIENFILIAL", "PRODUTO",  "GRUPPROD",
        "IMPOSTO",      "TABEPREC",   "GRUPOPER",     "OPERADOR",     "VENDEDOR",    "TIPOCONS", "TIPOOPERAC",
        "SERIENF",      "CONFTELA",   "ALMOXARIFADO", "LOCALESTOQUE", "CENTCUST",    "MESA",     "GRUPOCOR",
        "REGRACONSUMO", "ALIQIMPFIS", "PARAMFILIAL",  "CONSUMIDOR"}) {
    // A missing table makes the query itself fail; an existing one must be empty, because creating
    // the schema loads no rows.
    EXPECT_EQ(count(*db, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  }

  // One missing table is enough for the schema to count as absent. The next createSchema has to
  // add it while the other tables are already there.
  db->executeScript("DROP TABLE CONSUMAMIN");
  EXPECT_FALSE(schemaExists(*db));
  createSchema(*db);
  EXPECT_TRUE(schemaExists(*db));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM CONSUMAMIN"), 0);
}

// Types and widths as the data sets declare them (the packets carry the database's widths).
TEST_P(SchemaTest, ColumnsHaveTheScreensTypesAndWidths) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  createSchema(*db);
  // A width of 0 means that only the type is compared, as for the Float and DateTime columns.
  struct Col {
    const char* table;
    const char* column;
    FieldType type;
    int width;
  };
  const Col cols[] = {
      {"FILIAL", "CDFILIAL", FieldType::String, 4},
      {"FILIAL", "NMFILIAL", FieldType::String, 30},
      {"LOJA", "CDLOJA", FieldType::String, 10},
      {"LOJA", "NMLOJA", FieldType::String, 50},
      {"CAIXA", "CDCAIXA", FieldType::String, 3},
      {"CAIXA", "NMCAIXA", FieldType::String, 30},
      {"CAIXA", "DSSTRINGCON", FieldType::String, 500},
      {"CAIXA", "DSCAIXAVEN", FieldType::String, 450},
      {"CAIXA", "VRABERCAIX", FieldType::Float, 0},
      {"CLIENTE", "CDCLIENTE", FieldType::String, 21},
      {"CLIENTE", "NRINSJURCLIE", FieldType::String, 20},
      {"CLIENTE", "NMRAZSOCCLIE", FieldType::String, 50},
      {"CONSUMIDOR", "CDCONSUMIDOR", FieldType::String, 21},
      {"CONSUMIDOR", "VRMESUBCONS", FieldType::Float, 0},
      {"PRODUTO", "CDPRODUTO", FieldType::String, 10},
      {"PRODUTO", "CDARVPROD", FieldType::String, 20},
      {"PRODUTO", "NMPRODUTO", FieldType::String, 50},
      {"PRODUTO", "CDBARPRODUTO", FieldType::String, 30},
      {"PRODUTO", "QTTARAPROD", FieldType::Float, 0},
      {"IMPOSTO", "CDIMPOSTO", FieldType::String, 2},
      {"ALIQIMPFIS", "VRPEALIMPFIS", FieldType::Float, 0},
      {"TABEPREC", "CDTABEPREC", FieldType::String, 3},
      {"GRUPPROD", "CDGRUPPROD", FieldType::String, 10},
      {"OPERADOR", "CDOPERADOR", FieldType::String, 12},
      {"VENDEDOR", "CDVENDEDOR", FieldType::String, 4},
      {"MESA", "NRMESA", FieldType::String, 4},
      {"CONFTELA", "NRCONFTELA", FieldType::String, 5},
      {"ALMOXARIFADO", "CDALMOXARIFE", FieldType::String, 6},
      {"ITREGRACONS", "HRINIITREG", FieldType::String, 4},
      {"PARAVEND", "DTINITESCONS", FieldType::DateTime, 0},
      {"PARAVEND", "IDCUSFOPRECO", FieldType::String, 2},
      {"PARLOJA", "DSDIRUNIARQ", FieldType::String, 200},
      {"PARFISCAL", "DSDIRARQMAG", FieldType::String, 100},
      {"PRODLOJA", "DSENDIMPPROD", FieldType::String, 100},
      {"CONSUMAMIN", "DTCONSUMAMIN", FieldType::DateTime, 0},
      {"CONSUMAMIN", "HRINICONSMIN", FieldType::String, 4},
  };
  for (const Col& c : cols) {
    // The condition is false for every row, yet the result still describes its column, so type and
    // width can be read from an empty table.
    const DataPacket p = db->query(std::string("SELECT ") + c.column + " FROM " + c.table + " WHERE 1 = 0");
    ASSERT_EQ(p.fields.size(), 1u) << c.table << "." << c.column;
    EXPECT_EQ(p.fields[0].type, c.type) << c.table << "." << c.column;
    if (c.width) {
      EXPECT_EQ(p.fields[0].size, c.width) << c.table << "." << c.column;
    }
  }
}

// Every index of the schema with its definition, as the engine reports it.
std::vector<Row> indexDefinitions(DbConnection& db) {
  // Both texts return name and definition sorted by name, so two lists can be compared row by row.
  // On PostgreSQL the filter keeps indexes of other schemas in the same database out of the list.
  const char* sql = db.dialect() == Dialect::PostgreSQL
                        ? "SELECT INDEXNAME, INDEXDEF FROM PG_INDEXES WHERE SCHEMANAME = CURRENT_SCHEMA() ORDER BY 1"
                        : "SELECT NAME, SQL FROM SQLITE_MASTER WHERE TYPE = 'index' ORDER BY 1";
  return db.query(sql).rows;
}

// The load builds some indexes afresh at its end: the schema must end as it began.
TEST_P(SchemaTest, LoadKeepsIndexesAndSettings) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  createSchema(*db);
  const std::vector<Row> before = indexDefinitions(*db);
  // Guards the comparison below, since two empty lists would also be equal.
  ASSERT_GE(before.size(), 10u);
  const bool sqlite = db->dialect() == Dialect::SQLite;
  const Variant cache = sqlite ? db->query("PRAGMA cache_size").rows.at(0).at(0) : Variant();
  loadDemoData(*db, {200, 1});
  EXPECT_EQ(indexDefinitions(*db), before);
  if (sqlite) {
    EXPECT_EQ(db->query("PRAGMA cache_size").rows.at(0).at(0), cache);
  }
}

// One transaction: a load that fails late leaves nothing behind, its indexes included.
TEST_P(SchemaTest, FailedLoadWritesNothing) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  createSchema(*db);
  const std::vector<Row> indexes = indexDefinitions(*db);
  // The demo writes a PARFISCAL row with the key '1' too, so the load runs into a duplicate key.
  db->execute("INSERT INTO PARFISCAL (CDPARFISCAL, DSDIRARQMAG) VALUES ('1', '/tmp')");  // collides late
  EXPECT_THROW(loadDemoData(*db, {200, 1}), EDbError);
  // Checked before the counts: inside an open transaction this connection would still see its own
  // uncommitted rows.
  EXPECT_FALSE(db->inTransaction());
  // Only the row inserted by hand may remain, so PARFISCAL has 1 row and the other tables have 0.
  for (const auto& [table, n] : rowCounts(*db)) EXPECT_EQ(n, table == "PARFISCAL" ? 1 : 0) << table;
  EXPECT_EQ(indexDefinitions(*db), indexes);
}

// Modulo 11 check digit: each digit is multiplied by the weight at its position, and a remainder
// of 0 or 1 gives 0, any other gives 11 minus the remainder. For "12" with weights 3 and 2 the sum
// is 3 + 4 = 7, so the digit is 4. The text must hold only digits and be at least as long as the
// weights.
int checkDigit(const std::string& digits, const std::vector<int>& weights) {
  int sum = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) sum += (digits[i] - '0') * weights[i];
  return sum % 11 < 2 ? 0 : 11 - sum % 11;
}

// An "F" number has 11 digits and a "J" number 14, the last two being check digits; the second is
// computed over the first as well. For 00000000191 the first sum is 2, giving 9; the second is 3 +
// 18 = 21, remainder 10, giving 1. The length is tested before checkDigit reads the digits, so
// short or empty input is refused. Any other person type is refused too.
bool validRegistration(const std::string& nr, const std::string& personType) {
  if (nr.find_first_not_of("0123456789") != std::string::npos) return false;
  if (personType == "F") {
    return nr.size() == 11 && checkDigit(nr, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == nr[9] - '0' &&
           checkDigit(nr, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == nr[10] - '0';
  }
  return personType == "J" && nr.size() == 14 && checkDigit(nr, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == nr[12] - '0' &&
         checkDigit(nr, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == nr[13] - '0';
}

// Inherits the engine parameter from SchemaTest and adds a loaded demo, built afresh for each
// test.
class DemoTest : public SchemaTest {
 protected:
  // Counts the sellable products, the last level of the tree; the group nodes above them come on
  // top of this number.
  static constexpr int kProducts = 500;
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(GetParam());
    db_ = tdb_->connect();
    createSchema(*db_);
    loadDemoData(*db_, {kProducts, 3});
  }
  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<DbConnection> db_;
};

TEST_P(DemoTest, CodesHaveTheirWidthAndTheProductTreeIsComplete) {
  DbConnection& db = *db_;
  // Table and column are written as one text and split at the dot below: "LOJA.CDLOJA" becomes
  // LOJA and CDLOJA.
  const std::pair<const char*, int> codes[] = {{"FILIAL.CDFILIAL", 4},
                                               {"LOJA.CDLOJA", 10},
                                               {"CAIXA.CDCAIXA", 3},
                                               {"CLIENTE.CDCLIENTE", 21},
                                               {"CONSUMIDOR.CDCONSUMIDOR", 21},
                                               {"PRODUTO.CDPRODUTO", 10},
                                               {"TABEPREC.CDTABEPREC", 3},
                                               {"IMPOSTO.CDIMPOSTO", 2},
                                               {"OPERADOR.CDOPERADOR", 12},
                                               {"VENDEDOR.CDVENDEDOR", 4},
                                               {"MESA.NRMESA", 4},
                                               {"REGRACONSUMO.CDREGRACONS", 10},
                                               {"CONFTELA.NRCONFTELA", 5},
                                               {"ALMOXARIFADO.CDALMOXARIFE", 6},
                                               {"GRUPPROD.CDGRUPPROD", 10},
                                               {"SERIENF.CDSERIE", 5},
                                               {"TIPOCONS.CDTIPOCONS", 2},
                                               {"GRUPOPER.CDGRUPOPER", 2}};
  for (const auto& [qualified, width] : codes) {
    const std::string s(qualified);
    const std::string table = s.substr(0, s.find('.')), column = s.substr(s.find('.') + 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM " + table + " WHERE LENGTH(" + column + ") <> " + std::to_string(width)),
              0)
        << qualified;
    // An empty table would pass the width check without proving anything.
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM " + table), 0) << table;
  }

  // Every node's code is as long as the structure says for its level, and its parent exists.
  const DataPacket nodes = db.query("SELECT CDARVPROD, CDNVPRODUTO, CDPRODESTO FROM PRODUTO");
  // The codes are collected before the checks, because the query has no order and a child may come
  // before its parent.
  std::set<std::string> all;
  for (const Row& r : nodes.rows) all.insert(r[0].toString());
  // Entry n holds the code length of a node at level n, and entry 0 stays 0. If the first two
  // levels had 2 and 3 digits, the entries would be 0, 2 and 5: a level 2 code has 5 characters
  // and its parent is the first 2 of them.
  int accumulated[kProductCodeLevels.size() + 1] = {0};
  for (std::size_t l = 0; l < kProductCodeLevels.size(); ++l)
    accumulated[l + 1] = accumulated[l] + kProductCodeLevels[l].digits;
  int sellable = 0;
  for (const Row& r : nodes.rows) {
    const std::string code = r[0].toString();
    const int level = int(r[1].toInt());
    // Stops the test here, because the level is used as an index into accumulated right after.
    ASSERT_TRUE(level >= 1 && level <= int(kProductCodeLevels.size())) << code;
    EXPECT_EQ(int(code.size()), accumulated[level]) << code;
    // Nodes of level 1 are the roots, so there is no parent to look for.
    if (level > 1) {
      EXPECT_TRUE(all.count(code.substr(0, std::size_t(accumulated[level - 1])))) << code;
    }
    const bool leaf = level == int(kProductCodeLevels.size());
    EXPECT_EQ(!r[2].isNull(), leaf) << code;  // only sellable products are stock products
    sellable += leaf;
  }
  EXPECT_EQ(sellable, kProducts);
  // Keeps the separate length constant in step with the sum of the level digits.
  EXPECT_EQ(accumulated[kProductCodeLevels.size()], kProductCodeLength);

  // Bar codes are unique, as the product page's check relies on.
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM (SELECT CDBARPRODUTO FROM PRODUTO WHERE CDBARPRODUTO IS NOT NULL "
                  "GROUP BY CDBARPRODUTO HAVING COUNT(*) > 1) D"),
            0);
}

TEST_P(DemoTest, ParameterRowsExistForEveryBranchStoreAndRegister) {
  DbConnection& db = *db_;
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM PARGERAL"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM PARFISCAL WHERE CDPARFISCAL = '1'"), 1);
  // Together with the line above, this makes the row with key '1' the only one.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM PARFISCAL"), 1);
  const std::int64_t branches = count(db, "SELECT COUNT(*) FROM FILIAL");
  EXPECT_GE(branches, 3);
  // The two checks together prove exactly one row per branch: no branch lacks one, and the total
  // leaves no room for a second row or for an unknown branch.
  for (const char* t : {"PARAVEND", "PARAMFILIAL"}) {
    EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM FILIAL F WHERE NOT EXISTS (SELECT 1 FROM ") + t +
                            " P WHERE P.CDFILIAL = F.CDFILIAL)"),
              0)
        << t;
    EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM ") + t), branches) << t;
  }
  // Stores are matched by branch and store code together, so a row of another branch with the same
  // store code does not count.
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM LOJA L WHERE NOT EXISTS (SELECT 1 FROM PARLOJA P "
                  "WHERE P.CDFILIAL = L.CDFILIAL AND P.CDLOJA = L.CDLOJA)"),
            0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM LOJA L WHERE NOT EXISTS (SELECT 1 FROM CAIXA C "
                  "WHERE C.CDFILIAL = L.CDFILIAL AND C.CDLOJA = L.CDLOJA)"),
            0);

  // Clients: CPF or CNPJ digits with valid check digits, unique, matching the person type.
  const DataPacket clients = db.query("SELECT NRINSJURCLIE, IDTPIJURCLIE FROM CLIENTE");
  std::set<std::string> seen;
  for (const Row& r : clients.rows) {
    EXPECT_TRUE(validRegistration(r[0].toString(), r[1].toString())) << r[0].toString() << " " << r[1].toString();
    // The insert reports false when the number is already in the set, which exposes two clients
    // sharing it.
    EXPECT_TRUE(seen.insert(r[0].toString()).second) << r[0].toString();
  }
  // Both person types must occur, or one of the two rules in validRegistration would go unused.
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM CLIENTE WHERE IDTPIJURCLIE = 'F'"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM CLIENTE WHERE IDTPIJURCLIE = 'J'"), 0);

  // Consumption rules of every type, each with items.
  for (const char* type : {"1", "2", "3"})
    EXPECT_GT(count(db,
                    "SELECT COUNT(*) FROM ITREGRACONS I, REGRACONSUMO R WHERE I.CDREGRACONS = R.CDREGRACONS "
                    "AND R.IDTIPREGCONS = :T",
                    {{"T", type}}),
              0)
        << type;

  // Associated-register lists: "," then each code and ",", naming registers of the same branch.
  const DataPacket regs = db.query("SELECT CDFILIAL, CDCAIXA, DSCAIXAVEN, DSCAIXATAB FROM CAIXA");
  // Keys have the form branch/register, so a code in a list is only found if that same branch has
  // the register.
  std::set<std::string> registers;
  for (const Row& r : regs.rows) registers.insert(r[0].toString() + "/" + r[1].toString());
  int lists = 0;
  for (const Row& r : regs.rows) {
    // Columns 2 and 3 are DSCAIXAVEN and DSCAIXATAB; a null means that the register has no list.
    for (int col : {2, 3}) {
      if (r[std::size_t(col)].isNull()) continue;
      const std::string list = r[std::size_t(col)].toString();
      // After the leading comma each entry takes four characters. ",001,002," has 9, so 8 divides
      // evenly and the codes start at 1 and 5. An empty text fails as well, because the unsigned
      // size minus 1 wraps to a number with remainder 3. Passing this keeps the reads in the loop
      // below inside the text.
      ASSERT_EQ((list.size() - 1) % 4, 0u) << list;
      ASSERT_EQ(list[0], ',') << list;
      for (std::size_t at = 1; at < list.size(); at += 4) {
        EXPECT_EQ(list[at + 3], ',') << list;
        EXPECT_TRUE(registers.count(r[0].toString() + "/" + list.substr(at, 3))) << list;
        // A register must not name itself in its own list.
        EXPECT_NE(list.substr(at, 3), r[1].toString()) << list;
      }
      ++lists;
    }
  }
  // Without at least one list the loops above would have checked nothing.
  EXPECT_GT(lists, 0);
}

// The branch, store and register defaults of the demo pass the screens' own checks.
TEST_P(DemoTest, DefaultsPassTheScreensLookupChecks) {
  DbConnection& db = *db_;
  const std::string levels = std::to_string(kProductCodeLevels.size());
  // These lookups search by the code a user types, such as the tree code or the registration
  // number, while the parameter rows store the internal key. The test therefore feeds in the
  // visible code and compares the key that comes back. The product text is limited to the last
  // level, so a group node as default would not be found.
  const char* valProd =
      "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDNVPRODUTO FROM PRODUTO, PARAM(:P_CDNVPRODUTO) "
      "P_CDNVPRODUTO WHERE (CDNVPRODUTO = NVLSTR(P_CDNVPRODUTO.PARAM, CDNVPRODUTO)) AND (CDARVPROD = :P_CDARVPROD) "
      "ORDER BY CDARVPROD";
  // A client is found only if CLIENFILIAL links it to the branch and it is active or has no flag.
  const char* valClie =
      "SELECT C.CDCLIENTE, C.NRINSJURCLIE, C.NMRAZSOCCLIE, C.IDTPIJURCLIE FROM CLIENTE C, CLIENFILIAL CF WHERE "
      "(CF.CDFILIAL = :P_CDFILIAL) AND (C.CDCLIENTE = CF.CDCLIENTE) AND (C.NRINSJURCLIE = :P_NRINSCRICAO) AND "
      "((IDCLIEATIV = 'S') OR (IDCLIEATIV IS NULL)) ORDER BY C.CDCLIENTE";
  const char* valSerie =
      "SELECT CDEMPRESA, CDINSCESTA, CDINSCMUNI, CDSERIE, DSSERIE, CDEMPRESA||CDINSCESTA AS CODIGO FROM SERIENF "
      "WHERE (CDEMPRESA = :P_CDEMPRESA) AND (CDINSCESTA = :P_CDINSCESTA) AND (CDINSCMUNI = :P_CDINSCMUNI) AND "
      "(CDSERIE = :P_CDSERIE) ORDER BY CDSERIE";

  // The outer joins keep a branch whose default product or client does not resolve. Its lookup
  // below then fails, whereas an inner join would drop the branch from the check.
  const DataPacket pv = db.query(
      "SELECT P.CDFILIAL, P.CDPRODUTO, PR.CDARVPROD, P.CDCLIENTE, C.NRINSJURCLIE, P.CDLOJA, P.CDTABEPREC, P.CDSERIE, "
      "P.CDOPERADOR, P.CDTIPOCONS, P.CDGRPRODPDV FROM PARAVEND P LEFT JOIN PRODUTO PR ON PR.CDPRODUTO = P.CDPRODUTO "
      "LEFT JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE ORDER BY P.CDFILIAL");
  ASSERT_FALSE(pv.empty());
  for (std::size_t i = 0; i < pv.rows.size(); ++i) {
    const std::string fil = text(pv, i, "CDFILIAL");
    SCOPED_TRACE(fil);
    const DataPacket prod = db.query(valProd, {{"P_CDNVPRODUTO", levels}, {"P_CDARVPROD", text(pv, i, "CDARVPROD")}});
    // Must be an ASSERT, because the next check reads row 0.
    ASSERT_EQ(prod.rows.size(), 1u);
    EXPECT_EQ(text(prod, 0, "CDPRODUTO"), text(pv, i, "CDPRODUTO"));
    const DataPacket clie = db.query(valClie, {{"P_CDFILIAL", fil}, {"P_NRINSCRICAO", text(pv, i, "NRINSJURCLIE")}});
    ASSERT_EQ(clie.rows.size(), 1u);
    EXPECT_EQ(text(clie, 0, "CDCLIENTE"), text(pv, i, "CDCLIENTE"));
    EXPECT_EQ(db.query("SELECT CDLOJA, NMLOJA FROM LOJA WHERE (CDFILIAL = :P_CDFILIAL) AND (CDLOJA = :P_CDLOJA)",
                       {{"P_CDFILIAL", fil}, {"P_CDLOJA", text(pv, i, "CDLOJA")}})
                  .rows.size(),
              1u);
    EXPECT_EQ(db.query("SELECT CDTABEPREC, NMTABEPREC FROM TABEPREC WHERE CDFILIAL = :P_CDFILIAL AND "
                       "CDTABEPREC = :P_CDTABEPREC",
                       {{"P_CDFILIAL", fil}, {"P_CDTABEPREC", text(pv, i, "CDTABEPREC")}})
                  .rows.size(),
              1u);
    // A series is identified by the company and registration columns of the branch, not by the
    // branch code, so these are fetched first.
    const DataPacket f =
        db.query("SELECT CDFILIAL, CDEMPRESA, CDINSCMUNI, CDINSCESTA FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL",
                 {{"P_CDFILIAL", fil}});
    ASSERT_EQ(f.rows.size(), 1u);
    const DataPacket serie = db.query(valSerie, {{"P_CDEMPRESA", text(f, 0, "CDEMPRESA")},
                                                 {"P_CDINSCESTA", text(f, 0, "CDINSCESTA")},
                                                 {"P_CDINSCMUNI", text(f, 0, "CDINSCMUNI")},
                                                 {"P_CDSERIE", text(pv, i, "CDSERIE")}});
    ASSERT_EQ(serie.rows.size(), 1u);
    // CODIGO joins the company and the state registration without a separator, so it must equal
    // the two branch columns put together.
    EXPECT_EQ(text(serie, 0, "CODIGO"), text(f, 0, "CDEMPRESA") + text(f, 0, "CDINSCESTA"));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM OPERADOR WHERE (CDOPERADOR = :P_CDOPERADOR)",
                    {{"P_CDOPERADOR", text(pv, i, "CDOPERADOR")}}),
              1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = :P_CDTIPOCONS",
                    {{"P_CDTIPOCONS", text(pv, i, "CDTIPOCONS")}}),
              1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM GRUPPROD WHERE CDGRUPPROD = :P_CDGRUPPROD",
                    {{"P_CDGRUPPROD", text(pv, i, "CDGRPRODPDV")}}),
              1);
  }

  // Registers: default type of operation (an output type) and screen layout.
  const DataPacket cx = db.query("SELECT CDFILIAL, CDCAIXA, CDTIPOOPER, CDFILICONFTE, NRCONFTELA FROM CAIXA");
  for (std::size_t i = 0; i < cx.rows.size(); ++i) {
    SCOPED_TRACE(text(cx, i, "CDFILIAL") + "/" + text(cx, i, "CDCAIXA"));
    EXPECT_EQ(db.query("SELECT CDTIPOOPER, NMTIPOOPER FROM TIPOOPERAC WHERE IDENTRSAIDOP = 'S' AND CDTIPOOPER = "
                       ":P_CDTIPOOPER",
                       {{"P_CDTIPOOPER", text(cx, i, "CDTIPOOPER")}})
                  .rows.size(),
              1u);
    // The layout is looked up with the branch in CDFILICONFTE, which the register stores
    // separately from its own CDFILIAL.
    EXPECT_EQ(db.query("SELECT CDFILIAL, NRCONFTELA, NMCONFTELA FROM CONFTELA WHERE CDFILIAL = :P_CDFILIAL AND "
                       "NRCONFTELA = :P_NRCONFTELA",
                       {{"P_CDFILIAL", text(cx, i, "CDFILICONFTE")}, {"P_NRCONFTELA", text(cx, i, "NRCONFTELA")}})
                  .rows.size(),
              1u);
  }
  // An input type exists but is not offered as a register's default.
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM TIPOOPERAC WHERE IDENTRSAIDOP <> 'S'"), 0);

  // Restaurant stores: products, waiter, table and remark groups resolve.
  const DataPacket pl = db.query(
      "SELECT P.CDFILIAL, P.CDLOJA, C.CDARVPROD AS ARVCOUVER, M.CDARVPROD AS ARVCONSUM, P.CDVENDPADRAO, "
      "P.NRMESAPADRAO, P.CDGRPOCORPED, P.CDGRPOCORCAN, P.CDALMOXARIFE, P.CDLOCALESTOQ FROM PARLOJA P "
      "LEFT JOIN PRODUTO C ON C.CDPRODUTO = P.CDPRODCOUVER LEFT JOIN PRODUTO M ON M.CDPRODUTO = P.CDPRODCONSUM "
      "WHERE P.IDCOUVERART = 'S' AND P.IDCONSUMAMIN = 'S'");
  ASSERT_FALSE(pl.empty());
  for (std::size_t i = 0; i < pl.rows.size(); ++i) {
    const std::string fil = text(pl, i, "CDFILIAL"), loja = text(pl, i, "CDLOJA");
    SCOPED_TRACE(fil + "/" + loja);
    for (const char* arv : {"ARVCOUVER", "ARVCONSUM"})
      EXPECT_EQ(db.query("SELECT CDPRODUTO, CDARVPROD, NMPRODUTO FROM PRODUTO WHERE CDARVPROD = :P_CDARVPROD",
                         {{"P_CDARVPROD", text(pl, i, arv)}})
                    .rows.size(),
                1u)
          << arv;
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM VENDEDOR WHERE CDVENDEDOR = :P_CDVENDEDOR",
                    {{"P_CDVENDEDOR", text(pl, i, "CDVENDPADRAO")}}),
              1);
    // A table number is looked up within its branch and store, whereas the waiter above is found
    // by code alone.
    EXPECT_EQ(count(db,
                    "SELECT COUNT(*) FROM MESA WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA AND "
                    "NRMESA = :P_NRMESA",
                    {{"P_CDFILIAL", fil}, {"P_CDLOJA", loja}, {"P_NRMESA", text(pl, i, "NRMESAPADRAO")}}),
              1);
    for (const char* g : {"CDGRPOCORPED", "CDGRPOCORCAN"})
      EXPECT_EQ(count(db, "SELECT COUNT(*) FROM GRUPOCOR WHERE CDGRPOCOR = :P_CDGRPOCOR",
                      {{"P_CDGRPOCOR", text(pl, i, g)}}),
                1);
  }
  // A store may have no stock location, but one that is set must exist under the same branch and
  // stockroom and must not be the blank code.
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM PARLOJA P WHERE P.CDLOCALESTOQ IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                  "LOCALESTOQUE L WHERE L.CDFILIAL = P.CDFILIAL AND L.CDALMOXARIFE = P.CDALMOXARIFE AND "
                  "L.CDLOCALESTOQ = P.CDLOCALESTOQ AND L.CDLOCALESTOQ <> ' ')"),
            0);
}

// The lookup texts that use the engine functions select what they promise on the demo.
TEST_P(DemoTest, LookupFunctionsFilterTheDemo) {
  DbConnection& db = *db_;
  const char* list =
      "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDNVPRODUTO FROM PRODUTO, PARAM(:P_CDNVPRODUTO) "
      "P_CDNVPRODUTO WHERE (CDNVPRODUTO = NVLSTR(P_CDNVPRODUTO.PARAM, CDNVPRODUTO)) ORDER BY CDARVPROD";
  // With a level given, only rows of that level match, so the last level returns exactly the
  // sellable products.
  const DataPacket leaves = db.query(list, {{"P_CDNVPRODUTO", std::to_string(kProductCodeLevels.size())}});
  EXPECT_EQ(leaves.rows.size(), std::size_t(kProducts));
  // With a null level NVLSTR falls back to the row's own level, the condition compares the column
  // with itself, and the whole tree comes back.
  const DataPacket all = db.query(list, {{"P_CDNVPRODUTO", Variant()}});
  EXPECT_EQ(std::int64_t(all.rows.size()), count(db, "SELECT COUNT(*) FROM PRODUTO"));
  // Strictly ascending codes prove both the order and that no code occurs twice.
  for (std::size_t i = 1; i < all.rows.size(); ++i) ASSERT_LT(text(all, i - 1, "CDARVPROD"), text(all, i, "CDARVPROD"));

  // INSTR looks for each branch code inside the list text, so 0001 and 0003 match. Their order
  // comes from ORDER BY, not from the list, which names 0003 first.
  const DataPacket chosen =
      db.query("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE INSTR(:P_CDFILIAL, CDFILIAL) > 0 ORDER BY CDFILIAL",
               {{"P_CDFILIAL", "0003;0001;"}});
  ASSERT_EQ(chosen.rows.size(), 2u);
  EXPECT_EQ(text(chosen, 0, "CDFILIAL"), "0001");
  EXPECT_EQ(text(chosen, 1, "CDFILIAL"), "0003");

  const char* clients =
      "SELECT CDCLIENTE, NMRAZSOCCLIE FROM CLIENTE WHERE (INSTR(:P_CDCLIENTE, CDCLIENTE) > 0) OR "
      "(:P_TCDCLIENTE = 'T') ORDER BY CDCLIENTE";
  // The flag 'T' alone has to bring back every client, although the list of codes is null.
  EXPECT_EQ(std::int64_t(db.query(clients, {{"P_CDCLIENTE", Variant()}, {"P_TCDCLIENTE", "T"}}).rows.size()),
            count(db, "SELECT COUNT(*) FROM CLIENTE"));

  // The branch client list leaves inactive clients out.
  const char* branchClients =
      "SELECT C.CDCLIENTE, C.NRINSJURCLIE, C.NMRAZSOCCLIE, C.IDTPIJURCLIE FROM CLIENTE C, CLIENFILIAL CF WHERE "
      "(CF.CDFILIAL = :P_CDFILIAL) AND (C.CDCLIENTE = CF.CDCLIENTE) AND ((IDCLIEATIV = 'S') OR (IDCLIEATIV IS NULL)) "
      "ORDER BY C.CDCLIENTE";
  // Adds up the lists of all branches, so a client linked to two branches counts twice. The
  // expected number counts links rather than clients for the same reason.
  std::int64_t listed = 0;
  for (const Row& f : db.query("SELECT CDFILIAL FROM FILIAL").rows)
    listed += std::int64_t(db.query(branchClients, {{"P_CDFILIAL", f[0].toString()}}).rows.size());
  EXPECT_GT(listed, 0);
  // The lookup accepts 'S' or null, while this count excludes 'N'. The totals agree only if no
  // linked client carries another flag.
  EXPECT_EQ(listed, count(db,
                          "SELECT COUNT(*) FROM CLIENFILIAL CF, CLIENTE C WHERE C.CDCLIENTE = CF.CDCLIENTE AND "
                          "(C.IDCLIEATIV IS NULL OR C.IDCLIEATIV <> 'N')"));
  // The demo must contain inactive clients, or leaving them out could not be seen.
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM CLIENTE WHERE IDCLIEATIV = 'N'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::ValuesIn(testEngines()), engineName);
// A derived fixture is a suite of its own in GoogleTest, so the line for SchemaTest does not run
// the DemoTest cases.
INSTANTIATE_TEST_SUITE_P(Engines, DemoTest, ::testing::ValuesIn(testEngines()), engineName);

// The same options give the same rows, on every engine; another seed gives other rows.
TEST(DemoData, SameRowsOnEveryEngineAndForTheSameSeed) {
  // Each text sorts its rows, because without ORDER BY an engine may return them in any order and
  // equal data would look different.
  const std::string fingerprintSql[] = {
      "SELECT * FROM CLIENTE ORDER BY CDCLIENTE", "SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA",
      "SELECT * FROM PRODUTO ORDER BY CDPRODUTO", "SELECT * FROM CONSUMIDOR ORDER BY CDCLIENTE, CDCONSUMIDOR",
      "SELECT * FROM PARAVEND ORDER BY CDFILIAL", "SELECT * FROM CONSUMAMIN ORDER BY CDFILIAL, CDLOJA, DTCONSUMAMIN",
  };
  // Each call builds its own database and drops it on return; only the text and the row counts
  // outlive it. The counts passed in are overwritten.
  auto load = [&](Engine e, unsigned seed, std::map<std::string, std::int64_t>& counts) {
    TestDatabase tdb(e);
    auto db = tdb.connect();
    createSchema(*db);
    loadDemoData(*db, {300, seed});
    counts = rowCounts(*db);
    std::string all;
    for (const std::string& sql : fingerprintSql) all += dump(*db, sql);
    return all;
  };
  std::map<std::string, std::int64_t> firstCounts, counts;
  const std::vector<Engine> engines = testEngines();
  const std::string first = load(engines.front(), 5, firstCounts);
  // The demo must put at least one row into each table of the schema.
  for (const auto& [table, n] : firstCounts) EXPECT_GT(n, 0) << table;
  // The first engine is loaded a second time here, so repeatability is tested even when only one
  // engine is available.
  for (Engine e : engines) {
    SCOPED_TRACE(e == Engine::SQLite ? "SQLite" : "PostgreSQL");
    EXPECT_EQ(load(e, 5, counts), first);
    EXPECT_EQ(counts, firstCounts);
  }
  // Changing only the seed from 5 to 6 must change the text; a load that ignored its seed would
  // pass all the checks above.
  EXPECT_NE(load(engines.front(), 6, counts), first);
}

}  // namespace
