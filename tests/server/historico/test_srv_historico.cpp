// A record's history and undo, on SQLite and PostgreSQL, over real HTTP with identities: the
// history lists each field change with its identity, newest first; an undo writes the old
// value back as a change of its own; it is refused when the field changed since, for a secret,
// and for a scoped identity outside its branches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/audit.h"
#include "server/identity.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/support/demo_db.h"

namespace {

// Checks a record's history and its undo through a running HTTP server, with callers that differ
// in the branches they may touch. The fixture writes an identities file, starts the server on a
// demo database and offers helpers that edit a register, list its history and undo a listed row. A
// test usually edits first, reads the history, and passes a row of that packet back to the undo,
// which identifies the entry by the row's own values. The stored column is then read straight from
// the database, so that a reply alone never proves a change.
constexpr const char* kParGeral = "Vnd08500.rdmParGeral";
constexpr const char* kHist = "Vnd08500.rdmHistorico";

// Each test gets its own demo database, tokens, identities file and server, so entries of one test
// don't show up in another's history.
class SrvHistorico : public ::testing::TestWithParam<Engine> {
 protected:
  // Builds in order of dependence: tokens, the file with their hashes, the store that reads it,
  // the registry, and last the server that uses both.
  void SetUp() override {
    tdb_ = std::make_unique<DemoDatabase>(GetParam(), 20);
    db_ = &tdb_->db();
    for (const char* who : {"admin", "gerente", "gerente2"}) tokens_[who] = newToken();
    file_ = ::testing::TempDir() + "/identidades-hist-" + std::to_string(getpid());
    // A line holds name, token hash, branches and access. admin has all branches, gerente just
    // 0001 and gerente2 just 0002; the tokens themselves stay in tokens_.
    std::ofstream(file_) << "admin    " + tokenHash(tokens_["admin"]) +
                                "  todas  escrita\n"
                                "gerente  " +
                                tokenHash(tokens_["gerente"]) +
                                "  0001   escrita\n"
                                "gerente2 " +
                                tokenHash(tokens_["gerente2"]) + "  0002   escrita\n";
    // Must come before the store is built: IdentityStore refuses a file that others can read.
    std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    store_ = std::make_unique<IdentityStore>(file_);
    // The server works on the same connection that stored() queries.
    registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
    registerAllObjects(*registry_);
    HttpServerOptions o;
    o.logToStderr = false;
    o.log = [](const std::string&) {};
    // Looks the bearer up in store_ at the time of each request, so the store has to live as long
    // as the server answers.
    o.identify = [this](const std::string& bearer) { return store_->identify(bearer); };
    http_ = std::make_unique<HttpServer>(*registry_, o);
    http_->start();
  }
  // http_ is still null when SetUp failed early, hence the check.
  void TearDown() override {
    if (http_) http_->stop();
    std::filesystem::remove(file_);
  }

  // Opens a transport for each call with the token of `who`; a name that SetUp gave no token
  // throws from at().
  RpcReply call(const char* who, const char* object, const std::string& method, RpcArgs args = {}) {
    return makeHttpTransport("127.0.0.1", http_->port(), tokens_.at(who))->call(object, method, std::move(args));
  }
  // On a refusal it records the failure and returns an empty packet, so the caller goes on to fail
  // its row count instead of reading a packet that isn't there.
  DataPacket history(const char* who, const std::string& branch, const std::string& key) {
    RpcReply r = call(who, kHist, "GetHistorico", {branch, "CAIXA", key});
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? r.result.packet() : DataPacket{};
  }
  // Saves `changes` to register `caixa` of `branch` as the register page does (SetCaixa).
  void edit(const char* who, const std::string& branch, const std::string& caixa,
            const std::vector<std::pair<std::string, Variant>>& changes) {
    // Reads with the same identity that will save, so the row sent back as the original is the one
    // the database holds now.
    RpcReply g = call(who, kParGeral, "GetCaixa", {branch});
    ASSERT_TRUE(g.ok) << g.error;
    const DataPacket p = g.result.packet();
    // rows.size() stands for "not found"; the ASSERT_LT below catches it. That assertion leaves
    // only this helper, and the calling test carries on.
    std::size_t row = p.rows.size();
    for (std::size_t i = 0; i < p.rows.size(); ++i)
      if (p.rows[i][p.fieldIndex("CDCAIXA")].toString() == caixa) row = i;
    ASSERT_LT(row, p.rows.size());
    ChangeSet cs{p.fields, {}};
    // Original and new values both start as the row read, with no field flagged. Each change then
    // sets its value and its flag together.
    ChangeRow r{ChangeKind::Modify, p.rows[row], p.rows[row], std::vector<bool>(p.fields.size(), false)};
    for (const auto& [f, v] : changes) {
      r.values[p.fieldIndex(f)] = v;
      r.changed[p.fieldIndex(f)] = true;
    }
    cs.rows.push_back(std::move(r));
    RpcReply s = call(who, kParGeral, "SetCaixa", {RpcValue(std::move(cs))});
    ASSERT_TRUE(s.ok) << s.error;
  }
  // NULL and empty text both come back as "". A register that doesn't exist throws from at(0).
  std::string stored(const std::string& column, const std::string& branch, const std::string& caixa) {
    DataPacket d = db_->query("SELECT " + column + " FROM CAIXA WHERE CDFILIAL = :F AND CDCAIXA = :C",
                              {{"F", Variant(branch)}, {"C", Variant(caixa)}});
    return d.rows.at(0).at(0).isNull() ? std::string() : d.rows[0][0].toString();
  }
  static std::string col(const DataPacket& p, std::size_t row, const char* field) {
    const Variant& v = p.rows.at(row).at(p.fieldIndex(field));
    return v.isNull() ? std::string() : v.toString();
  }
  // The undo of the row's field (wholeCall: of every field change of its call).
  RpcReply undo(const char* who, const DataPacket& h, std::size_t row, bool wholeCall = false) {
    // The entry is identified by branch, time, identity and sequence number, and the field by its
    // name. The time goes back as the Variant received, without a trip through text. For a whole
    // call the sequence is -1 and the field name is empty.
    return call(who, kHist, "Desfazer",
                {col(h, row, "CDFILIAL"), h.rows[row][h.fieldIndex("DTAUDITORIA")], col(h, row, "NMIDENTIDADE"),
                 Variant(wholeCall ? std::int64_t(-1) : h.rows[row][h.fieldIndex("NRSEQAUDIT")].toInt()),
                 wholeCall ? std::string() : col(h, row, "NMCAMPO")});
  }

  // Members are destroyed in reverse order: the server goes before the registry and store it uses,
  // and the database goes last.
  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::map<std::string, std::string> tokens_;
  std::string file_;
  std::unique_ptr<IdentityStore> store_;
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<HttpServer> http_;
};

// The key as the history takes it: field=value pairs separated by a comma and a space.
const std::string kKey1 = "CDFILIAL=0001, CDCAIXA=001";

TEST_P(SrvHistorico, ListsEachChangeNewestFirstAndUndoIsAChangeOfItsOwn) {
  // The values before the edits, which the undos have to bring back.
  const std::string name = stored("NMCAIXA", "0001", "001");
  const std::string limit = stored("VRLIMSANGRIA", "0001", "001");
  edit("gerente", "0001", "001", {{"NMCAIXA", Variant("CAIXA DA FRENTE")}});
  edit("admin", "0001", "001", {{"VRLIMSANGRIA", Variant(750.5)}});
  edit("admin", "0001", "002", {{"NMCAIXA", Variant("OUTRO")}});  // another record: not listed

  DataPacket h = history("gerente", "0001", "CDCAIXA=001, CDFILIAL=0001");  // the key's fields in any order
  ASSERT_EQ(h.rows.size(), 2u);
  // Row 0 is admin's edit, made second; gerente's earlier one is row 1.
  EXPECT_EQ(col(h, 0, "NMIDENTIDADE"), "admin");
  EXPECT_EQ(col(h, 0, "NMCAMPO"), "VRLIMSANGRIA");
  // Compared as a number, so 750.5 and 750.50 would both pass.
  EXPECT_EQ(std::stod(col(h, 0, "DSVALORNOVO")), 750.5);
  EXPECT_EQ(col(h, 1, "NMIDENTIDADE"), "gerente");
  EXPECT_EQ(col(h, 1, "NMCAMPO"), "NMCAIXA");
  EXPECT_EQ(col(h, 1, "DSVALORANT"), name);
  EXPECT_EQ(col(h, 1, "DSVALORNOVO"), "CAIXA DA FRENTE");
  EXPECT_EQ(col(h, 1, "IDOPERACAO"), "A");
  EXPECT_EQ(col(h, 1, "IDDESFAZ"), "S");

  // The newer entry on the same register concerns another field, so it doesn't stand in the way of
  // this undo.
  RpcReply r = undo("gerente", h, 1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(stored("NMCAIXA", "0001", "001"), name);
  EXPECT_EQ(std::stod(stored("VRLIMSANGRIA", "0001", "001")), 750.5);  // the other entry stays

  // The undo now heads the list, which moves the limit's entry from row 0 to row 1.
  h = history("admin", "0001", kKey1);
  ASSERT_EQ(h.rows.size(), 3u);
  EXPECT_EQ(col(h, 0, "NMMETODO"), "Desfazer");
  EXPECT_EQ(col(h, 0, "NMIDENTIDADE"), "gerente");
  EXPECT_EQ(col(h, 0, "DSVALORANT"), "CAIXA DA FRENTE");
  EXPECT_EQ(col(h, 0, "DSVALORNOVO"), name);
  // One entry for the undo: the row it wrote back, no second entry for the call.
  EXPECT_EQ(db_->query("SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'Desfazer'").rows[0][0].toInt(), 1);

  ASSERT_TRUE(undo("admin", h, 1).ok);  // the limit's entry
  EXPECT_EQ(std::stod(stored("VRLIMSANGRIA", "0001", "001")), std::stod(limit.empty() ? "0" : limit));
}

TEST_P(SrvHistorico, OneFieldOfAnEntryIsUndoneAloneAndTheWholeEntryOnRequest) {
  const std::string name = stored("NMCAIXA", "0001", "001");
  const std::string limit = stored("VRLIMSANGRIA", "0001", "001");
  edit("admin", "0001", "001", {{"NMCAIXA", Variant("DOIS CAMPOS")}, {"VRLIMSANGRIA", Variant(99.0)}});
  DataPacket h = history("admin", "0001", kKey1);
  ASSERT_EQ(h.rows.size(), 2u);
  // Both rows come from one call and the test assumes no order between them. If NMCAIXA is at row
  // 1, nameRow is 1 and the limit is at 1 - 1 = 0.
  const std::size_t nameRow = col(h, 0, "NMCAMPO") == "NMCAIXA" ? 0 : 1;
  ASSERT_TRUE(undo("admin", h, nameRow).ok);
  EXPECT_EQ(stored("NMCAIXA", "0001", "001"), name);
  EXPECT_EQ(std::stod(stored("VRLIMSANGRIA", "0001", "001")), 99.0);
  // The whole call: the field left, the one undone already refuses it whole.
  EXPECT_FALSE(undo("admin", h, 1 - nameRow, true).ok);
  EXPECT_EQ(std::stod(stored("VRLIMSANGRIA", "0001", "001")), 99.0);
  // The refused whole-call undo left the limit at 99, so undoing that field alone still works.
  ASSERT_TRUE(undo("admin", h, 1 - nameRow).ok);
  EXPECT_EQ(stored("VRLIMSANGRIA", "0001", "001"), limit);
}

TEST_P(SrvHistorico, AnUndoOfAFieldChangedSinceIsRefusedNamingItsValue) {
  edit("admin", "0001", "001", {{"NMCAIXA", Variant("PRIMEIRO")}});
  edit("admin", "0001", "001", {{"NMCAIXA", Variant("SEGUNDO")}});
  const DataPacket h = history("admin", "0001", kKey1);
  ASSERT_EQ(h.rows.size(), 2u);
  // Counted before the attempt, to show that a refused undo adds no entry.
  const std::int64_t entries = db_->query("SELECT COUNT(*) FROM AUDITORIA").rows[0][0].toInt();
  RpcReply r = undo("admin", h, 1);  // the first edit: its value was replaced since
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("NMCAIXA"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("\"SEGUNDO\""), std::string::npos) << r.error;
  EXPECT_EQ(stored("NMCAIXA", "0001", "001"), "SEGUNDO");
  EXPECT_EQ(db_->query("SELECT COUNT(*) FROM AUDITORIA").rows[0][0].toInt(), entries);
}

TEST_P(SrvHistorico, ASecretIsNeverWrittenBack) {
  edit("admin", "0001", "001", {{"DSSTRINGCON", Variant("host=x user=y password=novo")}});
  DataPacket h = history("admin", "0001", kKey1);
  ASSERT_EQ(h.rows.size(), 1u);
  // The history carries the mask instead of the value, so such a row is marked N and offers no
  // undo.
  EXPECT_EQ(col(h, 0, "DSVALORNOVO"), kSecretMask);
  EXPECT_EQ(col(h, 0, "IDDESFAZ"), "N");
  RpcReply r = undo("admin", h, 0);
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("DSSTRINGCON"), std::string::npos) << r.error;
  EXPECT_EQ(stored("DSSTRINGCON", "0001", "001"), "host=x user=y password=novo");

  // The whole entry: beside another field the secret is skipped and the reply says so.
  edit("admin", "0001", "001", {{"DSSTRINGCON", Variant("outra")}, {"NMCAIXA", Variant("COM SEGREDO")}});
  h = history("admin", "0001", kKey1);
  // Calls Desfazer directly: the entry's real sequence number with an empty field name asks for
  // all fields of that entry, where undo() would send -1 for a whole call.
  r = call("admin", kHist, "Desfazer",
           {"0001", h.rows[0][h.fieldIndex("DTAUDITORIA")], "admin", h.rows[0][h.fieldIndex("NRSEQAUDIT")], ""});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(r.result.scalar().toString().find("DSSTRINGCON"), std::string::npos);
  EXPECT_EQ(stored("DSSTRINGCON", "0001", "001"), "outra");
  EXPECT_NE(stored("NMCAIXA", "0001", "001"), "COM SEGREDO");
}

TEST_P(SrvHistorico, AScopedIdentitySeesAndUndoesOnlyItsBranches) {
  edit("admin", "0002", "001", {{"NMCAIXA", Variant("DA FILIAL 2")}});
  const std::string key2 = "CDFILIAL=0002, CDCAIXA=001";
  RpcReply r = call("gerente", kHist, "GetHistorico", {"0002", "CAIXA", key2});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 403);
  // Naming its own branch with another branch's key does not get round it.
  r = call("gerente", kHist, "GetHistorico", {"0001", "CAIXA", key2});
  EXPECT_FALSE(r.ok);

  // gerente2 has branch 0002, so it may read the entry that was refused to gerente.
  const DataPacket h = history("gerente2", "0002", key2);
  ASSERT_EQ(h.rows.size(), 1u);
  RpcReply u = call("gerente", kHist, "Desfazer",
                    {"0002", h.rows[0][h.fieldIndex("DTAUDITORIA")], "admin", Variant(std::int64_t(-1)), ""});
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.status, 403);
  // The argument names gerente's own branch but the entry belongs to 0002. The error must name
  // 0002, which shows that the entry's branch is checked too.
  u = call("gerente", kHist, "Desfazer",
           {"0001", h.rows[0][h.fieldIndex("DTAUDITORIA")], "admin", Variant(std::int64_t(-1)), ""});
  EXPECT_FALSE(u.ok);
  EXPECT_NE(u.error.find("0002"), std::string::npos) << u.error;
  EXPECT_EQ(stored("NMCAIXA", "0002", "001"), "DA FILIAL 2");
  // The edit was admin's; gerente2 may undo it because the register lies in its branch.
  ASSERT_TRUE(undo("gerente2", h, 0, true).ok);
  EXPECT_NE(stored("NMCAIXA", "0002", "001"), "DA FILIAL 2");
}

TEST_P(SrvHistorico, ARegisterExportThatNamedTheRegisterIsListedWithItsRows) {
  // The last argument lists destinations as register_branch_ pairs: 002 of 0001 and 003 of 0001.
  // That makes the two rows expected in QTLINHAS, while 001, the source, gets no entry.
  RpcReply e = call("admin", "Vnd08500.rdmExpConfCaixa", "setExpConfCaixa", {"0001", "001", "002_0001_003_0001_"});
  ASSERT_TRUE(e.ok) << e.error;
  DataPacket h = history("admin", "0001", "CDFILIAL=0001, CDCAIXA=002");
  ASSERT_EQ(h.rows.size(), 1u);
  EXPECT_EQ(col(h, 0, "NMMETODO"), "setExpConfCaixa");
  EXPECT_EQ(col(h, 0, "IDOPERACAO"), "M");
  EXPECT_EQ(col(h, 0, "QTLINHAS"), "2");
  EXPECT_EQ(history("admin", "0001", kKey1).rows.size(), 0u);  // the source is not a destination
  // A bulk entry is listed, but its undo is refused.
  EXPECT_FALSE(undo("admin", h, 0).ok);
}

// Runs each test once for each engine that testEngines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, SrvHistorico, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
