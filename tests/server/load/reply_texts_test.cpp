// What a failed call tells its user, on both engines: texts stored exactly or refused, dates of
// the years 1 to 9999 only, a busy database as 503, and no engine text, file path or prefix in
// a reply; a fault nobody classified is a generic text with the request id its log line carries.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "server/change_set.h"
#include "server/log.h"
#include "server/registry.h"
#include "tests/support/test_db.h"

namespace {

// Makes calls fail in different ways and checks what the caller gets and what the database keeps.
// RdmNota provides methods that write, hit a missing table or fill the disk; the fixture gives
// each test a new database and a registry serving that object. Most tests call it in process, one
// goes through answerRpc to include the request decoder, and one through a real HTTP server to
// include headers and log lines. Two tests capture the server log in the shared g_log, so each
// clears it and sets the sink first, and removes the sink when done.
const TableSpec kNota{"NOTA", {"CDNOTA"}, {"DSNOTA"}, {}, {{"CDNOTA", 4}, {"DSNOTA", 40}}};
// Same names and sizes as in kNota. DTNOTA is in the table but not here, so change sets do not
// touch it; only Data writes it.
const std::vector<FieldDef> kNotaFields = {{"CDNOTA", FieldType::String, 4}, {"DSNOTA", FieldType::String, 40}};

// Offers two ways to the same table: SetNota goes through applyChangeSet, while Descreve and Data
// run their own UPDATE with bound parameters. Tests use both, because a refusal has to read well
// whichever way the statement took.
class RdmNota : public RemoteObject {
 public:
  RdmNota() : RemoteObject("Test.rdmNota") {
    def("SetNota", &RdmNota::SetNota);
    def("Descreve", &RdmNota::Descreve);
    def("Data", &RdmNota::Data);
    def("Quebra", &RdmNota::Quebra);
    def("Enche", &RdmNota::Enche);
  }
  void SetNota(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kNota, delta); }
  void Descreve(DbConnection& db, const std::string& cd, const std::string& ds) {
    db.execute("UPDATE NOTA SET DSNOTA = :DS WHERE CDNOTA = :CD", {{"DS", ds}, {"CD", cd}});
  }
  void Data(DbConnection& db, const std::string& cd, DateTime d) {
    db.execute("UPDATE NOTA SET DTNOTA = :DT WHERE CDNOTA = :CD", {{"DT", d}, {"CD", cd}});
  }
  // A statement the engine refuses for a reason nobody classified.
  void Quebra(DbConnection& db) { db.query("SELECT NADA FROM TABELA_QUE_NAO_EXISTE"); }
  // Fills the database until its disk (a page limit on SQLite) is full.
  void Enche(DbConnection& db) {
    // The limit belongs to the connection, so it has to be set on the one that does the inserts.
    // The loop offers 200 rows of 30000 bytes, about 6 MB, while 40 pages at SQLite's default size
    // of 4096 bytes hold about 160 KB, so it fails early on.
    if (db.dialect() == Dialect::SQLite) db.query("PRAGMA max_page_count = 40");
    const std::string big(30000, 'x');
    for (int i = 0; i < 200; ++i) db.execute("INSERT INTO CARGA (DS) VALUES (:D)", {{"D", big}});
  }
};

// Starts each test with a single note, 0001 with the text "antes". Calls run on pooled connections
// and checks on db_, so stored() and audits() see only what a call has committed.
class ReplyTexts : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(GetParam());
    db_ = tdb_->connect();
    db_->executeScript(
        "CREATE TABLE NOTA (CDNOTA VARCHAR(4) NOT NULL PRIMARY KEY, DSNOTA VARCHAR(40), DTNOTA TIMESTAMP);"
        "CREATE TABLE CARGA (DS VARCHAR(40000));"
        "INSERT INTO NOTA (CDNOTA, DSNOTA) VALUES ('0001', 'antes');");
    registry_ = std::make_unique<ServerRegistry>(pooledSource(tdb_->spec(), 2));
    registry_->add<RdmNota>();
  }
  // Builds a transport for each call; what lasts between calls is the registry and the database.
  RpcReply call(const std::string& method, RpcArgs args) {
    return makeInProcessTransport(*registry_)->call("Test.rdmNota", method, std::move(args));
  }
  std::string stored() { return db_->query("SELECT DSNOTA FROM NOTA WHERE CDNOTA = '0001'").rows.at(0)[0].toString(); }
  // SetUp does not create AUDITORIA; it appears with the first audited write, so a test must make
  // a successful one before it counts.
  std::int64_t audits() { return db_->query("SELECT COUNT(*) FROM AUDITORIA").rows.at(0)[0].toInt(); }

  // Members are destroyed in reverse order: the registry with its connections, then db_, then the
  // database they use.
  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<DbConnection> db_;
  std::unique_ptr<ServerRegistry> registry_;
};

// PostgreSQL would store "keep" for "keep\0LOST", SQLite the whole text: neither is what was sent.
TEST_P(ReplyTexts, TextWithNulByteIsRefusedAndNothingIsWrittenOrAudited) {
  ASSERT_TRUE(call("Descreve", {"0001", "primeira"}).ok);  // creates the audit table, one entry
  const std::int64_t auditsBefore = audits();
  // The length is needed: 4 + 1 + 4 = 9 bytes. Without it the constructor would stop at the zero
  // byte and the text would be plain "keep".
  const std::string nul("keep\0LOST", 9);
  // The original matches the row as stored by the call above, so a conflict with a stale read
  // cannot be the reason for the refusal.
  ChangeRow row{ChangeKind::Modify, {"0001", "primeira"}, {"0001", nul}, {false, true}};
  struct Case {
    const char* what;
    std::string method;
    RpcArgs args;
  } cases[] = {
      {"argument", "Descreve", {"0001", nul}},
      {"change set", "SetNota", {ChangeSet{kNotaFields, {row}}}},
      {"change set insert", "SetNota", {ChangeSet{kNotaFields, {{ChangeKind::Insert, {}, {"0002", nul}, {}}}}}},
  };
  for (const Case& c : cases) {
    RpcReply r = call(c.method, c.args);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.error;
    EXPECT_NE(r.error.find("caractere nulo"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(stored(), "primeira") << c.what;
    // A refused write must not leave an audit entry either, or the audit would report a change
    // that never happened.
    EXPECT_EQ(audits(), auditsBefore) << c.what;
  }
  EXPECT_EQ(db_->query("SELECT COUNT(*) FROM NOTA").rows.at(0)[0].toInt(), 1);
  // A text without one is stored exactly, and audited as stored.
  RpcReply ok = call("Descreve", {"0001", "sem nulo: ç"});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(stored(), "sem nulo: ç");
}

// Through the request decoder, as a client sends it: year 0 is no date on any engine.
TEST_P(ReplyTexts, YearZeroIsRefusedAndYearOneIsStored) {
  // Writes the request body by hand, with the date in its {"$date": ...} form, so that the decoder
  // has to judge the text.
  auto send = [&](const std::string& date) {
    return answerRpc(*registry_, "Test.rdmNota", "Data", "{\"args\":[\"0001\",{\"$date\":\"" + date + "\"}]}", false,
                     nullptr);
  };
  HttpAnswer zero = send("0000-01-01 00:00:00");
  EXPECT_EQ(zero.status, 400) << zero.body;
  EXPECT_NE(zero.body.find("não é uma data válida"), std::string::npos) << zero.body;
  // SetUp leaves DTNOTA null, so null here means that the refused call wrote nothing.
  EXPECT_TRUE(db_->query("SELECT DTNOTA FROM NOTA WHERE CDNOTA = '0001'").rows.at(0)[0].isNull());
  HttpAnswer one = send("0001-01-01 00:00:00");
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(db_->query("SELECT DTNOTA FROM NOTA WHERE CDNOTA = '0001'").rows.at(0)[0].toDateTime().toDateIso(),
            "0001-01-01");
  // The parser itself rejects year 0, on its last day as well as on its first, whatever the
  // engine.
  EXPECT_THROW(DateTime::fromIso("0000-12-31"), std::invalid_argument);
}

// Plain, case-sensitive search for engine names and fragments of engine messages. The single "/"
// stands for file paths, so a text with any slash in it, even a harmless one, counts as a mention.
bool mentionsEngine(const std::string& text) {
  for (const char* w : {"SQLite", "PostgreSQL", "execute", "pg_", "no such", "does not exist", "disk is full", "/"})
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// On SQLite the page limit in Enche brings about the real error; on PostgreSQL a trigger raises
// the same error class on the first insert. The message it raises holds a path, which the reply
// must not repeat.
TEST_P(ReplyTexts, DiskFullIsAPassingConditionInPortuguese) {
  if (GetParam() == Engine::PostgreSQL) {
    // The engine's own error as a full disk raises it (SQLSTATE 53100, naming the file).
    db_->executeScript(
        "CREATE FUNCTION carga_cheia() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION USING "
        "ERRCODE = 'disk_full', MESSAGE = 'could not extend file \"pg_tblspc/16385/PG_15/16384/16390\": No space left on device'; "
        "END $$;"
        "CREATE TRIGGER CARGA_CHEIA BEFORE INSERT ON CARGA FOR EACH ROW EXECUTE FUNCTION carga_cheia();");
  }
  RpcReply r = call("Enche", {});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.status, 503) << r.error;
  EXPECT_NE(r.error.find("Espaço em disco esgotado no servidor de dados"), std::string::npos) << r.error;
  EXPECT_FALSE(mentionsEngine(r.error)) << r.error;
}

TEST_P(ReplyTexts, ATriggersOwnMessagePassesWithoutTheEnginesPrefix) {
  if (GetParam() == Engine::SQLite) {
    db_->executeScript(
        "CREATE TRIGGER NOTA_RECUSA BEFORE UPDATE ON NOTA BEGIN SELECT RAISE(ABORT, 'nota fechada'); END;");
  } else {
    db_->executeScript(
        "CREATE FUNCTION nota_recusa() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'nota fechada'; END $$;"
        "CREATE TRIGGER NOTA_RECUSA BEFORE UPDATE ON NOTA FOR EACH ROW EXECUTE FUNCTION nota_recusa();");
  }
  for (const RpcArgs& args : {RpcArgs{"0001", "outra"}}) {
    RpcReply r = call("Descreve", args);
    ASSERT_FALSE(r.ok);
    // Compared whole, so any prefix or suffix added to the trigger's message fails the test.
    EXPECT_EQ(r.error, "nota fechada");
  }
  ChangeRow row{ChangeKind::Modify, {"0001", "antes"}, {"0001", "outra"}, {false, true}};
  RpcReply r = call("SetNota", {ChangeSet{kNotaFields, {row}}});
  ASSERT_FALSE(r.ok);
  // For a change set the message only has to be contained, so the reply may say more than the
  // trigger did.
  EXPECT_NE(r.error.find("nota fechada"), std::string::npos) << r.error;
  EXPECT_FALSE(mentionsEngine(r.error)) << r.error;
  EXPECT_EQ(stored(), "antes");
}

// Guards g_log, because the HTTP server's threads can write log lines while the test runs.
std::mutex g_logMu;
std::vector<std::string> g_log;
void captureLog(const std::string& line) {
  std::lock_guard lock(g_logMu);
  g_log.push_back(line);
}

// Over real HTTP: the reply names a request id, its header and its log lines the same one, and
// only the log has the engine's words.
TEST_P(ReplyTexts, AnUnclassifiedFaultIsAGenericTextWithTheRequestIdOfItsLogLines) {
  {
    std::lock_guard lock(g_logMu);
    g_log.clear();
  }
  vndlog::setSink(&captureLog);
  // Declared before the server, and so destroyed after it: the logRequest callback holds
  // references to both and runs on the server's threads.
  std::vector<std::string> requestLines;
  std::mutex requestMu;
  HttpServerOptions o;
  o.threads = 2;
  // Puts the status in front of the line, as in "500|...", so that the two can be checked together
  // later.
  o.logRequest = [&](int status, const std::string& line) {
    std::lock_guard lock(requestMu);
    requestLines.push_back(std::to_string(status) + "|" + line);
  };
  HttpServer server(*registry_, o);
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Post("/rpc/Test.rdmNota/Quebra", "{\"args\":[]}", "application/json");
  // The result is empty when no HTTP answer arrived; it has to be checked before it is
  // dereferenced.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  const std::string id = res->get_header_value("X-Request-Id");
  ASSERT_EQ(id.size(), 12u) << res->body;
  RpcReply r = decodeReply(res->status, res->body);
  EXPECT_NE(r.error.find("Erro interno do servidor"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find(id), std::string::npos) << r.error;
  EXPECT_FALSE(mentionsEngine(r.error)) << r.error;
  // The id is also a JSON field of its own, so a client need not pick it out of the text.
  EXPECT_NE(res->body.find("\"requestId\":\"" + id + "\""), std::string::npos) << res->body;
  // A good call has an id of its own.
  auto good = client.Post("/rpc/Test.rdmNota/Descreve", "{\"args\":[\"0001\",\"x\"]}", "application/json");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
  EXPECT_NE(good->get_header_value("X-Request-Id"), id);
  // A request's line is written once its reply went out.
  for (int i = 0; i < 2000; ++i) {
    {
      // The lock ends with the inner block, before the sleep; held any longer, it would keep the
      // callback from adding the line being waited for. The loop gives up after 2000 rounds of at
      // least 1 ms, and the size check further down then fails.
      std::lock_guard lock(requestMu);
      if (requestLines.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The server stops before the sink is removed, so that lines from its last requests are still
  // captured.
  server.stop();
  vndlog::setSink(nullptr);

  bool detail = false;
  {
    std::lock_guard lock(g_logMu);
    // The id and the table name must be in the same line. Both spellings are accepted because
    // PostgreSQL folds unquoted names to lower case, while SQLite keeps them as written.
    for (const std::string& l : g_log)
      detail =
          detail || (l.find("id=" + id) != std::string::npos && (l.find("TABELA_QUE_NAO_EXISTE") != std::string::npos ||
                                                                 l.find("tabela_que_nao_existe") != std::string::npos));
  }
  EXPECT_TRUE(detail) << "no log line with the id and the engine's text";
  std::lock_guard lock(requestMu);
  ASSERT_EQ(requestLines.size(), 2u);
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(requestLines[0].rfind("500|", 0), 0u) << requestLines[0];
  EXPECT_NE(requestLines[0].find(" POST /rpc/Test.rdmNota/Quebra 500 "), std::string::npos) << requestLines[0];
  EXPECT_NE(requestLines[0].find("id=" + id), std::string::npos) << requestLines[0];
  EXPECT_NE(requestLines[0].find("user=-"), std::string::npos) << requestLines[0];
}

// Another connection holds the write lock: a short hold is waited for, one that outlasts the
// busy timeout is a 503 with a Portuguese text, not the engine's "database is locked".
TEST_P(ReplyTexts, SqliteLockedByAnotherWriterWaitsThenAnswers503) {
  if (GetParam() != Engine::SQLite) GTEST_SKIP() << "a SQLite lock";
  auto other = tdb_->connect();
  other->begin();
  // The update makes sure the write lock is held, since a transaction that has only begun may not
  // have taken it yet.
  other->execute("UPDATE NOTA SET DSNOTA = 'outro' WHERE CDNOTA = '0001'");
  // The release needs its own thread, because the call below blocks this one while it waits for
  // the lock.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->commit();
  });
  RpcReply shortHold = call("Descreve", {"0001", "depois"});
  // Joined before anything else uses the connection, so that two threads never work on it at once.
  release.join();
  EXPECT_TRUE(shortHold.ok) << shortHold.error;
  // The other writer committed "outro" first; "depois" on top of it shows that the call waited and
  // then wrote.
  EXPECT_EQ(stored(), "depois");

  other->begin();
  other->execute("UPDATE NOTA SET DSNOTA = 'outro' WHERE CDNOTA = '0001'");
  // Nobody releases the lock this time: the rollback comes after the call on this same thread, so
  // the call has to run into the busy timeout.
  RpcReply r = call("SetNota", {ChangeSet{kNotaFields, {{ChangeKind::Insert, {}, {"0003", "nova"}, {}}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 503) << r.error;
  EXPECT_NE(r.error.find("ocupado"), std::string::npos) << r.error;
  EXPECT_FALSE(mentionsEngine(r.error)) << r.error;
  other->rollback();
  EXPECT_EQ(stored(), "depois");
}

INSTANTIATE_TEST_SUITE_P(Engines, ReplyTexts, ::testing::ValuesIn(testEngines()), engineName);

// Level, prefixes and sink are shared by the whole process. The test expects to start at Info and
// puts all three back at the end, so that other tests are not affected.
TEST(ServerLog, LevelsFilterAndJournalPrefixes) {
  {
    std::lock_guard lock(g_logMu);
    g_log.clear();
  }
  vndlog::setSink(&captureLog);
  // An unknown name is refused and leaves the level alone, while "WARNING" below shows that
  // capitals are accepted.
  EXPECT_FALSE(vndlog::setLevel("verbose"));
  EXPECT_EQ(vndlog::level(), vndlog::Level::Info);
  ASSERT_TRUE(vndlog::setLevel("WARNING"));
  vndlog::setJournalPrefixes(true);
  // At the warning level "e" and "w" pass, "i" and "d" are dropped. After the switch to debug "d2"
  // passes too, and "plain" comes out bare because the prefixes are off by then.
  vndlog::error("e");
  vndlog::warning("w");
  vndlog::info("i");
  vndlog::debug("d");
  ASSERT_TRUE(vndlog::setLevel("debug"));
  vndlog::debug("d2");
  vndlog::setJournalPrefixes(false);
  vndlog::info("plain");
  ASSERT_TRUE(vndlog::setLevel("info"));
  vndlog::setSink(nullptr);
  std::lock_guard lock(g_logMu);
  EXPECT_EQ(g_log, (std::vector<std::string>{"<3>e", "<4>w", "<7>d2", "plain"}));
}

}  // namespace
