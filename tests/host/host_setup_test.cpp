// The host's start-up in its own process: the embedded server on a fresh data file, and a shared
// vnd-server over HTTP, each reached by a server connection that takes its address from the
// settings the host applied (NetBeforeConnect), as every screen's connection does.
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "frame/db/connection.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "host/host_setup.h"
#include "host_support.h"
#include "server/identity.h"
#include "server/schema/schema.h"

namespace {

// The lowest branch code and its name, or two empty strings when FILIAL has no rows.
struct FirstBranch {
  std::string code, name;
};
// Reads the database file directly, past host and server, so the tests get their expected values
// from a second source. The order by CDFILIAL matters: the host is expected to log in to this same
// branch when none is given.
FirstBranch firstBranch(const std::string& dbFile) {
  auto db = DbConnection::open("sqlite:" + dbFile, OpenMode::ReadOnly);
  const DataPacket p = db->query("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL");
  if (p.rows.empty()) return {};
  return {p.rows[0][0].toString(), p.rows[0][1].toString()};
}

// A call of the branch parameters of the login branch on the connection the screens would open.
RpcReply callParamFilial() {
  // Needs a started host, since both the address and FiliProc() come from what startHost applied.
  // BeforeConnect must be set before Open, which is when the address is needed.
  TNetConnection net("Vnd08500.rdmParGeral");
  net.BeforeConnect = NetBeforeConnect;
  net.Open();
  return net.Call("GetParamFilial", {FiliProc()});
}

// Gives each test its own folder and session. The dispatcher, the lookup connection and the
// platform settings are global to the process, so TearDown resets them even when an ASSERT ends a
// test early. Several tests have stopped the host themselves by then, so stopHost has to accept a
// session that is already stopped.
class HostSetup : public ::testing::Test {
 protected:
  void TearDown() override {
    stopHost(session);
    setPlatformSettings({});
  }
  HostOptions embeddedOptions() const {
    HostOptions o;
    // Neither "sub" nor "dir" exists, so a start with these options must create the folders as
    // well. With no server address set, the host runs its embedded server.
    o.dataFile = dir.filePath("sub/dir/vnd.db").toStdString();
    return o;
  }
  // Declared before session and so destroyed after it: the folder is removed once the session is
  // gone.
  QTemporaryDir dir;
  HostSession session;
  std::string error;
};

TEST_F(HostSetup, EmbeddedFirstRunCreatesTheDataFileServesItInProcessAndReadsBranchAndCodeStructure) {
  setProductCodeStructure({5, 5});  // must be replaced by the data file's structure
  const HostOptions o = embeddedOptions();
  ASSERT_TRUE(startHost(o, session, error)) << error;
  ASSERT_NE(session.embedded, nullptr);
  EXPECT_TRUE(session.embedded->createdDataFile());
  // The streamed front() is evaluated only when the check fails, that is, when there is a warning
  // to show.
  EXPECT_TRUE(session.warnings.empty()) << session.warnings.front();
  ASSERT_TRUE(std::filesystem::exists(o.dataFile));

  const FirstBranch b = firstBranch(o.dataFile);
  ASSERT_FALSE(b.code.empty()) << "no FILIAL rows in the demo data";
  EXPECT_EQ(FiliProc(), b.code);
  EXPECT_EQ(NomeFiliProc(), b.name);
  EXPECT_FALSE(ModuFili());
  EXPECT_EQ(WebURL(), "");
  EXPECT_EQ(platformSettings().dbSpec, "sqlite:" + o.dataFile);

  EXPECT_TRUE(session.productStructureLoaded);
  // The levels come from the PICTCODIGO rows of the demo data. The next test deletes the row of
  // level 4 and expects 3 here.
  EXPECT_EQ(GetTtNiveis(), 4);
  EXPECT_EQ(TamAcNivel(4), 11);

  // The lookups run through the embedded server: no database connection of their own, and a
  // text that is not a unit's named query does not run.
  EXPECT_EQ(dtmDBGeral.connection(), nullptr);
  ASSERT_TRUE(bool(dtmDBGeral.runner()));
  TADOIBQuery named("qryFilial");
  named.LoadNamed("frame");
  named.Open();
  ASSERT_FALSE(named.IsEmpty());
  EXPECT_EQ(named.FieldByName("CDFILIAL").AsString(), b.code);
  TADOIBQuery own("qryOwn");
  // The text would empty FILIAL if it ran. The throw shows the refusal, and reading the first
  // branch again afterwards shows that the rows are still there.
  own.SQL = "DELETE FROM FILIAL";
  EXPECT_ANY_THROW(own.Open());
  EXPECT_EQ(firstBranch(o.dataFile).code, b.code);

  // The server objects answer in this process.
  ASSERT_NE(embeddedDispatcher(), nullptr);
  const RpcReply r = callParamFilial();
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.result.isPacket());
  ASSERT_EQ(r.result.packet().rows.size(), 1u);
  EXPECT_EQ(r.result.packet().rows[0][0].toString(), b.code);

  const std::string status = hostStatusText(o, session.settings);
  EXPECT_NE(status.find("Filial: " + b.code + " - " + b.name), std::string::npos) << status;
  EXPECT_NE(status.find("Servidor: embutido"), std::string::npos) << status;

  // Stopped here and not left to TearDown, so that the test can see the dispatcher and the lookup
  // runner go away.
  stopHost(session);
  EXPECT_EQ(embeddedDispatcher(), nullptr);
  EXPECT_EQ(dtmDBGeral.connection(), nullptr);
  EXPECT_FALSE(bool(dtmDBGeral.runner()));
}

TEST_F(HostSetup, LaterRunKeepsTheDataFileAndTakesItsCurrentCodeStructure) {
  const HostOptions o = embeddedOptions();
  ASSERT_TRUE(startHost(o, session, error)) << error;
  // The host is stopped before the file is changed from outside, and the block below closes its
  // connection before the next start.
  stopHost(session);
  {
    auto db = DbConnection::open("sqlite:" + o.dataFile);
    // Takes away the fourth level, so a start that kept the old structure in memory would still
    // report 4.
    db->execute("DELETE FROM PICTCODIGO WHERE IDTIPOPICT = '0' AND NRNIVEL = 4");
    db->execute("UPDATE FILIAL SET NMFILIAL = 'Filial renomeada' WHERE CDFILIAL = :P_CDFILIAL",
                {{"P_CDFILIAL", Variant(firstBranch(o.dataFile).code)}});
  }
  HostOptions bound = o;
  // Binding is the one option that differs from the first start. It turns ModuFili() on and adds
  // "(exclusiva)" to the status text.
  bound.bindBranch = true;
  ASSERT_TRUE(startHost(bound, session, error)) << error;
  EXPECT_FALSE(session.embedded->createdDataFile());
  EXPECT_EQ(NomeFiliProc(), "Filial renomeada");
  EXPECT_TRUE(ModuFili());
  EXPECT_EQ(GetTtNiveis(), 3);
  EXPECT_NE(hostStatusText(bound, session.settings).find("(exclusiva)"), std::string::npos);
}

TEST_F(HostSetup, GivenLoginBranchIsLookedUpAndAnUnknownOneRefusesTheStart) {
  HostOptions o = embeddedOptions();
  // This start serves to create the data file, so that real branch codes can be read from it.
  ASSERT_TRUE(startHost(o, session, error)) << error;
  stopHost(session);
  auto db = DbConnection::open("sqlite:" + o.dataFile, OpenMode::ReadOnly);
  const DataPacket all = db->query("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL");
  ASSERT_GE(all.rows.size(), 2u);
  // The second branch, because the first is also the default: with that one the test would pass
  // even if the option were ignored.
  o.branch = all.rows[1][0].toString();
  ASSERT_TRUE(startHost(o, session, error)) << error;
  EXPECT_EQ(FiliProc(), o.branch);
  EXPECT_EQ(NomeFiliProc(), all.rows[1][1].toString());
  stopHost(session);

  o.branch = "9999";
  EXPECT_FALSE(startHost(o, session, error));
  EXPECT_NE(error.find("9999"), std::string::npos) << error;
  EXPECT_EQ(embeddedDispatcher(), nullptr);  // nothing left running
  EXPECT_EQ(dtmDBGeral.connection(), nullptr);
}

TEST_F(HostSetup, RefusedStarts) {
  const std::string openToken = hosttest::writeFile(dir.filePath("open.token").toStdString(), "t\n", 0644);
  // writeFile gives mode 0600 unless told otherwise, so this file passes the permission check and
  // is refused for being empty. The 0644 file above has a token but is readable by others.
  const std::string emptyToken = hosttest::writeFile(dir.filePath("empty.token").toStdString(), "\n");
  hosttest::writeFile(dir.filePath("plainfile").toStdString(), "x");
  struct Case {
    const char* what;
    std::string serverUrl, tokenFile, dataFile, expect;
  };
  // The expected text is a fragment particular to each cause, so a start refused for another
  // reason fails the test. The last row has no server address and so takes the embedded path,
  // where "plainfile" cannot serve as a directory.
  const Case cases[] = {
      {"https is not served", "https://127.0.0.1:8085", "", "", "--server"},
      {"token readable by others", "http://127.0.0.1:8085", openToken, "", "chmod 600"},
      {"empty token", "http://127.0.0.1:8085", emptyToken, "", "está vazio"},
      {"missing token file", "http://127.0.0.1:8085", dir.filePath("none").toStdString(), "", "não foi possível ler"},
      {"data file below a plain file", "", "", dir.filePath("plainfile/vnd.db").toStdString(), "plainfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions o = embeddedOptions();
    o.serverUrl = c.serverUrl;
    o.tokenFile = c.tokenFile;
    if (!c.dataFile.empty()) o.dataFile = c.dataFile;
    // Cleared so that the message of the case before cannot match this one.
    error.clear();
    EXPECT_FALSE(startHost(o, session, error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    EXPECT_EQ(session.embedded, nullptr);
    EXPECT_EQ(embeddedDispatcher(), nullptr);
  }
}

TEST_F(HostSetup, SharedServerOverHttpWithTokenFromTheHostSettings) {
  const std::string work = dir.path().toStdString();
  hosttest::ServerChild server(work, "s3cret-token-0123456789abcdef012345");
  ASSERT_EQ(server.init.exitCode, 0) << server.init.err;
  ASSERT_TRUE(server.running());

  HostOptions o;
  o.serverUrl = server.url();
  o.tokenFile = server.tokenFile;
  o.dbSpec = "sqlite:" + server.dbFile;
  o.dataFile = dir.filePath("unused.db").toStdString();
  ASSERT_TRUE(startHost(o, session, error)) << error;
  EXPECT_EQ(session.embedded, nullptr);
  EXPECT_FALSE(std::filesystem::exists(o.dataFile));  // no embedded data file in shared mode
  EXPECT_EQ(embeddedDispatcher(), nullptr);
  EXPECT_EQ(WebURL(), "127.0.0.1");
  EXPECT_EQ(WebPort(), server.port);
  // Read from the server's own file, to compare with what the host learned over HTTP.
  const FirstBranch b = firstBranch(server.dbFile);
  EXPECT_EQ(FiliProc(), b.code);
  EXPECT_NE(hostStatusText(o, session.settings).find("Servidor: " + server.url()), std::string::npos);

  RpcReply r = callParamFilial();
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.result.isPacket());
  ASSERT_EQ(r.result.packet().rows.size(), 1u);
  EXPECT_EQ(r.result.packet().rows[0][0].toString(), b.code);
  stopHost(session);

  // The same host with a token the server does not know is refused on the call.
  o.tokenFile = hosttest::writeFile(dir.filePath("wrong.token").toStdString(), "wrong\n");
  ASSERT_TRUE(startHost(o, session, error)) << error;
  r = callParamFilial();
  EXPECT_FALSE(r.ok);
  // The status tells a refused token from a server that could not be reached.
  EXPECT_EQ(r.status, 401) << r.error;
}

// A token whose identity is scoped to a branch binds the host to it, whatever the command line
// asks: another branch and no binding become that branch, bound; the server refuses the rest.
TEST_F(HostSetup, AScopedIdentityBindsTheHostToItsBranch) {
  const std::string work = dir.path().toStdString();
  const std::string token = newToken();
  // The server gets an identities file holding the token's hash and branch 0002, while the host's
  // token file holds the token itself. Both must come from the same newToken() value or the call
  // would not be accepted.
  hosttest::ServerChild server(work, token, "loja2 " + tokenHash(token) + " 0002 escrita\n");
  ASSERT_EQ(server.init.exitCode, 0) << server.init.err;
  ASSERT_TRUE(server.running());

  HostOptions o;
  o.serverUrl = server.url();
  o.tokenFile = server.tokenFile;
  o.dbSpec = "sqlite:" + server.dbFile;
  o.dataFile = dir.filePath("unused.db").toStdString();
  // Asks for the opposite of the identity on both points, another branch and no binding, so the
  // checks below can hold only if the identity wins.
  o.branch = "0001";
  o.bindBranch = false;
  ASSERT_TRUE(startHost(o, session, error)) << error;
  EXPECT_EQ(FiliProc(), "0002");
  EXPECT_TRUE(ModuFili());
  EXPECT_NE(hostStatusText(o, session.settings).find("0002"), std::string::npos);
  EXPECT_TRUE(callParamFilial().ok);
  stopHost(session);
}

// The embedded server started bound to a branch answers for that branch only.
TEST_F(HostSetup, TheEmbeddedServerFollowsTheBinding) {
  HostOptions o;
  o.dataFile = dir.filePath("bound.db").toStdString();
  o.branch = "0002";
  o.bindBranch = true;
  ASSERT_TRUE(startHost(o, session, error)) << error;
  ASSERT_NE(embeddedDispatcher(), nullptr);
  // Calls the dispatcher directly, with no screen or connection in between, so the limit seen here
  // is the server's own. No branch is passed, yet the rows must all belong to 0002.
  RpcReply all = embeddedDispatcher()->dispatch("Vnd08500.rdmExpConfCaixa", "GetCaixa", {});
  ASSERT_TRUE(all.ok) << all.error;
  // An empty answer would let the loop below pass without checking anything.
  ASSERT_FALSE(all.result.packet().rows.empty());
  for (const Row& r : all.result.packet().rows)
    EXPECT_EQ(r[all.result.packet().fieldIndex("CDFILIAL")].toString(), "0002");
  // Naming another branch outright is refused with 403 and not answered with an empty packet.
  EXPECT_EQ(embeddedDispatcher()->dispatch("Vnd08500.rdmParGeral", "GetCaixa", {"0001"}).status, 403);
  stopHost(session);
}

}  // namespace

namespace {

// Returns a whole fixture file as text. A missing file gives an empty string and no error here, so
// a wrong path shows up later as a failing check.
std::string fixtureText(const std::string& name) {
  std::ifstream in(std::string(VND_FIXTURE_DIR) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The desktop's own data file follows the program: a file of the first release is upgraded on
// start with a copy of it kept; a file a newer release wrote is refused, untouched.
TEST_F(HostSetup, TheEmbeddedDataFileIsUpgradedOnStartAndANewerOneIsRefused) {
  const HostOptions o = embeddedOptions();
  // The test writes the old file before the host has run, so it must make the folders itself.
  std::filesystem::create_directories(std::filesystem::path(o.dataFile).parent_path());
  {
    auto db = DbConnection::open("sqlite:" + o.dataFile);
    db->executeScript(fixtureText("v1_schema.sql"));
    db->executeScript(fixtureText("v1_data.sql"));
  }
  ASSERT_TRUE(startHost(o, session, error)) << error;
  ASSERT_NE(session.embedded, nullptr);
  EXPECT_FALSE(session.embedded->createdDataFile());
  // The fixture carries no recorded version, which counts as 0. The target is taken from
  // currentSchemaVersion(), so the check still holds when a migration is added.
  EXPECT_NE(session.embedded->upgradeNote().find("da versão 0 para a " + std::to_string(currentSchemaVersion())),
            std::string::npos)
      << session.embedded->upgradeNote();
  stopHost(session);
  {
    auto db = DbConnection::open("sqlite:" + o.dataFile);
    EXPECT_EQ(readSchemaState(*db).version, currentSchemaVersion());
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM PRODUTO").rows.at(0).at(0).toInt(), 118);
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM AUDITORIA").rows.at(0).at(0).toInt(), 0);  // created by the upgrade
    // The copy sits beside the data file, with the old version in its name. It must still have no
    // recorded version and the same 118 products, which shows it was taken before the upgrade.
    auto copy = DbConnection::open("sqlite:" + o.dataFile + ".versao-0.bak", OpenMode::ReadOnly);
    EXPECT_FALSE(readSchemaState(*copy).recorded);
    EXPECT_EQ(copy->query("SELECT COUNT(*) FROM PRODUTO").rows.at(0).at(0).toInt(), 118);
    // Marks the upgraded file as coming from a later release. The block then closes both
    // connections before the host tries the file again.
    db->execute(
        "INSERT INTO VERSAOESQUEMA (NRVERSAO, NMMIGRACAO, DTAPLICACAO) VALUES (99, 'futura', '2030-01-01 00:00:00')");
  }
  EXPECT_FALSE(startHost(o, session, error));
  EXPECT_EQ(session.embedded, nullptr);
  EXPECT_NE(error.find("versão 99 do esquema, mais nova"), std::string::npos) << error;
  // The version is still 99, so the refused start did not write its own over it.
  EXPECT_EQ(readSchemaState(*DbConnection::open("sqlite:" + o.dataFile, OpenMode::ReadOnly)).version, 99);
}

}  // namespace
