// Comparison and selective copy of "Vnd08500.rdmConfig" and the configuration file, on SQLite
// and PostgreSQL, called in-process and over HTTP.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/audit.h"
#include "server/config_copy.h"
#include "server/identity.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/support/demo_db.h"
#include "tests/support/served_objects.h"

namespace {

// Checks how the configuration of registers, stores and branches is compared, copied in chosen
// groups and exported to JSON. A copy takes two steps: a preview packet is made first, then that
// same packet goes to SetCopiaSelecionada, which applies it or refuses it whole. The main fixture
// repeats its tests for each engine and route, and changes and reads the tables by SQL on the
// connection that also serves the calls. The last suite puts an identity check before the HTTP
// server to test the limits by branch.
enum class Via { InProcess, Http };
using Param = std::tuple<Engine, Via>;

// Builds names such as SQLite_Http or PostgreSQL_InProcess, which must be unique within the suite.
// An engine other than SQLite is named PostgreSQL.
std::string paramName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) == Engine::SQLite ? "SQLite" : "PostgreSQL") +
         (std::get<1>(info.param) == Via::Http ? "_Http" : "_InProcess");
}

constexpr const char* kConfig = "Vnd08500.rdmConfig";
// The order by key lets two snapshots be compared row by row, and puts register 0001/001 first,
// which the selective copy test uses as its source row.
const char* kAllRegisters = "SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA";

class SrvConfig : public ::testing::TestWithParam<Param> {
 protected:
  // The order matters: the registry is built on the open connection, and the served objects on the
  // filled registry.
  void SetUp() override {
    tdb_ = std::make_unique<DemoDatabase>(std::get<0>(GetParam()), 60);
    db_ = &tdb_->db();
    // Created up front because tests count its rows before they make their first call that writes.
    ensureAuditTable(*db_);
    registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
    registerAllObjects(*registry_);
    served_ = std::make_unique<ServedObjects>(*registry_, std::get<1>(GetParam()) == Via::Http);
  }
  // Ends the serving before the registry and the database under it are destroyed.
  void TearDown() override { served_.reset(); }

  // Opens a new connection for each call and returns the reply unjudged, so tests of refusals can
  // look at ok and error themselves.
  RpcReply call(const std::string& method, RpcArgs args) {
    TNetConnection net(kConfig);
    // Applies the route chosen in SetUp to this connection, so it has to come before Open.
    served_->point(net);
    net.Open();
    return net.Call(method, std::move(args));
  }
  // For calls that should succeed. A refusal is recorded as a failure but does not stop the test:
  // the caller goes on with an empty packet.
  DataPacket get(const std::string& method, RpcArgs args) {
    RpcReply r = call(method, std::move(args));
    EXPECT_TRUE(r.ok) << method << ": " << r.error;
    return r.ok ? r.result.packet() : DataPacket{};
  }
  // Reads the first cell of the first row, so the query must return at least one row, as COUNT(*)
  // without grouping does.
  std::int64_t count(const std::string& sql) { return db_->query(sql).rows[0][0].toInt(); }

  // Members are destroyed in reverse order, so the database declared first outlives the registry
  // and the served objects that use it.
  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<ServedObjects> served_;
};

// The fields marked different, in table order.
std::vector<std::string> differing(const DataPacket& cmp) {
  std::vector<std::string> out;
  // Each row of a comparison is one parameter: CAMPO holds its column name and DIFERENTE is "S"
  // when the two sides differ.
  for (const Row& r : cmp.rows)
    if (r[cmp.fieldIndex("DIFERENTE")].toString() == "S") out.push_back(r[cmp.fieldIndex("CAMPO")].toString());
  return out;
}

// Returns the value from the first row for the field. A field missing from the comparison gives
// "?", so the expectation fails with a readable value.
std::string valueIn(const DataPacket& cmp, const std::string& field, const char* column) {
  for (const Row& r : cmp.rows)
    if (r[cmp.fieldIndex("CAMPO")].toString() == field) return r[cmp.fieldIndex(column)].toString();
  return "?";
}

// Makes register 0001/002 a copy of 0001/001 in every compared parameter.
void makeTwins(DbConnection& db) {
  // Builds the SET list from the configuration table itself, one subselect per parameter, so a
  // parameter added there is copied here too without a change to this test.
  std::string set;
  for (const ConfigParam& p : configTable(ConfigKind::Register).params)
    set += std::string(set.empty() ? "" : ", ") + p.field + " = (SELECT " + p.field +
           " FROM CAIXA S WHERE S.CDFILIAL = '0001' AND S.CDCAIXA = '001')";
  db.execute("UPDATE CAIXA SET " + set + " WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
}

TEST_P(SrvConfig, ComparisonOfTwoRegistersMarksExactlyTheParametersThatDiffer) {
  makeTwins(*db_);
  // Twins must show no difference first; otherwise the list expected further down could contain
  // differences from the demo data.
  EXPECT_TRUE(differing(get("GetComparacao", {"caixa", "0001", "001", "0001", "002"})).empty());

  db_->execute("UPDATE CAIXA SET IDCOLETOR = 'R' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  db_->execute(
      "UPDATE CAIXA SET IDCOLETOR = 'P', VRLIMSANGRIA = 987.25, DSDIRBACARQ = '/outro/backup' "
      "WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
  DataPacket cmp = get("GetComparacao", {"caixa", "0001", "001", "0001", "002"});
  // The expected order is that of the configuration table, not that of the UPDATE, which sets
  // IDCOLETOR first.
  EXPECT_EQ(differing(cmp), (std::vector<std::string>{"VRLIMSANGRIA", "IDCOLETOR", "DSDIRBACARQ"}));
  // Display texts, not codes; the label of the page beside them.
  EXPECT_EQ(valueIn(cmp, "IDCOLETOR", "VALORA"), "Recebedor");
  // The stored code is P, so the comparison has translated it to its text.
  EXPECT_EQ(valueIn(cmp, "IDCOLETOR", "VALORB"), "Pedidos");
  EXPECT_EQ(valueIn(cmp, "IDCOLETOR", "PARAMETRO"), "Tipo de Caixa");
  EXPECT_EQ(valueIn(cmp, "VRLIMSANGRIA", "VALORB"), "987.25");
  // A connection string is compared but never shown in clear.
  db_->execute("UPDATE CAIXA SET DSSTRINGCON = 'User=pdv;Password=segredo;' WHERE CDFILIAL = '0001'");
  cmp = get("GetComparacao", {"caixa", "0001", "001", "0001", "002"});
  // The mask is as long as the value: seven letters become seven asterisks, and the rest of the
  // string stays readable.
  EXPECT_EQ(valueIn(cmp, "DSSTRINGCON", "VALORA"), "User=pdv;Password=*******;");
  // The key in another letter case is the same key.
  db_->execute("UPDATE CAIXA SET DSSTRINGCON = 'User=pdv;password=abc;PASSWORD=xy' WHERE CDFILIAL = '0001'");
  cmp = get("GetComparacao", {"caixa", "0001", "001", "0001", "002"});
  // Every matching key is masked, not just the first, and each keeps the spelling it was stored
  // with.
  EXPECT_EQ(valueIn(cmp, "DSSTRINGCON", "VALORA"), "User=pdv;password=***;PASSWORD=**");
}

TEST_P(SrvConfig, StoresAndBranchesCompareInDisplayTexts) {
  // Both sides are set explicitly, so they differ whatever the demo data holds. The two stores
  // share a code and are told apart by branch.
  db_->execute("UPDATE PARLOJA SET IDCONTCVALE = 'S' WHERE CDFILIAL = '0001' AND CDLOJA = '0000000001'");
  db_->execute("UPDATE PARLOJA SET IDCONTCVALE = 'N' WHERE CDFILIAL = '0002' AND CDLOJA = '0000000001'");
  DataPacket lojas = get("GetComparacao", {"loja", "0001", "0000000001", "0002", "0000000001"});
  EXPECT_EQ(valueIn(lojas, "IDCONTCVALE", "VALORA"), "Sim");
  EXPECT_EQ(valueIn(lojas, "IDCONTCVALE", "VALORB"), "Não");
  EXPECT_EQ(valueIn(lojas, "IDCONTCVALE", "DIFERENTE"), "S");
  // A branch is identified by its own code alone, so the second part of each key is empty.
  DataPacket filiais = get("GetComparacao", {"filial", "0001", "", "0002", ""});
  // The comparison has one row per parameter of the table, including those that are equal.
  EXPECT_EQ(filiais.rows.size(), configTable(ConfigKind::Branch).params.size());
  // An absent register is an error that names its code, not a comparison against blanks.
  RpcReply missing = call("GetComparacao", {"caixa", "0001", "001", "0001", "999"});
  ASSERT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("999"), std::string::npos) << missing.error;
}

// Copy TEF and directories of 0001/001 to 0001/002, 0001/003 and 0002/001: those destinations
// change exactly in the fields of the two groups, every other column and register stays.
TEST_P(SrvConfig, SelectiveCopyChangesExactlyTheChosenGroupsOnEveryDestination) {
  db_->execute(
      "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '55554444', DSENDIPSITEF = '10.5.5.5', "
      "DSDIRFOTOPR = '/modelo/fotos', TPEXTFOTOPR = 'GIF', DSDIRIMPARQ = '/modelo/imp', "
      "DSDIREXPARQ = '/modelo/exp', DSDIRBACARQ = '/modelo/bak' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  // Gives 0001/003 known starting values, so the texts in the preview can be checked, and a
  // terminal of its own that the copy must keep.
  db_->execute(
      "UPDATE CAIXA SET IDUTILTEF = 'N', CDLOJATEF = NULL, DSENDIPSITEF = NULL, CDTERTEF = 'TERM0003' "
      "WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  // Both baselines are taken after the setup, so later differences come from the copy alone.
  const DataPacket before = db_->query(kAllRegisters);
  const std::int64_t auditBefore = count("SELECT COUNT(*) FROM AUDITORIA");

  // Groups are separated by semicolons. Destinations are pairs of code and branch, each part
  // closed by an underscore: 002_0001_ is register 002 of branch 0001.
  DataPacket preview = get("GetPreviaCopia", {"caixa", "0001", "001", "TEF;Diretórios", "002_0001_003_0001_001_0002_"});
  ASSERT_FALSE(preview.empty());
  // Per destination: the TEF group (mode, store code, address, terminal kept) and five directory fields.
  EXPECT_EQ(preview.rows.size(), 3u * 8u);
  for (const Row& r : preview.rows) {
    if (r[preview.fieldIndex("CDFILIAL")].toString() == "0001" && r[preview.fieldIndex("CODIGO")].toString() == "003" &&
        r[preview.fieldIndex("CAMPO")].toString() == "IDUTILTEF") {
      // The stored N and T appear as their display texts, and ALTERA marks that applying the copy
      // would change this field.
      EXPECT_EQ(r[preview.fieldIndex("ATUAL")].toString(), "Não utiliza TEF");
      EXPECT_EQ(r[preview.fieldIndex("NOVO")].toString(), "Utiliza TEF Dedicado");
      EXPECT_EQ(r[preview.fieldIndex("ALTERA")].toString(), "S");
    }
  }
  // The preview goes back unchanged as the order to copy. The result counts destinations, so it is
  // 3 and not the 24 rows of the preview.
  RpcReply r = call("SetCopiaSelecionada", {"caixa", RpcValue(preview)});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result.scalar().toInt(), 3);

  const DataPacket after = db_->query(kAllRegisters);
  ASSERT_EQ(after.rows.size(), before.rows.size());
  // The eight columns that may change. CDTERTEF is left out because each register keeps its own
  // terminal.
  const std::set<std::string> copied{"IDUTILTEF",   "CDLOJATEF",   "DSENDIPSITEF", "DSDIRFOTOPR",
                                     "TPEXTFOTOPR", "DSDIRIMPARQ", "DSDIREXPARQ",  "DSDIRBACARQ"};
  const Row& src = after.rows[0];
  // Confirms that the first row is the source before its values serve as the reference.
  ASSERT_EQ(src[after.fieldIndex("CDCAIXA")].toString(), "001");
  int destinations = 0;
  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    const std::string fil = after.rows[i][after.fieldIndex("CDFILIAL")].toString();
    const std::string cx = after.rows[i][after.fieldIndex("CDCAIXA")].toString();
    const bool dest = (fil == "0001" && (cx == "002" || cx == "003")) || (fil == "0002" && cx == "001");
    // Adds 1 for a destination and 0 otherwise; the total checked after the loop proves that all
    // three were met.
    destinations += dest;
    for (std::size_t c = 0; c < after.fields.size(); ++c) {
      SCOPED_TRACE(fil + "/" + cx + " " + after.fields[c].name);
      // A destination is held to the source only in the copied columns. Everything else, the
      // source register included, must equal the earlier snapshot.
      if (dest && copied.count(after.fields[c].name)) EXPECT_EQ(after.rows[i][c], src[c]);
      else EXPECT_EQ(after.rows[i][c], before.rows[i][c]);
    }
  }
  EXPECT_EQ(destinations, 3);
  // One operation: the call with its arguments and one entry per register it changed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM AUDITORIA") - auditBefore, 4);
  // This filter and the next split the four new entries: one for the call, three for the changed
  // registers.
  EXPECT_EQ(count("SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'SetCopiaSelecionada' AND IDOPERACAO = 'M'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'SetCopiaSelecionada' AND NMTABELA = 'CAIXA'"), 3);
}

TEST_P(SrvConfig, ADestinationChangedSinceThePreviewRefusesTheWholeCopy) {
  db_->execute("UPDATE CAIXA SET DSDIRFOTOPR = '/modelo/fotos' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  DataPacket preview = get("GetPreviaCopia", {"caixa", "0001", "001", "Diretórios", "002_0001_003_0001_001_0002_"});
  ASSERT_FALSE(preview.empty());
  // Someone else changes a parameter of the last destination that the copy would leave alone.
  db_->execute(
      "UPDATE CAIXA SET TPEXTFOTOPR = CASE WHEN TPEXTFOTOPR = 'BMP' THEN 'JPG' ELSE 'BMP' END "
      "WHERE CDFILIAL = '0002' AND CDCAIXA = '001'");
  // Taken after the outside change, so equality at the end means that the refused copy wrote
  // nothing, not even to the two destinations that were still as previewed.
  const DataPacket before = db_->query(kAllRegisters);
  const std::int64_t auditBefore = count("SELECT COUNT(*) FROM AUDITORIA");
  RpcReply r = call("SetCopiaSelecionada", {"caixa", RpcValue(preview)});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Tipo de Foto"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("Nada foi copiado"), std::string::npos) << r.error;
  EXPECT_EQ(db_->query(kAllRegisters), before);
  // A refused copy leaves no audit entry either, neither for the call nor for a register.
  EXPECT_EQ(count("SELECT COUNT(*) FROM AUDITORIA"), auditBefore);
}

TEST_P(SrvConfig, BadCopyArgumentsAreRefused) {
  struct Case {
    RpcArgs args;
    // Text that the error must contain, mostly the offending argument itself.
    const char* says;
  };
  // In order: an unknown group, a destination code without its branch (003_), the source as its
  // own destination, an absent register, an unknown kind, and the connection string, which is not
  // accepted as a group to copy.
  const std::vector<Case> cases = {
      {{"caixa", "0001", "001", "Cores", "002_0001_"}, "Cores"},
      {{"caixa", "0001", "001", "TEF", "002_0001_003_"}, "inválida"},
      {{"caixa", "0001", "001", "TEF", "001_0001_"}, "origem"},
      {{"caixa", "0001", "001", "TEF", "998_0001_"}, "998"},
      {{"mesa", "0001", "001", "TEF", "002_0001_"}, "mesa"},
      {{"caixa", "0001", "001", "String de Conexão", "002_0001_"}, "String de Conexão"},
  };
  for (const Case& c : cases) {
    RpcReply r = call("GetPreviaCopia", c.args);
    ASSERT_FALSE(r.ok) << c.says;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

TEST_P(SrvConfig, AStoreCopyFollowsTheSamePreview) {
  db_->execute(
      "UPDATE PARLOJA SET DSDIRUNIARQ = '/lojas/modelo', IDCONTCVALE = 'S', VRCOMISVENDA = 12.5 "
      "WHERE CDFILIAL = '0001' AND CDLOJA = '0000000001'");
  // Ordered by key, so the same index means the same store in both snapshots; the copy updates
  // rows and adds none.
  const DataPacket before = db_->query("SELECT * FROM PARLOJA ORDER BY CDFILIAL, CDLOJA");
  // Only DSDIRUNIARQ and IDCONTCVALE of the three values set above belong to this group; the
  // commission is there to show that other groups stay out.
  DataPacket preview = get("GetPreviaCopia", {"loja", "0001", "0000000001", "Parâmetros da Loja", "0000000001_0002_"});
  RpcReply r = call("SetCopiaSelecionada", {"loja", RpcValue(preview)});
  ASSERT_TRUE(r.ok) << r.error;
  const DataPacket after = db_->query("SELECT * FROM PARLOJA ORDER BY CDFILIAL, CDLOJA");
  const char* dest =
      "SELECT DSDIRUNIARQ, IDCONTCVALE, VRCOMISVENDA FROM PARLOJA WHERE CDFILIAL = '0002' AND CDLOJA = '0000000001'";
  EXPECT_EQ(db_->query(dest).rows[0][0].toString(), "/lojas/modelo");
  EXPECT_EQ(db_->query(dest).rows[0][1].toString(), "S");
  EXPECT_NE(db_->query(dest).rows[0][2].toString(), "12.5");  // another group's: stays
  int changedRows = 0;
  // Compares whole rows and adds 1 for each that differs, so a write to a store that was not
  // chosen would push the count above 1.
  for (std::size_t i = 0; i < after.rows.size(); ++i) changedRows += after.rows[i] != before.rows[i];
  EXPECT_EQ(changedRows, 1);
}

// A register exported to a file and imported into another branch compares equal to the source,
// except for what is each register's own (name, terminal, connection) and the associated
// registers, which name registers of the source's branch.
TEST_P(SrvConfig, ExportedConfigurationImportedToAnotherBranchComparesEqual) {
  db_->execute(
      "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '11223344', DSENDIPSITEF = '10.7.7.7', "
      "VRABERCAIX = 250.75, DSSTRINGCON = 'User=pdv;Password=segredo;' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  const std::string json = exportConfigJson(*db_, ConfigKind::Register, "0001", "001");
  // Neither the password nor the field that holds it may reach the file, so an import cannot carry
  // a connection to another register.
  EXPECT_EQ(json.find("segredo"), std::string::npos);
  EXPECT_EQ(json.find("DSSTRINGCON"), std::string::npos);
  EXPECT_NE(json.find("\"texto\": \"Utiliza TEF Dedicado\""), std::string::npos) << json;
  // Two exports of unchanged data must be the same text, so nothing that varies from call to call
  // may be written into it.
  EXPECT_EQ(exportConfigJson(*db_, ConfigKind::Register, "0001", "001"), json);  // stable

  const ConfigFile file = parseConfigJson(json);
  std::string groups;
  // Joins all groups with a semicolon after each, so the list ends in one, which parseConfigGroups
  // has to accept.
  for (const std::string& g : configTable(ConfigKind::Register).groups()) groups += g + ";";
  // The source values come from the file, so the preview is made directly instead of through
  // GetPreviaCopia. Destinations here are pairs of branch and code, the reverse of the order in
  // the text form.
  DataPacket preview = previewConfigCopy(*db_, ConfigKind::Register, file.values, file.branch,
                                         parseConfigGroups(ConfigKind::Register, groups), {{"0002", "001"}});
  RpcReply r = call("SetCopiaSelecionada", {"caixa", RpcValue(preview)});
  ASSERT_TRUE(r.ok) << r.error;

  const std::vector<std::string> diff = differing(get("GetComparacao", {"caixa", "0001", "001", "0002", "001"}));
  // The differences may be any subset of these five fields; one outside the list means that a
  // parameter was lost on the way through the file.
  for (const std::string& f : diff) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(f == "NMCAIXA" || f == "CDTERTEF" || f == "DSSTRINGCON" || f == "DSCAIXAVEN" || f == "DSCAIXATAB");
  }
  // The connection string was set only at the source and is not exported, so it has to remain
  // different.
  EXPECT_NE(std::find(diff.begin(), diff.end(), "DSSTRINGCON"), diff.end());
}

// Every available engine with both routes: two engines give four parameter sets.
std::vector<Param> params() {
  std::vector<Param> out;
  for (Engine e : testEngines())
    for (Via v : {Via::InProcess, Via::Http}) out.emplace_back(e, v);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Engines, SrvConfig, ::testing::ValuesIn(params()), paramName);

// A scoped identity copies only within its branches: one destination outside refuses all.
class SrvConfigScope : public ::testing::TestWithParam<Engine> {};

TEST_P(SrvConfigScope, ADestinationOutsideTheScopeRefusesTheWholeCopy) {
  DemoDatabase tdb(GetParam(), 20);
  DbConnection* db = &tdb.db();
  const std::string token = newToken();
  const std::string file = ::testing::TempDir() + "/identidades-config-" + std::to_string(getpid());
  // The file holds only the hash, while the client below sends the token itself. The line limits
  // this identity to branch 0001, with write access.
  std::ofstream(file) << "gerente " + tokenHash(token) + " 0001 escrita\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  IdentityStore store(file);
  ServerRegistry registry(singleConnectionSource(*db));
  registerAllObjects(registry);
  HttpServerOptions o;
  o.logToStderr = false;
  o.log = [](const std::string&) {};
  // Captures the store by reference. The store and the registry are declared before the server, so
  // they outlive it.
  o.identify = [&](const std::string& bearer) { return store.identify(bearer); };
  HttpServer http(registry, o);
  http.start();
  // Made after start(), when the server's port can be asked for.
  auto t = makeHttpTransport("127.0.0.1", http.port(), token);

  // Register 002 of branch 0001 is within the scope, but 0002 is not, and one such destination is
  // enough to refuse even the preview with 403.
  RpcReply preview = t->call(kConfig, "GetPreviaCopia", {"caixa", "0001", "001", "TEF", "002_0001_001_0002_"});
  EXPECT_FALSE(preview.ok);
  EXPECT_EQ(preview.status, 403);
  // A preview made by someone with all branches, sent by the scoped identity.
  DataPacket full =
      previewConfigCopy(*db, ConfigKind::Register, *readConfigRecord(*db, ConfigKind::Register, "0001", "001"), "0001",
                        {"Diretórios"}, {{"0001", "002"}, {"0002", "001"}});
  // The packet also holds the permitted destination 0001/002, so the equality below shows that
  // this part was not applied either.
  const DataPacket before = db->query(kAllRegisters);
  RpcReply apply = t->call(kConfig, "SetCopiaSelecionada", {"caixa", RpcValue(full)});
  EXPECT_FALSE(apply.ok);
  EXPECT_EQ(apply.status, 403);
  // The message must name the branch that lies outside the scope.
  EXPECT_NE(apply.error.find("0002"), std::string::npos) << apply.error;
  EXPECT_EQ(db->query(kAllRegisters), before);
  // The same token with a destination in its own branch succeeds, so the refusals above came from
  // the scope and not from the identity.
  RpcReply own = t->call(kConfig, "GetPreviaCopia", {"caixa", "0001", "001", "TEF", "002_0001_"});
  EXPECT_TRUE(own.ok) << own.error;
  // Ends the serving before the identity file, the store and the database go away.
  http.stop();
  std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Engines, SrvConfigScope, ::testing::ValuesIn(testEngines()),
                         [](const ::testing::TestParamInfo<Engine>& i) {
                           return std::string(i.param == Engine::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
