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

// Sends change sets that the database must refuse through an in-process RPC transport and checks
// the status and the text that come back. Each test creates its tables, registers a small remote
// object whose methods hand the change set to applyChangeSet with a fixed TableSpec, then runs a
// table of cases against it. The registry is built over the test's own connection, so the tables
// have to exist before the first call. Both tests read the tables back after the cases, because a
// refusal must leave the rows as they were.
const TableSpec kConta{"CONTA", {"CDCONTA"}, {"NMCONTA", "DSSTRINGCON"}, {}, {}};

class RdmConta : public RemoteObject {
 public:
  // The two strings are the address of the method: t->call finds it by exactly this object and
  // method name.
  RdmConta() : RemoteObject("Test.rdmConta") { def("SetConta", &RdmConta::SetConta); }
  void SetConta(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kConta, delta); }
};

// Goes through unsigned char because std::tolower is undefined for negative values, and the
// accented letters of the replies are UTF-8 bytes above 0x7F. In the default C locale those bytes
// stay as they are, so only ASCII letters are folded.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class DbErrorText : public ::testing::TestWithParam<Engine> {};

TEST_P(DbErrorText, ConstraintFailuresNameTheTableButNotTheRow) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  // Row 0001 serves twice: it is the key the duplicate insert collides with, and the witness that
  // nothing was overwritten.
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
  struct Case {
    const char* what;
    // Values in the order of fields; the default Variant() is the null that breaks NOT NULL on
    // NMCONTA.
    Row row;
    int status;                      // the caller's refusal, not a fault of the server
    // Compared with the lowered reply, so an entry written with an ASCII capital would never
    // match.
    std::vector<std::string> named;  // in the text, ignoring case
  } cases[] = {
      {"not null", {"0002", Variant(), "Server=b;Password=segredo9"}, 400, {"nmconta", "conta", "obrigatório"}},
      {"unique key", {"0001", "Outra", "Server=b;Password=segredo9"}, 409, {"conta", "cdconta=0001", "já existe"}},
  };
  for (const Case& c : cases) {
    // An insert has no original row and no changed flags, so both stay empty and only the new
    // values are filled.
    RpcReply r = t->call("Test.rdmConta", "SetConta", {ChangeSet{fields, {{ChangeKind::Insert, {}, c.row, {}}}}});
    ASSERT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.error.find("constraint"), std::string::npos) << c.what << ": " << r.error;
    // Both refused rows carry this password, so finding it would mean that the row's contents
    // leaked into the reply.
    EXPECT_EQ(r.error.find("segredo9"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(r.error.find("Password"), std::string::npos) << c.what << ": " << r.error;
    // PostgreSQL puts DETAIL on a line of its own, so a line break would show that more than the
    // main message got through.
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.what << ": " << r.error;
    for (const std::string& n : c.named)
      EXPECT_NE(lower(r.error).find(n), std::string::npos) << c.what << ": " << r.error;
  }
  // Nothing of either change set was written.
  DataPacket rows = db->query("SELECT CDCONTA, DSSTRINGCON FROM CONTA");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][1].toString(), "Server=a;Password=antigo1");
}

// A reference to a missing record, a delete of a referenced one and text that is not UTF-8 are
// the caller's refusals, told in Portuguese with the record; nothing of the change set is written.
const TableSpec kLanc{"LANC", {"CDLANC"}, {"CDCONTA"}, {}, {}};

// Serves both sides of the foreign key from one object, so a case picks the referencing or the
// referenced table by method name alone.
class RdmLanc : public RemoteObject {
 public:
  RdmLanc() : RemoteObject("Test.rdmLanc") {
    def("SetLanc", &RdmLanc::SetLanc);
    def("SetConta", &RdmLanc::SetConta);
  }
  void SetLanc(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kLanc, delta); }
  void SetConta(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kConta, delta); }
};

TEST_P(DbErrorText, ReferencesAndBadTextAreRefusedAsTheCallersFault) {
  TestDatabase tdb(GetParam());
  auto db = tdb.connect();
  // The reference has no ON DELETE action, so account 0001 cannot be deleted while L001 points at
  // it.
  db->executeScript(
      "CREATE TABLE CONTA (CDCONTA VARCHAR(4) NOT NULL PRIMARY KEY, NMCONTA VARCHAR(20) NOT NULL,"
      " DSSTRINGCON VARCHAR(100));"
      "CREATE TABLE LANC (CDLANC VARCHAR(4) NOT NULL PRIMARY KEY, CDCONTA VARCHAR(4) REFERENCES CONTA (CDCONTA));"
      "INSERT INTO CONTA VALUES ('0001', 'Caixa', NULL);"
      "INSERT INTO LANC VALUES ('L001', '0001');");
  ServerRegistry registry(singleConnectionSource(*db));
  registry.add<RdmLanc>();
  auto t = makeInProcessTransport(registry);
  const std::vector<FieldDef> lanc = {{"CDLANC", FieldType::String, 4}, {"CDCONTA", FieldType::String, 4}};
  // DSSTRINGCON is left out of the change set; the column accepts null, so its absence is not what
  // gets a row refused.
  const std::vector<FieldDef> conta = {{"CDCONTA", FieldType::String, 4}, {"NMCONTA", FieldType::String, 20}};
  struct Case {
    const char* what;
    const char* method;
    ChangeSet delta;
    int status;
    std::vector<std::string> named;
  } cases[] = {
      {"missing reference",
       "SetLanc",
       ChangeSet{lanc,
                 {{ChangeKind::Insert, {}, {"L002", "0001"}, {}}, {ChangeKind::Insert, {}, {"L003", "9999"}, {}}}},
       409,
       {"lanc", "cdlanc=l003", "não existe"}},
      {"referenced record deleted",
       "SetConta",
       ChangeSet{conta, {{ChangeKind::Delete, {"0001", "Caixa"}, {}, {}}}},
       409,
       {"conta", "cdconta=0001", "não pode ser excluído"}},
      {"invalid UTF-8",
       "SetConta",
       ChangeSet{conta, {{ChangeKind::Insert, {}, {"0002", "Caix\xC3"}, {}}}},
       400,
       {"nmconta", "utf-8"}},
      {"overlong UTF-8",
       "SetConta",
       ChangeSet{conta, {{ChangeKind::Insert, {}, {"0002", "\xC0\xAF"}, {}}}},
       400,
       {"nmconta", "utf-8"}},
  };
  // In the first case L002 is valid and goes before L003, which points at the missing 9999: the
  // reply must name L003, not the first row. The text cases end in a lone lead byte (C3 without
  // its continuation) and in C0 AF, a two-byte form of "/" that UTF-8 forbids.
  for (const Case& c : cases) {
    RpcReply r = t->call("Test.rdmLanc", c.method, {c.delta});
    ASSERT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.error;
    EXPECT_EQ(lower(r.error).find("constraint"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(lower(r.error).find("foreign"), std::string::npos) << c.what << ": " << r.error;
    for (const std::string& n : c.named)
      EXPECT_NE(lower(r.error).find(n), std::string::npos) << c.what << ": " << r.error;
  }
  // A count of 2 would mean that L002 stayed behind when L003 was refused: the change set is
  // stored whole or not at all.
  EXPECT_EQ(db->query("SELECT CDLANC FROM LANC").rows.size(), 1u);
  EXPECT_EQ(db->query("SELECT CDCONTA FROM CONTA").rows.size(), 1u);
  // Well-formed text of every length is stored as it was sent.
  RpcReply ok = t->call("Test.rdmLanc", "SetConta",
                        {ChangeSet{conta, {{ChangeKind::Insert, {}, {"0003", "Çã€\xF0\x9F\x98\x80"}, {}}}}});
  // The four characters take 2, 2, 3 and 4 bytes, so a check that rejects valid multi-byte
  // sequences fails here.
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(db->query("SELECT NMCONTA FROM CONTA WHERE CDCONTA = '0003'").rows.at(0)[0].toString(),
            "Çã€\xF0\x9F\x98\x80");
}

// Runs each DbErrorText test once for every engine testEngines() returns, with engineName
// supplying the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, DbErrorText, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
