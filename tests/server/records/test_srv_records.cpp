// "Vnd08500.rdmParGeral", records area, through TNetConnection in-process and over HTTP, on
// SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/net/save_pattern.h"
#include "server/change_set.h"
#include "server/objects/rdm_par_geral.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/support/served_objects.h"
#include "tests/support/test_db.h"

namespace {

// Selects how a call reaches the registry, directly or through an HTTP server; the tests are the
// same for both.
enum class Wire { InProcess, Http };

// Registers just the records methods, under the name the client connection asks for.
class RecordsObject : public RemoteObject {
 public:
  RecordsObject() : RemoteObject("Vnd08500.rdmParGeral") { defParGeralRecords(*this); }
};

// Codes as stored: fixed width with leading zeros.
std::string pad(int n, int width) {
  // pad(1, 10) gives nine zeros followed by 1. The number must fit in the width: the subtraction
  // is unsigned, so a longer one would wrap to a huge count.
  std::string s = std::to_string(n);
  return std::string(std::size_t(width) - s.size(), '0') + s;
}
const std::string kCli1 = pad(1, 21), kCli2 = pad(2, 21);
const std::string kRule1 = pad(1, 10), kRule2 = pad(2, 10), kRule3 = pad(3, 10);
std::string prod(int n) { return pad(n, 10); }

// Rows that others refer to are inserted first. The data holds the edge cases the tests lean on:
// client 2 has no price table, products 1 to 3 are groups, product 5 is inactive in branch 0001,
// and product 6 is carried by no branch. The product codes follow the four levels of 2, 2, 3 and 4
// digits, so 01010010001 reads 01, 01, 001, 0001.
void loadFixture(DbConnection& db) {
  db.executeScript(R"SQL(
INSERT INTO PICTCODIGO (IDTIPOPICT, NRNIVEL, QTDIGNIVEL, NMNIVEL)
  VALUES ('0', 1, 2, 'Departamento'), ('0', 2, 2, 'Seção'), ('0', 3, 3, 'Grupo'), ('0', 4, 4, 'Produto');
INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Filial Norte');
INSERT INTO TABEPREC (CDFILIAL, CDTABEPREC, NMTABEPREC) VALUES ('0001', '001', 'Varejo'), ('0002', '001', 'Atacado');
INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, IDTPIJURCLIE, IDUTSUBCLIEN, VRPESUBCLIEN,
                     IDCALCDVCLIE, CDFILTABPREC, CDTABEPREC)
  VALUES ('000000000000000000001', '12345678000190', 'Alfa Indústria Ltda', 'Alfa', 'J', 'S', 15, '2', '0001', '001'),
         ('000000000000000000002', '98765432100', 'Bruno Costa', 'Bruno', 'F', 'N', NULL, NULL, NULL, NULL);
INSERT INTO REGRACONSUMO (CDREGRACONS, NMREGRACONS, IDTIPREGCONS)
  VALUES ('0000000001', 'Semanal', '1'), ('0000000002', 'Horário', '2'), ('0000000003', 'Por turno', '3');
INSERT INTO TURNO (NRTURNO, DSTURNO, HRINITURNO, HRFIMTURNO) VALUES ('01', 'Manhã', '0600', '1400');
INSERT INTO ITREGRACONS (CDREGRACONS, CDITREGCONS, IDDIASEITREG, VRLIMITREG, QTLIMITREG, NRTURNO, IDLIEXTITREG)
  VALUES ('0000000001', '0000000001', '2', 50, 3, NULL, 'N'), ('0000000001', '0000000002', '3', 40, 2, NULL, 'E'),
         ('0000000003', '0000000001', NULL, 30, 1, '01', 'N');
INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, VRMESUBCONS, IDVERSALDCON, CDREGRACONS)
  VALUES ('000000000000000000001', '000000000000000000011', 'Ana Souza', 300, 'S', '0000000001'),
         ('000000000000000000001', '000000000000000000012', 'Caio Lima', 150, 'N', NULL),
         ('000000000000000000002', '000000000000000000021', 'Dora Reis', 100, 'N', NULL);
INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS, IDREGDUPCATR) VALUES ('01', 'Funcionário', 'S'), ('02', 'Visitante', NULL);
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDTPIMPOSFIS)
  VALUES ('01', 'ICMS18', 'ICMS 18%', 'T'), ('02', 'ISS', 'ISS', 'S'), ('03', 'ISENTO', 'Isento', 'I');
INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, CDBARPRODUTO, IDPESAPROD, QTTARAPROD, IDPRODATIVPR)
  VALUES ('0000000001', '01', 'Mercearia', '1', NULL, NULL, NULL, 'S'),
         ('0000000002', '0101', 'Grãos', '2', NULL, NULL, NULL, 'S'),
         ('0000000003', '0101001', 'Arroz', '3', NULL, NULL, NULL, 'S'),
         ('0000000004', '01010010001', 'Arroz 5kg', '4', '7890000000011', 'N', 0, 'S'),
         ('0000000005', '01010010002', 'Arroz 1kg', '4', '7890000000028', 'N', 0, 'S'),
         ('0000000006', '01010010003', 'Arroz integral', '4', NULL, 'S', 0.01, 'N');
INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDPRODATIV)
  VALUES ('0001', '0000000004', 'S'), ('0001', '0000000005', 'N'), ('0002', '0000000004', 'S');
INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) VALUES ('0001', '0000000004', '01', 18);
INSERT INTO PERCACRPROD (CDFILIAL, CDPRODUTO, VRPERCPREPRO) VALUES ('0001', '0000000004', 10);
)SQL");
}

// Sets up an empty schema, a registry with the records object and a client connection for one
// engine and one wire. Tests change the tables behind the server's back through db_, which is also
// the connection the registry serves from.
class SrvRecords : public ::testing::TestWithParam<std::tuple<Engine, Wire>> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(std::get<0>(GetParam()));
    db_ = tdb_->connect();
    createSchema(*db_);
    registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
    registry_->add<RecordsObject>();
    net_.ServerName = "Vnd08500.rdmParGeral";
    served_ = std::make_unique<ServedObjects>(*registry_, std::get<1>(GetParam()) == Wire::Http);
    // Directs net_ at the objects just served, in-process or over HTTP, so it has to come before
    // Open.
    served_->point(net_);
    net_.Open();
    // The reporter is global and captures this fixture, so TearDown has to clear it before the
    // object is gone.
    setServerErrorReporter([this](const std::string& t) { shown_ = t; });
  }
  // The client closes while the side it talks to still exists.
  void TearDown() override {
    net_.Close();
    served_.reset();
    setServerErrorReporter(nullptr);
  }

  // For calls expected to succeed: CheckResultServ unwraps the reply into its packet. Tests that
  // expect a refusal use net_.Call and look at the status themselves.
  DataPacket get(const std::string& method, RpcArgs args = {}) {
    return CheckResultServ(net_.Call(method, std::move(args)));
  }
  // A query's rows as text, for before/after comparisons.
  std::vector<std::string> rows(const std::string& sql) {
    // Each value is closed by a bar and a NULL is spelled out, so it cannot be taken for an empty
    // string: the values 1 and NULL give "1|<null>|". The rows keep the order of the query, so a
    // comparison over several rows needs an ORDER BY in the SQL.
    std::vector<std::string> out;
    for (const Row& r : db_->query(sql).rows) {
      std::string s;
      for (const Variant& v : r) s += (v.isNull() ? std::string("<null>") : v.toString()) + "|";
      out.push_back(s);
    }
    return out;
  }
  // Gives distinct texts for no row and for a NULL, so a test can tell a deleted row from an
  // emptied field.
  std::string scalar(const std::string& sql, const SqlParams& p = {}) {
    DataPacket d = db_->query(sql, p);
    if (d.rows.empty()) return "<none>";
    return d.rows[0][0].isNull() ? "<null>" : d.rows[0][0].toString();
  }

  // Destroyed from the last to the first, so the served side goes before the registry, and the
  // registry before the connection it uses.
  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<DbConnection> db_;
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<ServedObjects> served_;
  TNetConnection net_;
  // The last text passed to the error reporter, for checks on what a user would be shown.
  std::string shown_;
};

// A field the packet lacks reads as "<null>" in each row, just like a stored NULL. Expecting nulls
// therefore does not prove that the field exists; layout() does that. A packet without rows gives
// an empty list.
std::vector<std::string> column(const DataPacket& p, const char* field) {
  int i = p.fieldIndex(field);
  std::vector<std::string> out;
  for (const Row& r : p.rows)
    out.push_back(i < 0 || r[std::size_t(i)].isNull() ? "<null>" : r[std::size_t(i)].toString());
  return out;
}

// "NAME:20" a string of width 20, "NAME:f" a float.
std::string layout(const DataPacket& p) {
  std::string s;
  for (const FieldDef& f : p.fields) {
    if (!s.empty()) s += ' ';
    s += f.name + ":";
    if (f.type == FieldType::Float) s += "f";
    else if (f.type == FieldType::String) s += std::to_string(f.size);
    else s += fieldTypeName(f.type);
  }
  return s;
}

// Fixes the exact shape of the packets that the screens bind to, then the rows by their first
// field.
TEST_P(SrvRecords, EveryGetReturnsTheListedFields) {
  loadFixture(*db_);
  struct Case {
    const char* method;
    RpcArgs args;
    const char* fields;
    std::vector<std::string> keys;  // first field of each row, in order
  };
  // Several methods appear twice, once with a match and once without, because an empty answer
  // still has to carry the full field list. The keys may repeat: GetConsumidor starts with the
  // client code, so its two entries stand for the two consumers of client 1. GetCadProduto leaves
  // out product 6, which has no row in PRODFILIAL.
  const std::vector<Case> cases = {
      {"GetCliente",
       {},
       "CDCLIENTE:21 NRINSJURCLIE:20 NMRAZSOCCLIE:50 NMFANTCLIE:50 IDUTSUBCLIEN:1 VRPESUBCLIEN:f VRPEFORPRECO:f "
       "IDVERSALDCLI:1 IDUTSALDCLI:1 IDZERSALDCON:1 IDCALCDVCLIE:1 IDTPIJURCLIE:1 CDFILTABPREC:4 CDTABEPREC:3 "
       "NMFILIAL:30 NMTABEPREC:20",
       {kCli1, kCli2}},
      {"GetConsumidor",
       {kCli1},
       "CDCLIENTE:21 CDCONSUMIDOR:21 NMCONSUMIDOR:50 VRAVIDEBCONS:f VRLIMDEBCONS:f VRPESUBCONS:f VRMESUBCONS:f "
       "IDVERSALDCON:1 QTACECATCONS:f CDREGRACONS:10 NMREGRACONS:50",
       {kCli1, kCli1}},
      {"GetRegraCons", {}, "CDREGRACONS:10 NMREGRACONS:50", {kRule1, kRule2, kRule3}},
      {"GetValRegraCons", {kRule2}, "CDREGRACONS:10 NMREGRACONS:50", {kRule2}},
      {"GetValRegraCons", {pad(9, 10)}, "CDREGRACONS:10 NMREGRACONS:50", {}},
      {"GetItRegraCons",
       {kRule1},
       "CDREGRACONS:10 CDITREGCONS:10 IDDIASEITREG:1 VRLIMITREG:f QTLIMITREG:f HRINIITREG:4 HRFIMITREG:4 NRTURNO:2 "
       "IDLIEXTITREG:1 DSTURNO:20",
       {kRule1, kRule1}},
      {"GetItRegraCons",
       {""},
       "CDREGRACONS:10 CDITREGCONS:10 IDDIASEITREG:1 VRLIMITREG:f QTLIMITREG:f HRINIITREG:4 HRFIMITREG:4 NRTURNO:2 "
       "IDLIEXTITREG:1 DSTURNO:20",
       {}},
      {"GetPesqConsumo", {kRule3}, "CDREGRACONS:10 NMREGRACONS:50 IDTIPREGCONS:1", {kRule3}},
      {"GetTipoCons", {}, "CDTIPOCONS:2 NMTIPOCONS:20 IDREGDUPCATR:1", {"01", "02"}},
      {"GetParaImpo", {}, "CDIMPOSTO:2 SGIMPOSTO:10 NMIMPOSTO:30 IDTPIMPOSFIS:1", {"01", "02", "03"}},
      {"GetAliqProd",
       {"0001", prod(4)},
       "CDFILIAL:4 SGIMPOSTO:10 VRPEALIMPFIS:f CDIMPOSTO:2 CDPRODUTO:10 NMIMPOSTO:30",
       {"0001"}},
      {"GetAliqProd",
       {"0002", prod(4)},
       "CDFILIAL:4 SGIMPOSTO:10 VRPEALIMPFIS:f CDIMPOSTO:2 CDPRODUTO:10 NMIMPOSTO:30",
       {}},
      {"GetValidImpos",
       {"0001", prod(4), "01"},
       "CDFILIAL:4 CDPRODUTO:10 VRPEALIMPFIS:f CDIMPOSTO:2 SGIMPOSTO:10 NMIMPOSTO:30",
       {"0001"}},
      {"GetValidImpos",
       {"0001", prod(4), "02"},
       "CDFILIAL:4 CDPRODUTO:10 VRPEALIMPFIS:f CDIMPOSTO:2 SGIMPOSTO:10 NMIMPOSTO:30",
       {}},
      {"GetCadProduto",
       {"0001", "4", "", "T"},
       "CDPRODUTO:10 CDARVPROD:20 NMPRODUTO:50 CDBARPRODUTO:30 NMPRODIMPFIS:50 IDPESAPROD:1 QTTARAPROD:f IDPRODATIV:1 "
       "IDPRODATIVPR:1 IDCOBTXSERV:1 NMFOTOPROD:30 CDPRODINTE:20 SGUNIDADE:10 IDTIPOPROD:1",
       {prod(1), prod(2), prod(3), prod(4), prod(5)}},
      {"getPERCACRPROD", {"0001"}, "CDARVPROD:20 NMPRODUTO:50 CDFILIAL:4 CDPRODUTO:10 VRPERCPREPRO:f", {"01010010001"}},
      {"getValPERCACRPROD", {"0001", "01010010001"}, "CDPRODUTO:10", {prod(4)}},
      {"getValPERCACRPROD", {"0001", "01010010002"}, "CDPRODUTO:10", {}},
      {"GetParFiscal", {}, "CDPARFISCAL:1 DSDIRARQMAG:100", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    DataPacket p = get(c.method, c.args);
    EXPECT_EQ(layout(p), c.fields);
    // Taking the first field with at() makes a packet without fields throw instead of passing as
    // empty.
    EXPECT_EQ(column(p, p.fields.at(0).name.c_str()), c.keys);
  }

  // Display names joined from other tables.
  DataPacket cli = get("GetCliente");
  // Client 2 has no price table, so its names are NULL, yet its row is present: the joins must
  // keep rows that match nothing.
  EXPECT_EQ(column(cli, "NMFILIAL"), (std::vector<std::string>{"Matriz", "<null>"}));
  EXPECT_EQ(column(cli, "NMTABEPREC"), (std::vector<std::string>{"Varejo", "<null>"}));
  EXPECT_EQ(column(get("GetConsumidor", {kCli1}), "NMREGRACONS"), (std::vector<std::string>{"Semanal", "<null>"}));
  EXPECT_EQ(column(get("GetItRegraCons", {kRule3}), "DSTURNO"), (std::vector<std::string>{"Manhã"}));
  EXPECT_EQ(column(get("GetAliqProd", {"0001", prod(4)}), "NMIMPOSTO"), (std::vector<std::string>{"ICMS 18%"}));
  EXPECT_EQ(column(get("getPERCACRPROD", {"0001"}), "NMPRODUTO"), (std::vector<std::string>{"Arroz 5kg"}));
}

// Groups are listed for whichever branch is asked, products of the last level just for the
// branches that have them in PRODFILIAL. The active flag comes from that same row, which is why
// groups show NULL.
TEST_P(SrvRecords, CadProdutoFiltersByLevelAndBranch) {
  loadFixture(*db_);
  struct Case {
    std::string branch, levels, filter, flag;
    std::vector<std::string> products;
    std::vector<std::string> active;  // IDPRODATIV of the branch
  };
  // Used for a branch that does not exist: the three groups remain and no product follows.
  const std::vector<std::string> groups = {"<null>", "<null>", "<null>"};
  // Product 5 is listed with the flag N, so being inactive does not hide it. With three levels,
  // level 3 becomes the one that needs a PRODFILIAL row; product 3 has none, which leaves products
  // 1 and 2.
  const std::vector<Case> cases = {
      // Empty level: every level; the branch's products below their groups, with or without "T".
      {"0001", "4", "", "T", {prod(1), prod(2), prod(3), prod(4), prod(5)}, {"<null>", "<null>", "<null>", "S", "N"}},
      {"0001", "4", "", "", {prod(1), prod(2), prod(3), prod(4), prod(5)}, {"<null>", "<null>", "<null>", "S", "N"}},
      {"0002", "4", "", "", {prod(1), prod(2), prod(3), prod(4)}, {"<null>", "<null>", "<null>", "S"}},
      {"0002", "4", "", "T", {prod(1), prod(2), prod(3), prod(4)}, {"<null>", "<null>", "<null>", "S"}},
      // An initial level: from it down to the last.
      {"0001", "4", "4", "T", {prod(4), prod(5)}, {"S", "N"}},
      {"0001", "4", "3", "T", {prod(3), prod(4), prod(5)}, {"<null>", "S", "N"}},
      {"0001", "4", "1", "T", {prod(1), prod(2), prod(3), prod(4), prod(5)}, {"<null>", "<null>", "<null>", "S", "N"}},
      // Beyond the structure (the spin edit goes up to 10): nothing, not an error.
      {"0001", "4", "5", "T", {}, {}},
      {"0001", "4", "10", "T", {}, {}},
      // A three-level structure: its third level is the sellable one, which the branch lacks.
      {"0001", "3", "", "T", {prod(1), prod(2)}, {"<null>", "<null>"}},
      {"0009", "4", "", "", {prod(1), prod(2), prod(3)}, groups},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch + "/" + c.levels + "/" + c.filter + "/" + c.flag);
    DataPacket p = get("GetCadProduto", {c.branch, c.levels, c.filter, c.flag});
    EXPECT_EQ(column(p, "CDPRODUTO"), c.products);
    EXPECT_EQ(column(p, "IDPRODATIV"), c.active);
    // The field count must hold for the cases without rows too.
    EXPECT_EQ(p.fields.size(), 14u);
  }

  // A product removed from the branch leaves its list, "T" or not.
  db_->execute("DELETE FROM PRODFILIAL WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", prod(5)}});
  for (const char* flag : {"T", ""})
    EXPECT_EQ(column(get("GetCadProduto", {"0001", "4", "4", flag}), "CDPRODUTO"), (std::vector<std::string>{prod(4)}))
        << flag;

  const std::vector<RpcArgs> bad = {
      {"", "4", "", "T"},                                // no branch
      {"0001", "x", "", "T"},                            // levels not a number
      {"0001", "0", "", "T"},                            // no levels
      {"0001", "11", "", "T"},                           // more levels than a code can have
      {"0001", "4", "0", "T"},                           // no initial level 0
      {"0001", "4", "11", "T"},                          // beyond what the spin edit offers
      {"0001", "4", "x", "T"},  {"0001", "4", "", "X"},  // unknown all-flag
  };
  for (const RpcArgs& args : bad) {
    RpcReply r = net_.Call("GetCadProduto", args);
    EXPECT_FALSE(r.ok) << args[1].scalar().toString() << " " << args[2].scalar().toString();
    EXPECT_EQ(r.status, 400) << r.error;
  }
  // Argument kinds as declared: strings only.
  EXPECT_EQ(net_.Call("GetCadProduto", {"0001", 4, "", "T"}).status, 400);
}

// Insert, modify and delete through a client data set and the save pattern, then read back.
struct SetCase {
  const char* entity;  // "Set" + entity, "Get" + entity
  RpcArgs getArgs;
  const char* keyFields;  // ";"-separated, for Locate
  std::vector<Variant> existingKey;
  const char* field;  // modified on the existing row
  Variant value;
  std::vector<std::pair<const char*, Variant>> insert;  // empty: inserts are refused
  bool deletes;                                         // the existing row may be deleted
  const char* table;                                    // to check the database
  const char* where;                                    // selects the existing row: its `field`
};

// The cases share one database and run in order, so a later one meets what the earlier ones left.
// The AliqProd case, for instance, deletes the only tax of product 4, and the part after the loop
// relies on that.
TEST_P(SrvRecords, SetMethodsRoundTrip) {
  loadFixture(*db_);
  // The insert lists include joined columns such as NMFILIAL, as a screen would send them, to show
  // that they do not get in the way of saving. The percentage 999 is the highest value accepted;
  // RefusedChangeSetsWriteNothing tries 999.5. Client 2 cannot be deleted because a consumer
  // belongs to it.
  const std::vector<SetCase> cases = {
      {"Cliente",
       {},
       "CDCLIENTE",
       {kCli2},
       "IDCALCDVCLIE",
       "2",
       {{"CDCLIENTE", pad(3, 21)},
        {"NRINSJURCLIE", "11222333000181"},
        {"NMRAZSOCCLIE", "Gama Comércio"},
        {"IDTPIJURCLIE", "J"},
        {"IDCALCDVCLIE", "1"},
        {"CDFILTABPREC", "0002"},
        {"CDTABEPREC", "001"},
        {"NMFILIAL", "Filial Norte"}},
       false,
       "CLIENTE",
       "CDCLIENTE = '000000000000000000002'"},
      {"Consumidor",
       {kCli1},
       "CDCLIENTE;CDCONSUMIDOR",
       {kCli1, pad(12, 21)},
       "CDREGRACONS",
       kRule2,
       {{"CDCLIENTE", kCli1},
        {"CDCONSUMIDOR", pad(13, 21)},
        {"NMCONSUMIDOR", "Eva Melo"},
        {"VRMESUBCONS", 200.5},
        {"IDVERSALDCON", "S"},
        {"VRAVIDEBCONS", 20.0},
        {"VRLIMDEBCONS", 10.0},
        {"NMREGRACONS", "Semanal"},
        {"CDREGRACONS", kRule1}},
       true,
       "CONSUMIDOR",
       "CDCONSUMIDOR = '000000000000000000012'"},
      {"TipoCons", {}, "CDTIPOCONS", {"02"}, "IDREGDUPCATR", "N", {}, true, "TIPOCONS", "CDTIPOCONS = '02'"},
      {"ParaImpo", {}, "CDIMPOSTO", {"03"}, "IDTPIMPOSFIS", "N", {}, false, "IMPOSTO", "CDIMPOSTO = '03'"},
      {"AliqProd",
       {"0001", prod(4)},
       "CDIMPOSTO",
       {"01"},
       "VRPEALIMPFIS",
       12.5,
       {},
       true,
       "ALIQIMPFIS",
       "CDFILIAL = '0001' AND CDPRODUTO = '0000000004'"},
      {"CadProduto",
       {"0001", "4", "", "T"},
       "CDPRODUTO",
       {prod(5)},
       "CDBARPRODUTO",
       "7890000000035",
       {},
       false,
       "PRODUTO",
       "CDPRODUTO = '0000000005'"},
      {"PERCACRPROD",
       {"0001"},
       "CDPRODUTO",
       {prod(4)},
       "VRPERCPREPRO",
       999.0,
       {{"CDFILIAL", "0001"},
        {"CDPRODUTO", prod(5)},
        {"CDARVPROD", "01010010002"},
        {"NMPRODUTO", "Arroz 1kg"},
        {"VRPERCPREPRO", 25.0}},
       true,
       "PERCACRPROD",
       "CDFILIAL = '0001' AND CDPRODUTO = '0000000004'"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.entity);
    // The getter for the percentages starts with a lower-case letter, unlike the others, while its
    // setter follows the usual spelling.
    const std::string getName = std::string(sameText(c.entity, "PERCACRPROD") ? "get" : "Get") + c.entity;
    TClientDataSet cds;
    cds.setData(get(getName, c.getArgs));
    const int before = cds.RecordCount();

    // Modify the existing row.
    ASSERT_TRUE(cds.Locate(c.keyFields, c.existingKey));
    cds.Edit();
    cds.FieldByName(c.field).setValue(c.value);
    cds.Post();
    SaveChanges(cds, net_, c.entity);
    // Read straight from the table, so the check does not depend on the getter; both sides are
    // compared as text.
    EXPECT_EQ(scalar(std::string("SELECT ") + c.field + " FROM " + c.table + " WHERE " + c.where), c.value.toString());

    // Insert: stored (display fields ignored) or refused with nothing written.
    if (!c.insert.empty()) {
      cds.Append();
      for (const auto& [f, v] : c.insert) cds.FieldByName(f).setValue(v);
      cds.Post();
      SaveChanges(cds, net_, c.entity);
      // Read again from the server, so the count speaks for the stored rows and not for the
      // client's own copy.
      cds.setData(get(getName, c.getArgs));
      EXPECT_EQ(cds.RecordCount(), before + 1);
      // Locate the inserted row by its key fields.
      std::string keys = c.keyFields;
      // Collects the inserted row's key values in the order of keyFields, as Locate expects them.
      // With CDCLIENTE;CDCONSUMIDOR the first pass ends at position 9 and takes the client, the
      // second starts at 10, finds no further separator, takes the consumer and leaves the loop.
      // Each key field has to appear in the insert list, or the values would no longer line up
      // with the names.
      std::vector<Variant> ins;
      std::size_t start = 0;
      while (start <= keys.size()) {
        std::size_t end = keys.find(';', start);
        std::string k = keys.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const auto& [f, v] : c.insert)
          if (k == f) ins.push_back(v);
        if (end == std::string::npos) break;
        start = end + 1;
      }
      ASSERT_TRUE(cds.Locate(c.keyFields, ins));
      for (const auto& [f, v] : c.insert) {
        // The names are C strings, so they are compared through std::string; a plain == would
        // compare addresses.
        if (f == std::string("NMFILIAL") || f == std::string("NMREGRACONS") || f == std::string("CDARVPROD") ||
            f == std::string("NMPRODUTO"))
          continue;  // display-only: read back from their own tables
        EXPECT_EQ(cds.FieldByName(f).AsString(), v.toString()) << f;
      }
      // The inserted row is deleted again.
      cds.Delete();
      // Takes the table back to the rows it had before the insert. It also shows that a client
      // nobody refers to can be deleted, although the existing one in this case cannot.
      SaveChanges(cds, net_, c.entity);
      cds.setData(get(getName, c.getArgs));
      EXPECT_EQ(cds.RecordCount(), before);
      EXPECT_FALSE(cds.Locate(c.keyFields, ins));
    } else if (!sameText(c.entity, "AliqProd")) {
      cds.Append();
      // The key fields are filled so that the refusal is about inserting and not about a missing
      // key.
      for (const FieldDef& f : cds.FieldDefs())
        if (f.key) cds.FieldByName(f.name).setValue(f.type == FieldType::String ? Variant("99") : Variant(1.0));
      cds.Post();
      EXPECT_THROW(SaveChanges(cds, net_, c.entity), EServerError);
      // The text reached the user through the reporter set in SetUp, not just through the
      // exception.
      EXPECT_NE(shown_.find("incluídos"), std::string::npos) << shown_;
    }

    // Delete the existing row: done, or refused with the row kept.
    cds.setData(get(getName, c.getArgs));
    ASSERT_TRUE(cds.Locate(c.keyFields, c.existingKey));
    cds.Delete();
    if (c.deletes) {
      SaveChanges(cds, net_, c.entity);
      EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.where), "0");
    } else {
      EXPECT_THROW(SaveChanges(cds, net_, c.entity), EServerError);
      EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.where), "1");
    }
  }

  // A product's tax, inserted once its previous one was removed above.
  TClientDataSet aliq;
  aliq.setData(get("GetAliqProd", {"0001", prod(4)}));
  // Empty because the loop deleted the tax 01 of this product.
  ASSERT_TRUE(aliq.IsEmpty());
  aliq.Append();
  aliq.FieldByName("CDFILIAL").setValue("0001");
  aliq.FieldByName("CDPRODUTO").setValue(prod(4));
  aliq.FieldByName("CDIMPOSTO").setValue("02");
  aliq.FieldByName("SGIMPOSTO").setValue("ISS");
  aliq.FieldByName("VRPEALIMPFIS").setValue(5.0);
  aliq.Post();
  SaveChanges(aliq, net_, "AliqProd");
  // SGIMPOSTO was set as well but belongs to IMPOSTO, so the stored row has just the key and the
  // rate.
  EXPECT_EQ(rows("SELECT CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS FROM ALIQIMPFIS"),
            (std::vector<std::string>{"0001|0000000004|02|5|"}));

  // The fiscal record: created by its first save with key 1, changed, removed.
  TClientDataSet par;
  par.setData(get("GetParFiscal"));
  par.Append();
  par.FieldByName("CDPARFISCAL").setValue("1");
  par.FieldByName("DSDIRARQMAG").setValue("/srv/fiscal");
  par.Post();
  SaveChanges(par, net_, "ParFiscal");
  // Goes on with the same data set without reading it again: after a save, the row just stored has
  // to serve as the original for the next change, first for this edit and then for the delete.
  par.Edit();
  par.FieldByName("DSDIRARQMAG").setValue("/srv/fiscal/2026");
  par.Post();
  SaveChanges(par, net_, "ParFiscal");
  EXPECT_EQ(rows("SELECT CDPARFISCAL, DSDIRARQMAG FROM PARFISCAL"), (std::vector<std::string>{"1|/srv/fiscal/2026|"}));
  par.Delete();
  SaveChanges(par, net_, "ParFiscal");
  EXPECT_TRUE(rows("SELECT CDPARFISCAL FROM PARFISCAL").empty());
}

// A change set that another user overtook, or that breaks a rule, is refused as a whole.
TEST_P(SrvRecords, RefusedChangeSetsWriteNothing) {
  // Each case reads through the getter, changes the client's copy and sends the delta. The table
  // must look the same before and after the call, and the reply must carry the expected status and
  // part of the message.
  loadFixture(*db_);
  struct Case {
    const char* what;
    const char* entity;
    RpcArgs getArgs;
    std::function<void(TClientDataSet&)> change;
    const char* snapshot;  // the table as the test sees it
    // Zero stands for a call that is accepted; the snapshot must not change then either.
    int status;
    const char* message;  // part of the error text
  };
  auto edit = [](const char* keys, std::vector<Variant> key, const char* field, Variant v) {
    // Captures by value because the function runs long after the arguments are gone. ASSERT_TRUE
    // leaves just this lambda, so when the row is not found the test goes on with an unchanged
    // data set.
    return [=](TClientDataSet& cds) {
      ASSERT_TRUE(cds.Locate(keys, key));
      cds.Edit();
      cds.FieldByName(field).setValue(v);
      cds.Post();
    };
  };
  // Two rows change; the second breaks, so the first must not be written either.
  auto twoEdits = [edit](auto first, auto second) {
    // The order matters: the valid change goes first, so a server that wrote row by row would
    // leave it behind and the snapshot would differ.
    return [=](TClientDataSet& cds) {
      first(cds);
      second(cds);
    };
  };
  auto appendPerc = [](std::string fil, std::string prod) {
    return [=](TClientDataSet& cds) {
      cds.Append();
      cds.FieldByName("CDFILIAL").setValue(fil);
      cds.FieldByName("CDPRODUTO").setValue(prod);
      // A valid percentage, so the refusals come from the branch or the product; the check after
      // the loop looks for this value.
      cds.FieldByName("VRPERCPREPRO").setValue(12.5);
      cds.Post();
    };
  };
  // A new tax row for (branch, product, tax), as the tax page's grid posts it.
  auto newRate = [](std::string fil, std::string prd, std::string imp) {
    return [=](TClientDataSet& cds) {
      cds.Append();
      cds.FieldByName("CDFILIAL").setValue(fil);
      cds.FieldByName("CDPRODUTO").setValue(prd);
      cds.FieldByName("CDIMPOSTO").setValue(imp);
      cds.FieldByName("VRPEALIMPFIS").setValue(5.0);
      cds.Post();
    };
  };
  // Sorted by branch, product and tax so that the before and after lists can be compared position
  // by position.
  const char* const kRates = "SELECT CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS FROM ALIQIMPFIS ORDER BY 1, 2, 3";
  // The accepted insert for product 5 has to stay after the two cases that add product 5 and
  // expect a refusal: once its row exists, the first of their two inserts would already be a
  // duplicate and they would no longer test what they name. The price table case is refused
  // because client 2 has no branch to go with code 001.
  const std::vector<Case> cases = {
      {"unknown tax code",
       "AliqProd",
       {"0001", prod(5)},
       newRate("0001", prod(5), "99"),
       kRates,
       400,
       "Imposto não cadastrado."},
      {"rate on a group code",
       "AliqProd",
       {"0001", prod(3)},
       newRate("0001", prod(3), "01"),
       kRates,
       400,
       "é um grupo"},
      {"product the branch does not sell",
       "AliqProd",
       {"0001", prod(6)},
       newRate("0001", prod(6), "01"),
       kRates,
       400,
       "não cadastrado para a filial 0001"},
      {"unknown product",
       "AliqProd",
       {"0001", "9999999999"},
       newRate("0001", "9999999999", "01"),
       kRates,
       400,
       "Produto não cadastrado."},
      {"unknown branch",
       "AliqProd",
       {"0009", prod(5)},
       newRate("0009", prod(5), "01"),
       kRates,
       400,
       "Filial não cadastrada."},
      {"stale client",
       "Cliente",
       {},
       twoEdits(edit("CDCLIENTE", {kCli2}, "NMFANTCLIE", "Bruno C."),
                edit("CDCLIENTE", {kCli1}, "NMFANTCLIE", "Alfa S.A.")),
       "SELECT CDCLIENTE, NMFANTCLIE, CDTABEPREC FROM CLIENTE ORDER BY 1",
       409,
       "alterado ou excluído por outro usuário"},
      {"stale product",
       "CadProduto",
       {"0001", "4", "", "T"},
       edit("CDPRODUTO", {prod(4)}, "QTTARAPROD", 0.5),
       "SELECT CDPRODUTO, CDBARPRODUTO, QTTARAPROD FROM PRODUTO ORDER BY 1",
       409,
       "alterado ou excluído por outro usuário"},
      {"unknown price table",
       "Cliente",
       {},
       twoEdits(edit("CDCLIENTE", {kCli1}, "NMFANTCLIE", "Alfa S.A."), edit("CDCLIENTE", {kCli2}, "CDTABEPREC", "001")),
       "SELECT CDCLIENTE, NMFANTCLIE, CDTABEPREC FROM CLIENTE ORDER BY 1",
       400,
       "Tabela de Preço não cadastrada"},
      {"unknown rule",
       "Consumidor",
       {kCli1},
       edit("CDCONSUMIDOR", {pad(12, 21)}, "CDREGRACONS", pad(7, 10)),
       "SELECT CDCONSUMIDOR, CDREGRACONS FROM CONSUMIDOR ORDER BY 1",
       400,
       "Regra de consumo não cadastrada"},
      {"duplicate bar code",
       "CadProduto",
       {"0001", "4", "", "T"},
       twoEdits(edit("CDPRODUTO", {prod(4)}, "QTTARAPROD", 0.02),
                edit("CDPRODUTO", {prod(5)}, "CDBARPRODUTO", "7890000000011")),
       "SELECT CDPRODUTO, CDBARPRODUTO, QTTARAPROD FROM PRODUTO ORDER BY 1",
       400,
       "Código de barra já cadastrado"},
      {"bad weighed flag",
       "CadProduto",
       {"0001", "4", "", "T"},
       edit("CDPRODUTO", {prod(5)}, "IDPESAPROD", "X"),
       "SELECT CDPRODUTO, IDPESAPROD FROM PRODUTO ORDER BY 1",
       400,
       "IDPESAPROD"},
      {"second tax of a product",
       "AliqProd",
       {"0001", prod(4)},
       [](TClientDataSet& cds) {
         // Product 4 already has tax 01 in this branch, so it is the second one that breaks the
         // rule, even though tax 02 exists.
         cds.Append();
         cds.FieldByName("CDFILIAL").setValue("0001");
         cds.FieldByName("CDPRODUTO").setValue(prod(4));
         cds.FieldByName("CDIMPOSTO").setValue("02");
         cds.FieldByName("VRPEALIMPFIS").setValue(5.0);
         cds.Post();
       },
       "SELECT CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS FROM ALIQIMPFIS ORDER BY 1, 2, 3",
       400,
       "mais de um imposto"},
      {"negative rate",
       "AliqProd",
       {"0001", prod(4)},
       edit("CDIMPOSTO", {"01"}, "VRPEALIMPFIS", -1.0),
       "SELECT CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS FROM ALIQIMPFIS ORDER BY 1, 2, 3",
       400,
       "negativo"},
      {"rate above the limit",
       "AliqProd",
       {"0001", prod(4)},
       edit("CDIMPOSTO", {"01"}, "VRPEALIMPFIS", 1e12),
       "SELECT CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS FROM ALIQIMPFIS ORDER BY 1, 2, 3",
       400,
       "acima do limite"},
      {"empty fiscal type",
       "ParaImpo",
       {},
       edit("CDIMPOSTO", {"02"}, "IDTPIMPOSFIS", ""),
       "SELECT CDIMPOSTO, IDTPIMPOSFIS FROM IMPOSTO ORDER BY 1",
       400,
       "IDTPIMPOSFIS"},
      {"unknown fiscal type",
       "ParaImpo",
       {},
       edit("CDIMPOSTO", {"02"}, "IDTPIMPOSFIS", "X"),
       "SELECT CDIMPOSTO, IDTPIMPOSFIS FROM IMPOSTO ORDER BY 1",
       400,
       "IDTPIMPOSFIS"},
      {"tax name is shown only",
       "ParaImpo",
       {},
       edit("CDIMPOSTO", {"02"}, "NMIMPOSTO", "Outro"),
       "SELECT CDIMPOSTO, NMIMPOSTO FROM IMPOSTO ORDER BY 1",
       0,
       ""},
      {"percentage zero",
       "PERCACRPROD",
       {"0001"},
       edit("CDPRODUTO", {prod(4)}, "VRPERCPREPRO", 0.0),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD ORDER BY 1, 2",
       400,
       "Percentual deve ser informado"},
      {"percentage above 999",
       "PERCACRPROD",
       {"0001"},
       edit("CDPRODUTO", {prod(4)}, "VRPERCPREPRO", 999.5),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD ORDER BY 1, 2",
       400,
       "0 a 999"},
      {"percentage of an unknown product",
       "PERCACRPROD",
       {"0001"},
       appendPerc("0001", prod(99)),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD ORDER BY 1, 2",
       400,
       "Produto não cadastrado"},
      {"percentage of an unknown branch",
       "PERCACRPROD",
       {"0001"},
       appendPerc("0009", prod(5)),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD ORDER BY 1, 2",
       400,
       "Filial não cadastrada"},
      {"second percentage of a product",
       "PERCACRPROD",
       {"0001"},
       twoEdits(appendPerc("0001", prod(5)), appendPerc("0001", prod(4))),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD ORDER BY 1, 2",
       400,
       "Produto já cadastrado"},
      {"same percentage twice in one change set",
       "PERCACRPROD",
       {"0001"},
       twoEdits(appendPerc("0001", prod(5)), appendPerc("0001", prod(5))),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD ORDER BY 1, 2",
       400,
       "Produto já cadastrado"},
      {"percentage of a new product",
       "PERCACRPROD",
       {"0001"},
       appendPerc("0001", prod(5)),
       "SELECT CDFILIAL, CDPRODUTO, VRPERCPREPRO FROM PERCACRPROD WHERE CDPRODUTO <> '0000000005' ORDER BY 1, 2",
       0,
       ""},
      {"second fiscal record",
       "ParFiscal",
       {},
       [](TClientDataSet& cds) {
         // The table is empty at this point, so what is refused is the code 2 and not the number
         // of records.
         cds.Append();
         cds.FieldByName("CDPARFISCAL").setValue("2");
         cds.Post();
       },
       "SELECT CDPARFISCAL FROM PARFISCAL",
       400,
       "código 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string getName = std::string(sameText(c.entity, "PERCACRPROD") ? "get" : "Get") + c.entity;
    TClientDataSet cds;
    // Read anew for each case, so the updates made for the two stale cases do not make later ones
    // stale.
    cds.setData(get(getName, c.getArgs));
    c.change(cds);
    // Another user changes the row after it was read.
    if (std::string(c.what) == "stale client")
      db_->execute("UPDATE CLIENTE SET NMFANTCLIE = 'Alfa Matriz' WHERE CDCLIENTE = :C", {{"C", kCli1}});
    // The data set was read with a tare of 0 and wants to store 0.5. With 0.25 now in the table,
    // the original no longer matches, and the answer is 409.
    if (std::string(c.what) == "stale product")
      db_->execute("UPDATE PRODUTO SET QTTARAPROD = 0.25 WHERE CDPRODUTO = :P", {{"P", prod(4)}});
    // Taken after the other user's update, so any difference later on comes from the call alone.
    const auto before = rows(c.snapshot);
    // Sent with Call and not SaveChanges, so the status can be read from the reply instead of
    // catching an exception.
    RpcReply r = net_.Call("Set" + std::string(c.entity), {cds.Delta()});
    if (c.status == 0) {
      EXPECT_TRUE(r.ok) << r.error;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.status, c.status);
      EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
    EXPECT_EQ(rows(c.snapshot), before);
  }
  // The snapshot of the accepted case leaves product 5 out in order to stay equal, so its new row
  // is checked here.
  EXPECT_EQ(scalar("SELECT VRPERCPREPRO FROM PERCACRPROD WHERE CDFILIAL = '0001' AND CDPRODUTO = '0000000005'"),
            "12.5");
}

// A percentage whose product is gone is listed, so the screen can delete it.
TEST_P(SrvRecords, PercentageOfAMissingProductCanBeDeleted) {
  loadFixture(*db_);
  // The insert goes through although PRODUTO has no product 99, so the schema does not tie a
  // percentage to an existing product and such rows can occur.
  db_->execute("INSERT INTO PERCACRPROD (CDFILIAL, CDPRODUTO, VRPERCPREPRO) VALUES ('0001', '0000000099', 7)");
  TClientDataSet cds;
  cds.setData(get("getPERCACRPROD", {"0001"}));
  // The row without a tree code comes first on both engines, although SQLite by default sorts NULL
  // first and PostgreSQL sorts it last. The order therefore must not be left to the engine.
  EXPECT_EQ(column(cds.Data(), "CDPRODUTO"), (std::vector<std::string>{prod(99), prod(4)}));
  EXPECT_EQ(column(cds.Data(), "CDARVPROD"), (std::vector<std::string>{"<null>", "01010010001"}));
  ASSERT_TRUE(cds.Locate("CDPRODUTO", {prod(99)}));
  cds.Delete();
  RpcReply r = net_.Call("SetPERCACRPROD", {cds.Delta()});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(rows("SELECT CDFILIAL, CDPRODUTO FROM PERCACRPROD ORDER BY 1, 2"),
            (std::vector<std::string>{"0001|0000000004|"}));
}

// A client or consumer type still named by other records is kept, and the reply says what holds
// it in words the user can act on; a free one is deleted.
TEST_P(SrvRecords, DeletingRecordsInUseIsRefusedWithAMessage) {
  loadFixture(*db_);
  // Adds one record for each outcome: client 3 is free, client 4 is held by one branch and has no
  // trade name, type 01 is held by one consumer, and type 03 by the sales parameters of one
  // branch. Type 02 of the fixture remains free.
  db_->executeScript(R"SQL(
INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, IDTPIJURCLIE)
  VALUES ('000000000000000000003', '11222333000181', 'Gama Comércio Ltda', 'Gama', 'J'),
         ('000000000000000000004', '22333444000150', 'Delta Serviços Ltda', NULL, 'J');
INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('000000000000000000004', '0001');
INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS, IDREGDUPCATR) VALUES ('03', 'Terceiro', 'N');
UPDATE CONSUMIDOR SET CDTIPOCONS = '01' WHERE CDCONSUMIDOR = '000000000000000000011';
INSERT INTO PARAVEND (CDFILIAL, CDTPCONSDUP) VALUES ('0002', '03');
)SQL");
  struct Case {
    const char* entity;
    const char* table;
    const char* keyField;
    std::string key;
    std::vector<std::string> says;  // parts of the refusal; empty = the delete goes through
  };
  // The messages count what holds the record: client 1 has consumers 11 and 12, hence "2
  // consumidores". For client 2 the full stop is part of the expected text, since "1 consumidor"
  // alone would also match a wrong plural. Client 4 is called by its legal name because its trade
  // name is NULL.
  const std::vector<Case> cases = {
      {"Cliente", "CLIENTE", "CDCLIENTE", kCli1, {"O cliente Alfa não pode ser excluído", "2 consumidores"}},
      {"Cliente", "CLIENTE", "CDCLIENTE", kCli2, {"Bruno", "1 consumidor."}},
      {"Cliente", "CLIENTE", "CDCLIENTE", pad(4, 21), {"Delta Serviços Ltda", "1 filial em que compra"}},
      {"Cliente", "CLIENTE", "CDCLIENTE", pad(3, 21), {}},
      {"TipoCons",
       "TIPOCONS",
       "CDTIPOCONS",
       "01",
       {"O tipo de consumidor 01 - Funcionário não pode ser excluído", "1 consumidor"}},
      {"TipoCons", "TIPOCONS", "CDTIPOCONS", "03", {"03 - Terceiro", "parâmetros de venda de 1 filial"}},
      {"TipoCons", "TIPOCONS", "CDTIPOCONS", "02", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entity) + " " + c.key);
    const std::string keys = std::string("SELECT ") + c.keyField + " FROM " + c.table + " ORDER BY 1";
    TClientDataSet cds;
    cds.setData(get("Get" + std::string(c.entity)));
    ASSERT_TRUE(cds.Locate(c.keyField, {Variant(c.key)}));
    cds.Delete();
    const auto before = rows(keys);
    RpcReply r = net_.Call("Set" + std::string(c.entity), {cds.Delta()});
    if (c.says.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      // One row fewer, and the query below shows that it is the right one that went.
      EXPECT_EQ(rows(keys).size() + 1, before.size());
      EXPECT_EQ(scalar(std::string("SELECT ") + c.keyField + " FROM " + c.table + " WHERE " + c.keyField + " = :K",
                       {{"K", c.key}}),
                "<none>");
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 400);
    for (const std::string& part : c.says) EXPECT_NE(r.error.find(part), std::string::npos) << r.error;
    // The database's own foreign key message must not come through: the user is told what holds
    // the record, not which constraint failed.
    EXPECT_EQ(r.error.find("FOREIGN"), std::string::npos) << r.error;
    EXPECT_EQ(rows(keys), before);
  }
  // The consumers of the kept type still name it.
  EXPECT_EQ(scalar("SELECT CDTIPOCONS FROM CONSUMIDOR WHERE CDCONSUMIDOR = '000000000000000000011'"), "01");
}

// On the demo data set the packets agree with the tables they come from.
TEST_P(SrvRecords, DemoDataReadsAgreeWithTheTables) {
  // Compares counts on a larger set, where the results come from plain SQL on the same tables and
  // not from lists written by hand.
  DemoOptions o;
  o.products = 2000;
  loadDemoData(*db_, o);
  // The number of the last level, the one whose products are sold.
  const std::string levels = std::to_string(kProductCodeLevels.size());
  // Every upper node, and the sellable products the branch carries.
  const std::string branchList =
      "SELECT COUNT(*) FROM PRODUTO P WHERE P.CDNVPRODUTO <> :L OR EXISTS "
      "(SELECT 1 FROM PRODFILIAL F WHERE F.CDFILIAL = :F AND F.CDPRODUTO = P.CDPRODUTO)";
  for (const char* fil : {"0001", "0002"}) {
    SCOPED_TRACE(fil);
    // The three calls below must agree with this count and with each other: leaving the level
    // empty, with or without the flag, means the same as starting at level 1.
    const std::string all = scalar(branchList, {{"L", levels}, {"F", fil}});
    EXPECT_EQ(std::to_string(get("GetCadProduto", {fil, levels, "", "T"}).rows.size()), all);
    EXPECT_EQ(std::to_string(get("GetCadProduto", {fil, levels, "", ""}).rows.size()), all);
    EXPECT_EQ(std::to_string(get("GetCadProduto", {fil, levels, "1", "T"}).rows.size()), all);
    // Starting at the last level leaves no groups, so the count must equal the branch's rows in
    // PRODFILIAL.
    EXPECT_EQ(std::to_string(get("GetCadProduto", {fil, levels, levels, "T"}).rows.size()),
              scalar("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = :F", {{"F", fil}}));
  }
  DataPacket cli = get("GetCliente");
  EXPECT_EQ(std::to_string(cli.rows.size()), scalar("SELECT COUNT(*) FROM CLIENTE"));
  const int tab = cli.fieldIndex("CDTABEPREC"), nm = cli.fieldIndex("NMTABEPREC");
  // Code and name are NULL together or not at all: a client with a price table gets its name from
  // the join, and one without gets none.
  for (const Row& r : cli.rows) EXPECT_EQ(r[std::size_t(tab)].isNull(), r[std::size_t(nm)].isNull());
  EXPECT_EQ(std::to_string(get("GetParaImpo").rows.size()), scalar("SELECT COUNT(*) FROM IMPOSTO"));
  EXPECT_EQ(get("GetParFiscal").rows.size(), 1u);
}

// Runs each test once per engine available and per wire. The names are put together from letters,
// as in SQLiteHttp, because GoogleTest accepts just letters, digits and underscores there and
// needs them to be unique.
INSTANTIATE_TEST_SUITE_P(EnginesAndWires, SrvRecords,
                         ::testing::Combine(::testing::ValuesIn(testEngines()),
                                            ::testing::Values(Wire::InProcess, Wire::Http)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Engine::SQLite ? "SQLite" : "PostgreSQL") +
                                  (std::get<1>(info.param) == Wire::Http ? "Http" : "InProcess");
                         });

}  // namespace
