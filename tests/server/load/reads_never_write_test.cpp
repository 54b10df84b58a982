// Reads of the general and store parameters never write: they answer while another writer holds
// the database, show the default record of a missing row without storing it, and the first
// save of that record stores it. A read declared at run time (a benchmark's, a tool's) does not
// write either.
#include <gtest/gtest.h>

#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "server/scope.h"
#include "tests/support/demo_db.h"

namespace {

class ReadsNeverWrite : public ::testing::TestWithParam<Engine> {};

std::int64_t count(DbConnection& db, const std::string& sql) { return db.query(sql).rows.at(0)[0].toInt(); }

ChangeSet modifyOf(const DataPacket& p, std::size_t row, const std::string& field, Variant value) {
  ChangeRow c{ChangeKind::Modify, p.rows[row], p.rows[row], std::vector<bool>(p.fields.size(), false)};
  const int f = p.fieldIndex(field);
  c.values[f] = std::move(value);
  c.changed[f] = true;
  return ChangeSet{p.fields, {c}};
}

TEST_P(ReadsNeverWrite, MissingParameterRowsAreShownAndStoredOnlyWhenSaved) {
  DemoDatabase tdb(GetParam());
  DbConnection* db = &tdb.db();
  db->execute("DELETE FROM PARGERAL");
  db->execute("DELETE FROM PARLOJA WHERE CDFILIAL = '0001'");
  const std::int64_t stores = count(*db, "SELECT COUNT(*) FROM LOJA WHERE CDFILIAL = '0001'");
  ASSERT_GT(stores, 0);

  ServerRegistry registry(pooledSource(tdb.spec(), 2));
  registerAllObjects(registry);
  auto t = makeInProcessTransport(registry);

  // Another writer holds the database (SQLite: the write lock; PostgreSQL: the two tables).
  auto writer = tdb.connect();
  writer->begin();
  if (GetParam() == Engine::SQLite) writer->execute("UPDATE FILIAL SET NMFILIAL = NMFILIAL WHERE CDFILIAL = '0001'");
  else writer->executeScript("LOCK TABLE PARGERAL, PARLOJA IN EXCLUSIVE MODE");
  RpcReply geral = t->call("Vnd08500.rdmParGeral", "GetParGeral", {});
  RpcReply loja = t->call("Vnd08500.rdmParGeral", "GetParLoja", {RpcValue("0001")});
  writer->rollback();
  ASSERT_TRUE(geral.ok) << geral.error;
  ASSERT_TRUE(loja.ok) << loja.error;

  const DataPacket& g = geral.result.packet();
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_EQ(g.rows[0][g.fieldIndex("CDPARGERAL")], Variant("0001"));
  EXPECT_EQ(g.rows[0][g.fieldIndex("IDCADPRODCMP")], Variant("N"));
  const DataPacket& l = loja.result.packet();
  ASSERT_EQ(std::int64_t(l.rows.size()), stores);
  for (const Row& r : l.rows) {
    EXPECT_EQ(r[l.fieldIndex("CDFILIAL")], Variant("0001"));
    EXPECT_EQ(r[l.fieldIndex("IDCOMANDAVEN")], Variant("2"));
    EXPECT_FALSE(r[l.fieldIndex("NMLOJA")].isNull());
  }
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM PARGERAL"), 0);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM PARLOJA WHERE CDFILIAL = '0001'"), 0);

  // Saving the shown records stores them with the edit.
  RpcReply sg = t->call("Vnd08500.rdmParGeral", "SetParGeral", {modifyOf(g, 0, "IDCADPRODCMP", "S")});
  ASSERT_TRUE(sg.ok) << sg.error;
  EXPECT_EQ(db->query("SELECT IDCADPRODCMP FROM PARGERAL WHERE CDPARGERAL = '0001'").rows.at(0)[0], Variant("S"));
  RpcReply sl = t->call("Vnd08500.rdmParGeral", "SetParLoja", {modifyOf(l, 0, "DSDIRUNIARQ", "/srv/troca")});
  ASSERT_TRUE(sl.ok) << sl.error;
  const std::string cdLoja = l.rows[0][l.fieldIndex("CDLOJA")].toString();
  DataPacket stored = db->query("SELECT DSDIRUNIARQ, IDCOMANDAVEN FROM PARLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L",
                                {{"L", cdLoja}});
  ASSERT_EQ(stored.rows.size(), 1u);
  EXPECT_EQ(stored.rows[0][0], Variant("/srv/troca"));
  EXPECT_EQ(stored.rows[0][1], Variant("2"));
  // A second save of the same stale read is a conflict, not a second row.
  RpcReply again = t->call("Vnd08500.rdmParGeral", "SetParGeral", {modifyOf(g, 0, "IDCADPRODCMP", "X")});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.status, 409) << again.error;
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM PARGERAL"), 1);
}

class RdmLeitura : public RemoteObject {
 public:
  RdmLeitura() : RemoteObject("Test.rdmLeitura") {
    declareScopeRule("Test.rdmLeitura", "Conta", {Access::Read});
    def("Conta", &RdmLeitura::Conta);
  }
  std::int64_t Conta(DbConnection& db) { return count(db, "SELECT COUNT(*) FROM FILIAL"); }
};

// Undeclared, it would be a chain-wide write: its transaction would wait for the writer's lock.
TEST_P(ReadsNeverWrite, AReadDeclaredAtRunTimeAnswersWhileAnotherWriterHoldsTheDatabase) {
  if (GetParam() != Engine::SQLite) GTEST_SKIP() << "a SQLite write lock";
  DemoDatabase tdb(GetParam());
  DbConnection* db = &tdb.db();
  const std::int64_t branches = count(*db, "SELECT COUNT(*) FROM FILIAL");
  ServerRegistry registry(pooledSource(tdb.spec(), 2));
  registry.add<RdmLeitura>();
  EXPECT_EQ(scopeRule("Test.rdmLeitura", "Conta").access, Access::Read);
  auto t = makeInProcessTransport(registry);
  auto writer = tdb.connect();
  writer->begin();
  writer->execute("UPDATE FILIAL SET NMFILIAL = NMFILIAL WHERE CDFILIAL = '0001'");
  RpcReply r = t->call("Test.rdmLeitura", "Conta", {});
  writer->rollback();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result.scalar().toInt(), branches);
  // A product method keeps its own rule.
  declareScopeRule("Vnd08500.rdmParGeral", "SetParGeral", {Access::Read});
  EXPECT_NE(scopeRule("Vnd08500.rdmParGeral", "SetParGeral").access, Access::Read);
}

INSTANTIATE_TEST_SUITE_P(Engines, ReadsNeverWrite, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
