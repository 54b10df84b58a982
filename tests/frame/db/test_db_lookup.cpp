/*
 * Runs lookup queries through TADOIBQuery on a small seeded database and checks rows, field
 * metadata, parameter handling and refusals. The usual path is to assign SQL, which defines the
 * parameter names, then set values by name, call Open and read the fields. SQL has to come first,
 * because ParamByName throws for a name the text doesn't use. The fixture opens two connections on
 * one database: the read-write one builds the schema and changes rows, and the read-only one
 * serves the lookups. The parameterized tests run once per engine, while the last test compares
 * the engines with each other.
 */
#include <gtest/gtest.h>

#include "frame/db/lookup_query.h"
#include "tests/support/test_db.h"

namespace {

// The tests depend on these exact rows. Branch codes are all four characters long, so none is a
// substring of another, and CDARVPROD encodes the tree by prefix: '0101001' sits under '0101',
// which sits under '01'.
const char* kSchema = R"(
CREATE TABLE FILIAL (CDFILIAL CHAR(4) NOT NULL PRIMARY KEY, NMFILIAL VARCHAR(30));
CREATE TABLE PRODUTO (CDPRODUTO VARCHAR(10) NOT NULL PRIMARY KEY, CDARVPROD VARCHAR(20), NMPRODUTO VARCHAR(50),
                      SGUNIDADE VARCHAR(3), CDNVPRODUTO CHAR(1));
CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) NOT NULL PRIMARY KEY, NMRAZSOCCLIE VARCHAR(50));
INSERT INTO FILIAL VALUES ('0001', 'Matriz'), ('0002', 'Centro'), ('0003', 'Shopping'), ('0010', 'Aeroporto');
INSERT INTO PRODUTO VALUES ('0000000001', '01', 'Bebidas', NULL, '1'),
                           ('0000000002', '0101', 'Refrigerantes', NULL, '2'),
                           ('0000000003', '0101001', 'Cola lata', 'UN', '3'),
                           ('0000000004', '0101002', 'Guarana lata', 'UN', '3'),
                           ('0000000005', '02', 'Lanches', NULL, '1');
INSERT INTO CLIENTE VALUES ('000000000000000000001', 'Alfa Ltda'), ('000000000000000000002', 'Beta SA'),
                           ('000000000000000000003', 'O''Reilly & Filhos');
)";

// NVLSTR falls back to the column itself when the parameter is null or empty, so the condition
// becomes CDNVPRODUTO = CDNVPRODUTO and holds for every seeded row. With '3' it keeps only the two
// level 3 products.
const char* kQryProduto =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDNVPRODUTO FROM PRODUTO, PARAM(:P_CDNVPRODUTO) "
    "P_CDNVPRODUTO WHERE (CDNVPRODUTO = NVLSTR(P_CDNVPRODUTO.PARAM, CDNVPRODUTO)) ORDER BY CDARVPROD";
const char* kQryValProd =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDNVPRODUTO FROM PRODUTO, PARAM(:P_CDNVPRODUTO) "
    "P_CDNVPRODUTO WHERE (CDNVPRODUTO = NVLSTR(P_CDNVPRODUTO.PARAM, CDNVPRODUTO)) AND (CDARVPROD = :P_CDARVPROD) "
    "ORDER BY CDARVPROD";
// The parameter is the list and the column is the text searched for, so one string selects several
// branches. The commas matter: '00010003' without them would also contain '0010', a branch nobody
// listed.
const char* kQryGetFili =
    "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE INSTR(:P_CDFILIAL, CDFILIAL) > 0 ORDER BY CDFILIAL";
const char* kQryGetFiliIB =
    "SELECT CDFILIAL, NMFILIAL FROM FILIAL, PARAM(:P_CDFILIAL) P_CDFILIAL WHERE INSTR(P_CDFILIAL.PARAM, CDFILIAL) > 0 "
    "ORDER BY CDFILIAL";
// Either condition is enough. With 'T' every client is returned whatever the list holds, even
// null; with another flag only the clients named in the list remain.
const char* kQryCliente =
    "SELECT CDCLIENTE, NMRAZSOCCLIE FROM CLIENTE WHERE (INSTR(:P_CDCLIENTE, CDCLIENTE) > 0) OR (:P_TCDCLIENTE = 'T') "
    "ORDER BY CDCLIENTE";
const char* kQryValFil = "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL";

// Rewinds before reading, so the result doesn't depend on where the cursor was, and leaves the
// cursor at the end.
std::vector<std::string> column(TADOIBQuery& q, const char* field) {
  std::vector<std::string> out;
  for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field).AsString());
  return out;
}

// Members are destroyed in reverse order of declaration, so both connections go before the
// TestDatabase they were opened from. Keep db declared first.
class Lookup : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    db = std::make_unique<TestDatabase>(GetParam());
    rw = db->connect();
    // The schema has to exist before any lookup runs, and only the read-write connection can
    // create it.
    rw->executeScript(kSchema);
    ro = db->connect(OpenMode::ReadOnly);
  }
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<DbConnection> rw, ro;
};

TEST_P(Lookup, ProductListByLevel) {
  TADOIBQuery qry("qryProduto", ro.get());
  qry.SQL = kQryProduto;
  qry.Close();
  qry.ParamByName("P_CDNVPRODUTO").setAsString("3");
  qry.Open();
  EXPECT_EQ(column(qry, "CDARVPROD"), (std::vector<std::string>{"0101001", "0101002"}));
  EXPECT_EQ(qry.FieldByName("NMPRODUTO").Size(), 50);
  EXPECT_EQ(qry.FieldByName("CDNVPRODUTO").AsString(), "3");  // CHAR(1) read without padding
  // Null and empty levels select every product.
  for (const Variant& level : {Variant(), Variant("")}) {
    qry.Close();
    qry.ParamByName("P_CDNVPRODUTO").setValue(level);
    qry.Open();
    EXPECT_EQ(qry.RecordCount(), 5);
    // Ordering is by text, not by number, so each parent comes directly before its children and
    // '02' follows the whole '01' branch.
    EXPECT_EQ(column(qry, "CDARVPROD"), (std::vector<std::string>{"01", "0101", "0101001", "0101002", "02"}));
  }
  // Product check: one code within a level.
  TADOIBQuery val("qryValProd", ro.get());
  val.SQL = kQryValProd;
  val.ParamByName("P_CDNVPRODUTO").Clear();
  val.ParamByName("P_CDARVPROD").setAsString("0101002");
  val.Open();
  ASSERT_FALSE(val.IsEmpty());
  EXPECT_EQ(val.FieldByName("NMPRODUTO").AsString(), "Guarana lata");
  val.Close();
  // Both conditions must hold: '0101002' exists but is a level 3 product, so asking for it at
  // level 1 finds nothing.
  val.ParamByName("P_CDNVPRODUTO").setAsString("1");
  val.Open();
  EXPECT_TRUE(val.IsEmpty());
}

TEST_P(Lookup, BranchSelectionByContainment) {
  for (const char* text : {kQryGetFili, kQryGetFiliIB}) {
    SCOPED_TRACE(text);
    TADOIBQuery qry("qryGetFili", ro.get());
    qry.SQL = text;
    qry.ParamByName("P_CDFILIAL").setAsString("0001,0003,");
    qry.Open();
    EXPECT_EQ(column(qry, "CDFILIAL"), (std::vector<std::string>{"0001", "0003"}));
    EXPECT_EQ(qry.FieldByName("CDFILIAL").Size(), 4);
    qry.Close();
    qry.ParamByName("P_CDFILIAL").setAsString("0010,");
    qry.Open();
    EXPECT_EQ(column(qry, "CDFILIAL"), (std::vector<std::string>{"0010"}));
    // A null list makes INSTR null, and null > 0 isn't true, so no branch matches. This differs
    // from the product query, where null selects everything.
    qry.ParamByName("P_CDFILIAL").Clear();
    qry.Open();  // re-runs while open
    EXPECT_TRUE(qry.IsEmpty());
  }
}

TEST_P(Lookup, ClientListWithAllFlag) {
  TADOIBQuery qry("qryCliente", ro.get());
  qry.SQL = kQryCliente;
  // Lower case on purpose: parameter names match whatever their case.
  qry.ParamByName("p_cdcliente").Clear();
  qry.ParamByName("P_TCDCLIENTE").setAsString("T");
  qry.Open();
  EXPECT_EQ(qry.RecordCount(), 3);
  qry.Close();
  qry.ParamByName("P_CDCLIENTE").setAsString("000000000000000000002,");
  qry.ParamByName("P_TCDCLIENTE").setAsString("");
  qry.Open();
  EXPECT_EQ(column(qry, "NMRAZSOCCLIE"), (std::vector<std::string>{"Beta SA"}));
  // Locate searches the fetched rows, not the table. Client 2 is found although column() left the
  // cursor at the end; client 1 is in CLIENTE but not in this result.
  EXPECT_TRUE(qry.Locate("CDCLIENTE", {"000000000000000000002"}));
  EXPECT_FALSE(qry.Locate("CDCLIENTE", {"000000000000000000001"}));
}

TEST_P(Lookup, ParameterValuesMatchedLiterally) {
  TADOIBQuery qry("qryValFil", ro.get());
  qry.SQL = kQryValFil;
  // Each value contains SQL syntax. Bound as data, it is compared whole with CDFILIAL, and no
  // branch code equals it, so the result stays empty.
  for (const char* v :
       {"0001' OR '1'='1", "0001'; DELETE FROM FILIAL; --", "0001 -- x", "' OR CDFILIAL IS NOT NULL OR '"}) {
    SCOPED_TRACE(v);
    qry.Close();
    qry.ParamByName("P_CDFILIAL").setAsString(v);
    qry.Open();
    EXPECT_TRUE(qry.IsEmpty());
  }
  TADOIBQuery cli("qryValClie", ro.get());
  cli.SQL = "SELECT CDCLIENTE FROM CLIENTE WHERE NMRAZSOCCLIE = :P_NM";
  cli.ParamByName("P_NM").setAsString("O'Reilly & Filhos");
  cli.Open();
  EXPECT_EQ(column(cli, "CDCLIENTE"), (std::vector<std::string>{"000000000000000000003"}));
  // Counted on the other connection: the four seeded branches are still there, so the DELETE
  // inside one value never ran.
  EXPECT_EQ(rw->query("SELECT COUNT(*) AS N FROM FILIAL").rows[0][0], Variant(4));
}

TEST_P(Lookup, ParametersComeFromTheText) {
  TADOIBQuery qry("qryValFil", ro.get());
  // Only the first placeholder is a parameter; the other two stand inside a quoted string and a
  // comment, and asking for P_QUOTED throws just like an unknown name.
  qry.SQL = "SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL AND NMFILIAL <> ':P_QUOTED' -- :P_COMMENT";
  EXPECT_EQ(qry.ParamNames(), (std::vector<std::string>{"P_CDFILIAL"}));
  EXPECT_TRUE(qry.ParamByName("p_cdfilial").IsNull());  // unset = null
  EXPECT_THROW(qry.ParamByName("P_QUOTED"), EDbError);
  EXPECT_THROW(qry.ParamByName("P_NOSUCH"), EDbError);
  qry.ParamByName("P_CDFILIAL").setAsString("0002");
  qry.Open();
  EXPECT_EQ(qry.RecordCount(), 1);
  // A new text keeps the values of the parameters it still uses.
  qry.SQL = "SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL";
  EXPECT_EQ(qry.ParamByName("P_CDFILIAL").AsString(), "0002");
  qry.Open();
  EXPECT_EQ(qry.FieldByName("NMFILIAL").AsString(), "Centro");
}

TEST_P(Lookup, DialectTextChosenByConnection) {
  TADOIBQuery qry("qryDialeto", ro.get());
  qry.SQL = "SELECT 'default' AS T";
  qry.SQL_ORACLE = "SELECT 'oracle' AS T FROM DUAL";
  qry.SQL_MSSQL = "SELECT TOP 1 'mssql' AS T";
  // Only texts for other dialects are set so far, so the default SQL is used on either engine.
  // Once the engine's own text is assigned, the next Open prefers it.
  qry.Open();
  EXPECT_EQ(qry.FieldByName("T").AsString(), "default");
  qry.SQL_SQLITE = "SELECT 'sqlite' AS T";
  qry.SQL_PG = "SELECT 'pg' AS T";
  qry.Open();
  EXPECT_EQ(qry.FieldByName("T").AsString(), GetParam() == Engine::SQLite ? "sqlite" : "pg");
}

TEST_P(Lookup, ResultIsReadOnlyAndKeepsDeclaredFields) {
  TADOIBQuery qry("qryPesqFili", ro.get());
  qry.SQL = "SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL";
  FieldSettings s;
  s.name = "CDFILIAL";
  s.displayLabel = "Código";
  s.editMask = "9999;0; ";
  qry.Query().DeclareField(s);
  // Two rounds show that the declared label and mask survive Close and are applied again to the
  // fields of the next result.
  for (int round = 0; round < 2; ++round) {
    qry.Open();
    EXPECT_EQ(qry.FieldByName("CDFILIAL").DisplayLabel, "Código");
    EXPECT_EQ(qry.FieldByName("CDFILIAL").EditMask, "9999;0; ");
    qry.Close();
    EXPECT_FALSE(qry.Active());
  }
  EXPECT_TRUE(qry.Query().ReadOnly);
  // Opening re-runs the query: rows written since show up.
  qry.Open();
  EXPECT_EQ(qry.RecordCount(), 4);
  rw->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0020', 'Nova')");
  // Open without a Close in between still fetches again, which is why the count goes from 4 to 5.
  qry.Open();
  EXPECT_EQ(qry.RecordCount(), 5);
}

TEST_P(Lookup, RefusesWrites) {
  TADOIBQuery del("qryMal", ro.get());
  del.SQL = "DELETE FROM FILIAL";
  EXPECT_THROW(del.Open(), EDbError);
  // A read-write connection is refused for lookups altogether.
  TADOIBQuery sel("qryPesqFili", rw.get());
  // A plain SELECT, so the refusal comes from the connection's mode and not from the statement.
  sel.SQL = "SELECT CDFILIAL FROM FILIAL";
  EXPECT_THROW(sel.Open(), EDbError);
  EXPECT_EQ(rw->query("SELECT COUNT(*) AS N FROM FILIAL").rows[0][0], Variant(4));
}

TEST_P(Lookup, SharedConnection) {
  // The shared connection accepts only read-only connections, and connect() without a mode gives a
  // read-write one.
  EXPECT_THROW(dtmDBGeral.setConnection(db->connect()), EDbError);
  dtmDBGeral.disconnect();
  // Built without a connection, the query looks up the shared one at Open. That is why the same
  // object fails first and works after connect, with its parameter value kept.
  TADOIBQuery qry("qryValFil");
  qry.SQL = kQryValFil;
  qry.ParamByName("P_CDFILIAL").setAsString("0003");
  EXPECT_THROW(qry.Open(), EDbError);  // no connection yet
  dtmDBGeral.connect(db->spec());
  ASSERT_TRUE(dtmDBGeral.connection()->readOnly());
  qry.Open();
  EXPECT_EQ(qry.FieldByName("NMFILIAL").AsString(), "Shopping");
  // dtmDBGeral outlives the fixture, so it must let go of this test's database before the fixture
  // is destroyed.
  dtmDBGeral.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Engines, Lookup, ::testing::ValuesIn(testEngines()), engineName);

// The screens' texts give the same rows on every engine.
TEST(LookupEngines, SameRowsOnEveryEngine) {
  struct Run {
    const char* sql;
    std::vector<std::pair<const char*, Variant>> params;
  } runs[] = {
      {kQryProduto, {{"P_CDNVPRODUTO", "2"}}},
      {kQryProduto, {{"P_CDNVPRODUTO", Variant()}}},
      {kQryGetFili, {{"P_CDFILIAL", "0001,0003,"}}},
      {kQryGetFiliIB, {{"P_CDFILIAL", "0002,0010,"}}},
      {kQryCliente, {{"P_CDCLIENTE", Variant()}, {"P_TCDCLIENTE", "T"}}},
  };
  std::vector<std::vector<DataPacket>> results;
  for (Engine e : testEngines()) {
    TestDatabase db(e);
    db.connect()->executeScript(kSchema);
    auto ro = db.connect(OpenMode::ReadOnly);
    // The reference stays valid only until the next emplace_back, which may reallocate results;
    // each engine's pass takes a fresh one.
    auto& r = results.emplace_back();
    for (const auto& run : runs) {
      TADOIBQuery q("q", ro.get());
      q.SQL = run.sql;
      for (const auto& [n, v] : run.params) q.ParamByName(n).setValue(v);
      q.Open();
      r.push_back(q.Query().Data());
    }
  }
  ASSERT_FALSE(results.empty());
  // Fixed row counts keep the comparison below from passing on results that are equal but empty:
  // level 2 has one product, and a null level gives all five.
  EXPECT_EQ(results[0][0].rows.size(), 1u);
  EXPECT_EQ(results[0][1].rows.size(), 5u);
  // The first engine is the reference, with results[e][i] holding run i on engine e. With a single
  // engine nothing is compared here.
  for (size_t e = 1; e < results.size(); ++e)
    for (size_t i = 0; i < std::size(runs); ++i) {
      SCOPED_TRACE(runs[i].sql);
      EXPECT_EQ(results[e][i].fields, results[0][i].fields);
      EXPECT_EQ(results[e][i].rows, results[0][i].rows);
    }
}

}  // namespace
