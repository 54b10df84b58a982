// Branch, register and store methods of "Vnd08500.rdmParGeral" and the register export object,
// on SQLite and PostgreSQL, called in-process and over HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/support/demo_db.h"
#include "tests/support/served_objects.h"

namespace {

// The second half of each test parameter. SetUp reduces it to the boolean handed to ServedObjects,
// so a test body never needs to know which transport it runs on.
enum class Via { InProcess, Http };

using Param = std::tuple<Engine, Via>;

// Gives each instance a readable suffix such as SQLite_Http. The test framework accepts only
// letters, digits and underscores here and requires unique names, so a third engine would need its
// own text: everything that is not SQLite is labelled PostgreSQL.
std::string paramName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) == Engine::SQLite ? "SQLite" : "PostgreSQL") +
         (std::get<1>(info.param) == Via::Http ? "_Http" : "_InProcess");
}

constexpr const char* kParGeral = "Vnd08500.rdmParGeral";
constexpr const char* kExpConf = "Vnd08500.rdmExpConfCaixa";

// Each test gets a fixture of its own and with it a newly built DemoDatabase, which is why tests
// can delete branches or rewrite registers without putting them back. The members are declared in
// the order they depend on each other, so destruction runs from the served objects back to the
// database.
class SrvBranch : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<DemoDatabase>(std::get<0>(GetParam()), 200);
    db_ = &tdb_->db();
    // The registry is built over the same connection that the tests query through db_. Rows
    // prepared directly are therefore what the called methods work on, and their writes can be
    // checked directly afterwards.
    registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
    registerAllObjects(*registry_);
    served_ = std::make_unique<ServedObjects>(*registry_, std::get<1>(GetParam()) == Via::Http);
  }
  // Ends the serving side first, while the registry and the database it was built on still exist.
  void TearDown() override { served_.reset(); }

  // Opens a new connection for every call, so nothing on the client side carries over from one
  // call to the next. A refusal comes back as a reply with ok, status and error, which lets the
  // tests inspect it without catching anything.
  RpcReply call(const char* object, const std::string& method, RpcArgs args = {}) {
    TNetConnection net(object);
    // The connection has to be directed at the served objects before it is opened.
    served_->point(net);
    net.Open();
    return net.Call(method, std::move(args));
  }
  // For calls that are expected to succeed. A failure is recorded without stopping the test,
  // because a fatal assertion cannot be used in a function that returns a value. The caller then
  // receives an empty packet, so code that indexes its rows needs an assertion of its own first.
  DataPacket get(const char* object, const std::string& method, RpcArgs args = {}) {
    RpcReply r = call(object, method, std::move(args));
    EXPECT_TRUE(r.ok) << method << ": " << r.error;
    return r.ok ? r.result.packet() : DataPacket{};
  }
  // One value read directly from the database ("" for null or no row).
  std::string scalar(const std::string& sql, const SqlParams& p = {}) {
    // Only the first column of the first row is used. A query that can match several rows needs an
    // ORDER BY that agrees with the order of the method it is compared with.
    DataPacket d = db_->query(sql, p);
    return d.empty() ? std::string() : d.rows[0][0].toString();
  }
  // Reads the first row without checking that there is one, so it suits only queries that are sure
  // to return a row, such as COUNT(*) or a constant SELECT.
  std::int64_t count(const std::string& sql, const SqlParams& p = {}) { return db_->query(sql, p).rows[0][0].toInt(); }

  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<ServedObjects> served_;
};

std::vector<std::string> names(const DataPacket& p) {
  std::vector<std::string> n;
  for (const FieldDef& f : p.fields) n.push_back(f.name);
  return n;
}

// Runs of spaces count as one separator and never yield an empty entry, so the field lists below
// can be broken over several literals freely.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A word is stored when the space after it is met, so the last one is still pending here: "A B"
  // stores A inside the loop and B only at this point.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The names are compared position by position with the packet, so their order is part of the
// expectation. Adjacent literals are joined without a separator: each piece except the last must
// end in a space, or CDEMPRESA and CDINSCESTA would become one name.
const char* kParaVendFields =
    "CDFILIAL NMFILIAL CDPRODUTO CDCLIENTE IDATUEST QTDIGCDIDCON CDDIGCDIDCON IDCONSUMIOBR CDPARAVEND CDEMPRESA "
    "CDINSCESTA CDSERIE IDFORMAPRECO IDCUSFOPRECO IDPRECDIFCOM IDORIGVENDA NRDIAFATVEND IDPERDIGCONS NRDIASVENDA "
    "CDLOJA IDTIPMAPRESU CDINSCMUNI IDCRIPTOCONS QTDIGICOMAND CDTIPOCONS CDCCUSCLIE IDPERMARCDUP IDALTPRECO "
    "CDTPCONSDUP CDGRPRODPDV NRPOSINICONS NRPOSFINCONS CDPDVDLLSEG CDPOODLLSEG CDCXADLLSEG IDUTDLLEXSEG IDUTSUBTCONS "
    "NMCCUSCLIE NMGRUPPROD NRINSJURCLIE NMRAZSOCCLIE NMPRODUTO NMTIPOCONS CDTABEPREC NMTABEPREC CDARVPROD NMLOJA "
    "DSSERIE NMTPCONSDUP IDTPIJURCLIE IDIMPCUPFIS VRPEEMITROCO DTINITESCONS DTINICONSTOT IDACRIMPOSTO CDOPERADOR "
    "NMOPERADOR";
const char* kCaixaFields =
    "CDCAIXA NMCAIXA CDLOJA VRABERCAIX VRLIMSANGRIA IDUTILTEF IDUTILCHEQ IDPERTROCAOP IDEMIRECSANG IDEMIRELPROD "
    "IDCOLETOR IDTIPINFCONS IDTPTELAVE IDIMPVENDCON IDVERIFCOTA CDTIPOOPER NMTIPOOPER NMLOJA CDFILIAL DSDIRFOTOPR "
    "TPEXTFOTOPR DSDIRIMPARQ DSDIREXPARQ DSDIRBACARQ IDIMPREDZ IDTIPOCAIXA NRCONFTELA NMCONFTELA IDINFCLIECAI "
    "IDEXIMENDESC CDLOJATEF DSENDIPSITEF CDTERTEF DSSTRINGCON IDAUTOIMPTAB IDAUTOIMPVEN CDFILICONFTE IDTRIBRELPRO "
    "IDDIGCODPLM DSCAIXAVEN DSCAIXATAB";
const char* kParLojaFields =
    "CDLOJA NMLOJA CDFILIAL DSDIRUNIARQ IDCONTCVALE CDALMOXARIFE DSALMOXARIFE CDLOCALESTOQ DSLOCALESTOQ IDTIPOIMPDEL "
    "IDPORTIMPDEL IDEXPORTCDS NRDIAVALCVAL CDTABEPREC NMTABEPREC IDCOMANDAVEN IDCOUVERART CDPRODCOUVER IDCONSUMAMIN "
    "CDPRODCONSUM CDPRODCONSUF IDLUGARMESA IDRATEIOCOMI CDCLIENTERAT VRCOMISVENDA NMRAZSOCRATE IDTPIJURRATE "
    "CDARVCONSUM NMPRODCONSUM CDARVCONSUF NMPRODCONSUF CDARVCOUVER NMPRODCOUVER IDUTIVENDPAD CDVENDPADRAO "
    "NMRAZSOCVEN IDCOMISVENDA NRMINSEMCONS NMMESA NRMESAPADRAO IDCONTROPROD NRINSJURRATE CDPRODCOMVEN "
    "CDARVPRODCOMVEN NMPRODCOMVEN IDTIPCOBRA IDSOLOBSPED CDGRPOCORPED NMOBSARVPED IDSOLOBSCAN CDGRPOCORCAN "
    "NMOBSARVCAN CDCENTCUST NMCENTCUST";

// Every reading method with the arguments the screens pass: the listed fields in order, the
// rows the database holds for that selection, and one display name joined in.
TEST_P(SrvBranch, ReadMethodsReturnTheirFieldsAndRows) {
  // Gives every branch its PARAVEND row first. The case that asks for all branches expects as many
  // rows as FILIAL has, and the client and cost centre used as arguments are read from the row of
  // branch 0001.
  ASSERT_TRUE(call(kParGeral, "InsParaVend").ok);
  const std::string client = scalar("SELECT CDCLIENTE FROM PARAVEND WHERE CDFILIAL = '0001'");
  const std::string centre = scalar("SELECT CDCCUSCLIE FROM PARAVEND WHERE CDFILIAL = '0001'");
  ASSERT_FALSE(client.empty());
  struct Case {
    const char* object;
    std::string method;
    RpcArgs args;
    std::string fields;
    std::string countSql;      // rows expected
    std::string displayField;  // a joined name that must be filled in the first row ("" = none)
    std::string displaySql;    // its value read directly
  };
  // A constant countSql states the expected number outright, the others count the table. The
  // GetParaVend cases show how its arguments combine: an empty branch with "T" returns all
  // branches, a branch with an empty flag returns that one, and both empty return nothing.
  // GetCaixa likewise returns no rows for an empty branch, though still with its full field list.
  const std::vector<Case> cases = {
      {kParGeral,
       "GetParGeral",
       {},
       "CDPARGERAL CDGROPERPDV DSGRUPOPER IDCADPRODCMP",
       "SELECT COUNT(*) FROM PARGERAL",
       "DSGRUPOPER",
       "SELECT G.DSGRUPOPER FROM PARGERAL P JOIN GRUPOPER G ON G.CDGRUPOPER = P.CDGROPERPDV"},
      {kParGeral,
       "GetParaVend",
       {"", "T"},
       kParaVendFields,
       "SELECT COUNT(*) FROM FILIAL",
       "NMFILIAL",
       "SELECT NMFILIAL FROM FILIAL ORDER BY CDFILIAL"},
      {kParGeral,
       "GetParaVend",
       {"0002", ""},
       kParaVendFields,
       "SELECT 1",
       "NMRAZSOCCLIE",
       "SELECT C.NMRAZSOCCLIE FROM PARAVEND P JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE WHERE P.CDFILIAL = '0002'"},
      {kParGeral, "GetParaVend", {"", ""}, kParaVendFields, "SELECT 0", "", ""},
      {kParGeral,
       "GetCentCus",
       {client},
       "CDCCUSCLIE NMCCUSCLIE",
       "SELECT COUNT(*) FROM CCUSCLIE WHERE CDCLIENTE = '" + client + "'",
       "NMCCUSCLIE",
       "SELECT NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE = '" + client + "' ORDER BY CDCCUSCLIE"},
      {kParGeral, "GetValCCust", {client, centre}, "CDCCUSCLIE NMCCUSCLIE", "SELECT 1", "", ""},
      {kParGeral, "GetValCCust", {client, "ZZZZ"}, "CDCCUSCLIE NMCCUSCLIE", "SELECT 0", "", ""},
      {kParGeral,
       "GetCaixa",
       {"0001"},
       kCaixaFields,
       "SELECT COUNT(*) FROM CAIXA WHERE CDFILIAL = '0001'",
       "NMLOJA",
       "SELECT L.NMLOJA FROM CAIXA C JOIN LOJA L ON L.CDFILIAL = C.CDFILIAL AND L.CDLOJA = C.CDLOJA "
       "WHERE C.CDFILIAL = '0001' ORDER BY C.CDCAIXA"},
      {kParGeral, "GetCaixa", {""}, kCaixaFields, "SELECT 0", "", ""},
      {kParGeral,
       "GetParLoja",
       {"0001"},
       kParLojaFields,
       "SELECT COUNT(*) FROM LOJA WHERE CDFILIAL = '0001'",
       "NMLOJA",
       "SELECT NMLOJA FROM LOJA WHERE CDFILIAL = '0001' ORDER BY CDLOJA"},
      {kParGeral, "GetParamFilial", {"0001"}, "CDFILIAL IDUTILALMOX IDUTILLCESTQ", "SELECT 1", "", ""},
      {kExpConf,
       "GetCaixa",
       {},
       "CDCAIXA NMCAIXA CDFILIAL",
       "SELECT COUNT(*) FROM CAIXA",
       "NMCAIXA",
       "SELECT NMCAIXA FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    DataPacket p = get(c.object, c.method, c.args);
    EXPECT_EQ(names(p), split(c.fields));
    EXPECT_EQ(std::int64_t(p.rows.size()), count(c.countSql));
    if (!c.displayField.empty() && !p.rows.empty()) {
      int f = p.fieldIndex(c.displayField);
      ASSERT_GE(f, 0);
      // Checked apart from the comparison below, because a null reads as "" and scalar also gives
      // "" when it finds no row. Two missing names would otherwise count as equal.
      EXPECT_FALSE(p.rows[0][f].isNull());
      EXPECT_EQ(p.rows[0][f].toString(), scalar(c.displaySql));
    }
  }
  // Widths and kinds reach the client as the screens declare them.
  DataPacket caixa = get(kParGeral, "GetCaixa", {"0001"});
  EXPECT_EQ(caixa.fields[caixa.fieldIndex("DSSTRINGCON")].size, 500);
  EXPECT_EQ(caixa.fields[caixa.fieldIndex("NMCONFTELA")].size, 50);
  EXPECT_EQ(caixa.fields[caixa.fieldIndex("VRABERCAIX")].type, FieldType::Float);
  DataPacket pv = get(kParGeral, "GetParaVend", {"0001", ""});
  EXPECT_EQ(pv.fields[pv.fieldIndex("DTINITESCONS")].type, FieldType::DateTime);
  EXPECT_EQ(pv.fields[pv.fieldIndex("NMTPCONSDUP")].size, 20);
}

TEST_P(SrvBranch, BadArgumentsAreRefusedWithTheirField) {
  struct Case {
    const char* object;
    const char* method;
    RpcArgs args;
    const char* inError;
  };
  // In the setConfigCaixa rows the last argument decides how the second is read: a list of
  // registers for 1, a single register for 2. In the setExpConfCaixa rows "002_0001_003" breaks
  // off after a register without its branch, and "001_0001_" names the source itself as
  // destination. Each case has one thing wrong, so the expected fragment identifies the check that
  // refused it.
  const std::vector<Case> cases = {
      {kParGeral, "GetParaVend", {"0001", "X"}, "P_TCDFILIAL"},
      {kParGeral, "GetCaixa", {"00001"}, "CDFILIAL"},
      {kParGeral, "setConfigCaixa", {"0001", "001", 3}, "1 ou 2"},
      {kParGeral, "setConfigCaixa", {"9999", "001", 2}, "9999"},
      {kParGeral, "setConfigCaixa", {"0001", ",01,", 1}, "\",01,\""},
      {kParGeral, "setConfigCaixa", {"0001", "999", 2}, "999"},
      {kExpConf, "setExpConfCaixa", {"0001", "001", ""}, "destino"},
      {kExpConf, "setExpConfCaixa", {"0001", "001", "002_0001_003"}, "CDCAIXA_CDFILIAL_"},
      {kExpConf, "setExpConfCaixa", {"0001", "001", "001_0001_"}, "001"},
      {kExpConf, "setExpConfCaixa", {"0001", "999", "002_0001_"}, "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + std::string(" ") + c.inError);
    RpcReply r = call(c.object, c.method, c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.status, 400);
    // Looks for a fragment only, so the rest of the message can be reworded without touching this
    // test.
    EXPECT_NE(r.error.find(c.inError), std::string::npos) << r.error;
  }
  // The kind of setConfigCaixa is an integer, not a text.
  EXPECT_EQ(call(kParGeral, "setConfigCaixa", {"0001", "001", "2"}).status, 400);
}

// Builds the change set a screen would send after editing one row. The first copy of the row stays
// as it was read and serves as the old values, the second takes the new ones, and only the named
// fields are flagged as changed. The field names must exist in the packet, as the index is used
// unchecked.
ChangeSet modifyOf(const DataPacket& p, std::size_t row, const std::vector<std::pair<std::string, Variant>>& changes) {
  ChangeSet cs{p.fields, {}};
  ChangeRow r{ChangeKind::Modify, p.rows[row], p.rows[row], std::vector<bool>(p.fields.size(), false)};
  for (const auto& [field, value] : changes) {
    int f = p.fieldIndex(field);
    r.values[f] = value;
    r.changed[f] = true;
  }
  cs.rows.push_back(std::move(r));
  return cs;
}

// Each "Set" method: a modify (with a display name changed too, which is never written), a
// delete and an insert of the same record round-trip; a stale change set is refused whole.
TEST_P(SrvBranch, SetMethodsRoundTripAndRefuseStaleChanges) {
  // GetParaVend has a row for branch 0001 to change only once this method has made sure of it.
  ASSERT_TRUE(call(kParGeral, "InsParaVend").ok);
  struct Case {
    std::string get;
    RpcArgs args;
    std::string set;
    std::string table;
    std::string where;  // the first row's key, as SQL
    std::string field;  // a writable field
    Variant value;
    std::string display;     // a display-only field
    std::string displaySql;  // where that name lives
  };
  const std::vector<Case> cases = {
      {"GetParGeral",
       {},
       "SetParGeral",
       "PARGERAL",
       "CDPARGERAL = '0001'",
       "IDCADPRODCMP",
       "S",
       "DSGRUPOPER",
       "SELECT G.DSGRUPOPER FROM PARGERAL P JOIN GRUPOPER G ON G.CDGRUPOPER = P.CDGROPERPDV"},
      {"GetParaVend",
       {"0001", ""},
       "SetParaVend",
       "PARAVEND",
       "CDFILIAL = '0001'",
       "NRDIASVENDA",
       "45",
       "NMFILIAL",
       "SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'"},
      {"GetCaixa",
       {"0001"},
       "SetCaixa",
       "CAIXA",
       "CDFILIAL = '0001' AND CDCAIXA = '001'",
       "VRLIMSANGRIA",
       999.5,
       "NMLOJA",
       "SELECT L.NMLOJA FROM CAIXA C JOIN LOJA L ON L.CDFILIAL = C.CDFILIAL AND L.CDLOJA = C.CDLOJA "
       "WHERE C.CDFILIAL = '0001' AND C.CDCAIXA = '001'"},
      {"GetParLoja",
       {"0001"},
       "SetParLoja",
       "PARLOJA",
       "CDFILIAL = '0001' AND CDLOJA = '0000000001'",
       "DSDIRUNIARQ",
       "/srv/vnd/troca/nova",
       "NMLOJA",
       "SELECT NMLOJA FROM LOJA WHERE CDFILIAL = '0001' AND CDLOJA = '0000000001'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    DataPacket p = get(kParGeral, c.get, c.args);
    ASSERT_FALSE(p.rows.empty());
    const std::string displayBefore = scalar(c.displaySql);
    const std::string sel = "SELECT " + c.field + " FROM " + c.table + " WHERE " + c.where;
    const std::string before = scalar(sel);

    // Stale: another user changed the field since the read (the field is never null in the demo
    // rows); nothing of the change set is written.
    ASSERT_FALSE(before.empty());
    // The field is emptied, read in that state and then restored. The packet read in between thus
    // carries a null as its old value, while the table holds the original again. Null is used
    // because it fits text and numeric fields alike, so one sequence serves all four tables.
    db_->execute("UPDATE " + c.table + " SET " + c.field + " = NULL WHERE " + c.where);
    DataPacket fresh = get(kParGeral, c.get, c.args);
    db_->execute("UPDATE " + c.table + " SET " + c.field + " = :v WHERE " + c.where,
                 {{"v", p.rows[0][p.fieldIndex(c.field)]}});
    ChangeSet stale = modifyOf(fresh, 0, {{c.field, c.value}});
    RpcReply r = call(kParGeral, c.set, {stale});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 409) << r.error;
    // The refused set must leave the original value in place. The modify step below depends on
    // this too: it sends old values from the packet read at the start of the case, which are still
    // current only because the field was restored and the stale set wrote nothing.
    EXPECT_EQ(scalar(sel), before);

    // Modify.
    ASSERT_TRUE(call(kParGeral, c.set, {modifyOf(p, 0, {{c.field, c.value}, {c.display, "OUTRO NOME"}})}).ok);
    EXPECT_EQ(scalar(sel), c.value.toString());
    // The joined name is read from the table that owns it, so this shows that the "OUTRO NOME"
    // sent along did not reach that table, although it was flagged as changed and the call
    // succeeded.
    EXPECT_EQ(scalar(c.displaySql), displayBefore);

    // Delete, then insert the record back.
    DataPacket now = get(kParGeral, c.get, c.args);
    // A delete carries only the old values and the insert below only the new ones; the parts that
    // do not apply stay empty.
    ChangeSet del{now.fields, {{ChangeKind::Delete, now.rows[0], {}, {}}}};
    r = call(kParGeral, c.set, {del});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + c.table + " WHERE " + c.where), 0);
    ChangeSet ins{now.fields, {{ChangeKind::Insert, {}, now.rows[0], {}}}};
    r = call(kParGeral, c.set, {ins});
    ASSERT_TRUE(r.ok) << r.error;
    // The reinserted row came from the packet read after the modify, so the new value is expected
    // here and not the one the case started with.
    EXPECT_EQ(scalar(sel), c.value.toString());
  }
}

TEST_P(SrvBranch, InsParaVendCreatesOnlyMissingRows) {
  // Sets up the three situations the method has to tell apart: an existing branch whose row is
  // missing, a new branch that never had one, and a branch whose row holds a value of its own.
  db_->execute("DELETE FROM PARAVEND WHERE CDFILIAL = '0002'");
  db_->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0099', 'FILIAL NOVA')");
  db_->execute("UPDATE PARAVEND SET NRDIASVENDA = '77' WHERE CDFILIAL = '0001'");
  // The second pass finds nothing missing and must still succeed without adding rows. The equal
  // counts below would expose both a duplicate and a gap.
  for (int i = 0; i < 2; ++i) {
    RpcReply r = call(kParGeral, "InsParaVend");
    ASSERT_TRUE(r.ok) << r.error;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM PARAVEND"), count("SELECT COUNT(*) FROM FILIAL"));
  EXPECT_EQ(scalar("SELECT NRDIASVENDA FROM PARAVEND WHERE CDFILIAL = '0001'"), "77");
  DataPacket p = get(kParGeral, "GetParaVend", {"0099", ""});
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0][p.fieldIndex("NMFILIAL")].toString(), "FILIAL NOVA");
  // The test gave the new branch only a code and a name, so this value can come only from the row
  // creation.
  EXPECT_EQ(p.rows[0][p.fieldIndex("IDATUEST")].toString(), "1");
}

// A database refusal of a register row never shows its connection string.
TEST_P(SrvBranch, RegisterErrorsDoNotShowTheConnectionString) {
  DataPacket p = get(kParGeral, "GetCaixa", {"0001"});
  Row row = p.rows[0];
  // Moves the copied row to another key, leaving the null name on the next line as the intended
  // cause of the refusal.
  row[p.fieldIndex("CDCAIXA")] = "900";
  row[p.fieldIndex("NMCAIXA")] = Variant();
  row[p.fieldIndex("DSSTRINGCON")] = "Driver=SQLite;User=pdv;Password=segredo9;";
  RpcReply r = call(kParGeral, "SetCaixa", {ChangeSet{p.fields, {{ChangeKind::Insert, {}, row, {}}}}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.find("segredo9"), std::string::npos) << r.error;
  // The message must still name the table, so hiding the connection string by dropping the whole
  // error text would not pass.
  EXPECT_NE(r.error.find("CAIXA"), std::string::npos) << r.error;
}

// Kind 1: the change is recorded on the posted register (found by its stored table list) and no
// list of any register is rewritten: after 004 chose ",002,005,", 001 keeps ",002,003,".
TEST_P(SrvBranch, AssociatedRegistersChangeOnlyMarksThePostedRegister) {
  // Only 0001/104 should match the posted list. The others each come close in one way: 101 shares
  // a member, 107 is itself a member's neighbour with a shorter list, 110 has no list, and
  // 0002/104 has the identical list in another branch. They show that the whole list and the
  // branch both have to agree.
  const std::vector<std::tuple<const char*, const char*, Variant>> regs = {{"0001", "101", ",102,103,"},
                                                                           {"0001", "104", ",102,105,"},
                                                                           {"0001", "107", ",105,"},
                                                                           {"0001", "110", Variant()},
                                                                           {"0002", "104", ",102,105,"}};
  for (const auto& [fil, cx, list] : regs)
    db_->execute("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, DSCAIXATAB) VALUES (:f, :c, 'TESTE', :l)",
                 {{"f", fil}, {"c", cx}, {"l", list}});
  auto list = [&](const char* fil, const char* cx) {
    return scalar("SELECT DSCAIXATAB FROM CAIXA WHERE CDFILIAL = :f AND CDCAIXA = :c", {{"f", fil}, {"c", cx}});
  };
  auto mark = [&](const char* fil, const char* cx) {
    return scalar("SELECT IDTPALTCONF FROM CAIXA WHERE CDFILIAL = :f AND CDCAIXA = :c", {{"f", fil}, {"c", cx}});
  };
  // Registers that already carry a mark are counted beforehand, so the check after the call can
  // require exactly one more, whichever registers the demo data had marked.
  const std::string others = scalar("SELECT COUNT(*) FROM CAIXA WHERE IDTPALTCONF IS NOT NULL");

  RpcReply r = call(kParGeral, "setConfigCaixa", {"0001", ",102,105,", 1});
  ASSERT_TRUE(r.ok) << r.error;
  for (const auto& [fil, cx, before] : regs) {
    SCOPED_TRACE(std::string(fil) + "/" + cx);
    EXPECT_EQ(list(fil, cx), before.toString());
  }
  EXPECT_EQ(mark("0001", "104"), "1");
  EXPECT_FALSE(scalar("SELECT DTALTCONFCX FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '104'").empty());
  for (const auto& [fil, cx] : {std::pair{"0001", "101"}, {"0001", "107"}, {"0001", "110"}, {"0002", "104"}}) {
    SCOPED_TRACE(std::string(fil) + "/" + cx);
    EXPECT_EQ(mark(fil, cx), "");
  }
  EXPECT_EQ(std::stoi(scalar("SELECT COUNT(*) FROM CAIXA WHERE IDTPALTCONF IS NOT NULL")), std::stoi(others) + 1);

  // An emptied list names no register: nothing changes.
  ASSERT_TRUE(call(kParGeral, "setConfigCaixa", {"0001", "", 1}).ok);
  // Register 110 has a null list, the closest thing to the empty one posted, so this shows that an
  // empty list is not matched with registers that have none.
  EXPECT_EQ(mark("0001", "110"), "");
}

// The list travels in the key-list form only; anything else is refused and writes nothing.
TEST_P(SrvBranch, AssociatedRegisterListMustBeInTheKeyListForm) {
  // The stored list is made identical to the first refused value below. If the posted text were
  // simply compared with the column, register 001 would be found and marked, which the check after
  // the loop would reveal.
  db_->execute(
      "UPDATE CAIXA SET DSCAIXATAB = ';002;003;', IDTPALTCONF = NULL WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  // In order: the wrong separator, no closing comma, no opening comma, a code of two digits, one
  // of four, a character that is not a digit, and a list with no code at all. The completely empty
  // text is not among them, since the method accepts that as an emptied list.
  for (const char* bad : {";002;003;", ",002,003", "002,003,", ",02,003,", ",0020,", ",00?,", ","}) {
    SCOPED_TRACE(bad);
    RpcReply r = call(kParGeral, "setConfigCaixa", {"0001", bad, 1});
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Lista de caixas associados inválida"), std::string::npos) << r.error;
  }
  EXPECT_EQ(scalar("SELECT IDTPALTCONF FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '001'"), "");
  // With a well-formed list, an unknown kind and an unknown branch are still refused.
  EXPECT_FALSE(call(kParGeral, "setConfigCaixa", {"0001", ",002,", 3}).ok);
  EXPECT_FALSE(call(kParGeral, "setConfigCaixa", {"0999", ",002,", 1}).ok);
}

// Kind 2: the register's layout must exist (in its configuration branch, else its own); the
// change is recorded on the register.
TEST_P(SrvBranch, LayoutChangeIsRecordedWhenTheLayoutExists) {
  // The layout number is taken from branch 0002 while the register belongs to 0001, so the call
  // below exercises the lookup through CDFILICONFTE.
  const std::string layout = scalar("SELECT NRCONFTELA FROM CONFTELA WHERE CDFILIAL = '0002' ORDER BY NRCONFTELA");
  ASSERT_FALSE(layout.empty());
  db_->execute("UPDATE CAIXA SET NRCONFTELA = :n, CDFILICONFTE = '0002' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'",
               {{"n", layout}});
  ASSERT_TRUE(call(kParGeral, "setConfigCaixa", {"0001", "001", 2}).ok);
  EXPECT_EQ(scalar("SELECT IDTPALTCONF FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '001'"), "2");
  EXPECT_FALSE(scalar("SELECT DTALTCONFCX FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '001'").empty());

  // The mark is cleared together with setting the bad layout number, so an empty mark after the
  // refusal proves that nothing was recorded.
  db_->execute("UPDATE CAIXA SET NRCONFTELA = '99999', IDTPALTCONF = NULL WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
  RpcReply r = call(kParGeral, "setConfigCaixa", {"0001", "002", 2});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Não é possível cadastrar a configuração 99999 para o caixa 002."), std::string::npos)
      << r.error;
  EXPECT_EQ(scalar("SELECT IDTPALTCONF FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '002'"), "");

  // A register without a layout, also one stored as blank texts, has nothing to refuse.
  for (const Variant& none : {Variant(), Variant(""), Variant("     ")}) {
    SCOPED_TRACE("'" + none.toString() + "'");
    // The same blank goes into the layout number and its branch. The mark is reset in each pass,
    // because otherwise the "2" left by the previous pass would satisfy the check.
    db_->execute(
        "UPDATE CAIXA SET NRCONFTELA = :n, CDFILICONFTE = :n, IDTPALTCONF = NULL WHERE CDFILIAL = '0001' AND CDCAIXA = '003'",
        {{"n", none}});
    RpcReply sem = call(kParGeral, "setConfigCaixa", {"0001", "003", 2});
    ASSERT_TRUE(sem.ok) << sem.error;
    EXPECT_EQ(scalar("SELECT IDTPALTCONF FROM CAIXA WHERE CDFILIAL = '0001' AND CDCAIXA = '003'"), "2");
  }
  // A layout typed in the register's own branch, with a blank configuration branch.
  db_->execute("UPDATE CAIXA SET NRCONFTELA = '00001', CDFILICONFTE = '' WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
  ASSERT_TRUE(call(kParGeral, "setConfigCaixa", {"0001", "003", 2}).ok);
}

// Expected to equal the source after an export. For CDLOJATEF and DSENDIPSITEF this holds only
// because the test puts the source in mode 'T'; with 'S' or 'N' they end up null on the
// destination.
const std::vector<std::string> kCopiedFields = {"VRABERCAIX",   "VRLIMSANGRIA", "IDUTILTEF",   "IDCOLETOR",
                                                "IDTPTELAVE",   "CDTIPOOPER",   "DSDIRFOTOPR", "TPEXTFOTOPR",
                                                "IDTIPOCAIXA",  "NRCONFTELA",   "CDLOJATEF",   "DSENDIPSITEF",
                                                "IDAUTOIMPTAB", "IDDIGCODPLM"};
// Expected to be the same on the destination before and after. CDTERTEF belongs here only for a
// source in mode 'T', since the other modes clear it.
const std::vector<std::string> kOwnFields = {"NMCAIXA",     "CDLOJA",     "CDTERTEF",
                                             "DSSTRINGCON", "DSCAIXAVEN", "DSCAIXATAB"};

TEST_P(SrvBranch, ExportCopiesTheParameterisationButNotTheIdentity) {
  // The source also receives a terminal and a register list, two fields that must stay behind, so
  // that copying them by mistake would show. Its layout branch is set to null, which makes its own
  // branch the effective one; the last check expects that written out as 0001 on the destination.
  db_->execute(
      "UPDATE CAIXA SET VRABERCAIX = 321.5, IDUTILTEF = 'T', CDLOJATEF = '12345678', CDTERTEF = 'SE000001', "
      "IDCOLETOR = 'P', NRCONFTELA = '00001', CDFILICONFTE = NULL, DSCAIXATAB = ';002;003;' "
      "WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  const SqlParams dest2{{"f", "0002"}, {"c", "004"}};
  const SqlParams dest1{{"f", "0001"}, {"c", "003"}};
  auto row = [&](const SqlParams& k) {
    return db_->query("SELECT * FROM CAIXA WHERE CDFILIAL = :f AND CDCAIXA = :c", k);
  };
  // Taken before the export, because afterwards the rows no longer show what the destinations held
  // themselves.
  DataPacket ownBefore2 = row(dest2), ownBefore1 = row(dest1);

  // The destinations are pairs of register and branch, each part closed by an underscore: 004 of
  // branch 0002, then 003 of branch 0001. One lies outside the source's branch and one inside it.
  RpcReply r = call(kExpConf, "setExpConfCaixa", {"0001", "001", "004_0002_003_0001_"});
  ASSERT_TRUE(r.ok) << r.error;
  // Two registers are written but the result is 1, so it must not be read as a count of
  // destinations.
  EXPECT_EQ(r.result.scalar().toInt(), 1);

  DataPacket src = row({{"f", "0001"}, {"c", "001"}});
  for (const auto& [k, before] : {std::pair{dest2, ownBefore2}, std::pair{dest1, ownBefore1}}) {
    DataPacket d = row(k);
    for (const std::string& f : kCopiedFields) {
      SCOPED_TRACE(f);
      EXPECT_EQ(d.rows[0][d.fieldIndex(f)], src.rows[0][src.fieldIndex(f)]);
    }
    for (const std::string& f : kOwnFields) {
      SCOPED_TRACE(f);
      EXPECT_EQ(d.rows[0][d.fieldIndex(f)], before.rows[0][before.fieldIndex(f)]);
    }
    // The export leaves the same mark as a layout change made with setConfigCaixa and kind 2.
    EXPECT_EQ(d.rows[0][d.fieldIndex("IDTPALTCONF")].toString(), "2");
  }
  // The source's layout is its own branch's, also for a destination of another branch.
  EXPECT_EQ(scalar("SELECT CDFILICONFTE FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '004'"), "0001");
}

// The copied TEF setup keeps the page's rule: SiTef fields only with dedicated TEF. A dedicated
// source gives its store code and address and leaves the destination its own terminal.
TEST_P(SrvBranch, ExportKeepsTheSiTefFieldsConsistentWithTheTefMode) {
  struct Case {
    const char* mode;
    Variant loja, ip, terminal;  // expected on the destination
  };
  // For "S" and "N" even the terminal the destination had before is expected to disappear, not
  // just the values of the source.
  const std::vector<Case> cases = {
      {"T", "11112222", "10.1.1.1", "DEST0001"},
      {"S", Variant(), Variant(), Variant()},
      {"N", Variant(), Variant(), Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A source holding stale SiTef values whatever its mode; a destination with its own.
    db_->execute(
        "UPDATE CAIXA SET IDUTILTEF = :m, CDLOJATEF = '11112222', DSENDIPSITEF = '10.1.1.1', "
        "CDTERTEF = 'SRC00001' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'",
        {{"m", c.mode}});
    // Set up again in each pass because the previous export overwrote this register. After the "S"
    // pass, for example, its terminal is null, and the "N" pass would no longer show that one gets
    // cleared.
    db_->execute(
        "UPDATE CAIXA SET IDUTILTEF = 'T', CDLOJATEF = '99998888', DSENDIPSITEF = '10.9.9.9', "
        "CDTERTEF = 'DEST0001' WHERE CDFILIAL = '0002' AND CDCAIXA = '002'");
    RpcReply r = call(kExpConf, "setExpConfCaixa", {"0001", "001", "002_0002_"});
    ASSERT_TRUE(r.ok) << r.error;
    DataPacket d = db_->query(
        "SELECT IDUTILTEF, CDLOJATEF, DSENDIPSITEF, CDTERTEF FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '002'");
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0][0].toString(), c.mode);
    EXPECT_EQ(d.rows[0][1], c.loja);
    EXPECT_EQ(d.rows[0][2], c.ip);
    EXPECT_EQ(d.rows[0][3], c.terminal);
  }
}

TEST_P(SrvBranch, ExportIsAllOrNothing) {
  db_->execute("UPDATE CAIXA SET VRABERCAIX = 321.5 WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  const std::string before = scalar("SELECT VRABERCAIX FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '001'");
  // If the destination already had this value, the final comparison could not tell an untouched
  // row from a written one.
  ASSERT_NE(before, "321.5");
  // The valid destination stands before the unknown one. Writing them one at a time without
  // undoing would change 001 of branch 0002 before 998 is found to be missing.
  RpcReply r = call(kExpConf, "setExpConfCaixa", {"0001", "001", "001_0002_998_0002_"});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("998"), std::string::npos) << r.error;
  EXPECT_EQ(scalar("SELECT VRABERCAIX FROM CAIXA WHERE CDFILIAL = '0002' AND CDCAIXA = '001'"), before);
}

// Pairs every available engine with both transports, so two engines give four instances of each
// test. Which engines take part is decided by testEngines() alone.
std::vector<Param> params() {
  std::vector<Param> out;
  for (Engine e : testEngines())
    for (Via v : {Via::InProcess, Via::Http}) out.emplace_back(e, v);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Engines, SrvBranch, ::testing::ValuesIn(params()), paramName);

}  // namespace
