// A database error inside a method is reported as what it is, never as a guessed refusal.
#include <gtest/gtest.h>

#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/support/demo_db.h"

namespace {

// Calls methods of Vnd08500.rdmParGeral on a demo database and checks that the reply keeps
// different failures apart: an error raised by the database is a 500 with its text, while the
// method's own refusal and input of the wrong type are 400. Each test builds its own database, a
// registry over pooled connections and an in-process transport, and uses tdb.db() to prepare and
// inspect the data. The first test provokes the database error with a trigger, the second puts
// text where a change set declares a number.
class MethodDbErrors : public ::testing::TestWithParam<Engine> {};

// First finds a product and a tax that Insert accepts, then undoes that insert and repeats it with
// a trigger in the way. Since the same call worked before, its failure can be put down to the
// trigger.
TEST_P(MethodDbErrors, TaxInsertReportsTheDatabaseErrorItself) {
  DemoDatabase tdb(GetParam());
  DbConnection* db = &tdb.db();
  ServerRegistry registry(pooledSource(tdb.spec(), 2));
  registerAllObjects(registry);
  auto t = makeInProcessTransport(registry);

  // A product of branch 0001 without tax that takes a taxed one.
  DataPacket cand = db->query(
      "SELECT PF.CDPRODUTO FROM PRODFILIAL PF WHERE PF.CDFILIAL = '0001' AND NOT EXISTS "
      "(SELECT 1 FROM ALIQIMPFIS A WHERE A.CDFILIAL = PF.CDFILIAL AND A.CDPRODUTO = PF.CDPRODUTO) ORDER BY 1");
  DataPacket tax = db->query("SELECT CDIMPOSTO FROM IMPOSTO WHERE IDTPIMPOSFIS = 'T' ORDER BY 1");
  ASSERT_FALSE(tax.rows.empty());
  const std::string cdImposto = tax.rows[0][0].toString();
  std::string cdProduto;
  // The query only guarantees that the product has no tax row in the branch; Insert may still
  // refuse it on other grounds. So candidates are tried in order until one goes through, and that
  // success stores a row.
  for (const Row& r : cand.rows) {
    RpcReply probe = t->call("Vnd08500.rdmParGeral", "Insert", {r[0].toString(), cdImposto, 12.0, "0001"});
    if (probe.ok) {
      cdProduto = r[0].toString();
      break;
    }
  }
  // Still empty if there were no candidates or all were refused; the rest would then prove
  // nothing.
  ASSERT_FALSE(cdProduto.empty());
  // Removes the row the successful probe stored. If it stayed, the next Insert would meet the
  // method's refusal of a duplicate and not the trigger.
  db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", cdProduto}});

  // The database refuses the insert for a reason of its own.
  if (GetParam() == Engine::SQLite) {
    // RAISE(ABORT) fails the insert with this message and undoes what the statement did.
    db->executeScript(
        "CREATE TRIGGER ALIQ_RECUSA BEFORE INSERT ON ALIQIMPFIS BEGIN SELECT RAISE(ABORT, 'gravação recusada pelo banco'); END;");
  } else {
    // PostgreSQL needs a separate trigger function; the $$ quoting lets its body hold quotes and
    // semicolons.
    db->executeScript(
        "CREATE FUNCTION aliq_recusa() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'gravação recusada pelo banco'; END $$;"
        "CREATE TRIGGER ALIQ_RECUSA BEFORE INSERT ON ALIQIMPFIS FOR EACH ROW EXECUTE FUNCTION aliq_recusa();");
  }
  RpcReply r = t->call("Vnd08500.rdmParGeral", "Insert", {cdProduto, cdImposto, 12.0, "0001"});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.status, 500) << r.error;
  EXPECT_NE(r.error.find("gravação recusada pelo banco"), std::string::npos) << r.error;
  // The probe has shown that the product can take this tax, so a reply calling it untaxed would be
  // a wrong guess at the cause.
  EXPECT_EQ(r.error.find("não é tributado"), std::string::npos) << r.error;
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", cdProduto}})
                .rows.at(0)[0]
                .toInt(),
            0);
  // The same insert done twice is still the method's own refusal.
  db->executeScript("DROP TRIGGER ALIQ_RECUSA" + std::string(GetParam() == Engine::SQLite ? "" : " ON ALIQIMPFIS"));
  // With the trigger gone this must succeed, which leaves the stored row as the one difference for
  // the second call.
  ASSERT_TRUE(t->call("Vnd08500.rdmParGeral", "Insert", {cdProduto, cdImposto, 12.0, "0001"}).ok);
  RpcReply twice = t->call("Vnd08500.rdmParGeral", "Insert", {cdProduto, cdImposto, 12.0, "0001"});
  EXPECT_EQ(twice.status, 400) << twice.error;
  EXPECT_NE(twice.error.find("já tem imposto"), std::string::npos) << twice.error;
}

// Text in a numeric field of a change set is the caller's mistake: 400 with a Portuguese text
// naming the value, and nothing written.
TEST_P(MethodDbErrors, TextInNumericFieldsIsRefusedAsBadInput) {
  DemoDatabase tdb(GetParam());
  DbConnection* db = &tdb.db();
  ServerRegistry registry(pooledSource(tdb.spec(), 2));
  registerAllObjects(registry);
  auto t = makeInProcessTransport(registry);
  // A product that exists in branch 0001, so that the keys in the change sets are real; at(0)
  // throws if the branch has none.
  const std::string prod =
      db->query("SELECT CDPRODUTO FROM PRODFILIAL WHERE CDFILIAL = '0001' ORDER BY 1").rows.at(0)[0].toString();
  struct Case {
    const char* method;
    std::vector<FieldDef> fields;
    Row original;
    // Index into both fields and original: 3 picks VRPEALIMPFIS in the first case, 1 picks
    // QTTARAPROD in the last.
    std::size_t numeric;  // the field that gets text
    const char* table;
  } cases[] = {
      {"SetAliqProd",
       {{"CDFILIAL", FieldType::String, 4},
        {"CDPRODUTO", FieldType::String, 10},
        {"CDIMPOSTO", FieldType::String, 2},
        {"VRPEALIMPFIS", FieldType::Float}},
       {"0001", prod, "01", 1.0},
       3,
       "ALIQIMPFIS"},
      {"setPERCACRPROD",
       {{"CDFILIAL", FieldType::String, 4}, {"CDPRODUTO", FieldType::String, 10}, {"VRPERCPREPRO", FieldType::Float}},
       {"0001", prod, 5.0},
       2,
       "PERCACRPROD"},
      {"SetCadProduto",
       {{"CDPRODUTO", FieldType::String, 10}, {"QTTARAPROD", FieldType::Float}},
       {prod, 0.5},
       1,
       "PRODUTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Only the number of rows is compared, so this shows that no row was added or removed.
    const std::string before = db->query(std::string("SELECT COUNT(*) FROM ") + c.table).rows.at(0)[0].toString();
    // Original and new values start out equal with no field flagged, then one field is changed. In
    // the first case the new values become 0001, the product, 01 and "abc", and only the last flag
    // is true.
    ChangeRow row{ChangeKind::Modify, c.original, c.original, std::vector<bool>(c.fields.size(), false)};
    row.values[c.numeric] = Variant("abc");
    row.changed[c.numeric] = true;
    RpcReply r = t->call("Vnd08500.rdmParGeral", c.method, {ChangeSet{c.fields, {row}}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.status, 400) << r.error;
    EXPECT_NE(r.error.find("'abc' não é um número válido"), std::string::npos) << r.error;
    EXPECT_EQ(db->query(std::string("SELECT COUNT(*) FROM ") + c.table).rows.at(0)[0].toString(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MethodDbErrors, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
