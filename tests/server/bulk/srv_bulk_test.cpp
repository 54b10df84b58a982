// The bulk-tool methods of the parameter object and the objects of the products-per-store,
// tax-export, consumer-change and cost screens, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "srv_bulk_fixture.h"
#include "tests/support/db_faults.h"

namespace {

// The first day for which the demo database holds a minimum-consumption record of kStore, so
// deleting from this day meets real data.
const DateTime kDay = DateTime::fromParts(2025, 1, 9);
const std::string kStore = "0000000002";

// Keeps the packet's field order, so comparing the result with an expected list checks the
// position of the fields as well as their names.
std::vector<std::string> fieldNames(const DataPacket& p) {
  std::vector<std::string> out;
  for (const FieldDef& f : p.fields) out.push_back(f.name);
  return out;
}

// ---- every method with the screens' arguments, in-process and over HTTP

class Catalogue : public ::testing::TestWithParam<EngineAndTransport> {};

// Sends one valid call per method and looks only at the shape of the reply; the Bulk tests further
// down check what the calls do to the data. All calls share one server, so each one works on the
// tables the earlier ones left behind.
TEST_P(Catalogue, EveryReadReturnsTheScreensFieldsAndEveryWriteAnswers) {
  BulkServer s(std::get<0>(GetParam()), std::get<1>(GetParam()));
  // Taken from ALIQIMPFIS because GetVerifProd must find a tax for this product, and the later
  // Delete and Insert calls need a product that branch 0001 may tax.
  const std::string prod = s.scalar("SELECT MIN(CDPRODUTO) FROM ALIQIMPFIS WHERE CDFILIAL = '0001'");
  const std::string arv = s.scalar("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", prod}});
  const std::string store = s.scalar("SELECT MIN(CDLOJA) FROM PRODLOJA WHERE CDFILIAL = '0001'");
  // A product already registered in the chosen store, so that getValProdLoja returns a row and the
  // edit and delete calls have something to act on.
  const std::string inStore =
      s.scalar("SELECT MIN(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", store}});
  ASSERT_FALSE(prod.empty());
  ASSERT_FALSE(inStore.empty());
  // The target list of setExpAliqProd travels as a data packet, one row per branch, with the
  // fields spelled out here because no server call produced it.
  DataPacket targets;
  targets.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  targets.rows = {{"0002", "Filial 2"}};

  struct Case {
    const char* object;
    const char* method;
    RpcArgs args;
    std::vector<std::string> fields;  // empty: a status reply
  };
  // The order matters, since later entries rely on earlier ones. Delete comes before Insert
  // because a product that has a tax refuses a second one, DelConsumamin frees the day that
  // InsConsumaMin then fills, and setExcluiProdLoja removes the row that setIncluiProdLoja puts
  // back. Moving an entry can turn a valid call into a refused one.
  const std::vector<Case> cases = {
      {kParGeral, "GetProdValid", {arv}, {"CDPRODUTO", "CDPRODINTE", "NMPRODUTO", "SGUNIDADE", "CDARVPROD"}},
      {kParGeral, "GetImposto", {""}, {"CDIMPOSTO", "NMIMPOSTO", "SGIMPOSTO", "IDTPIMPOSFIS"}},
      {kParGeral, "GetImposto", {"01"}, {"CDIMPOSTO", "NMIMPOSTO", "SGIMPOSTO", "IDTPIMPOSFIS"}},
      {kParGeral, "GetVerifProd", {prod, "0001"}, {"CDPRODUTO"}},
      {kParGeral, "Delete", {"0001", prod}, {}},
      {kParGeral, "Insert", {prod, "01", 18.0, "0001"}, {}},
      {kParGeral, "CadAutImposto", {"0001", arv, arv, "02", 12.0}, {}},
      {kParGeral, "UpdateProd", {"S", 0.01, "01", "01", "4"}, {}},
      {kParGeral, "UpdCobraTxServ", {"N", "01", "01", "4"}, {}},
      {kParGeral, "UpdfotoProd", {"foto.jpg", "01", "01", "4"}, {}},
      {kParGeral, "DelConsumamin", {"0001", kStore, kDay, kDay}, {}},
      {kParGeral, "InsConsumaMin", {"0001", kStore, kDay, "2000", "2359", 50.0}, {}},
      {kParGeral, "RepConsumaMin", {"0001", kStore, kDay, kDay.addDays(2), "2000", "2359", 50.0}, {}},
      {kProdLoja, "getFilial", {}, {"CDFILIAL", "NMFILIAL"}},
      {kProdLoja, "getLoja", {"0001"}, {"CDLOJA", "NMLOJA"}},
      {kProdLoja,
       "getProdLoja",
       {"0001", store},
       {"CHAVE", "CDPRODUTO", "CDARVPROD", "NMPRODUTO", "CDPORIMPPROD", "DSENDIMPPROD", "IDIMPCANITEM"}},
      {kProdLoja,
       "getValProdLoja",
       {"0001", store, inStore},
       {"CHAVE", "CDPRODUTO", "CDARVPROD", "NMPRODUTO", "CDPORIMPPROD", "DSENDIMPPROD", "IDIMPCANITEM"}},
      {kProdLoja, "setEditaProdLoja", {"0001", store, inStore, "COM2", "10.0.0.5", "S"}, {}},
      {kProdLoja, "setExcluiProdLoja", {"0001", store, inStore}, {}},
      {kProdLoja, "setIncluiProdLoja", {"0001", store, inStore, "0", "", "N"}, {}},
      {kProdLoja, "setCadAutoProdLoja", {"0001", store, "01", "01", "LPT1", "", "N"}, {}},
      {kParImp, "getProduto", {"0001"}, {"CDPRODUTO", "CDARVPROD", "NMPRODUTO"}},
      {kParImp, "setExpAliqProd", {"0001", targets}, {}},
      {kParImp, "setExpAliqProdFilial", {"0001", "0002"}, {}},
      {kCadAutCons,
       "getConsumidor",
       {"", "T", "", "T"},
       {"IDMARCADO", "CDCONS", "CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR"}},
      {kCadAutCons, "getPesqConsumo", {""}, {"CDREGRACONS", "NMREGRACONS", "IDTIPREGCONS"}},
      {kCadAutCons, "Cadastro", {"T", "100,00", "10 %"}, {}},
      {kCadAutCons, "UpRegra", {"", "", "T", "", "T"}, {}},
      {kCadAutCons, "UpAcessCat", {"3", "", "T", "", "T"}, {}},
      {kCadAutCons, "UpVerSaldo", {"S", "", "T", "", "T"}, {}},
      {kCustProd, "GetTipoCusto", {}, {"CDTIPOCUSTO", "NMTIPOCUSTO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + "." + c.method);
    RpcReply r = s.call(c.object, c.method, c.args);
    ASSERT_TRUE(r.ok) << r.error;
    // A write has no field list and must answer with a scalar. The continue keeps such a reply
    // away from packet(), which is meant for the data replies below.
    if (c.fields.empty()) {
      EXPECT_TRUE(r.result.isScalar());
      continue;
    }
    const DataPacket& p = r.result.packet();
    EXPECT_EQ(fieldNames(p), c.fields);
    // An empty table would still show the right fields, so the arguments of each read are chosen
    // to hit at least one row of the demo data.
    EXPECT_FALSE(p.empty());
    for (const FieldDef& f : p.fields)
      if (f.type == FieldType::String) {
        // A string field must declare a width; a size of 0 would leave a data set built from this
        // packet without a length for the column.
        EXPECT_GT(f.size, 0) << f.name;
      }
  }
  // The widths the screens declare for the display fields.
  DataPacket pl = s.packet(kProdLoja, "getProdLoja", {"0001", store});
  // The indexes follow the field list above: 0 is CHAVE, 2 is CDARVPROD and 3 is NMPRODUTO. Adding
  // a field in front of them shifts these checks.
  EXPECT_EQ(pl.fields[0].size, 10);
  EXPECT_EQ(pl.fields[2].size, 20);
  EXPECT_EQ(pl.fields[3].size, 50);
  DataPacket cons = s.packet(kCadAutCons, "getConsumidor", {"", "T", "", "T"});
  EXPECT_EQ(cons.fields[1].size, 42);
  // CDCONS is the client code directly followed by the consumer code, with no separator. The
  // selection lists of the consumer methods use this same joined key.
  EXPECT_EQ(cons.rows[0][1].toString(), cons.rows[0][2].toString() + cons.rows[0][3].toString());
}

// Bool() supplies false and true, so each engine runs once in-process and once over HTTP, under
// names such as SQLiteInProcess and SQLiteHttp.
INSTANTIATE_TEST_SUITE_P(Engines, Catalogue, ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Bool()),
                         engineTransportName);

// ---- semantics, in-process

class Bulk : public ::testing::TestWithParam<Engine> {
 protected:
  // Each test gets its own server and demo database, so it may delete or overwrite rows freely and
  // still rely on exact demo counts. The http argument is left at its default, which keeps these
  // tests in-process.
  void SetUp() override { s = std::make_unique<BulkServer>(GetParam()); }
  std::unique_ptr<BulkServer> s;
};

// Follows one product through refusal, delete and insert, then tries bad arguments while it has no
// tax. The rule checked throughout is that a product holds at most one ALIQIMPFIS row per branch.
TEST_P(Bulk, TaxRegistrationKeepsOneTaxPerProductAndBranch) {
  const std::string prod = s->scalar("SELECT MIN(CDPRODUTO) FROM ALIQIMPFIS WHERE CDFILIAL = '0001'");
  const SqlParams p{{"P", prod}};
  const std::string rows = "SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P";
  EXPECT_FALSE(s->packet(kParGeral, "GetVerifProd", {prod, "0001"}).empty());

  // A second tax while one is there is refused; the screen deletes first.
  RpcReply dup = s->call(kParGeral, "Insert", {prod, "03", 7.0, "0001"});
  // The refusal has to come from the server as a 400 with a readable reason, not as a raw key
  // error of the database.
  EXPECT_FALSE(dup.ok);
  EXPECT_EQ(dup.status, 400);
  EXPECT_NE(dup.error.find("já tem imposto"), std::string::npos) << dup.error;

  ASSERT_TRUE(s->call(kParGeral, "Delete", {"0001", prod}).ok);
  EXPECT_TRUE(s->packet(kParGeral, "GetVerifProd", {prod, "0001"}).empty());
  ASSERT_TRUE(s->call(kParGeral, "Insert", {prod, "03", 7.5, "0001"}).ok);
  // Exactly one row shows that the insert followed a real delete; an old row left beside the new
  // one would give 2.
  EXPECT_EQ(s->count(rows, p), 1);
  EXPECT_EQ(s->scalar("SELECT CDIMPOSTO FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", p), "03");
  EXPECT_DOUBLE_EQ(std::stod(
                       s->scalar("SELECT VRPEALIMPFIS FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", p)),
                   7.5);

  // Refusals name what is wrong and write nothing.
  ASSERT_TRUE(s->call(kParGeral, "Delete", {"0001", prod}).ok);
  // Sellable products have level '4' in CDNVPRODUTO; a row of another level is a group in the
  // product tree and cannot carry a tax.
  const std::string group = s->scalar("SELECT MIN(CDPRODUTO) FROM PRODUTO WHERE CDNVPRODUTO <> '4'");
  // A sellable product that branch 0002 stops carrying.
  const std::string notCarried = s->scalar("SELECT MAX(CDPRODUTO) FROM PRODFILIAL WHERE CDFILIAL = '0002'");
  // The tax row is removed along with the branch row. If it stayed, the insert below could be
  // refused because a tax exists already, and the missing PRODFILIAL row would go untested.
  s->db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", notCarried}});
  s->db->execute("DELETE FROM PRODFILIAL WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", notCarried}});
  ASSERT_FALSE(group.empty());
  ASSERT_FALSE(notCarried.empty());
  struct Bad {
    RpcArgs args;
    const char* text;
  };
  // Each entry breaks one rule and names a piece of the message that belongs to that rule, so a
  // refusal for another reason fails the test. The product has no tax at this point, which keeps
  // the duplicate check out of the way.
  const std::vector<Bad> bad = {
      {{prod, "05", 12.0, "0001"}, "não é tributado"},  // tax substitution takes rate 0 only
      {{prod, "77", 1.0, "0001"}, "Imposto 77 não cadastrado"},
      {{"9999999999", "01", 1.0, "0001"}, "Produto 9999999999 não cadastrado"},
      {{prod, "01", 1.0, "9999"}, "Filial 9999 não cadastrada"},
      {{group, "01", 1.0, "0001"}, "é um grupo"},
      {{notCarried, "01", 1.0, "0002"}, "não cadastrado para a filial 0002"},
      {{prod, "01", -1.0, "0001"}, "maior ou igual a zero"},
      {{"", "01", 1.0, "0001"}, "Produto deve ser informado"},
  };
  for (const Bad& b : bad) {
    RpcReply r = s->call(kParGeral, "Insert", b.args);
    EXPECT_FALSE(r.ok) << b.text;
    EXPECT_NE(r.error.find(b.text), std::string::npos) << r.error;
  }
  // The product went into the loop without a tax in branch 0001, so 0 means that no refused insert
  // left a row for it.
  EXPECT_EQ(s->count(rows, p), 0);
  // The same tax 05 that was refused with 12.0 above goes in with rate 0, so it was the rate that
  // was refused and not the tax code.
  EXPECT_TRUE(s->call(kParGeral, "Insert", {prod, "05", 0.0, "0001"}).ok);
}

// Works out the expected set of products with its own query, makes one call for the range, and
// compares the rows inside the range, the rows outside it and the count in the reply with that
// set.
TEST_P(Bulk, RangeTaxRegistrationGivesEveryProductOfTheRangeExactlyTheNewTaxInOneCall) {
  const std::string branchProducts =
      "SELECT P.CDARVPROD FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0001' "
      "WHERE P.CDNVPRODUTO = '4' ORDER BY P.CDARVPROD";
  std::vector<std::string> arv;
  for (const Row& r : s->db->query(branchProducts).rows) arv.push_back(r[0].toString());
  // With at least 21 products the two-thirds index below is 14 or more, which leaves products on
  // both sides of the cut.
  ASSERT_GT(arv.size(), 20u);
  // From the second product (the first sorts below the range) to the section of a product two
  // thirds down the list: a group code, so its whole sub-tree is inside.
  const std::string first = arv[1];
  const std::string last = arv[arv.size() * 2 / 3].substr(0, 4);
  const SqlParams range{{"A", first}, {"Z", last}};
  // The LIKE part brings in the sub-tree of the end code. With the end '0103', the text
  // '01030000001' sorts after '0103' and fails the <= test, yet it begins with '0103' and so
  // belongs to the range.
  const std::string inRange =
      "SELECT P.CDPRODUTO FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0001' "
      "WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD >= :A AND (P.CDARVPROD <= :Z OR P.CDARVPROD LIKE :Z || '%')";
  const long long expected = s->count("SELECT COUNT(*) FROM (" + inRange + ") X", range);
  ASSERT_GT(expected, 2);
  // The first product of the list lies below the range, so at most size - 1 can be inside. Staying
  // under that number proves that a product above the range exists too, and the outside check then
  // covers both ends.
  ASSERT_LT(expected, (long long)arv.size() - 1);
  // One product of the range without any tax yet, the others with the demo's taxes.
  const std::string bare = s->scalar("SELECT MIN(CDPRODUTO) FROM (" + inRange + ") X", range);
  // This product must gain a row while the others have theirs replaced, so one call has to handle
  // both situations.
  s->db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", bare}});
  // At least one product in the range must start with a tax other than '03'; otherwise the call
  // could pass without replacing anything.
  ASSERT_GT(
      s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO <> '03' AND CDPRODUTO IN (" +
                   inRange + ")",
               range),
      0);
  // The range codes are written into the text because dump takes a plain condition and no
  // parameters. Only rows of branch 0001 are left out, so a change to the same products in another
  // branch still shows up.
  const std::string outside =
      "NOT (CDFILIAL = '0001' AND CDPRODUTO IN (SELECT P.CDPRODUTO FROM PRODUTO P WHERE "
      "P.CDARVPROD >= '" +
      first + "' AND (P.CDARVPROD <= '" + last + "' OR P.CDARVPROD LIKE '" + last + "%')))";
  const std::string before = s->dump("ALIQIMPFIS", outside);

  RpcReply r = s->call(kParGeral, "CadAutImposto", {"0001", first, last, "03", 7.25});
  ASSERT_TRUE(r.ok) << r.error;
  // The reply counts products and not touched rows: a product whose old tax was replaced counts
  // once, just like the one that had none.
  EXPECT_EQ(r.result.scalar().toInt(), expected);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO IN (" + inRange + ")",
                     range),
            expected);
  // Read together with the count before it: as many rows in total as products, and as many rows
  // with the new tax and rate. No old row can then be left beside a new one.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '03' AND "
                     "VRPEALIMPFIS = 7.25 AND CDPRODUTO IN (" +
                         inRange + ")",
                     range),
            expected);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P", {{"P", bare}}), 1);
  // Nothing outside the range or in other branches moved, and no group got a rate.
  EXPECT_EQ(s->dump("ALIQIMPFIS", outside), before);
  // Group codes can lie between the two ends as well, so this makes sure the range was narrowed to
  // sellable products before rates were written.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS A JOIN PRODUTO P ON P.CDPRODUTO = A.CDPRODUTO "
                     "WHERE P.CDNVPRODUTO <> '4'"),
            0);

  // Refusals say why and write nothing.
  const std::string after = s->dump("ALIQIMPFIS");
  struct Bad {
    RpcArgs args;
    const char* text;
  };
  // Covers the order of the range, a range without products, unknown tax and branch codes, a tax
  // that takes no rate, a tax type that needs a sales parameter, a rate below zero or above the
  // limit, and an empty start. Each refusal must come back as 400.
  const std::vector<Bad> bad = {
      {{"0001", last, first, "03", 1.0}, "Produto inicial deve ser menor ou igual ao produto final"},
      {{"0001", "99", "99", "03", 1.0}, "Não há produto da filial 0001 no intervalo"},
      {{"0001", first, last, "77", 1.0}, "Imposto 77 não cadastrado"},
      {{"0001", first, last, "05", 1.0}, "não é tributado"},
      {{"0001", first, last, "09", 1.0}, "O tipo do imposto deve ser parametrizado no parâmetro de vendas."},
      {{"9999", first, last, "03", 1.0}, "Filial 9999 não cadastrada"},
      {{"0001", first, last, "03", -0.01}, "maior ou igual a zero"},
      {{"0001", first, last, "03", 1e12}, "acima do limite"},
      {{"0001", "", last, "03", 1.0}, "Produto inicial"},
  };
  for (const Bad& b : bad) {
    RpcReply x = s->call(kParGeral, "CadAutImposto", b.args);
    EXPECT_FALSE(x.ok) << b.text;
    EXPECT_EQ(x.status, 400) << x.error;
    EXPECT_NE(x.error.find(b.text), std::string::npos) << x.error;
  }
  // Replacing a range includes removing old rows, so a refusal that came too late would lose data.
  // Comparing the whole table catches that as well as any extra row.
  EXPECT_EQ(s->dump("ALIQIMPFIS"), after);

  // A non-taxed tax goes in with the rate 0, replacing the rows just written.
  r = s->call(kParGeral, "CadAutImposto", {"0001", first, last, "05", 0.0});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDIMPOSTO = '05' AND "
                     "VRPEALIMPFIS = 0 AND CDPRODUTO IN (" +
                         inRange + ")",
                     range),
            expected);
  // The total is still one row per product, which shows that the '03' rows written a moment ago
  // were replaced and not joined by '05' rows.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO IN (" + inRange + ")",
                     range),
            expected);
}

// Runs the service charge, weighing and photo changes over the same range and checks after each
// one that exactly the expected products carry the new value.
TEST_P(Bulk, ProductChangesCoverTheSubTreeOfTheRangeEndAndOnlySellableProducts) {
  // Department 01, sections 0101..0105; a range from section 0102 to 0103 covers every product
  // below 0103 (end filled with "z") and nothing of 0101 or 0104.
  const std::string inRange =
      "SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '4' AND CDARVPROD >= '0102' AND CDARVPROD < '0104'";
  const long long expected = s->count(inRange);
  ASSERT_GT(expected, 0);
  // The negation also takes in products of another level whose code lies inside the range, so a
  // group row that was changed by mistake shows up in this dump.
  const std::string outsideRange = "NOT (CDNVPRODUTO = '4' AND CDARVPROD >= '0102' AND CDARVPROD < '0104')";
  const std::string before = s->dump("PRODUTO", outsideRange);

  RpcReply r = s->call(kParGeral, "UpdCobraTxServ", {"S", "0102", "0103", "4"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result.scalar().toInt(), expected);
  EXPECT_EQ(s->count(inRange + " AND IDCOBTXSERV = 'S'"), expected);

  // The start code has a blank on both sides. Compared untrimmed, ' 0102 ' would sort before
  // '0101' and pull that section into the range.
  ASSERT_TRUE(s->call(kParGeral, "UpdateProd", {"S", 0.125, " 0102 ", "0103", "4"}).ok);  // blanks trimmed
  EXPECT_EQ(s->count(inRange + " AND IDPESAPROD = 'S' AND QTTARAPROD = 0.125"), expected);
  ASSERT_TRUE(s->call(kParGeral, "UpdfotoProd", {"prato.jpg", "0102", "0103", "4"}).ok);
  EXPECT_EQ(s->count(inRange + " AND NMFOTOPROD = 'prato.jpg'"), expected);

  // Outside the range (groups included) nothing moved.
  EXPECT_EQ(s->dump("PRODUTO", outsideRange), before);
  // Taken after the three accepted changes, because the refused calls below must leave exactly
  // this state and not the one the test began with.
  const std::string after = s->dump("PRODUTO");

  // Refused arguments change nothing.
  const std::vector<std::pair<std::string, RpcArgs>> bad = {
      {"UpdateProd", {"X", 0.0, "01", "02", "4"}},
      {"UpdateProd", {"S", -1.0, "01", "02", "4"}},
      {"UpdateProd", {"S", 0.0, "03", "02", "4"}},
      {"UpdateProd", {"S", 0.0, "", "02", "4"}},
      {"UpdCobraTxServ", {"S", "01", "02", "quatro"}},
      {"UpdfotoProd", {"../../etc/passwd", "01", "02", "4"}},
      {"UpdfotoProd", {"C:\\fotos\\a.jpg", "01", "02", "4"}},
      {"UpdfotoProd", {std::string(31, 'a'), "01", "02", "4"}},
  };
  // The entries cover an unknown weighing flag, a negative tare, a start after the end, an empty
  // start, a level that is no number, two photo names with directories, and a photo name of 31
  // characters.
  for (const auto& [method, args] : bad) {
    RpcReply b = s->call(kParGeral, method, args);
    EXPECT_FALSE(b.ok) << method;
    EXPECT_EQ(b.status, 400) << method << ": " << b.error;
  }
  EXPECT_EQ(s->dump("PRODUTO"), after);
}

// Deletes the three demo days of the store, writes them again one at a time, and then checks which
// single inserts and deletes are refused.
TEST_P(Bulk, MinimumConsumptionOfAPeriodIsReplacedDayByDay) {
  const std::string period =
      "SELECT COUNT(*) FROM CONSUMAMIN WHERE CDFILIAL = '0001' AND CDLOJA = :L AND DTCONSUMAMIN >= :A AND DTCONSUMAMIN < :B";
  const DateTime d9 = DateTime::fromParts(2025, 1, 9), d11 = DateTime::fromParts(2025, 1, 11);
  // The upper bound is the day after the period and is excluded by the < in the query: 11 January
  // plus one day gives 12 January, so a record at any hour of the 11th is counted.
  const SqlParams p{{"L", kStore}, {"A", d9}, {"B", d11.addDays(1)}};
  ASSERT_EQ(s->count(period, p), 3);  // demo: 9, 10, 11
  // Counted over all stores and branches, so the check after the delete shows that exactly three
  // records disappeared from the table and none elsewhere.
  const long long total = s->count("SELECT COUNT(*) FROM CONSUMAMIN");

  // Dates carrying a time of day still mean whole days.
  RpcReply del =
      s->call(kParGeral, "DelConsumamin",
              {"0001", kStore, DateTime::fromParts(2025, 1, 9, 15, 0), DateTime::fromParts(2025, 1, 11, 8, 0)});
  ASSERT_TRUE(del.ok) << del.error;
  // The arguments were 9 January 15:00 and 11 January 08:00. Taken literally, the start would lie
  // after midnight of the 9th and miss that day's record, giving 2 and not 3.
  EXPECT_EQ(del.result.scalar().toInt(), 3);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMAMIN"), total - 3);
  // The value 0.0 is accepted, so a minimum of zero is a valid record; only a negative one is
  // refused below.
  for (int d = 9; d <= 11; ++d)
    ASSERT_TRUE(
        s->call(kParGeral, "InsConsumaMin", {"0001", kStore, DateTime::fromParts(2025, 1, d), "1900", "2330", 0.0}).ok);
  EXPECT_EQ(s->count(period + " AND HRINICONSMIN = '1900' AND HRFIMCONSMIN = '2330' AND VRCONSUMAMIN = 0", p), 3);

  const std::string before = s->dump("CONSUMAMIN");
  const std::vector<std::pair<std::string, RpcArgs>> bad = {
      {"InsConsumaMin", {"0001", kStore, d9, "1900", "2330", 10.0}},  // already there
      {"InsConsumaMin", {"0001", kStore, d9, "1000", "0930", 10.0}},  // ends before it starts
      {"InsConsumaMin", {"0001", kStore, d9, "2460", "2500", 10.0}},
      {"InsConsumaMin", {"0001", kStore, d9, "19:00", "2330", 10.0}},
      {"InsConsumaMin", {"0001", kStore, d9, "0900", "0930", -1.0}},
      {"InsConsumaMin", {"0001", "0000000099", d9, "0900", "0930", 1.0}},
      {"DelConsumamin", {"0001", kStore, d11, d9}},
  };
  // Besides the cases marked above, the list holds a time past the end of the day, a time written
  // with a colon, a negative value, an unknown store, and a delete whose end comes before its
  // start.
  for (const auto& [method, args] : bad) {
    RpcReply b = s->call(kParGeral, method, args);
    EXPECT_FALSE(b.ok) << method;
    EXPECT_EQ(b.status, 400) << b.error;
  }
  EXPECT_EQ(s->dump("CONSUMAMIN"), before);
  // The 9th already holds the record from 1900 to 2330, so this also shows that a day can take a
  // second record with other times; the refused repeat above had the same times.
  EXPECT_TRUE(s->call(kParGeral, "InsConsumaMin", {"0001", kStore, d9, "0900", "0900", 0.0}).ok);  // equal times pass
}

// What the minimum-consumption screen sends: the first day as a date, later ones as day numbers
// (days since 1899-12-30, a fraction being a time of day), and times typed as "900" or " 930".
TEST_P(Bulk, MinimumConsumptionTakesDayNumbersAndThreeDigitTimes) {
  // Joins both times into one text such as 0900-1830, so a single scalar checks them. A day
  // without a record gives no row, and scalar turns that into an empty string.
  const std::string day =
      "SELECT HRINICONSMIN || '-' || HRFIMCONSMIN FROM CONSUMAMIN WHERE CDFILIAL = '0001' AND CDLOJA = :L "
      "AND DTCONSUMAMIN = :D";
  ASSERT_TRUE(s->call(kParGeral, "DelConsumamin", {"0001", kStore, 45666.0, 45667.75}).ok);  // 9 and 10 Jan 2025
  EXPECT_EQ(s->scalar(day, {{"L", kStore}, {"D", DateTime::fromParts(2025, 1, 10)}}), "");
  // 45667.75 is 10 January at 18:00. The fraction must be cut off and not rounded up, since
  // rounding would reach 45668 and delete the record of the 11th as well.
  EXPECT_NE(s->scalar(day, {{"L", kStore}, {"D", DateTime::fromParts(2025, 1, 11)}}), "");
  struct Case {
    Variant day;
    const char* hrIni;
    const char* hrFim;
    DateTime stored;
    const char* expect;
  };
  // Times are stored with four digits, so "900" becomes 0900 and " 930" becomes 0930. Day 45717.5
  // is noon on 1 March 2025 and is stored as that day. The last entry sends the day as an integer,
  // which must work like a floating-point number.
  const std::vector<Case> cases = {
      {DateTime::fromParts(2025, 1, 9), "900", "1830", DateTime::fromParts(2025, 1, 9), "0900-1830"},
      {45667.0, " 930", "2359", DateTime::fromParts(2025, 1, 10), "0930-2359"},
      {45717.5, "0000", "900", DateTime::fromParts(2025, 3, 1), "0000-0900"},
      {std::int64_t(45718), "1200", "1200", DateTime::fromParts(2025, 3, 2), "1200-1200"},
  };
  for (const Case& c : cases) {
    RpcReply r = s->call(kParGeral, "InsConsumaMin", {"0001", kStore, c.day, c.hrIni, c.hrFim, 10.0});
    ASSERT_TRUE(r.ok) << c.hrIni << ": " << r.error;
    // The delete above cleared 9 and 10 January, so the first row that scalar reads is the one
    // just written and not a demo record.
    EXPECT_EQ(s->scalar(day, {{"L", kStore}, {"D", c.stored}}), c.expect);
  }
  const std::string before = s->dump("CONSUMAMIN");
  // A day must be a date or a number within range. A text is refused even when it spells a date,
  // and so is a boolean, rather than being converted quietly.
  for (const Variant& bad : {Variant(-3.0), Variant(1e12), Variant("2025-01-09"), Variant(true)}) {
    RpcReply r = s->call(kParGeral, "InsConsumaMin", {"0001", kStore, bad, "0100", "0200", 1.0});
    EXPECT_FALSE(r.ok) << bad.toString();
    EXPECT_EQ(r.status, 400) << r.error;
  }
  // The entries are too short, too long, broken by a blank in the middle, and 960, which would
  // mean 09:60. Padding to four digits is meant only for a valid three-digit time such as 900.
  for (const char* bad : {"90", "09000", "9 00", "960"}) {
    RpcReply r = s->call(kParGeral, "InsConsumaMin", {"0001", kStore, 45700.0, bad, "2300", 1.0});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_NE(r.error.find("Hora inicial inválida"), std::string::npos) << r.error;
  }
  EXPECT_EQ(s->dump("CONSUMAMIN"), before);
}

// The replacement of a period in one call: the period's old records go, one record per day comes,
// and a day the database refuses leaves every record as it was, the reply naming that day.
TEST_P(Bulk, MinimumConsumptionReplacementIsWholeOrNothing) {
  const std::string store = "SELECT COUNT(*) FROM CONSUMAMIN WHERE CDFILIAL = '0001' AND CDLOJA = :L";
  const SqlParams p{{"L", kStore}};
  // Rows of other stores and branches, kept to show that the delete inside the replacement is
  // limited to this branch and store.
  const std::string others = s->dump("CONSUMAMIN", "NOT (CDFILIAL = '0001' AND CDLOJA = '" + kStore + "')");
  // Covers the day just before the period in all stores. It catches a replacement that starts one
  // day early, which a count of the new records would not show.
  const std::string jan9 = s->dump("CONSUMAMIN", "DTCONSUMAMIN < '2025-01-10'");
  ASSERT_EQ(s->count(store, p), 6);  // demo: 9, 10, 11, 16, 17, 18 Jan 2025

  // The period mixes a date with a day number: 45697 is 9 February 2025. From 10 January that
  // makes 22 days in January and 9 in February, 31 records in all.
  RpcReply r = s->call(kParGeral, "RepConsumaMin",
                       {"0001", kStore, DateTime::fromParts(2025, 1, 10), 45697.0, "1900", "2330", 35.5});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result.scalar().toInt(), 31);
  // The store had 6 records. Five of them, on 10, 11, 16, 17 and 18 January, fall inside the
  // period and go, then 31 come: 6 - 5 + 31 = 32.
  EXPECT_EQ(s->count(store, p), 32);  // 9 Jan kept, 10 Jan to 9 Feb written
  DataPacket q = s->db->query(
      "SELECT DTCONSUMAMIN, HRINICONSMIN, HRFIMCONSMIN, VRCONSUMAMIN FROM CONSUMAMIN WHERE CDFILIAL = '0001' "
      "AND CDLOJA = :L AND DTCONSUMAMIN >= :A ORDER BY DTCONSUMAMIN",
      {{"L", kStore}, {"A", DateTime::fromParts(2025, 1, 10)}});
  ASSERT_EQ(q.rows.size(), 31u);
  for (std::size_t i = 0; i < q.rows.size(); ++i) {
    // Row i must be day i of the period, so a gap or a repeated day fails here even though the
    // count is right. Index 22, for example, must be 1 February, which checks the step over the
    // end of the month.
    EXPECT_EQ(q.rows[i][0].toDateTime(), DateTime::fromParts(2025, 1, 10).addDays(int(i)));
    EXPECT_EQ(q.rows[i][1].toString() + q.rows[i][2].toString(), "19002330");
    EXPECT_DOUBLE_EQ(q.rows[i][3].toDouble(), 35.5);
  }
  EXPECT_EQ(s->dump("CONSUMAMIN", "NOT (CDFILIAL = '0001' AND CDLOJA = '" + kStore + "')"), others);
  EXPECT_EQ(s->dump("CONSUMAMIN", "DTCONSUMAMIN < '2025-01-10'"), jan9);

  // Short periods: exactly their days, the days around them kept.
  struct Periodo {
    DateTime de, ate;
    int dias;
  };
  // The second period starts on the day the first one wrote, so it has to replace that record and
  // add two more.
  for (const Periodo& k : {Periodo{DateTime::fromParts(2025, 3, 1), DateTime::fromParts(2025, 3, 1), 1},
                           Periodo{DateTime::fromParts(2025, 3, 1), DateTime::fromParts(2025, 3, 3), 3}}) {
    // Everything outside 1 to 3 March, in all stores. The bounds stay fixed for both periods, so
    // they do not show whether the one-day run also touched the 2nd or 3rd; the exact reply count
    // covers that run.
    const std::string fora = s->dump("CONSUMAMIN", "DTCONSUMAMIN < '2025-03-01' OR DTCONSUMAMIN >= '2025-03-04'");
    RpcReply c = s->call(kParGeral, "RepConsumaMin", {"0001", kStore, k.de, k.ate, "0800", "0900", 5.0});
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.result.scalar().toInt(), k.dias);
    // On the second pass 1 March already has a record from the first. Finding exactly 3 shows that
    // it was replaced; adding without deleting would give 4.
    EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMAMIN WHERE CDFILIAL = '0001' AND CDLOJA = :L AND DTCONSUMAMIN >= :A "
                       "AND DTCONSUMAMIN < :B",
                       {{"L", kStore}, {"A", k.de}, {"B", k.ate.addDays(1)}}),
              k.dias);
    EXPECT_EQ(s->dump("CONSUMAMIN", "DTCONSUMAMIN < '2025-03-01' OR DTCONSUMAMIN >= '2025-03-04'"), fora);
  }

  // The tenth day of the next run is refused by the database.
  const std::string before = s->dump("CONSUMAMIN");
  // Makes the database itself reject one day, a failure that checking the arguments cannot
  // foresee. From 9 January, the 18th is the tenth day, so nine days come before it in the run.
  refuseConsumaMinDay(*s->db, GetParam(), DateTime::fromParts(2025, 1, 18));
  RpcReply f =
      s->call(kParGeral, "RepConsumaMin",
              {"0001", kStore, DateTime::fromParts(2025, 1, 9), DateTime::fromParts(2025, 1, 31), "1000", "1100", 1.0});
  EXPECT_FALSE(f.ok);
  // The message must name the day in the day/month/year form and say that nothing of the store was
  // changed, so the user knows the old records still stand.
  EXPECT_NE(f.error.find("18/01/2025"), std::string::npos) << f.error;
  EXPECT_NE(f.error.find("Nenhum registro da loja foi alterado"), std::string::npos) << f.error;
  // The old records of the period and the days written before the 18th must both be as they were,
  // which holds only if the delete and all the inserts share one transaction.
  EXPECT_EQ(s->dump("CONSUMAMIN"), before);

  // Refusals before any write.
  const std::vector<RpcArgs> bad = {
      {"0001", kStore, DateTime::fromParts(2025, 2, 1), DateTime::fromParts(2025, 1, 31), "1000", "1100", 1.0},
      {"0001", kStore, DateTime::fromParts(2025, 2, 1), DateTime::fromParts(2025, 2, 2), "1100", "1000", 1.0},
      {"0001", kStore, DateTime::fromParts(2025, 2, 1), DateTime::fromParts(2025, 2, 2), "1000", "1100", -1.0},
      {"0001", "0000000099", DateTime::fromParts(2025, 2, 1), DateTime::fromParts(2025, 2, 2), "1000", "1100", 1.0},
      {"0001", kStore, DateTime::fromParts(2025, 2, 1), DateTime::fromParts(2045, 2, 2), "1000", "1100", 1.0},
  };
  // The entries are dates in reverse order, times in reverse order, a negative value, an unknown
  // store, and a period of twenty years. None of them includes 18 January 2025, so the day the
  // database rejects plays no part in these refusals.
  for (const RpcArgs& a : bad) {
    RpcReply b = s->call(kParGeral, "RepConsumaMin", a);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.status, 400) << b.error;
  }
  EXPECT_EQ(s->dump("CONSUMAMIN"), before);
}

// Takes one product through include, change and delete in a store, then registers a whole
// department at once and tries refused arguments.
TEST_P(Bulk, ProductsPerStoreIncludeChangeDeleteAndRangeRegistration) {
  const std::string f = "0001", l = "0000000001";
  // Picks a product the branch carries but the store does not have yet, because an include of a
  // registered product is refused.
  const std::string prod = s->scalar(
      "SELECT MIN(PF.CDPRODUTO) FROM PRODFILIAL PF WHERE PF.CDFILIAL = '0001' AND NOT EXISTS "
      "(SELECT 1 FROM PRODLOJA X WHERE X.CDFILIAL = '0001' AND X.CDLOJA = :L AND X.CDPRODUTO = PF.CDPRODUTO)",
      {{"L", l}});
  ASSERT_FALSE(prod.empty());
  EXPECT_TRUE(s->packet(kProdLoja, "getValProdLoja", {f, l, prod}).empty());

  ASSERT_TRUE(s->call(kProdLoja, "setIncluiProdLoja", {f, l, prod, "LPT3", "192.168.0.9", "S"}).ok);
  DataPacket v = s->packet(kProdLoja, "getValProdLoja", {f, l, prod});
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0][0].toString(), prod);  // CHAVE
  // Indexes 4, 5 and 6 are CDPORIMPPROD, DSENDIMPPROD and IDIMPCANITEM, in the field order that
  // the Catalogue test fixes.
  EXPECT_EQ(v.rows[0][4].toString(), "LPT3");
  EXPECT_EQ(v.rows[0][5].toString(), "192.168.0.9");
  EXPECT_EQ(v.rows[0][6].toString(), "S");
  RpcReply again = s->call(kProdLoja, "setIncluiProdLoja", {f, l, prod, "0", "", "N"});
  EXPECT_FALSE(again.ok);
  // Compared as a whole and not by a part, so even a small change to this message breaks the test.
  EXPECT_EQ(again.error, "Produto já cadastrado.");

  ASSERT_TRUE(s->call(kProdLoja, "setEditaProdLoja", {f, l, prod, "0", "", "N"}).ok);
  v = s->packet(kProdLoja, "getValProdLoja", {f, l, prod});
  EXPECT_EQ(v.rows[0][4].toString(), "0");
  // An empty address is stored as NULL and not as an empty string, while the port "0" is kept as a
  // real value.
  EXPECT_TRUE(v.rows[0][5].isNull());
  EXPECT_EQ(v.rows[0][6].toString(), "N");

  ASSERT_TRUE(s->call(kProdLoja, "setExcluiProdLoja", {f, l, prod}).ok);
  EXPECT_TRUE(s->packet(kProdLoja, "getValProdLoja", {f, l, prod}).empty());
  // Deleting or changing a row that is not there is a failure. A success that touched zero rows
  // would hide from the caller that the product was never registered.
  EXPECT_FALSE(s->call(kProdLoja, "setExcluiProdLoja", {f, l, prod}).ok);
  EXPECT_FALSE(s->call(kProdLoja, "setEditaProdLoja", {f, l, prod, "0", "", "N"}).ok);

  // Range registration: every product of the branch under department 08 ends registered with
  // the settings, the ones already there included; the rest of the store is untouched.
  const std::string deptCount =
      "SELECT COUNT(*) FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0001' "
      "WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD LIKE '08%'";
  // Counted from the products the branch carries, not from PRODLOJA, so the range call must also
  // add the products that the store does not have yet.
  const long long dept = s->count(deptCount);
  ASSERT_GT(dept, 0);
  const long long outsideBefore = s->count(
      "SELECT COUNT(*) FROM PRODLOJA PL JOIN PRODUTO P ON P.CDPRODUTO = PL.CDPRODUTO "
      "WHERE PL.CDFILIAL = '0001' AND PL.CDLOJA = :L AND P.CDARVPROD NOT LIKE '08%'",
      {{"L", l}});
  RpcReply r = s->call(kProdLoja, "setCadAutoProdLoja", {f, l, "08", "08", "COM6", "10.1.1.1", "S"});
  ASSERT_TRUE(r.ok) << r.error;
  // The reply counts new and already registered products alike, which is why it must equal the
  // whole department.
  EXPECT_EQ(r.result.scalar().toInt(), dept);
  // Checks all three settings in one condition, so a product that was already registered and kept
  // its old port, address or flag makes the count fall short.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM PRODLOJA PL JOIN PRODUTO P ON P.CDPRODUTO = PL.CDPRODUTO "
                     "WHERE PL.CDFILIAL = '0001' AND PL.CDLOJA = :L AND P.CDARVPROD LIKE '08%' "
                     "AND PL.CDPORIMPPROD = 'COM6' AND PL.DSENDIMPPROD = '10.1.1.1' AND PL.IDIMPCANITEM = 'S'",
                     {{"L", l}}),
            dept);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM PRODLOJA PL JOIN PRODUTO P ON P.CDPRODUTO = PL.CDPRODUTO "
                     "WHERE PL.CDFILIAL = '0001' AND PL.CDLOJA = :L AND P.CDARVPROD NOT LIKE '08%'",
                     {{"L", l}}),
            outsideBefore);

  const std::string before = s->dump("PRODLOJA");
  const std::vector<std::pair<std::string, RpcArgs>> bad = {
      {"setCadAutoProdLoja", {f, l, "09", "08", "0", "", "N"}},
      {"setCadAutoProdLoja", {f, l, "99", "99", "0", "", "N"}},  // no product in the range
      {"setCadAutoProdLoja", {f, l, "01", "08", "LPT0", "", "N"}},
      {"setCadAutoProdLoja", {f, l, "01", "08", "", "", "N"}},
      {"setCadAutoProdLoja", {f, "0000000099", "01", "08", "0", "", "N"}},
      {"setIncluiProdLoja", {f, l, prod, "COM7", "", "N"}},
      {"setIncluiProdLoja", {f, l, prod, "0", "", "X"}},
      {"setIncluiProdLoja", {f, l, "0000000001", "0", "", "N"}},  // a group, not a product
      {"setIncluiProdLoja", {f, l, prod, "0", std::string(101, '1'), "N"}},
  };
  // Beyond the cases marked above, the entries try a reversed range, the ports LPT0 and COM7, an
  // empty port where "0" would be accepted, an unknown store, an unknown flag, and an address of
  // 101 characters.
  for (const auto& [method, args] : bad) {
    RpcReply b = s->call(kProdLoja, method, args);
    EXPECT_FALSE(b.ok) << method;
    EXPECT_EQ(b.status, 400) << method << ": " << b.error;
  }
  EXPECT_EQ(s->dump("PRODLOJA"), before);
  // A branch that does not exist gives an empty list and not an error; packet would fail the test
  // on a failure reply.
  EXPECT_TRUE(s->packet(kProdLoja, "getLoja", {"9999"}).empty());
}

// Exports the taxes of branch 0001 to a list of branches in one call, first with a bad target in
// the list and then with a good one.
TEST_P(Bulk, TaxExportCopiesTheOriginsRatesAndIsAllOrNothing) {
  // Give the origin a recognisable rate on a product that branch 0002 also carries.
  const std::string shared = s->scalar(
      "SELECT MIN(A.CDPRODUTO) FROM ALIQIMPFIS A JOIN PRODFILIAL PF ON PF.CDPRODUTO = A.CDPRODUTO AND PF.CDFILIAL = '0002' "
      "WHERE A.CDFILIAL = '0001'");
  ASSERT_FALSE(shared.empty());
  // Gives the origin a tax and rate that can be recognised afterwards, so that finding them in
  // branch 0002 shows that the row came from there.
  s->db->execute(
      "UPDATE ALIQIMPFIS SET CDIMPOSTO = '08', VRPEALIMPFIS = 25.5 WHERE CDFILIAL = '0001' AND CDPRODUTO = :P",
      {{"P", shared}});
  // A row of 0002 for a product the origin has no tax for must stay.
  const std::string own = s->scalar(
      "SELECT MIN(PF.CDPRODUTO) FROM PRODFILIAL PF WHERE PF.CDFILIAL = '0002' AND PF.CDPRODUTO NOT IN "
      "(SELECT CDPRODUTO FROM ALIQIMPFIS WHERE CDFILIAL = '0001')");
  // The demo data may hold no such product, in which case this part and its check at the end are
  // skipped. Otherwise the delete first clears an older row, so that the insert leaves exactly one
  // with tax '02'.
  if (!own.empty()) {
    s->db->execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", own}});
    s->db->execute("INSERT INTO ALIQIMPFIS VALUES ('0002', :P, '02', 12)", {{"P", own}});
  }

  DataPacket targets;
  targets.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  // The valid branch comes first on purpose. With the unknown one in front, the call could stop
  // before writing anything, and the rollback would not be tested.
  targets.rows = {{"0002", "x"}, {"9999", "não existe"}};
  const std::string before = s->dump("ALIQIMPFIS");
  RpcReply half = s->call(kParImp, "setExpAliqProd", {"0001", targets});
  EXPECT_FALSE(half.ok);
  EXPECT_NE(half.error.find("9999"), std::string::npos) << half.error;
  EXPECT_EQ(s->dump("ALIQIMPFIS"), before);  // 0002 was written first and rolled back

  // The origin may stand in the list beside other branches and is passed over; the end of the test
  // shows that a list holding the origin alone is refused.
  targets.rows = {{"0002", "x"}, {"0001", "origem: ignorada"}};
  ASSERT_TRUE(s->call(kParImp, "setExpAliqProd", {"0001", targets}).ok);
  EXPECT_EQ(s->scalar("SELECT CDIMPOSTO FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", shared}}),
            "08");
  // The export must replace the tax that branch 0002 had for this product; a copy added beside the
  // old row would give 2.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", shared}}), 1);
  // The left side counts the origin's taxes for products that branch 0002 carries. The right side
  // counts the rows of 0002 that match the origin in product, tax and rate. Equal numbers mean
  // that each such tax arrived unchanged.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS A JOIN PRODFILIAL PF ON PF.CDPRODUTO = A.CDPRODUTO AND "
                     "PF.CDFILIAL = '0002' WHERE A.CDFILIAL = '0001'"),
            s->count("SELECT COUNT(*) FROM ALIQIMPFIS D JOIN ALIQIMPFIS O ON O.CDPRODUTO = D.CDPRODUTO AND "
                     "O.CDFILIAL = '0001' AND O.CDIMPOSTO = D.CDIMPOSTO AND O.VRPEALIMPFIS = D.VRPEALIMPFIS "
                     "WHERE D.CDFILIAL = '0002'"));
  if (!own.empty()) {
    // The origin has no tax for this product, so the export must leave the branch's own row alone
    // and not clear the branch before copying.
    EXPECT_EQ(s->scalar("SELECT CDIMPOSTO FROM ALIQIMPFIS WHERE CDFILIAL = '0002' AND CDPRODUTO = :P", {{"P", own}}),
              "02");
  }
  // The origin itself is never a target.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM ALIQIMPFIS WHERE CDFILIAL = '0001' AND CDPRODUTO = :P AND CDIMPOSTO = '08'",
                     {{"P", shared}}),
            1);
  // Once the origin is passed over, no target remains, and that is an error and not a success with
  // nothing done.
  targets.rows = {{"0001", "só a origem"}};
  EXPECT_FALSE(s->call(kParImp, "setExpAliqProd", {"0001", targets}).ok);
}

TEST_P(Bulk, TaxExportBranchByBranchWritesOnlyTheNamedBranchWholeOrNotAtAll) {
  // Gives all rows of the origin the same tax and rate, so that the other branches differ from it
  // before the export and the queries below have something to count.
  s->db->execute("UPDATE ALIQIMPFIS SET CDIMPOSTO = '08', VRPEALIMPFIS = 27.5 WHERE CDFILIAL = '0001'");
  // Counts the origin's taxes that the target should have but does not, in spite of the name. A
  // high number means that copies are missing, and 0 means that the export to that branch is
  // complete.
  const std::string copiedTo =
      "SELECT COUNT(*) FROM ALIQIMPFIS O JOIN PRODFILIAL PF ON PF.CDPRODUTO = O.CDPRODUTO "
      "AND PF.CDFILIAL = :T WHERE O.CDFILIAL = '0001' AND NOT EXISTS (SELECT 1 FROM ALIQIMPFIS D "
      "WHERE D.CDFILIAL = :T AND D.CDPRODUTO = O.CDPRODUTO AND D.CDIMPOSTO = O.CDIMPOSTO AND "
      "D.VRPEALIMPFIS = O.VRPEALIMPFIS)";
  // Both branches must start with something missing; otherwise the later 0 would prove nothing,
  // and neither would the check that 0003 was left alone.
  ASSERT_GT(s->count(copiedTo, {{"T", "0002"}}), 0);
  ASSERT_GT(s->count(copiedTo, {{"T", "0003"}}), 0);
  const std::string before = s->dump("ALIQIMPFIS");
  // Refusals write nothing.
  for (const auto& [origem, destino] : std::vector<std::pair<std::string, std::string>>{
           {"0001", "9999"}, {"0001", "0001"}, {"9999", "0002"}, {"0001", "2"}, {"0001", ""}}) {
    // The pairs are an unknown target, the origin as its own target, an unknown origin, a branch
    // code without its leading zeros, and an empty target.
    RpcReply r = s->call(kParImp, "setExpAliqProdFilial", {origem, destino});
    EXPECT_FALSE(r.ok) << origem << " -> " << destino;
    EXPECT_EQ(r.status, 400) << r.error;
  }
  EXPECT_EQ(s->dump("ALIQIMPFIS"), before);
  RpcReply one = s->call(kParImp, "setExpAliqProdFilial", {"0001", "0002"});
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_GT(one.result.scalar().toInt(), 0);
  EXPECT_EQ(s->count(copiedTo, {{"T", "0002"}}), 0);
  EXPECT_GT(s->count(copiedTo, {{"T", "0003"}}), 0);  // only the named branch
  // The second branch is exported in a call of its own. Each call stands alone, so a failure here
  // would not take back what was written for 0002.
  ASSERT_TRUE(s->call(kParImp, "setExpAliqProdFilial", {"0001", "0003"}).ok);
  EXPECT_EQ(s->count(copiedTo, {{"T", "0003"}}), 0);
}

// Checks how the lists of clients and consumers and their two flags choose consumers, with the
// read and the write held to the same answer. After that it tries the single-value changes on one
// consumer.
TEST_P(Bulk, ConsumerSetsFollowTheSelectionsAndAllFlags) {
  const std::string cli1 = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR");
  const std::string cli2 = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR WHERE CDCLIENTE > :C", {{"C", cli1}});
  ASSERT_FALSE(cli2.empty());
  const long long all = s->count("SELECT COUNT(*) FROM CONSUMIDOR");
  const long long of1 = s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}});
  const long long of2 = s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli2}});
  const std::string cons1 = s->scalar("SELECT MIN(CDCONSUMIDOR) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}});
  // A key that is the tail of cli1 must not match cli1 inside the list.
  const std::string tail = cli1.substr(cli1.size() - 2);

  struct Case {
    std::string cli, tCli, cons, tCons;
    long long expected;
  };
  // A 'T' flag means all and overrides its list, even one holding "ignored". An empty list without
  // the flag chooses nobody. Consumers are named by client code plus consumer code, and the client
  // and consumer choices must both hold, so two clients with one consumer key give 1.
  const std::vector<Case> cases = {
      {"", "T", "", "T", all},
      {"ignored", "T", "", "T", all},
      {cli1 + ",", "", "", "T", of1},
      {cli1 + "," + cli2 + ",", "", "", "T", of1 + of2},
      {cli1, "", "", "T", of1},  // a typed key without the separator
      {tail + ",", "", "", "T", 0},
      {"", "", "", "T", 0},
      {cli1 + "," + cli2 + ",", "", cli1 + cons1 + ",", "", 1},
      {"", "T", cli1 + cons1 + ",", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cli + " / " + c.tCli + " / " + c.cons + " / " + c.tCons);
    // Reading and changing must agree on the selection, or the screen would list other consumers
    // than the ones the change reaches.
    EXPECT_EQ(s->packet(kCadAutCons, "getConsumidor", {c.cli, c.tCli, c.cons, c.tCons}).rows.size(),
              std::size_t(c.expected));
    // Puts the flag back to 'N' before each call, so the rows found with 'S' afterwards were set
    // by this case and not by an earlier one.
    s->db->execute("UPDATE CONSUMIDOR SET IDVERSALDCON = 'N'");
    RpcReply r = s->call(kCadAutCons, "UpVerSaldo", {"S", c.cli, c.tCli, c.cons, c.tCons});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result.scalar().toInt(), c.expected);
    EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE IDVERSALDCON = 'S'"), c.expected);
  }

  // Rule, turnstile and balance.
  const std::string rule = s->scalar("SELECT MAX(CDREGRACONS) FROM REGRACONSUMO");
  // Names the single consumer that the following changes aim at; theOne adds the matching FROM and
  // WHERE to each check.
  const SqlParams one{{"C", cli1}, {"K", cons1}};
  const std::string theOne = " FROM CONSUMIDOR WHERE CDCLIENTE = :C AND CDCONSUMIDOR = :K";
  const std::string sel = cli1 + cons1 + ",";
  // All clients are chosen and the consumer list holds one key, so the change must reach that
  // consumer only.
  ASSERT_TRUE(s->call(kCadAutCons, "UpRegra", {rule, "", "T", sel, ""}).ok);
  EXPECT_EQ(s->scalar("SELECT CDREGRACONS" + theOne, one), rule);
  ASSERT_TRUE(s->call(kCadAutCons, "UpRegra", {"", "", "T", sel, ""}).ok);
  // An empty rule is a valid value that removes the rule from the consumer; it is not refused as
  // unknown the way a wrong code is.
  EXPECT_EQ(s->scalar("SELECT CDREGRACONS" + theOne, one), "");
  ASSERT_TRUE(s->call(kCadAutCons, "UpAcessCat", {"1.200", "", "T", sel, ""}).ok);
  // The dot groups thousands, so "1.200" is stored as 1200 and not as 1.2.
  EXPECT_EQ(s->count("SELECT COUNT(*)" + theOne + " AND QTACECATCONS = 1200", one), 1);
  ASSERT_TRUE(s->call(kCadAutCons, "UpAcessCat", {"", "", "T", sel, ""}).ok);
  // An empty text clears the count to NULL. It must not become 0, which would be a different
  // value.
  EXPECT_EQ(s->count("SELECT COUNT(*)" + theOne + " AND QTACECATCONS IS NULL", one), 1);
  // The texts arrive as the screen shows them, so the server has to read "1.234,56" as 1234.56 and
  // "12,5 %" as 12.5, dropping the percent sign and the blank before it.
  ASSERT_TRUE(s->call(kCadAutCons, "Cadastro", {sel, "1.234,56", "12,5 %"}).ok);
  EXPECT_EQ(s->count("SELECT COUNT(*)" + theOne + " AND VRMESUBCONS = 1234.56 AND VRPESUBCONS = 12.5", one), 1);
  // Looks for the same balance in the whole table: 1 means that no other consumer was changed
  // along with the chosen one.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE VRMESUBCONS = 1234.56"), 1);

  const std::string before = s->dump("CONSUMIDOR");
  const std::vector<std::pair<std::string, RpcArgs>> bad = {
      {"UpRegra", {"XXXXXXXXXX", "", "T", "", "T"}},
      {"UpRegra", {rule, "", "X", "", "T"}},
      {"UpAcessCat", {"2,5", "", "T", "", "T"}},
      {"UpAcessCat", {"-1", "", "T", "", "T"}},
      {"UpVerSaldo", {"sim", "", "T", "", "T"}},
      {"Cadastro", {"T", "abc", "0"}},
      {"Cadastro", {"T", "10", "150 %"}},
  };
  // The entries are an unknown rule, an unknown client flag, a count with a fraction, a negative
  // count, a flag spelled as a word, a balance that is no number, and a subsidy above 100 percent.
  // All but the last two choose every consumer, so a late refusal would show clearly in the dump.
  for (const auto& [method, args] : bad) {
    RpcReply b = s->call(kCadAutCons, method, args);
    EXPECT_FALSE(b.ok) << method;
    EXPECT_EQ(b.status, 400) << method << ": " << b.error;
  }
  EXPECT_EQ(s->dump("CONSUMIDOR"), before);

  EXPECT_EQ(s->packet(kCadAutCons, "getPesqConsumo", {""}).rows.size(),
            std::size_t(s->count("SELECT COUNT(*) FROM REGRACONSUMO")));
  EXPECT_EQ(s->packet(kCadAutCons, "getPesqConsumo", {rule}).rows.size(), 1u);
  // A code must match as a whole: one that does not exist gives an empty packet and no error,
  // while the empty code above returns the full list.
  EXPECT_TRUE(s->packet(kCadAutCons, "getPesqConsumo", {"12"}).empty());
}

// Balance and subsidy reach exactly the consumers of the chosen clients; the older three-argument
// form, which carries no client set, keeps working for the callers that send it.
TEST_P(Bulk, CadastroReachesOnlyTheChosenClientsConsumers) {
  const std::string cli1 = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR");
  const std::string cli2 = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR WHERE CDCLIENTE > :C", {{"C", cli1}});
  ASSERT_FALSE(cli2.empty());
  const long long all = s->count("SELECT COUNT(*) FROM CONSUMIDOR");
  const long long of12 =
      s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE IN (:A, :B)", {{"A", cli1}, {"B", cli2}});
  // Consumers of a third client must exist; without them, choosing two clients and choosing all
  // would change the same rows and the test could not tell them apart.
  ASSERT_LT(of12, all);
  const std::string cons1 = s->scalar("SELECT MIN(CDCONSUMIDOR) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}});
  // This list has a comma at both ends, while the lists of the previous test have one only at the
  // end or none; the server accepts each of these forms.
  const std::string two = "," + cli1 + "," + cli2 + ",";
  struct Case {
    const char* what;
    RpcArgs args;
    // Uses only the key columns or a constant, never the balance or subsidy, so it names the same
    // rows before and after the call.
    std::string changed;  // condition on CONSUMIDOR naming exactly who must change
  };
  // The three-argument form sends the consumer choice first; the longer form adds the client list
  // and its flag at the end. When both are given, a consumer must be in both. In the last entry
  // the consumer belongs to the first client and only the second is chosen, so nobody changes.
  const std::vector<Case> cases = {
      {"old form, all", {"T", "250,00", "5"}, "1 = 1"},
      {"old form, list",
       {"," + cli1 + cons1 + ",", "250,00", "5"},
       "CDCLIENTE || CDCONSUMIDOR = '" + cli1 + cons1 + "'"},
      {"two clients, consumers all", {"T", "250,00", "5", two, ""}, "CDCLIENTE IN ('" + cli1 + "', '" + cli2 + "')"},
      {"all clients, consumers all", {"T", "250,00", "5", "", "T"}, "1 = 1"},
      {"two clients, one consumer",
       {"," + cli1 + cons1 + ",", "250,00", "5", two, ""},
       "CDCLIENTE || CDCONSUMIDOR = '" + cli1 + cons1 + "'"},
      {"a consumer outside the chosen clients",
       {"," + cli1 + cons1 + ",", "250,00", "5", "," + cli2 + ",", ""},
       "1 = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets known values that differ from the 250 and 5 being sent, so that changed and unchanged
    // consumers can be told apart in each case.
    s->db->execute("UPDATE CONSUMIDOR SET VRMESUBCONS = 10, VRPESUBCONS = 1");
    RpcReply r = s->call(kCadAutCons, "Cadastro", c.args);
    ASSERT_TRUE(r.ok) << r.error;
    const long long expected = s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE " + c.changed);
    EXPECT_EQ(r.result.scalar().toInt(), expected);
    EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE VRMESUBCONS = 250 AND VRPESUBCONS = 5"), expected);
    // The rest of the consumers must still have the balance 10. With the check before it, this
    // accounts for all rows: expected ones changed, all - expected untouched.
    EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE VRMESUBCONS = 10 AND NOT (" + c.changed + ")"),
              all - expected);
  }
  // Other argument counts are refused, naming both forms.
  RpcReply bad = s->call(kCadAutCons, "Cadastro", {"T", "1", "1", ""});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.status, 400);
  // Four arguments fit neither form, and the message must give both counts so that the caller can
  // see what is accepted.
  EXPECT_NE(bad.error.find("3 ou 5"), std::string::npos) << bad.error;
  EXPECT_FALSE(s->call(kCadAutCons, "Cadastro", {"T", "1", "1", "", "X"}).ok);
}

// Checks how the lookups treat an empty code, an exact code, a shortened code and an unknown one.
TEST_P(Bulk, LookupsReturnOnlyTheGivenCodeOrEveryRow) {
  EXPECT_EQ(s->packet(kParGeral, "GetImposto", {""}).rows.size(),
            std::size_t(s->count("SELECT COUNT(*) FROM IMPOSTO")));
  DataPacket one = s->packet(kParGeral, "GetImposto", {"02"});
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0][0].toString(), "02");
  EXPECT_TRUE(s->packet(kParGeral, "GetImposto", {"2"}).empty());  // codes as stored
  // "01" is the code of a department, so this lookup also finds groups. The range screens need
  // that, because the ends of a range may be group codes.
  EXPECT_TRUE(s->packet(kParGeral, "GetProdValid", {"01"}).rows.size() == 1);
  EXPECT_TRUE(s->packet(kParGeral, "GetProdValid", {"0199"}).empty());
  // The touch product list: the branch's sellable products only.
  DataPacket prods = s->packet(kParImp, "getProduto", {"0002"});
  // Compared with the number of products the branch carries, so a product listed twice or one of
  // another branch changes the count.
  EXPECT_EQ(prods.rows.size(), std::size_t(s->count("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = '0002'")));
  // Sellable products have codes of 11 characters, while group codes are shorter, such as '01' or
  // '0102'. The length therefore shows that no group slipped into the list.
  for (const Row& r : prods.rows) EXPECT_EQ(r[1].toString().size(), 11u);
  EXPECT_EQ(s->packet(kProdLoja, "getFilial").rows.size(), std::size_t(s->count("SELECT COUNT(*) FROM FILIAL")));
}

// Only the engine varies here; the transport is covered by the Catalogue tests, which run with and
// without HTTP.
INSTANTIATE_TEST_SUITE_P(Engines, Bulk, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
