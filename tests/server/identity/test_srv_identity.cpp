// Identities with branch scope and the audit trail, on SQLite and PostgreSQL, over real HTTP:
// what a scoped identity reads, every kind of write it may not make (refused whole, nothing
// written), a read-only identity, and one audit entry per committed change.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/audit.h"
#include "server/identity.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "server/scope.h"
#include "tests/support/demo_db.h"
#include "tests/support/server_process.h"

namespace {

// Checks who may read and write what, and what the audit trail records of it. The fixture puts a
// server with four identities in front of a demo database; tests call it with a chosen token and
// then compare replies, table contents and the number of AUDITORIA rows. Refusals are judged by an
// unchanged snapshot as well as by their status. Later tests need no server: they parse identity
// files, ask the registry for its scope rules, and check the audit's JSON, its writing on each
// engine and the filtering of replies.
constexpr const char* kParGeral = "Vnd08500.rdmParGeral";
constexpr const char* kExpConf = "Vnd08500.rdmExpConfCaixa";

// Writes the text and narrows the file to its owner, because IdentityStore refuses one that others
// can read. The process id keeps parallel runs apart. The caller removes the file.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
  std::ofstream(path) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

// Holds one demo database and one server per test. The server can be restarted on another
// identities file while the database stays, which the single-token test relies on.
class SrvIdentity : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<DemoDatabase>(GetParam(), 60);
    db_ = &tdb_->db();
    for (const char* who : {"admin", "gerente", "gerente13", "auditor"}) tokens_[who] = newToken();
    // gerente13 writes its branches as "1,0003" on purpose: a short number is filled up to four
    // digits, and GetIdentidade later reports "0001,0003". auditor sees all branches but may only
    // read.
    identitiesFile_ = writeFile("identidades",
                                "# nome  token  filiais  acesso\n"
                                "admin     " +
                                    tokenHash(tokens_["admin"]) +
                                    "  todas      escrita\n"
                                    "gerente   " +
                                    tokenHash(tokens_["gerente"]) +
                                    "  0001       escrita\n"
                                    "gerente13 " +
                                    tokenHash(tokens_["gerente13"]) +
                                    "  1,0003     escrita\n"
                                    "auditor   " +
                                    tokenHash(tokens_["auditor"]) + "  todas      leitura\n");
    start(identitiesFile_);
  }
  void TearDown() override {
    if (http_) http_->stop();
    std::filesystem::remove(identitiesFile_);
  }

  // Can be called again in mid-test. The old server is stopped first, since it still uses the
  // store and registry that the next lines replace.
  void start(const std::string& file) {
    if (http_) http_->stop();
    store_ = std::make_unique<IdentityStore>(file);
    // The server shares the test's connection, so count() and snapshot() read through the one the
    // calls write on.
    registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
    registerAllObjects(*registry_);
    HttpServerOptions o;
    o.logToStderr = false;
    o.log = [](const std::string&) {};
    // Captures the fixture rather than a store, so each request asks whichever store is current.
    o.identify = [this](const std::string& bearer) { return store_->identify(bearer); };
    http_ = std::make_unique<HttpServer>(*registry_, o);
    http_->start();
  }

  // Takes the token itself, for tokens that aren't in tokens_: new ones, unknown ones or none at
  // all.
  RpcReply callAs(const std::string& token, const char* object, const std::string& method, RpcArgs args = {}) {
    return makeHttpTransport("127.0.0.1", http_->port(), token)->call(object, method, std::move(args));
  }
  RpcReply call(const char* who, const char* object, const std::string& method, RpcArgs args = {}) {
    return callAs(tokens_.at(who), object, method, std::move(args));
  }
  // For reads that must succeed. A refusal is recorded with the method's name and yields an empty
  // packet.
  DataPacket get(const char* who, const char* object, const std::string& method, RpcArgs args = {}) {
    RpcReply r = call(who, object, method, std::move(args));
    EXPECT_TRUE(r.ok) << method << ": " << r.error;
    return r.ok ? r.result.packet() : DataPacket{};
  }
  // Expects a query that returns one number; a result without rows throws from at(0).
  std::int64_t count(const std::string& sql) { return db_->query(sql).rows.at(0)[0].toInt(); }
  // No row and NULL both give an empty string, which matters for MIN over nothing: it returns one
  // row holding NULL.
  std::string scalar(const std::string& sql) {
    DataPacket d = db_->query(sql);
    return d.empty() || d.rows.at(0)[0].isNull() ? std::string() : d.rows.at(0)[0].toString();
  }
  // Makes sure the table exists before counting, so it also works when nothing has been audited
  // yet.
  std::int64_t auditRows() {
    ensureAuditTable(*db_);
    return count("SELECT COUNT(*) FROM AUDITORIA");
  }
  // Everything the refused writes could touch, to show that nothing moved.
  std::vector<DataPacket> snapshot() {
    // Each query is ordered by key, because two snapshots are compared row by row and an unordered
    // SELECT could differ without any change.
    std::vector<DataPacket> s;
    for (const char* sql : {"SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA",
                            "SELECT * FROM ALIQIMPFIS ORDER BY CDFILIAL, CDPRODUTO, CDIMPOSTO",
                            "SELECT * FROM PARAVEND ORDER BY CDFILIAL", "SELECT * FROM IMPOSTO ORDER BY CDIMPOSTO",
                            "SELECT CDPRODUTO, IDPESAPROD, QTTARAPROD FROM PRODUTO ORDER BY CDPRODUTO"})
      s.push_back(db_->query(sql));
    return s;
  }
  // A product of the branch with tax rows there.
  std::string taxedProduct(const std::string& branch) {
    // MIN picks the same product on each call. The result is empty if the branch has no tax rows.
    return scalar("SELECT MIN(CDPRODUTO) FROM ALIQIMPFIS WHERE CDFILIAL = '" + branch + "'");
  }

  // Declared in order of dependence. Destruction runs backwards: server, registry, store, and the
  // database last.
  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::map<std::string, std::string> tokens_;
  std::string identitiesFile_;
  std::unique_ptr<IdentityStore> store_;
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<HttpServer> http_;
};

// Builds a change set with one modified row. The row as read serves both as the original and as
// the base of the new values, and a field counts as changed only through its flag, so value and
// flag are set together.
ChangeSet modifyOf(const DataPacket& p, std::size_t row, const std::vector<std::pair<std::string, Variant>>& changes) {
  ChangeSet cs{p.fields, {}};
  ChangeRow r{ChangeKind::Modify, p.rows.at(row), p.rows.at(row), std::vector<bool>(p.fields.size(), false)};
  for (const auto& [field, value] : changes) {
    const int f = p.fieldIndex(field);
    r.values.at(f) = value;
    r.changed.at(f) = true;
  }
  cs.rows.push_back(std::move(r));
  return cs;
}

// The distinct branches among the rows; a packet without rows gives an empty set.
std::set<std::string> branchesOf(const DataPacket& p) {
  std::set<std::string> b;
  const int col = p.fieldIndex("CDFILIAL");
  for (const Row& r : p.rows) b.insert(r.at(col).toString());
  return b;
}

TEST_P(SrvIdentity, AScopedIdentityReadsOnlyItsBranches) {
  // Fills in missing default rows, so that PARAVEND has a row for each of the three branches
  // compared below.
  ASSERT_TRUE(call("admin", kParGeral, "InsParaVend").ok);
  struct Case {
    const char* object;
    const char* method;
    RpcArgs args;
    const char* table;  // what the database holds for every branch
  };
  // None of these calls names a branch, so there is no argument to refuse and the limit has to
  // show in the rows returned.
  const std::vector<Case> cases = {
      {kParGeral, "GetParaVend", {"", "T"}, "PARAVEND"},
      {kExpConf, "GetCaixa", {}, "CAIXA"},
      {"Vnd08500.rdmProdutoLoja", "getFilial", {}, "FILIAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // admin's answer is checked against the whole table first. Without that, a method that
    // returned too little to everyone would pass as scoped.
    const DataPacket all = get("admin", c.object, c.method, c.args);
    EXPECT_EQ(std::int64_t(all.rows.size()), count(std::string("SELECT COUNT(*) FROM ") + c.table));
    EXPECT_EQ(branchesOf(all), (std::set<std::string>{"0001", "0002", "0003"}));
    const DataPacket own = get("gerente", c.object, c.method, c.args);
    EXPECT_EQ(branchesOf(own), std::set<std::string>{"0001"});
    // The branch set alone wouldn't notice a missing row of the caller's own branch; the count
    // does.
    EXPECT_EQ(std::int64_t(own.rows.size()),
              count(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE CDFILIAL = '0001'"));
    EXPECT_EQ(branchesOf(get("gerente13", c.object, c.method, c.args)), (std::set<std::string>{"0001", "0003"}));
  }
  // Naming another branch is refused rather than answered empty.
  RpcReply r = call("gerente", kParGeral, "GetCaixa", {"0002"});
  EXPECT_EQ(r.status, 403) << r.error;
  EXPECT_NE(r.error.find("não tem acesso à filial 0002"), std::string::npos) << r.error;
  EXPECT_EQ(get("gerente", kParGeral, "GetCaixa", {"0001"}).rows.size(),
            std::size_t(count("SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0001'")));

  const DataPacket me = get("gerente13", "Vnd.rdmSessao", "GetIdentidade");
  ASSERT_EQ(me.rows.size(), 1u);
  EXPECT_EQ(me.rows.at(0).at(me.fieldIndex("NMIDENTIDADE")).toString(), "gerente13");
  EXPECT_EQ(me.rows.at(0).at(me.fieldIndex("IDTODASFILIAIS")).toString(), "N");
  EXPECT_EQ(me.rows.at(0).at(me.fieldIndex("DSFILIAIS")).toString(), "0001,0003");
  EXPECT_EQ(me.rows.at(0).at(me.fieldIndex("IDESCRITA")).toString(), "S");
}

TEST_P(SrvIdentity, WritesOutOfScopeAreRefusedWholeAndWriteNothing) {
  ASSERT_TRUE(call("admin", kParGeral, "InsParaVend").ok);
  // Taken after InsParaVend, whose new default rows would be audited themselves.
  const std::int64_t auditBefore = auditRows();
  const DataPacket caixa1 = get("admin", kParGeral, "GetCaixa", {"0001"});
  const DataPacket caixa2 = get("admin", kParGeral, "GetCaixa", {"0002"});
  ASSERT_FALSE(caixa1.rows.empty());
  ASSERT_FALSE(caixa2.rows.empty());
  // One change set: a register of its own branch and one of another.
  ChangeSet mixed = modifyOf(caixa1, 0, {{"NMCAIXA", "CAIXA TROCADO"}});
  ChangeSet other = modifyOf(caixa2, 0, {{"NMCAIXA", "CAIXA TROCADO"}});
  // The row within scope comes first and the foreign one second, so a check of the first row alone
  // would let the set through.
  mixed.rows.push_back(other.rows.at(0));
  // A register of its own branch moved to another.
  ChangeSet moved = modifyOf(caixa1, 0, {{"CDFILIAL", "0002"}});
  const DataPacket impostos = get("admin", kParGeral, "GetParaImpo");
  ASSERT_FALSE(impostos.rows.empty());
  DataPacket targets;
  targets.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  // Again the permitted branch comes first: gerente13 has 0003 but not 0002.
  targets.rows = {{"0003", "FILIAL 3"}, {"0002", "FILIAL 2"}};
  const std::string product2 = taxedProduct("0002");
  const std::string product1 = taxedProduct("0001");
  // The reverse of `moved`: the new value is gerente's own branch, and just the original row tells
  // that the register belongs to 0002.
  ChangeSet movedIn = modifyOf(caixa2, 0, {{"CDFILIAL", "0001"}});
  // The same foreign edit with its field names in lower case, so that the scope check can't depend
  // on finding "CDFILIAL" spelled in capitals.
  ChangeSet lowerCase = modifyOf(caixa2, 0, {{"NMCAIXA", "CAIXA TROCADO"}});
  for (FieldDef& f : lowerCase.fields)
    for (char& ch : f.name) ch = char(std::tolower((unsigned char)ch));
  // Sets the branch to NULL in the new values, while nullOriginal below has it missing from the
  // original row and keeps 0001 in the new ones.
  ChangeSet cleared = modifyOf(caixa1, 0, {{"CDFILIAL", Variant()}});
  ChangeSet nullOriginal = modifyOf(caixa1, 0, {{"NMCAIXA", "CAIXA TROCADO"}});
  nullOriginal.rows.at(0).original.at(caixa1.fieldIndex("CDFILIAL")) = Variant();
  // An insert whose branch is empty text rather than NULL, under register number 777.
  Row noBranchRow = caixa1.rows.at(0);
  noBranchRow.at(caixa1.fieldIndex("CDFILIAL")) = Variant("");
  noBranchRow.at(caixa1.fieldIndex("CDCAIXA")) = Variant("777");

  struct Case {
    const char* who;
    const char* object;
    const char* method;
    RpcArgs args;
    const char* text;  // part of the refusal
  };
  // Three refusals are expected. A foreign branch is named in the error, wherever it was found:
  // argument, row or destination list. A table without a branch, such as IMPOSTO, needs access to
  // all branches. A write that names no branch is refused as well, instead of being taken for the
  // caller's own. auditor is refused even for writes that name 0001, a branch it can see.
  const std::vector<Case> cases = {
      {"gerente", kParGeral, "SetCaixa", {mixed}, "filial 0002"},
      {"gerente", kParGeral, "SetCaixa", {moved}, "filial 0002"},
      {"gerente", kParGeral, "SetParaImpo", {modifyOf(impostos, 0, {{"IDTPIMPOSFIS", "2"}})}, "todas as filiais"},
      {"gerente", kParGeral, "Delete", {"0002", product2}, "filial 0002"},
      {"gerente", kParGeral, "Insert", {product2, "01", 12.5, "0002"}, "filial 0002"},
      {"gerente", kParGeral, "CadAutImposto", {"0002", "", "z", "01", 5.0}, "filial 0002"},
      {"gerente", kParGeral, "UpdateProd", {"S", 1.5, "", "z", "4"}, "todas as filiais"},
      {"gerente", kParGeral, "setConfigCaixa", {"0002", "001", Variant(std::int64_t(2))}, "filial 0002"},
      {"gerente13", kExpConf, "setExpConfCaixa", {"0001", "001", "002_0003_001_0002_"}, "filial 0002"},
      {"gerente13", "Vnd08500.rdmParametrosImposto", "setExpAliqProd", {"0001", targets}, "filial 0002"},
      // Another branch's register moved into its own: the original row counts.
      {"gerente", kParGeral, "SetCaixa", {movedIn}, "filial 0002"},
      {"gerente", kParGeral, "SetCaixa", {lowerCase}, "filial 0002"},
      // No branch named: empty arguments, a branch cleared or missing in a change set.
      {"gerente", kParGeral, "setConfigCaixa", {"", "001", Variant(std::int64_t(2))}, "não informou a filial"},
      {"gerente", kParGeral, "Delete", {"", product1}, "não informou a filial"},
      {"gerente", kParGeral, "Insert", {product1, "01", 12.5, ""}, "não informou a filial"},
      {"gerente", kParGeral, "SetCaixa", {cleared}, "não informou a filial"},
      {"gerente", kParGeral, "SetCaixa", {nullOriginal}, "não informou a filial"},
      {"gerente",
       kParGeral,
       "SetCaixa",
       {ChangeSet{caixa1.fields, {{ChangeKind::Insert, {}, noBranchRow, {}}}}},
       "não informou a filial"},
      {"auditor", kParGeral, "SetCaixa", {modifyOf(caixa1, 0, {{"NMCAIXA", "CAIXA TROCADO"}})}, "somente de leitura"},
      {"auditor", kParGeral, "Delete", {"0001", product1}, "somente de leitura"},
      {"auditor", kExpConf, "setExpConfCaixa", {"0001", "001", "002_0001_"}, "somente de leitura"},
  };
  const std::vector<DataPacket> before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + c.method);
    RpcReply r = call(c.who, c.object, c.method, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 403) << r.error;
    EXPECT_NE(r.error.find(c.text), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("identidade " + std::string(c.who)), std::string::npos) << r.error;
    // Compared after each case rather than once at the end, so a write that slipped through is
    // reported under the case that made it.
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(auditRows(), auditBefore);
  }

  // The same kinds within scope go through, so the refusals above were the scope's.
  RpcReply ok = call("gerente13", kExpConf, "setExpConfCaixa", {"0001", "001", "002_0001_001_0003_"});
  EXPECT_TRUE(ok.ok) << ok.error;
  // The same call as the refused one, with 0002 taken out of the targets.
  targets.rows = {{"0003", "FILIAL 3"}};
  ok = call("gerente13", "Vnd08500.rdmParametrosImposto", "setExpAliqProd", {"0001", targets});
  EXPECT_TRUE(ok.ok) << ok.error;
  ok = call("gerente", kParGeral, "SetCaixa", {modifyOf(caixa1, 0, {{"NMCAIXA", "CAIXA TROCADO"}})});
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(scalar("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '" +
                   caixa1.rows.at(0).at(caixa1.fieldIndex("CDCAIXA")).toString() + "'"),
            "CAIXA TROCADO");
}

TEST_P(SrvIdentity, AReadOnlyIdentityFillsInNoDefaultsButReads) {
  // Leaves one default row missing, so that there is something a writer would create.
  db_->execute("DELETE FROM PARAVEND WHERE CDFILIAL = '0002'");
  const std::int64_t rows = count("SELECT COUNT(*) FROM PARAVEND");
  RpcReply r = call("auditor", kParGeral, "InsParaVend");
  // The call succeeds for a reader, but the count below shows that it created nothing.
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(count("SELECT COUNT(*) FROM PARAVEND"), rows);
  EXPECT_EQ(get("auditor", kParGeral, "GetParaVend", {"", "T"}).rows.size(), std::size_t(rows));
  // A scoped writer fills them in (default rows only, never a change).
  r = call("gerente", kParGeral, "InsParaVend");
  EXPECT_TRUE(r.ok) << r.error;
  // The new row belongs to branch 0002, outside gerente's 0001: default rows are created whatever
  // the scope of the writer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM PARAVEND"), rows + 1);
}

// Each default row InsParaVend creates has an entry of its own that names its branch, so that a
// branch's audit lists it.
TEST_P(SrvIdentity, DefaultRowsAreAuditedWithTheirBranch) {
  // Fills any gap first, so that the two rows deleted next are the only ones missing.
  ASSERT_TRUE(call("admin", kParGeral, "InsParaVend").ok);
  db_->execute("DELETE FROM PARAVEND WHERE CDFILIAL IN ('0002', '0003')");
  const std::int64_t before = auditRows();
  ASSERT_TRUE(call("gerente", kParGeral, "InsParaVend").ok);
  // One call, but two entries: one for each default row.
  ASSERT_EQ(auditRows(), before + 2);
  AuditFilter f;
  f.table = "PARAVEND";
  const DataPacket a = readAudit(*db_, f);
  ASSERT_EQ(a.rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The entries come back in the order of their branches here, 0002 and then 0003.
    const std::string branch = i == 0 ? "0002" : "0003";
    SCOPED_TRACE(branch);
    EXPECT_EQ(a.rows.at(i).at(a.fieldIndex("IDOPERACAO")).toString(), "I");
    EXPECT_EQ(a.rows.at(i).at(a.fieldIndex("DSCHAVE")).toString(), "CDFILIAL=" + branch);
    EXPECT_NE(a.rows.at(i).at(a.fieldIndex("DSFILIAIS")).toString().find(branch), std::string::npos);
    EXPECT_NE(a.rows.at(i).at(a.fieldIndex("DSALTERACAO")).toString().find("IDATUEST"), std::string::npos);
  }
  // The same filter, now by branch alone: the entry for 0003 is found through the branch it names.
  f.table.clear();
  f.branch = "0003";
  EXPECT_EQ(readAudit(*db_, f).rows.size(), 1u);
  // Nothing missing: nothing created, nothing audited.
  ASSERT_TRUE(call("admin", kParGeral, "InsParaVend").ok);
  EXPECT_EQ(auditRows(), before + 2);
}

TEST_P(SrvIdentity, EachCommittedChangeHasOneAuditEntryWithItsValues) {
  const DataPacket p = get("gerente", kParGeral, "GetCaixa", {"0001"});
  ASSERT_GE(p.rows.size(), 2u);
  const std::string cd = p.rows.at(0).at(p.fieldIndex("CDCAIXA")).toString();
  const std::string oldName = p.rows.at(0).at(p.fieldIndex("NMCAIXA")).toString();
  const std::string oldLimit = p.rows.at(0).at(p.fieldIndex("VRLIMSANGRIA")).toString();
  const std::string oldConn = p.rows.at(0).at(p.fieldIndex("DSSTRINGCON")).toString();
  // A precondition for the search for secrets at the end: find("") matches at position 0 in any
  // text, so an empty connection string would make each value look like a leak.
  ASSERT_FALSE(oldConn.empty());

  // One change set: an update (name and connection string) and an insert.
  ChangeSet cs = modifyOf(p, 0, {{"NMCAIXA", "CAIXA AUDITADO"}, {"DSSTRINGCON", "Driver=PG;Password=segredo42;"}});
  // A copy of the second register under the unused number 900, so the other columns hold valid
  // values.
  Row ins = p.rows.at(1);
  ins.at(p.fieldIndex("CDCAIXA")) = "900";
  ins.at(p.fieldIndex("DSSTRINGCON")) = "Driver=PG;Password=outro77;";
  // An insert carries no original row and no flags, just the new values.
  cs.rows.push_back({ChangeKind::Insert, {}, ins, {}});
  const std::int64_t before = auditRows();
  RpcReply r = call("gerente", kParGeral, "SetCaixa", {cs});
  ASSERT_TRUE(r.ok) << r.error;
  // A change set is audited by row: one update and one insert make two entries.
  ASSERT_EQ(auditRows(), before + 2);

  // The filter's members are branch, earliest time and table; nullopt sets no time limit.
  DataPacket a = readAudit(*db_, AuditFilter{"0001", std::nullopt, "CAIXA"});
  ASSERT_EQ(a.rows.size(), 2u);
  // Captures `a` by reference, so after each later readAudit the same lambda reads the new result.
  auto field = [&](std::size_t row, const char* f) { return a.rows.at(row).at(a.fieldIndex(f)).toString(); };
  EXPECT_EQ(field(0, "NMIDENTIDADE"), "gerente");
  EXPECT_EQ(field(0, "NMOBJETO"), kParGeral);
  EXPECT_EQ(field(0, "NMMETODO"), "SetCaixa");
  EXPECT_EQ(field(0, "IDOPERACAO"), "A");
  EXPECT_EQ(field(0, "DSCHAVE"), "CDFILIAL=0001, CDCAIXA=" + cd);
  // The branch list is wrapped in semicolons, even when it holds one branch.
  EXPECT_EQ(field(0, "DSFILIAIS"), ";0001;");
  const nlohmann::json upd = nlohmann::json::parse(field(0, "DSALTERACAO"));
  EXPECT_EQ(upd.size(), 2u) << upd.dump();  // only the changed fields
  EXPECT_EQ(upd["NMCAIXA"]["de"], oldName);
  EXPECT_EQ(upd["NMCAIXA"]["para"], "CAIXA AUDITADO");
  // Old and new show the same mask although they differ: the entry tells that the field changed,
  // not to what.
  EXPECT_EQ(upd["DSSTRINGCON"]["de"], kSecretMask);
  EXPECT_EQ(upd["DSSTRINGCON"]["para"], kSecretMask);
  EXPECT_EQ(field(1, "IDOPERACAO"), "I");
  EXPECT_EQ(field(1, "DSCHAVE"), "CDFILIAL=0001, CDCAIXA=900");
  // An insert is written flat, field to value, without the "de" and "para" of an update.
  const nlohmann::json inserted = nlohmann::json::parse(field(1, "DSALTERACAO"));
  EXPECT_EQ(inserted["CDCAIXA"], "900");
  EXPECT_EQ(inserted["DSSTRINGCON"], kSecretMask);

  // Delete of the inserted register: its values before.
  DataPacket now = get("gerente", kParGeral, "GetCaixa", {"0001"});
  // Finds the new register's position. If 900 were missing, rows.at() would throw rather than let
  // the loop run past the end.
  std::size_t at = 0;
  while (now.rows.at(at).at(now.fieldIndex("CDCAIXA")).toString() != "900") ++at;
  // A delete is the mirror of the insert: the original row alone, as read just now.
  r = call("gerente", kParGeral, "SetCaixa", {ChangeSet{now.fields, {{ChangeKind::Delete, now.rows.at(at), {}, {}}}}});
  ASSERT_TRUE(r.ok) << r.error;
  a = readAudit(*db_, AuditFilter{"0001", std::nullopt, "CAIXA"});
  ASSERT_EQ(a.rows.size(), 3u);
  EXPECT_EQ(field(2, "IDOPERACAO"), "E");
  EXPECT_EQ(nlohmann::json::parse(field(2, "DSALTERACAO"))["NMCAIXA"], ins.at(p.fieldIndex("NMCAIXA")).toString());

  // A bulk call: its arguments and the rows it changed.
  const std::string product = taxedProduct("0001");
  // Counted before the delete, because afterwards the rows are gone and QTLINHAS would have
  // nothing to be compared with.
  const std::int64_t taxRows =
      count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = '" + product + "'");
  ASSERT_GT(taxRows, 0);
  r = call("gerente", kParGeral, "Delete", {"0001", product});
  ASSERT_TRUE(r.ok) << r.error;
  // No table filter here, so the three entries for CAIXA are listed with the bulk one, which comes
  // last at index 3.
  a = readAudit(*db_, AuditFilter{"0001", std::nullopt, ""});
  ASSERT_EQ(a.rows.size(), 4u);
  EXPECT_EQ(field(3, "IDOPERACAO"), "M");
  EXPECT_EQ(field(3, "NMMETODO"), "Delete");
  EXPECT_EQ(a.rows.at(3).at(a.fieldIndex("QTLINHAS")).toInt(), taxRows);
  EXPECT_EQ(nlohmann::json::parse(field(3, "DSARGUMENTOS")), (nlohmann::json{"0001", product}));
  // The same call again changes nothing: no entry.
  ASSERT_TRUE(call("gerente", kParGeral, "Delete", {"0001", product}).ok);
  EXPECT_EQ(readAudit(*db_, AuditFilter{"0001", std::nullopt, ""}).rows.size(), 4u);
  // Filters: another branch, a later time.
  EXPECT_TRUE(readAudit(*db_, AuditFilter{"0002", std::nullopt, ""}).rows.empty());
  // With a start of tomorrow, none of the entries just written is late enough.
  EXPECT_TRUE(readAudit(*db_, AuditFilter{"", DateTime::now().addDays(1), ""}).rows.empty());

  // No secret in the clear anywhere in the audit: old or new connection strings, tokens.
  const DataPacket everything = db_->query("SELECT * FROM AUDITORIA");
  // Goes through each column of each entry, not just the ones that hold changes, since a secret
  // could also end up among the arguments.
  for (const Row& row : everything.rows)
    for (const Variant& v : row) {
      const std::string s = v.toString();
      for (const std::string& secret : {std::string("segredo42"), std::string("outro77"), oldConn, tokens_["gerente"],
                                        tokenHash(tokens_["gerente"])})
        EXPECT_EQ(s.find(secret), std::string::npos) << s;
    }
  (void)oldLimit;
}

TEST_P(SrvIdentity, RefusedAndRolledBackChangesLeaveNoAuditEntry) {
  const DataPacket p = get("gerente", kParGeral, "GetCaixa", {"0001"});
  ASSERT_GE(p.rows.size(), 2u);
  const std::int64_t before = auditRows();
  // Row 1 would apply; row 2 is stale (changed by someone else since it was read): 409, the
  // first row's change and its entry are rolled back with it.
  ChangeSet cs = modifyOf(p, 0, {{"NMCAIXA", "PRIMEIRO"}});
  // Keeps as its original the name read above. The UPDATE that follows changes that name in the
  // table, which makes this row stale.
  ChangeSet stale = modifyOf(p, 1, {{"NMCAIXA", "SEGUNDO"}});
  cs.rows.push_back(stale.rows.at(0));
  const std::string cd2 = p.rows.at(1).at(p.fieldIndex("CDCAIXA")).toString();
  // Goes straight to the database and not through the server, so it adds no audit entry and
  // `before` stays valid.
  db_->execute("UPDATE CAIXA SET NMCAIXA = 'OUTRO USUARIO' WHERE CDFILIAL = '0001' AND CDCAIXA = '" + cd2 + "'");
  RpcReply r = call("gerente", kParGeral, "SetCaixa", {cs});
  EXPECT_EQ(r.status, 409) << r.error;
  EXPECT_EQ(auditRows(), before);
  // The first row was valid in itself, but it has its old name again because the set is applied
  // whole or not at all.
  EXPECT_EQ(scalar("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '" +
                   p.rows.at(0).at(p.fieldIndex("CDCAIXA")).toString() + "'"),
            p.rows.at(0).at(p.fieldIndex("NMCAIXA")).toString());
  // A bulk method that fails half-way (its own refusal) leaves neither rows nor an entry.
  r = call("gerente13", kExpConf, "setExpConfCaixa", {"0001", "001", "002_0001_999_0003_"});
  // Both destinations, 0001 and 0003, are gerente13's branches, so the scope check lets the call
  // pass and the method itself refuses it at register 999.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(auditRows(), before);
}

TEST_P(SrvIdentity, ASingleTokenFileIsOneIdentityWithEveryBranch) {
  const std::string token = newToken();
  const std::string file = writeFile("token", token + "\n");
  // Replaces the fixture's server with one that reads this file. The four tokens from SetUp no
  // longer apply, hence callAs from here on.
  start(file);
  EXPECT_TRUE(store_->singleToken());
  const DataPacket all = callAs(token, kExpConf, "GetCaixa", {}).result.packet();
  EXPECT_EQ(std::int64_t(all.rows.size()), count("SELECT COUNT(*) FROM CAIXA"));
  const DataPacket p = callAs(token, kParGeral, "GetCaixa", {"0002"}).result.packet();
  ASSERT_FALSE(p.rows.empty());
  RpcReply r = callAs(token, kParGeral, "SetCaixa", {modifyOf(p, 0, {{"NMCAIXA", "VIA TOKEN"}})});
  EXPECT_TRUE(r.ok) << r.error;
  const DataPacket a = readAudit(*db_, AuditFilter{"0002", std::nullopt, "CAIXA"});
  ASSERT_EQ(a.rows.size(), 1u);
  // A file with a single token has no name to offer, so its changes are recorded under "token".
  EXPECT_EQ(a.rows.at(0).at(a.fieldIndex("NMIDENTIDADE")).toString(), "token");
  // Another token, or none, is refused before anything runs.
  r = callAs(newToken(), kParGeral, "GetCaixa", {"0002"});
  EXPECT_EQ(r.status, 401) << r.error;
  r = callAs("", kParGeral, "GetCaixa", {"0002"});
  EXPECT_EQ(r.status, 401) << r.error;
  // TearDown removes just the file written in SetUp, so this one has to go here.
  std::filesystem::remove(file);
}

TEST_P(SrvIdentity, TheAuditCommandListsWhatChanged) {
  const DataPacket p = get("gerente", kParGeral, "GetCaixa", {"0001"});
  ASSERT_TRUE(call("gerente", kParGeral, "SetCaixa", {modifyOf(p, 0, {{"NMCAIXA", "PELA LINHA"}})}).ok);
  // Runs the real executable through the shell and collects what it prints. The quotes keep the
  // database spec one argument, stderr is dropped, and a non-zero exit status is recorded as a
  // failure.
  auto run = [&](const std::string& extra) {
    const std::string cmd =
        std::string(VND_SERVER_EXE) + " audit --db '" + tdb_->spec() + "' " + extra + " 2>/dev/null";
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    EXPECT_EQ(pclose(f), 0) << cmd;
    return out;
  };
  // The branch is given without its leading zeros and the table in lower case; both still find the
  // entry.
  const std::string out = run("--branch 1 --table caixa --since 2000-01-01");
  EXPECT_NE(out.find("gerente"), std::string::npos) << out;
  EXPECT_NE(out.find("SetCaixa"), std::string::npos) << out;
  EXPECT_NE(out.find("\"para\":\"PELA LINHA\""), std::string::npos) << out;
  EXPECT_NE(out.find("alteração"), std::string::npos) << out;
  // Nothing found prints nothing, and run() has checked that the exit status is 0 all the same.
  EXPECT_EQ(run("--branch 0002"), "");
  EXPECT_EQ(run("--table PARAVEND"), "");
}

// A token rotated in the identities file of a running server: after SIGHUP the old token is
// refused and the new one works; a broken file on SIGHUP keeps the identities in use.
TEST_P(SrvIdentity, ARotatedTokenTakesEffectOnSighup) {
  // Like the helper in the test before, but it keeps stderr apart and doesn't check the exit
  // status.
  auto output = [](const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    return out;
  };
  // new-token prints the token and the line for the file; hash-token gives the same hash.
  const std::string made = output(std::string(VND_SERVER_EXE) + " new-token loja1 0001 escrita");
  const auto tokenAt = made.find("token: "), lineAt = made.find("linha: ");
  ASSERT_NE(tokenAt, std::string::npos) << made;
  ASSERT_NE(lineAt, std::string::npos) << made;
  // Both labels, "token: " and "linha: ", are 7 characters long. With the label at 0 and the line
  // break at 50, the text starts at 7 and is 50 - 0 - 7 = 43 characters long.
  const std::string oldToken = made.substr(tokenAt + 7, made.find('\n', tokenAt) - tokenAt - 7);
  const std::string line = made.substr(lineAt + 7, made.find('\n', lineAt) - lineAt - 7);
  EXPECT_NE(line.find(tokenHash(oldToken)), std::string::npos) << line;
  EXPECT_EQ(line.find(oldToken + " "), std::string::npos) << "the line holds the token in the clear";
  // hash-token reads the token from standard input and prints its hash with a line break.
  EXPECT_EQ(output("echo '" + oldToken + "' | " + VND_SERVER_EXE + " hash-token"), tokenHash(oldToken) + "\n");

  const std::string file = writeFile("rotate", line + "\n");
  // A separate process on the same database, because the signal has to reach a server of its own
  // and not the test program.
  ServerProcess server(VND_SERVER_EXE, tdb_->spec(), file);
  ASSERT_TRUE(server.running()) << server.firstLine;
  auto callWith = [&](const std::string& token) {
    return makeHttpTransport("127.0.0.1", server.port(), token)->call(kParGeral, "GetCaixa", {"0001"});
  };
  EXPECT_TRUE(callWith(oldToken).ok);
  const std::string newer = newToken();
  // Rewrites the file in place, so it keeps the owner-only permissions that writeFile gave it. The
  // stream is closed before the signal goes out.
  std::ofstream(file) << "loja1 " << tokenHash(newer) << " 0001 escrita\n";
  server.signal(SIGHUP);
  RpcReply r;
  // The signal is handled at some later moment, so this asks up to 200 times, 10 ms apart, until
  // the old token is refused. If that never happens, r holds the last good reply and the check for
  // 401 fails.
  for (int i = 0; i < 200 && (r = callWith(oldToken)).ok; ++i) usleep(10000);
  EXPECT_EQ(r.status, 401) << r.error;
  EXPECT_TRUE(callWith(newer).ok);
  std::ofstream(file) << "loja1 " << newer << " 0001 escrita\n";  // in the clear: refused
  server.signal(SIGHUP);
  // The expected result is that nothing changes, so there is no event to wait for; a fixed 200 ms
  // gives the server time to read the file.
  usleep(200000);
  EXPECT_TRUE(callWith(newer).ok);
  // The low seven bits of a wait status hold the signal that ended the process; 0 means it exited
  // by itself.
  EXPECT_EQ(server.stop() & 0x7f, 0);
  std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Engines, SrvIdentity, ::testing::ValuesIn(testEngines()), engineName);

// ---- without a database

TEST(IdentityFile, FaultsNameTheLineAndKeepNothing) {
  // One valid hash used throughout, so that each text below has just the fault it is meant to
  // show.
  const std::string h = tokenHash("abc");
  struct Case {
    std::string text;
    const char* fault;
  };
  // Each text is paired with part of its message. "00001" has a digit too many and "0001,,0002" an
  // empty item. The two repetitions differ: one name with two tokens, then one token under two
  // names. A file with comments alone is a fault too.
  const std::vector<Case> cases = {
      {"# x\nloja1 abc 0001 escrita\n", "nunca em claro"},
      {"loja1 " + h + " 0001 gravar\n", "escrita ou leitura"},
      {"loja1 " + h + " 00001 escrita\n", "filial inválida"},
      {"loja1 " + h + " 0001,,0002 escrita\n", "filial inválida"},
      {"loja1 " + h + " 0001 escrita\nloja1 " + tokenHash("def") + " 0002 escrita\n", "repetida"},
      {"loja1 " + h + " 0001 escrita\nloja2 " + h + " 0002 escrita\n", "token repetido"},
      {"loja1 " + h + " 0001\n", "esperado NOME"},
      {"# só comentários\n\n", "nenhuma identidade"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      IdentityStore::parse(c.text, "ids");
      // Reached when parse accepted the text. ADD_FAILURE doesn't throw, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
  // Starts as true, so the check for false shows that parse wrote it.
  bool single = true;
  // "1,2" must come out as 0001 and 0002, and TODAS counts in capitals as well.
  auto e = IdentityStore::parse("# lojas\nloja1 " + h + " 1,2 leitura\ncentral " + tokenHash("x") + " TODAS escrita\n",
                                "ids", &single);
  EXPECT_FALSE(single);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].identity->branches, (std::vector<std::string>{"0001", "0002"}));
  EXPECT_FALSE(e[0].identity->canWrite);
  EXPECT_TRUE(e[1].identity->allBranches);
}

TEST(IdentityFile, ReloadKeepsTheIdentitiesInUseWhenTheNewFileIsBroken) {
  const std::string file = writeFile("reload", "a " + tokenHash("t1") + " 0001 escrita\n");
  IdentityStore store(file);
  ASSERT_TRUE(store.identify("t1"));
  EXPECT_FALSE(store.identify("t2"));
  std::ofstream(file) << "b " << tokenHash("t2") << " 0002 escrita\n";
  store.reload();
  EXPECT_FALSE(store.identify("t1"));  // the rotated token no longer opens
  // ASSERT rather than EXPECT, because the next line dereferences the result.
  ASSERT_TRUE(store.identify("t2"));
  EXPECT_EQ(store.identify("t2")->name, "b");
  // The token stands here in the clear, so the reload throws, and the identities read before stay
  // in use.
  std::ofstream(file) << "b t2 0002 escrita\n";
  EXPECT_THROW(store.reload(), std::runtime_error);
  EXPECT_TRUE(store.identify("t2"));
  // A file others may read is refused too, at start-up as on reload.
  std::ofstream(file) << "b " << tokenHash("t3") << " 0002 escrita\n";
  // Adds read access for group and others to the owner-only mode. The content is valid, so the
  // permissions alone cause the refusal.
  std::filesystem::permissions(file, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  try {
    store.reload();
    ADD_FAILURE() << "a file others can read was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(store.identify("t2"));
  EXPECT_FALSE(store.identify("t3"));
  // The constructor throws as well: with no earlier identities to keep, there is no store at all.
  EXPECT_THROW(IdentityStore{file}, std::runtime_error);
  std::filesystem::remove(file);
}

// A method without a declared rule would be refused to every scoped or read-only identity.
TEST(ScopeRules, EveryMethodOfEveryObjectIsDeclared) {
  // An empty database is enough, because the registry is only asked for names and no method runs.
  auto db = DbConnection::open("sqlite::memory:");
  ServerRegistry registry(singleConnectionSource(*db));
  registerAllObjects(registry);
  for (const std::string& o : registry.objectNames())
    for (const std::string& m : registry.find(o)->methodNames()) EXPECT_TRUE(hasScopeRule(o, m)) << o << "." << m;
}

// The embedded host bound to its branch reads and writes only that branch.
TEST(ScopeRules, TheBoundLocalIdentityIsScoped) {
  DemoDatabase tdb(Engine::SQLite, 10);
  DbConnection* db = &tdb.db();
  ServerRegistry registry(singleConnectionSource(*db));
  registerAllObjects(registry);
  // Before an identity is bound, direct dispatch sees all three branches; this is what the
  // narrower result below is compared with.
  EXPECT_EQ(branchesOf(registry.dispatch(kExpConf, "GetCaixa", {}).result.packet()),
            (std::set<std::string>{"0001", "0002", "0003"}));
  registry.setLocalIdentity(boundLocalIdentity("0002"));
  EXPECT_EQ(branchesOf(registry.dispatch(kExpConf, "GetCaixa", {}).result.packet()), std::set<std::string>{"0002"});
  // Branch 0001 is outside the bound 0002, so the call gets the same 403 as over HTTP.
  EXPECT_EQ(registry.dispatch(kParGeral, "Delete", {"0001", "0000000001"}).status, 403);
}

// The entries' texts are the compact JSON of what changed: members by name, secrets masked,
// long texts cut on a character boundary, every kind of value as JSON writes it.
TEST(AuditText, ChangesAndArgumentsAreTheCompactJsonOfTheirValues) {
  using J = nlohmann::json;
  // 399 letters, two bytes for "ç" and 50 more letters make 451 bytes. A cut at 400 would split
  // the "ç", so the text has to end after the 399 letters, followed by the full length.
  const std::string longText = std::string(399, 'a') + "\xC3\xA7" + std::string(50, 'b');  // "ç" across the cut
  const DateTime when = DateTime::fromParts(2026, 3, 4, 5, 6, 7);
  // Name, value before and value after. The 400 letters "c" are the longest text that stays whole.
  // -9007199254740993 lies just past 2^53, where a double can no longer hold each integer, so it
  // shows that integers aren't written by way of one.
  const std::vector<AuditedField> fields = {
      {"NMCAIXA", Variant("Caixa \"1\"\\ \x01\t\n\r\b\f\x7F é"), Variant("Caixa 2")},
      {"DSSTRINGCON", Variant(), Variant("Driver=PG;Password=x;")},
      {"CDCAIXA", Variant("001"), Variant(std::string(400, 'c'))},
      {"NRORDEM", Variant(std::int64_t(-9007199254740993)), Variant(std::int64_t(7))},
      {"VRLIMSANGRIA", Variant(0.1), Variant(18.0)},
      {"IDATIVO", Variant(true), Variant(false)},
      {"DTULTALT", Variant(when), Variant()},
      {"DSOBS", Variant(longText), Variant(1e300)},
  };
  auto de_para = [](J de, J para) { return J{{"de", std::move(de)}, {"para", std::move(para)}}; };
  const std::string cut = std::string(399, 'a') + "… (451 bytes)";
  // The library's objects keep their members sorted by name, so the expected text is in
  // alphabetical order, not in the order of `fields`. A NULL connection string stays null here;
  // the mask replaces values.
  const J updated = {
      {"NMCAIXA", de_para("Caixa \"1\"\\ \x01\t\n\r\b\f\x7F é", "Caixa 2")},
      {"DSSTRINGCON", de_para(nullptr, kSecretMask)},
      {"CDCAIXA", de_para("001", std::string(400, 'c'))},
      {"NRORDEM", de_para(std::int64_t(-9007199254740993), 7)},
      {"VRLIMSANGRIA", de_para(0.1, 18.0)},
      {"IDATIVO", de_para(true, false)},
      {"DTULTALT", de_para(when.toIso(), nullptr)},
      {"DSOBS", de_para(cut, 1e300)},
  };
  EXPECT_EQ(auditChangesText('A', fields), updated.dump());
  // Derived from the update: an insert keeps each "para" as the plain value, a delete each "de".
  J inserted = J::object(), deleted = J::object();
  for (auto& [name, v] : updated.items()) {
    inserted[name] = v["para"];
    deleted[name] = v["de"];
  }
  EXPECT_EQ(auditChangesText('I', fields), inserted.dump());
  EXPECT_EQ(auditChangesText('E', fields), deleted.dump());
  EXPECT_EQ(auditChangesText('A', {}), "{}");
  EXPECT_EQ(auditChangesText('A', {fields[0]}), (J{{"NMCAIXA", updated["NMCAIXA"]}}).dump());
  // A name given twice keeps its last value.
  EXPECT_EQ(auditChangesText('I', {{"B", {}, Variant("1")}, {"A", {}, Variant("2")}, {"B", {}, Variant("3")}}),
            (J{{"A", "2"}, {"B", "3"}}).dump());

  // A packet argument with a secret column, a number and NULLs. It is written as an array with one
  // object per row.
  DataPacket branches;
  branches.fields = {FieldDef{"CDFILIAL"}, FieldDef{"DSSTRINGCON"}, FieldDef{"AVALOR", FieldType::Float}};
  branches.rows = {{Variant("0001"), Variant("Password=y"), Variant(2.5)}, {Variant("0002"), Variant(), Variant()}};
  ChangeSet cs;
  // Three empty rows are enough, because the text for a change set gives just their number.
  cs.rows.resize(3);
  const RpcArgs args = {RpcValue("0001"),   RpcValue(18.0),         RpcValue(true), RpcValue(Variant()),
                        RpcValue(branches), RpcValue(DataPacket{}), RpcValue(cs),   RpcValue(when)};
  // The secret column is masked in both rows, although the second holds NULL. That differs from a
  // changed field, where NULL stays null.
  const J expected = {"0001",
                      18.0,
                      true,
                      nullptr,
                      J::array({J{{"CDFILIAL", "0001"}, {"DSSTRINGCON", kSecretMask}, {"AVALOR", 2.5}},
                                J{{"CDFILIAL", "0002"}, {"DSSTRINGCON", kSecretMask}, {"AVALOR", nullptr}}}),
                      J::array(),
                      J{{"linhas", 3}},
                      when.toIso()};
  EXPECT_EQ(auditArgumentsText(args), expected.dump());
  EXPECT_EQ(auditArgumentsText({}), "[]");
}

// On PostgreSQL a change-set row's entry is written by the row's own statement, and only on the
// call's connection; on SQLite it is an INSERT of its own. Either way it commits with the change.
TEST(AuditFold, ARowsEntryRidesInItsStatementOnTheCallsConnectionOnly) {
  for (Engine engine : testEngines()) {
    SCOPED_TRACE(engine == Engine::PostgreSQL ? "PostgreSQL" : "SQLite");
    const bool pg = engine == Engine::PostgreSQL;
    TestDatabase tdb(engine);
    auto db = tdb.connect();
    // A second connection to the same database. It serves to show that its statements aren't
    // folded, and later that the change was really committed.
    auto other = tdb.connect();
    ensureAuditTable(*db);
    db->executeScript("CREATE TABLE T_DOBRA (K VARCHAR(4) PRIMARY KEY, V VARCHAR(10))");
    db->execute("INSERT INTO T_DOBRA (K, V) VALUES ('0001', 'velho')");
    const CallerIdentity who{"gerente"};
    const std::vector<AuditedField> fields = {{"V", Variant("velho"), Variant("novo")}};

    // The transaction has to be open before the recorder starts; rec.commit() ends it.
    db->begin();
    {
      AuditRecorder rec(*db, who, "Obj", "SetDobra");
      // A wrapper round the same connection, which the recorder must recognise as the call's own.
      AuditedConnection view(*db);
      EXPECT_EQ(rec.foldsRowsOn(*db), pg);
      EXPECT_EQ(rec.foldsRowsOn(view), pg);
      EXPECT_FALSE(rec.foldsRowsOn(*other));
      // Changes one row and returns how many were changed. On SQLite the entry is a second step,
      // taken when exactly one row changed. On PostgreSQL foldRow returns a statement that does
      // both, so its count has to remain that of the update.
      auto update = [&](const char* key) {
        SqlParams p{{"V", "novo"}, {"K", key}};
        const std::string sql = "UPDATE T_DOBRA SET V = :V WHERE K = :K";
        if (!pg) {
          const std::int64_t n = view.execute(sql, p);
          if (n == 1) rec.recordRow("T_DOBRA", 'A', std::string("K=") + key, "", fields);
          return n;
        }
        return view.execute(rec.foldRow(sql, p, "T_DOBRA", 'A', std::string("K=") + key, "", fields), p);
      };
      EXPECT_EQ(update("0001"), 1);
      EXPECT_EQ(update("9999"), 0);  // no row changed: no entry
      rec.commit();
    }
    EXPECT_FALSE(db->inTransaction());
    // Read through the other connection, which sees the new value because the transaction is
    // committed.
    EXPECT_EQ(other->query("SELECT V FROM T_DOBRA WHERE K = '0001'").rows.at(0)[0].toString(), "novo");
    const DataPacket a = readAudit(*other, AuditFilter{"", std::nullopt, "T_DOBRA"});
    // Two updates were sent and one matched a row, so there is one entry, under K=0001.
    ASSERT_EQ(a.rows.size(), 1u);
    auto field = [&](const char* f) { return a.rows.at(0).at(a.fieldIndex(f)).toString(); };
    EXPECT_EQ(field("NMIDENTIDADE"), "gerente");
    EXPECT_EQ(field("NMMETODO"), "SetDobra");
    EXPECT_EQ(field("IDOPERACAO"), "A");
    EXPECT_EQ(field("DSCHAVE"), "K=0001");
    // An empty branch text is stored as NULL, not as an empty list.
    EXPECT_TRUE(a.rows.at(0).at(a.fieldIndex("DSFILIAIS")).isNull());
    EXPECT_EQ(field("DSALTERACAO"), auditChangesText('A', fields));
    EXPECT_EQ(a.rows.at(0).at(a.fieldIndex("QTLINHAS")).toInt(), 1);
  }
}

// The single-token form takes its first line as a full-access token: a stray word or a pasted
// hash line must not become one.
TEST(IdentityFile, TheSingleTokenFormRefusesShortAndHashedTokens) {
  const std::string hash = tokenHash(newToken());
  // Two short words, a hash as it stands in a file, the same hash with its prefix in capitals, and
  // 31 characters, one fewer than the 32 accepted below.
  for (const std::string& first : {std::string("x"), std::string("garbage"), hash,
                                   std::string("SHA256:") + hash.substr(7), std::string(31, 'a')}) {
    try {
      IdentityStore::parse(first + "\n", "token");
      ADD_FAILURE() << "accepted " << first;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("vnd-server new-token"), std::string::npos) << e.what();
    }
  }
  // Starts as false this time, so the check for true shows that parse set it.
  bool single = false;
  const std::string token(32, 'k');
  auto e = IdentityStore::parse(token + "\n", "token", &single);
  EXPECT_TRUE(single);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].hash, tokenHash(token));
  EXPECT_EQ(IdentityStore::parse(newToken() + "\n", "token").size(), 1u);
}

// A reply in the wire form is filtered like a decoded one: a scoped identity never sees another
// branch's rows, whichever form the method answers in.
TEST(ScopeRules, RepliesAreFilteredInEitherForm) {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMCAIXA", FieldType::String, 20}};
  // Two rows in scope, one outside it, and one whose branch is NULL.
  p.rows = {{"0001", "A"}, {"0002", "B"}, {"0003", "C"}, {Variant(), "SEM FILIAL"}};
  // Not all branches, just 0001 and 0003, with write access.
  const CallerIdentity scoped{"gerente13", false, {"0001", "0003"}, true};
  for (bool wire : {false, true}) {
    SCOPED_TRACE(wire ? "wire form" : "decoded");
    RpcValue reply = wire ? RpcValue(WirePacket(p)) : RpcValue(p);
    // Makes sure each round really starts in the form it claims; otherwise both could test the
    // same one.
    ASSERT_EQ(reply.wirePacket() != nullptr, wire);
    // Works on the reply in place: the rows read below are what the caller would receive.
    filterReply(scoped, reply);
    std::vector<std::string> names;
    for (const Row& r : reply.packet().rows) names.push_back(r.at(1).toString());
    // B, of branch 0002, is gone. The row without a branch stays, since it belongs to no other
    // branch.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "SEM FILIAL"}));
  }
  // Without a branch column the wire form stays encoded.
  DataPacket plain;
  plain.fields = {{"CDIMPOSTO", FieldType::String, 2}};
  plain.rows = {{"01"}};
  // With no branch column there is nothing to filter by, so the encoded reply can pass through as
  // it is.
  RpcValue reply{WirePacket(plain)};
  filterReply(scoped, reply);
  EXPECT_NE(reply.wirePacket(), nullptr);
}

}  // namespace
