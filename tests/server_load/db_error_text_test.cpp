// A database refusal reaches the client without the row it refused: PostgreSQL quotes the whole
// failing row in a DETAIL line ("Failing row contains (...)"), secret columns included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "frame/net/net_connection.h"
#include "server/change_set.h"
#include "server/registry.h"
#include "tests/support/test_db.h"

namespace {

// Sends failing inserts through an in-process transport and checks the error text in the reply.
// SetConta passes the change set to applyChangeSet with this table description, the database
// refuses the row, and the reply must name the table without showing the row's secret. The
// registry works on the test's own connection, which is then used to check that the stored row is
// unchanged.
const TableSpec kConta{"CONTA", {"CDCONTA"}, {"NMCONTA", "DSSTRINGCON"}, {}, {}};

class RdmConta : public RemoteObject {
 public:
  RdmConta() : RemoteObject("Test.rdmConta") { def("SetConta", &RdmConta::SetConta); }
  void SetConta(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kConta, delta); }
};

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes of
// accented letters can be as plain char.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class DbErrorText : public ::testing::TestWithParam<Engine> {};

TEST_P(DbErrorText, ConstraintFailuresNameTheTableButNotTheRow) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  db->executeScript(
      "CREATE TABLE CONTA (CDCONTA VARCHAR(4) NOT NULL PRIMARY KEY, NMCONTA VARCHAR(20) NOT NULL,"
      " DSSTRINGCON VARCHAR(100));"
      "INSERT INTO CONTA VALUES ('0001', 'Caixa', 'Server=a;Password=antigo1');");
  ServerRegistry registry(singleConnectionSource(*db));
  registry.add<RdmConta>();
  auto t = makeInProcessTransport(registry);
  const std::vector<FieldDef> fields = {{"CDCONTA", FieldType::String, 4},
                                        {"NMCONTA", FieldType::String, 20},
                                        {"DSSTRINGCON", FieldType::String, 100}};
  // Each row breaks one constraint: 0002 has no name, and 0001 repeats the stored key. Both carry
  // segredo9, so finding it in a reply means the row leaked.
  struct Case {
    const char* what;
    Row row;
    std::vector<std::string> named;  // in the text, ignoring case
  } cases[] = {
      {"not null", {"0002", Variant(), "Server=b;Password=segredo9"}, {"nmconta", "conta"}},
      {"unique key", {"0001", "Outra", "Server=b;Password=segredo9"}, {"conta"}},
  };
  for (const Case& c : cases) {
    RpcReply r = t->call("Test.rdmConta", "SetConta", {ChangeSet{fields, {{ChangeKind::Insert, {}, c.row, {}}}}});
    ASSERT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.status, 500) << c.what;
    EXPECT_EQ(r.error.find("segredo9"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(r.error.find("Password"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.what << ": " << r.error;
    // Case is ignored because PostgreSQL folds unquoted names to lower case, while SQLite reports
    // them as declared.
    for (const std::string& n : c.named) EXPECT_NE(lower(r.error).find(n), std::string::npos) << c.what << ": " << r.error;
  }
  // The key of a unique violation is what the user needs to find the clash.
  if (GetParam() == Engine::PostgreSQL) {
    // Index 1 is the unique key case, so the order of the cases matters here.
    RpcReply r = t->call("Test.rdmConta", "SetConta", {ChangeSet{fields, {{ChangeKind::Insert, {}, cases[1].row, {}}}}});
    EXPECT_NE(r.error.find("(cdconta)=(0001)"), std::string::npos) << r.error;
  }
  // Nothing of either change set was written.
  DataPacket rows = db->query("SELECT CDCONTA, DSSTRINGCON FROM CONTA");
  ASSERT_EQ(rows.rows.size(), 1u);
  // The old secret shows that the insert with key 0001 did not replace the stored row, which the
  // row count alone would miss.
  EXPECT_EQ(rows.rows[0][1].toString(), "Server=a;Password=antigo1");
}

INSTANTIATE_TEST_SUITE_P(Engines, DbErrorText, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
