// The units' named lookup queries served by the application server, on SQLite and PostgreSQL,
// over real HTTP: every query of every unit keeps a scoped identity to its branches (the table
// is the query catalogue itself, so a new query is covered without a new test), what is refused,
// the connection strings a read-only identity gets, and an audit that only grows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "frame/db/lookup_query.h"
#include "frame/net/http_server.h"
#include "frame/net/lib_functions.h"
#include "frame/net/net_connection.h"
#include "server/audit.h"
#include "server/identity.h"
#include "server/lookups.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "server/scope.h"
#include "tests/support/demo_db.h"

namespace {

constexpr const char* kConsulta = "Vnd.rdmConsulta";

// Writes a file for this run and returns its path; the caller has to remove it. The process id in
// the name keeps test processes that run side by side apart, while a second call with the same
// name in one process overwrites the first file. The temporary stream is closed at the end of its
// statement, so the text is on disk before the permissions are narrowed to the owner.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
  std::ofstream(path) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

// Packs the parameters as the lookup method takes them: one field per parameter and a single row
// holding the values in the same order. P_CDGRUPOPER = 01 becomes one field and the row {01}.
// Fields are declared String whatever the value holds, and a query without parameters sends a
// packet with no fields and no rows instead of one empty row.
DataPacket paramsPacket(const SqlParams& params) {
  DataPacket p;
  Row row;
  for (const auto& [n, v] : params) {
    p.fields.push_back(FieldDef{n, FieldType::String});
    row.push_back(v);
  }
  if (!p.fields.empty()) p.rows.push_back(row);
  return p;
}

// Runs an HTTP server over a demo database for one engine, with four identities that cross two
// rights: admin and leitor reach the whole chain, loja2 and leitor2 just branch 0002; admin and
// loja2 may write, the two leitor ones may read. The registry works on the same connection the
// tests query through db_, so a test sees at once what a call has stored.
class SrvLookup : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<DemoDatabase>(GetParam(), 60);
    db_ = &tdb_->db();
    // The identities file gets the hashes, while the clear tokens stay here because call() has to
    // send them as the bearer.
    for (const char* who : {"admin", "loja2", "leitor", "leitor2"}) tokens_[who] = newToken();
    identitiesFile_ = writeFile("identidades-consulta", "admin   " + tokenHash(tokens_["admin"]) +
                                                            "  todas  escrita\n"
                                                            "loja2   " +
                                                            tokenHash(tokens_["loja2"]) +
                                                            "  0002   escrita\n"
                                                            "leitor  " +
                                                            tokenHash(tokens_["leitor"]) +
                                                            "  todas  leitura\n"
                                                            "leitor2 " +
                                                            tokenHash(tokens_["leitor2"]) + "  0002   leitura\n");
    store_ = std::make_unique<IdentityStore>(identitiesFile_);
    registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
    registerAllObjects(*registry_);
    HttpServerOptions o;
    o.logToStderr = false;
    o.log = [](const std::string&) {};
    // The callback goes through the fixture to store_, so the store has to exist for as long as
    // the server takes requests.
    o.identify = [this](const std::string& bearer) { return store_->identify(bearer); };
    http_ = std::make_unique<HttpServer>(*registry_, o);
    http_->start();
  }
  // The lookup connection is shared by the whole process, so it is dropped here even for tests
  // that made none; otherwise the next test would inherit the port of a stopped server. http_ is
  // still null when SetUp ended before creating it.
  void TearDown() override {
    disconnectLookups();
    if (http_) http_->stop();
    std::filesystem::remove(identitiesFile_);
  }

  // Builds a new transport for the call, with the token of the given identity. A name that SetUp
  // did not register makes at() throw.
  RpcReply call(const char* who, const char* object, const std::string& method, RpcArgs args = {}) {
    return makeHttpTransport("127.0.0.1", http_->port(), tokens_.at(who))->call(object, method, std::move(args));
  }
  RpcReply lookup(const char* who, const std::string& unit, const std::string& name, const SqlParams& params) {
    return call(who, kConsulta, "Consulta", {unit, name, paramsPacket(params)});
  }
  // Returns the first column of the first row as text. No row and a NULL both give an empty
  // string, so a test that has to tell them apart needs another query.
  std::string scalar(const std::string& sql) {
    DataPacket d = db_->query(sql);
    return d.empty() || d.rows[0][0].isNull() ? std::string() : d.rows[0][0].toString();
  }

  // Members are destroyed from the last to the first: the server goes before the registry and the
  // identity store it uses, and the database they all rest on goes last. Keep this order when
  // adding one.
  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::map<std::string, std::string> tokens_;
  std::string identitiesFile_;
  std::unique_ptr<IdentityStore> store_;
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<HttpServer> http_;
};

// Makes a session start with the schema as its search path, through the options parameter that
// libpq hands to the server. The equals sign inside the value is written %3D so that it is not
// read as the end of a parameter name. A base with no parameters gets "?options=", one that
// already has some gets "&options=".
std::string bench_uri(const std::string& base, const std::string& schema) {
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

bool named(const std::vector<std::string>& list, const std::string& n) {
  for (const auto& x : list)
    if (sameText(x, n)) return true;
  return false;
}

// Each catalogue entry goes through the same steps: loja2 asks with the values of its own branch,
// admin asks the same, and, where the query takes a branch or establishment parameter, both ask
// again with the values of 0001. Admin's answers are the yardstick for what the scope held back.
TEST_P(SrvLookup, EveryNamedQueryOfEveryUnitKeepsAScopedIdentityToItsBranches) {
  const LookupCatalog& catalog = LookupCatalog::instance();
  // Reported without stopping, so that one run lists all the catalogue's problems.
  for (const std::string& p : catalog.problems()) ADD_FAILURE() << p;
  ASSERT_GT(catalog.all().size(), 50u);
  // The report definitions' queries are among them (main query and each detail).
  for (const char* q : {"VND085", "VND085.lojas", "VND085.caixas"}) EXPECT_NE(catalog.find("reports", q), nullptr) << q;

  // These parameters point to a branch indirectly, through its company and registration numbers.
  // Reading them from FILIAL keeps the three values of one set consistent with the same branch.
  const SqlParams establishment2 = {{"P_CDEMPRESA", scalar("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = '0002'")},
                                    {"P_CDINSCESTA", scalar("SELECT CDINSCESTA FROM FILIAL WHERE CDFILIAL = '0002'")},
                                    {"P_CDINSCMUNI", scalar("SELECT CDINSCMUNI FROM FILIAL WHERE CDFILIAL = '0002'")}};
  const SqlParams establishment1 = {{"P_CDEMPRESA", scalar("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = '0001'")},
                                    {"P_CDINSCESTA", scalar("SELECT CDINSCESTA FROM FILIAL WHERE CDFILIAL = '0001'")},
                                    {"P_CDINSCMUNI", scalar("SELECT CDINSCMUNI FROM FILIAL WHERE CDFILIAL = '0001'")}};
  // Values that make the queries return rows: the all-flags, the first store, the picture type.
  const std::map<std::string, std::string> values = {{"P_TCDFILIAL", "T"},
                                                     {"TCDARVPROD", "T"},
                                                     {"P_TCDCLIENTE", "T"},
                                                     {"P_IDTIPOPICT", "0"},
                                                     {"P_CDLOJA", "0000000001"}};

  // Both counters guard against a loop that passes just because the queries return nothing.
  int filteredByColumn = 0, refusedWithRows = 0;
  for (const LookupDef& def : catalog.all()) {
    SCOPED_TRACE(def.unit + "." + def.name);
    // Gives a value to each parameter the query declares. A branch parameter takes the branch, the
    // others take their entry in the table above or stay null, and an establishment parameter is
    // set last, so it wins over both. Null ones are sent too, since a request that leaves a
    // parameter out is refused with 400.
    auto paramsFor = [&](const std::string& branch, const SqlParams& estab) {
      SqlParams out;
      for (const std::string& n : def.paramNames()) {
        Variant v;
        if (named(def.scope.branchParams, n) || sameText(n, "P_CDFILIAL")) v = branch;
        else if (auto it = values.find(n); it != values.end()) v = it->second;
        if (named(def.scope.establishmentParams, n))
          for (const auto& [en, ev] : estab)
            if (sameText(en, n)) v = ev;
        out.emplace_back(n, v);
      }
      return out;
    };
    ASSERT_TRUE(def.scope.declared);
    RpcReply mine = lookup("loja2", def.unit, def.name, paramsFor("0002", establishment2));
    // A query marked unscoped cannot be narrowed to a branch, so a branch identity is refused even
    // with its own values, and the row checks below have nothing to look at.
    if (def.scope.unscoped) {
      EXPECT_EQ(mine.status, 403) << mine.error;
      continue;
    }
    ASSERT_TRUE(mine.ok) << mine.error;
    const DataPacket& rows = mine.result.packet();
    // Without a declared scope column the usual branch column is tried, so a query that shows
    // CDFILIAL is still checked although its scope rests on a parameter. A negative index means
    // the result has no such column.
    const int branchCol = rows.fieldIndex(def.scope.column.empty() ? "CDFILIAL" : def.scope.column);
    if (def.scope.chain) {
      EXPECT_LT(rows.fieldIndex("CDFILIAL"), 0) << "chain-wide data has no branch column";
    }
    // A declared filter column has to be part of the result, or the check of the rows below would
    // be skipped unnoticed.
    if (!def.scope.column.empty()) {
      ASSERT_GE(branchCol, 0);
    }
    if (branchCol >= 0) {
      for (const Row& r : rows.rows) EXPECT_EQ(r[std::size_t(branchCol)].toString(), "0002");
    }

    // What the whole chain sees with the same parameters: the filter left rows out.
    RpcReply all = lookup("admin", def.unit, def.name, paramsFor("0002", establishment2));
    ASSERT_TRUE(all.ok) << all.error;
    // Counts queries where the parameters alone would have let more through: if admin gets 5 rows
    // and loja2 gets 2, the column filter took away 3.
    if (!def.scope.column.empty() && all.result.packet().rows.size() > rows.rows.size()) ++filteredByColumn;

    // Another branch's rows through a parameter: refused to the scoped identity, served to the chain.
    if (!def.scope.branchParams.empty() || !def.scope.establishmentParams.empty()) {
      const SqlParams other = paramsFor("0001", establishment1);
      RpcReply refused = lookup("loja2", def.unit, def.name, other);
      EXPECT_EQ(refused.status, 403) << refused.error;
      // The refusal has to name the identity it was given to.
      EXPECT_NE(refused.error.find("loja2"), std::string::npos) << refused.error;
      RpcReply chain = lookup("admin", def.unit, def.name, other);
      ASSERT_TRUE(chain.ok) << chain.error;
      // A refusal counts as proof only if admin gets rows for the same request; otherwise there
      // was nothing to keep away.
      if (!chain.result.packet().rows.empty()) ++refusedWithRows;
      // The read-only branch identity meets the same limit as the writing one.
      EXPECT_EQ(lookup("leitor2", def.unit, def.name, other).status, 403);
    }
  }
  // The table is not vacuous: the column filter and the refusals kept rows of 0001 away.
  EXPECT_GE(filteredByColumn, 4);
  EXPECT_GE(refusedWithRows, 8);
}

// Requests that do not fit the catalogue get 400, while a well-formed request for a branch outside
// the identity's scope gets 403. The injected branch value falls in the second group because the
// text as a whole is not 0002.
TEST_P(SrvLookup, UnknownQueriesMissingExtraAndInjectedParametersAreRefused) {
  const std::string tables = scalar("SELECT COUNT(*) FROM FILIAL");
  struct Case {
    const char* what;
    const char* who;
    std::string unit, name;
    SqlParams params;
    int status;
  };
  const std::vector<Case> cases = {
      {"unknown query", "admin", "Cli_vnd08500", "qryNaoExiste", {}, 400},
      {"unknown unit", "admin", "Cli_vnd99999", "qryGrOper", {}, 400},
      {"SQL text as the name", "admin", "Cli_vnd08500", "SELECT * FROM CAIXA", {}, 400},
      {"missing parameter", "admin", "Cli_vnd08500", "qryValGrOper", {}, 400},
      {"a parameter the query does not have", "admin", "Cli_vnd08500", "qryGrOper", {{"P_CDFILIAL", "0001"}}, 400},
      {"an injected parameter name",
       "admin",
       "Cli_vnd08500",
       "qryValGrOper",
       {{"P_CDGRUPOPER", "01"}, {"P_X) OR (1=1", "1"}},
       400},
      {"an injected branch value", "loja2", "Cli_vnd08500", "adqCaixas", {{"P_CDFILIAL", "0002' OR '1'='1"}}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RpcReply r = lookup(c.who, c.unit, c.name, c.params);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_FALSE(r.error.empty());
  }
  // A value is bound, never spliced: an injected value matches nothing and changes nothing.
  RpcReply bound = lookup("admin", "Cli_vnd08500", "adqCaixas", {{"P_CDFILIAL", "0001' OR '1'='1"}});
  ASSERT_TRUE(bound.ok) << bound.error;
  EXPECT_TRUE(bound.result.packet().rows.empty());
  RpcReply dropped = lookup("admin", "Cli_vnd08500", "qryValGrOper", {{"P_CDGRUPOPER", "01'; DELETE FROM FILIAL; --"}});
  ASSERT_TRUE(dropped.ok) << dropped.error;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILIAL"), tables);
  // The same query with its parameter answers.
  RpcReply good = lookup("admin", "Cli_vnd08500", "qryValGrOper", {{"P_CDGRUPOPER", "01"}});
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.result.packet().rows.size(), 1u);
}

// The screens' lookup component over HTTP: a scoped token's pick lists hold its branch only.
TEST_P(SrvLookup, TheLookupComponentRunsItsNamedQueriesThroughTheServer) {
  // The refusals expected below would otherwise go to the error reporter in use.
  setServerErrorReporter([](const std::string&) {});
  connectLookupsToServer("127.0.0.1", http_->port(), tokens_.at("loja2"));
  TADOIBQuery filiais("qryPFilial");
  filiais.LoadNamed("Cli_vnd08500");
  filiais.Open();
  // FILIAL holds at least 0001 and 0002, so a single row shows that the branch filter was applied.
  ASSERT_EQ(filiais.RecordCount(), 1);
  EXPECT_EQ(filiais.FieldByName("CDFILIAL").AsString(), "0002");

  TADOIBQuery caixas("adqCaixas");
  caixas.LoadNamed("Cli_vnd08500");
  caixas.ParamByName("P_CDFILIAL").setAsString("0002");
  caixas.Open();
  EXPECT_GT(caixas.RecordCount(), 0);
  // The same component is opened again with another value, so the refusal comes from the server's
  // check of this request; the 403 arrives as an exception.
  caixas.ParamByName("P_CDFILIAL").setAsString("0001");
  EXPECT_THROW(caixas.Open(), EServerError);

  // A text of the client's own never reaches the server.
  TADOIBQuery own("qryPropria");
  own.SQL = "SELECT * FROM CAIXA";
  EXPECT_THROW(own.Open(), EDbError);

  TClientDataSet products;
  // Success is an empty text with the rows placed in products. A branch out of scope raises an
  // exception instead of returning a text.
  EXPECT_EQ(SQL_Pesquisa_Produto_CDS("0002", products), "");
  EXPECT_GT(products.RecordCount(), 0);
  EXPECT_THROW(SQL_Pesquisa_Produto_CDS("0001", products), EServerError);
}

// Checks both directions: what a reader gets to see of a stored connection string, and what is
// stored when a writer sends back a string with the password masked.
TEST_P(SrvLookup, ConnectionStringPasswordsReachOnlyWriters) {
  db_->execute(
      "UPDATE CAIXA SET DSSTRINGCON = 'Provider=PG;Server=db1;User ID=pdv;Password=s3gr3do;Database=loja' "
      "WHERE CDFILIAL = '0002'");
  // Two passwords in one string, at its start and its end and in different letter case, so masking
  // one occurrence or one spelling is not enough.
  db_->execute("UPDATE CAIXA SET DSSTRINGCON = 'password=outra;Server=db2;PASSWORD=mais' WHERE CDFILIAL = '0001'");
  struct Case {
    const char* who;
    const char* object;
    RpcArgs args;
    bool clear;
  };
  const std::vector<Case> cases = {
      {"admin", "Vnd08500.rdmParGeral", {"0002"}, true},   {"loja2", "Vnd08500.rdmParGeral", {"0002"}, true},
      {"leitor", "Vnd08500.rdmParGeral", {"0002"}, false}, {"leitor2", "Vnd08500.rdmParGeral", {"0002"}, false},
      {"leitor", "Vnd08500.rdmParGeral", {"0001"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + c.object);
    RpcReply r = call(c.who, c.object, "GetCaixa", c.args);
    ASSERT_TRUE(r.ok) << r.error;
    const DataPacket& p = r.result.packet();
    const int col = p.fieldIndex("DSSTRINGCON");
    ASSERT_GE(col, 0);
    // Rows without a connection string are skipped, so this count makes sure that at least one
    // string was really looked at.
    int seen = 0;
    for (const Row& row : p.rows) {
      const std::string s = row[std::size_t(col)].toString();
      if (s.empty()) continue;
      ++seen;
      const bool clear = s.find("s3gr3do") != std::string::npos || s.find("outra") != std::string::npos;
      EXPECT_EQ(clear, c.clear) << s;
      if (!c.clear) {
        EXPECT_EQ(s.find("mais"), std::string::npos) << s;
        EXPECT_NE(s.find("Server=db"), std::string::npos) << s;  // only the password parts are masked
        // The first letter is left out so that "Password=" and "password=" both match. In the
        // string of 0001 it is the lower-case part that is found.
        EXPECT_NE(s.find("assword=***"), std::string::npos) << s;
      }
    }
    EXPECT_GT(seen, 0);
  }
  // An empty password is masked as well, so the mask does not tell whether one was set. The key
  // keeps its own spelling.
  EXPECT_EQ(maskPasswords("Server=a;Password=x;Pwd=y;password=;User=b"),
            "Server=a;Password=***;Pwd=y;password=***;User=b");

  // A masked string that comes back, edited elsewhere or not at all, keeps the stored password.
  const DataPacket masked = call("leitor", "Vnd08500.rdmParGeral", "GetCaixa", {"0002"}).result.packet();
  const std::size_t col = std::size_t(masked.fieldIndex("DSSTRINGCON")),
                    name = std::size_t(masked.fieldIndex("NMCAIXA"));
  const std::string cd = masked.rows[0][std::size_t(masked.fieldIndex("CDCAIXA"))].toString();
  // As read by one who got it masked (the register's first row), with the name and the string set.
  auto save = [&](const Variant& conn, const char* caixa) {
    const DataPacket now = call("leitor", "Vnd08500.rdmParGeral", "GetCaixa", {"0002"}).result.packet();
    ChangeSet cs{now.fields, {}};
    ChangeRow r{ChangeKind::Modify, now.rows[0], now.rows[0], std::vector<bool>(now.fields.size(), false)};
    r.values[col] = conn;
    r.changed[col] = !(conn == now.rows[0][col]);
    r.values[name] = Variant(caixa);
    r.changed[name] = true;
    cs.rows.push_back(r);
    return call("loja2", "Vnd08500.rdmParGeral", "SetCaixa", {cs});
  };
  auto stored = [&] {
    return scalar("SELECT DSSTRINGCON FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '" + cd + "'");
  };
  RpcReply unchanged = save(masked.rows[0][col], "CAIXA A");
  ASSERT_TRUE(unchanged.ok) << unchanged.error;
  EXPECT_EQ(stored(), "Provider=PG;Server=db1;User ID=pdv;Password=s3gr3do;Database=loja");
  // The three asterisks stand for the password already stored: the server part changes to db9
  // while s3gr3do stays in place.
  RpcReply edited = save(Variant("Provider=PG;Server=db9;User ID=pdv;Password=***;Database=loja"), "CAIXA B");
  ASSERT_TRUE(edited.ok) << edited.error;
  EXPECT_EQ(stored(), "Provider=PG;Server=db9;User ID=pdv;Password=s3gr3do;Database=loja");
  EXPECT_EQ(scalar("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '" + cd + "'"), "CAIXA B");
}

// The attempts run on db_, the very connection the server uses, so it is the database that has to
// refuse them and not a check in the server's methods.
TEST_P(SrvLookup, AuditRowsCannotBeChangedOrDeletedThroughTheServersConnection) {
  // An entry written by a change through the server.
  const DataPacket caixas = call("admin", "Vnd08500.rdmParGeral", "GetCaixa", {"0002"}).result.packet();
  ASSERT_FALSE(caixas.rows.empty());
  ChangeSet cs{caixas.fields, {}};
  // The original and the new values start as equal copies with no flag set; the two lines below
  // then change one column and flag it.
  ChangeRow row{ChangeKind::Modify, caixas.rows[0], caixas.rows[0], std::vector<bool>(caixas.fields.size(), false)};
  row.values[std::size_t(caixas.fieldIndex("NMCAIXA"))] = Variant("CAIXA AUDITADO");
  row.changed[std::size_t(caixas.fieldIndex("NMCAIXA"))] = true;
  cs.rows.push_back(row);
  RpcReply w = call("admin", "Vnd08500.rdmParGeral", "SetCaixa", {cs});
  ASSERT_TRUE(w.ok) << w.error;
  const std::string before = scalar("SELECT COUNT(*) FROM AUDITORIA");
  // The table must hold a row before the attempts: a row trigger, the one kind SQLite has, does
  // not fire for a statement that touches no row.
  ASSERT_NE(before, "0");
  std::vector<std::string> attempts = {"UPDATE AUDITORIA SET NMIDENTIDADE = 'ninguem'", "DELETE FROM AUDITORIA"};
  // SQLite has no TRUNCATE statement, so there it would fail on its syntax and prove nothing.
  if (GetParam() == Engine::PostgreSQL) attempts.push_back("TRUNCATE AUDITORIA");
  for (const std::string& sql : attempts) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(db_->execute(sql), EDbError);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AUDITORIA"), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AUDITORIA WHERE NMIDENTIDADE = 'ninguem'"), "0");
  // Inserting goes on.
  db_->execute(
      "INSERT INTO AUDITORIA (DTAUDITORIA, NRSEQAUDIT, NMIDENTIDADE, NMOBJETO, NMMETODO, IDOPERACAO) "
      "VALUES (CURRENT_TIMESTAMP, 2, 'admin', 'x', 'y', 'M')");
  EXPECT_EQ(std::stoi(scalar("SELECT COUNT(*) FROM AUDITORIA")), std::stoi(before) + 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SrvLookup, ::testing::ValuesIn(testEngines()), engineName);

// The database roles of docs/security.md, as written there: an owner that creates the schema and
// a server role that changes the data, appends to the audit and can neither rewrite nor erase it,
// nor drop or disable its triggers.
TEST(AuditRoles, TheServersRoleAppendsToTheAuditAndCannotRewriteIt) {
  const char* base = std::getenv("VND_TEST_PG");
  if (!base || !*base || !engineListed(Engine::PostgreSQL)) GTEST_SKIP() << "no PostgreSQL";
  const std::string uri = base;
  // Roles belong to the whole PostgreSQL server and not to one database, so the process id keeps
  // parallel runs from colliding.
  const std::string tag = std::to_string(getpid());
  const std::string owner = "vnd_dono_" + tag, serverRole = "vnd_servidor_" + tag, schema = "vnd_papeis_" + tag;
  // "postgresql://user@host..." as another user, in the schema.
  auto as = [&](const std::string& user) {
    const std::size_t at = uri.find('@'), scheme = uri.find("://") + 3;
    return bench_uri(uri.substr(0, scheme) + user + uri.substr(at), schema);
  };
  auto admin = DbConnection::open(uri);
  admin->executeScript("CREATE ROLE " + owner + " LOGIN; CREATE ROLE " + serverRole +
                       " LOGIN; GRANT CREATE ON DATABASE " +
                       admin->query("SELECT current_database()").rows[0][0].toString() + " TO " + owner);
  // A destructor does the clean-up so that it also runs when an ASSERT leaves the test early. It
  // is declared after admin, which it needs, and before the connections of the two roles, which
  // are therefore closed by the time it runs. What the roles own or were granted goes first,
  // because PostgreSQL refuses to drop a role that something still depends on. Errors are
  // swallowed since an exception leaving a destructor would end the process.
  struct Cleanup {
    DbConnection& db;
    std::string owner, server, schema, dbName;
    ~Cleanup() {
      try {
        db.executeScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE; REVOKE CREATE ON DATABASE " + dbName +
                         " FROM " + owner + "; DROP OWNED BY " + server + "; DROP ROLE " + server + "; DROP OWNED BY " +
                         owner + "; DROP ROLE " + owner);
      } catch (...) {
      }
    }
  } cleanup{*admin, owner, serverRole, schema, admin->query("SELECT current_database()").rows[0][0].toString()};

  {
    // The owner: the schema, its data and the audit table with its triggers (vnd-server init).
    auto own = DbConnection::open(uri.substr(0, uri.find("://") + 3) + owner + uri.substr(uri.find('@')));
    // Done on a connection of its own; the later ones name the schema in their search path.
    own->executeScript("CREATE SCHEMA " + schema);
  }
  auto own = DbConnection::open(as(owner));
  createSchema(*own);
  DemoOptions opt;
  opt.products = 20;
  loadDemoData(*own, opt);
  ensureAuditTable(*own);
  // The grants come last, when the tables they concern exist.
  own->executeScript(serverRoleGrants(schema, serverRole));

  auto srv = DbConnection::open(as(serverRole));
  ensureAuditTable(*srv);  // what the server does at start-up: nothing left to create
  // Calls go straight to the registry, without HTTP or an identity, so the database role is what
  // limits them.
  ServerRegistry registry(singleConnectionSource(*srv));
  registerAllObjects(registry);
  const DataPacket caixas = registry.dispatch("Vnd08500.rdmParGeral", "GetCaixa", {"0001"}).result.packet();
  ASSERT_FALSE(caixas.rows.empty());
  ChangeSet cs{caixas.fields, {}};
  ChangeRow row{ChangeKind::Modify, caixas.rows[0], caixas.rows[0], std::vector<bool>(caixas.fields.size(), false)};
  row.values[std::size_t(caixas.fieldIndex("NMCAIXA"))] = Variant("CAIXA DO PAPEL");
  row.changed[std::size_t(caixas.fieldIndex("NMCAIXA"))] = true;
  cs.rows.push_back(row);
  RpcReply w = registry.dispatch("Vnd08500.rdmParGeral", "SetCaixa", {cs});
  ASSERT_TRUE(w.ok) << w.error;
  // One entry, from the save above: loading the demo data wrote none, and the server role was able
  // to append.
  EXPECT_EQ(srv->query("SELECT COUNT(*) FROM AUDITORIA").rows[0][0].toInt(), 1);

  // The first three try to change the rows. The last three would remove the protection itself, and
  // PostgreSQL leaves those to the table's owner.
  for (const std::string& sql :
       {std::string("UPDATE AUDITORIA SET NMIDENTIDADE = 'x'"), std::string("DELETE FROM AUDITORIA"),
        std::string("TRUNCATE AUDITORIA"), std::string("ALTER TABLE AUDITORIA DISABLE TRIGGER ALL"),
        std::string("DROP TRIGGER auditoria_somente_inclusao ON AUDITORIA"), std::string("DROP TABLE AUDITORIA")}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(srv->execute(sql), EDbError);
  }
  EXPECT_EQ(srv->query("SELECT COUNT(*) FROM AUDITORIA").rows[0][0].toInt(), 1);
  // Even the owner's own connection cannot rewrite the trail without first dropping the trigger.
  EXPECT_THROW(own->execute("DELETE FROM AUDITORIA"), EDbError);
}

}  // namespace
