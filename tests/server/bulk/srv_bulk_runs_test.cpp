// The automatic product and consumer changes as one call each, in-process and over HTTP on both
// engines: every ticked change or none, the reply's count, and the one rule of photo names in
// every method that writes one.
#include <gtest/gtest.h>

#include "frame/data/dataset.h"
#include "srv_bulk_fixture.h"
#include "tests/support/photo_name_cases.h"

namespace {

class BulkRuns : public ::testing::TestWithParam<EngineAndTransport> {
 protected:
  void SetUp() override { s = std::make_unique<BulkServer>(std::get<0>(GetParam()), std::get<1>(GetParam())); }
  std::unique_ptr<BulkServer> s;
};

// Sellable products of section 0102 (the demo's department 01, section 02).
const char* const kInRange = "CDNVPRODUTO = '4' AND CDARVPROD >= '0102' AND CDARVPROD < '0103'";

TEST_P(BulkRuns, ProductChangeWritesEveryTickedChangeOrNone) {
  s->db->execute("UPDATE PRODUTO SET IDPESAPROD = 'N', QTTARAPROD = 0, IDCOBTXSERV = 'N', NMFOTOPROD = NULL");
  const long long inRange = s->count(std::string("SELECT COUNT(*) FROM PRODUTO WHERE ") + kInRange);
  ASSERT_GT(inRange, 1);
  const std::string untouched = s->dump("PRODUTO");
  const std::string outside = s->dump("PRODUTO", std::string("NOT (") + kInRange + ")");

  // A refused value anywhere in the run: no row of PRODUTO changes.
  struct Refused {
    const char* what;
    RpcArgs args;
    const char* message;
  };
  const std::vector<Refused> refused = {
      {"photo with a directory after weighing and service charge",
       {"0102", "0102", "4", "S", 0.5, "S", "S", "fotos/arroz.jpg"},
       "sem diretório"},
      {"negative tare", {"0102", "0102", "4", "S", -1.0, "S", "N", ""}, "Tara"},
      {"service flag", {"0102", "0102", "4", "S", 0.5, "X", "N", ""}, "Cobra taxa"},
      {"photo flag", {"0102", "0102", "4", "", 0.0, "", "X", "a.jpg"}, "foto"},
      {"range end before start", {"0103", "0102", "4", "S", 0.5, "S", "N", ""}, "Produto inicial"},
      {"nothing ticked", {"0102", "0102", "4", "", 0.0, "", "N", ""}, "Nenhuma alteração"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    RpcReply r = s->call(kParGeral, "AltAutProduto", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_EQ(s->dump("PRODUTO"), untouched);
  }

  // All three: every product of the range, nothing outside; the reply counts them.
  RpcReply all = s->call(kParGeral, "AltAutProduto", {"0102", "0102", "4", "S", 0.5, "S", "S", " prato.jpg "});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.result.scalar().toInt(), inRange);
  EXPECT_EQ(s->count(std::string("SELECT COUNT(*) FROM PRODUTO WHERE ") + kInRange +
                     " AND IDPESAPROD = 'S' AND QTTARAPROD = 0.5 AND IDCOBTXSERV = 'S' AND NMFOTOPROD = 'prato.jpg'"),
            inRange);
  EXPECT_EQ(s->dump("PRODUTO", std::string("NOT (") + kInRange + ")"), outside);

  // Unticked changes stay as they are: only the service charge, then only clearing the photo.
  ASSERT_TRUE(s->call(kParGeral, "AltAutProduto", {"0102", "0102", "4", "", 0.0, "N", "N", "x.jpg"}).ok);
  EXPECT_EQ(s->count(std::string("SELECT COUNT(*) FROM PRODUTO WHERE ") + kInRange +
                     " AND IDPESAPROD = 'S' AND QTTARAPROD = 0.5 AND IDCOBTXSERV = 'N' AND NMFOTOPROD = 'prato.jpg'"),
            inRange);
  ASSERT_TRUE(s->call(kParGeral, "AltAutProduto", {"0102", "0102", "4", "", 0.0, "", "S", ""}).ok);
  EXPECT_EQ(s->count(std::string("SELECT COUNT(*) FROM PRODUTO WHERE ") + kInRange +
                     " AND IDPESAPROD = 'S' AND IDCOBTXSERV = 'N' AND NMFOTOPROD IS NULL"),
            inRange);
}

// Every method that writes a photo name takes and refuses the same names, and stores the same.
TEST_P(BulkRuns, PhotoNamesFollowOneRuleInEveryMethod) {
  const std::string prod = s->scalar(std::string("SELECT MIN(CDPRODUTO) FROM PRODUTO WHERE ") + kInRange +
                                     " AND CDPRODUTO IN (SELECT CDPRODUTO FROM PRODFILIAL WHERE CDFILIAL = '0001')");
  ASSERT_FALSE(prod.empty());
  const std::string photo = "SELECT NMFOTOPROD FROM PRODUTO WHERE CDPRODUTO = :P";
  const std::string arv = s->scalar("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", prod}});
  // The grid's save: the product's row with only its photo changed.
  // The grid's save: the product's row with only its photo changed. The name goes into the
  // change set itself, so that the server sees what a data set of another width would send.
  auto setCadProduto = [&](const std::string& name) {
    TClientDataSet cds;
    cds.setData(s->packet(kParGeral, "GetCadProduto", {"0001", "4", "", "T"}));
    EXPECT_TRUE(cds.Locate("CDPRODUTO", {Variant(prod)}));
    cds.Edit();
    cds.FieldByName("NMFOTOPROD").setValue("outra.jpg");
    cds.Post();
    ChangeSet delta = cds.Delta();
    EXPECT_EQ(delta.rows.size(), 1u);
    delta.rows.at(0).values.at(std::size_t(delta.fieldIndex("NMFOTOPROD"))) = name.empty() ? Variant() : Variant(name);
    return s->call(kParGeral, "SetCadProduto", {delta});
  };
  const std::vector<std::pair<const char*, std::function<RpcReply(const std::string&)>>> methods = {
      {"UpdfotoProd",
       [&](const std::string& n) {
         return s->call(kParGeral, "UpdfotoProd", {n, arv, arv, "4"});
       }},
      {"AltAutProduto",
       [&](const std::string& n) {
         return s->call(kParGeral, "AltAutProduto", {arv, arv, "4", "", 0.0, "", "S", n});
       }},
      {"SetCadProduto", setCadProduto},
  };
  for (const auto& [method, send] : methods) {
    for (const PhotoNameCase& c : photoNameCases()) {
      SCOPED_TRACE(std::string(method) + " \"" + c.typed + "\"");
      s->db->execute("UPDATE PRODUTO SET NMFOTOPROD = 'antes.jpg'");
      const std::string before = s->dump("PRODUTO");
      RpcReply r = send(c.typed);
      if (c.accepted) {
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(s->scalar(photo, {{"P", prod}}), c.stored);
        EXPECT_TRUE(s->db->query(photo, {{"P", prod}}).rows.at(0).at(0).isNull() == c.stored.empty());
      } else {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, 400);
        EXPECT_NE(r.error.find("Foto do produto"), std::string::npos) << r.error;
        EXPECT_EQ(s->dump("PRODUTO"), before);
      }
    }
  }
  // A name stored before the rule does not stop a save of the row's other fields.
  s->db->execute("UPDATE PRODUTO SET NMFOTOPROD = 'fotos/antigo.jpg' WHERE CDPRODUTO = :P", {{"P", prod}});
  TClientDataSet cds;
  cds.setData(s->packet(kParGeral, "GetCadProduto", {"0001", "4", "", "T"}));
  ASSERT_TRUE(cds.Locate("CDPRODUTO", {Variant(prod)}));
  cds.Edit();
  cds.FieldByName("QTTARAPROD").setValue(0.75);
  cds.Post();
  RpcReply r = s->call(kParGeral, "SetCadProduto", {cds.Delta()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s->scalar("SELECT QTTARAPROD FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", prod}}), "0.75");
}

TEST_P(BulkRuns, ConsumerChangeWritesEveryCheckedGroupOrNoneAndCountsTheConsumers) {
  s->db->execute(
      "UPDATE CONSUMIDOR SET VRMESUBCONS = 11, VRPESUBCONS = 1, CDREGRACONS = NULL, QTACECATCONS = 2, "
      "IDVERSALDCON = 'N'");
  const std::string cli1 = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR");
  const std::string cli2 = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR WHERE CDCLIENTE > :C", {{"C", cli1}});
  const std::string cons2 = s->scalar("SELECT MIN(CDCONSUMIDOR) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli2}});
  const long long of1 = s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli1}});
  ASSERT_GT(of1, 1);
  const std::string rule = s->scalar("SELECT MAX(CDREGRACONS) FROM REGRACONSUMO");
  const std::string untouched = s->dump("CONSUMIDOR");
  const std::string others = s->dump("CONSUMIDOR", "CDCLIENTE <> '" + cli1 + "'");
  // client keys, client flag, consumer keys, consumer flag; balance; rule; turnstile; balance check
  auto args = [&](std::string cli, std::string cons, RpcArgs rest) {
    RpcArgs a{cli, std::string(cli.empty() ? "T" : ""), cons, std::string(cons.empty() ? "T" : "")};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  };
  struct Refused {
    const char* what;
    RpcArgs args;
    const char* message;
  };
  const std::vector<Refused> refused = {
      {"balance, then a turnstile count that is no whole number",
       args(cli1, "", {"S", 1000.0, 10.0, "N", "", "S", "2,5", ""}), "catraca"},
      {"subsidy above 100", args(cli1, "", {"S", 1000.0, 101.0, "N", "", "S", "3", ""}), "subsídio"},
      {"unknown rule after the balance", args(cli1, "", {"S", 1000.0, 10.0, "S", "XXXXXXXXXX", "N", "", ""}),
       "Regra de consumo"},
      {"balance check flag", args(cli1, "", {"S", 1000.0, 10.0, "N", "", "N", "", "X"}), "Verifica saldo"},
      {"nothing checked", args(cli1, "", {"N", 0.0, 0.0, "N", "", "N", "", ""}), "Nenhuma alteração"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    RpcReply r = s->call(kCadAutCons, "AltAutConsumidor", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_EQ(s->dump("CONSUMIDOR"), untouched);
  }

  // Every group at once: the consumers of the first client, counted in the reply.
  RpcReply r =
      s->call(kCadAutCons, "AltAutConsumidor", args(cli1, "", {"S", 1000.0, 12.5, "S", rule, "S", "1.200", "S"}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result.scalar().toInt(), of1);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM CONSUMIDOR WHERE VRMESUBCONS = 1000 AND VRPESUBCONS = 12.5 AND "
                     "CDREGRACONS = :R AND QTACECATCONS = 1200 AND IDVERSALDCON = 'S'",
                     {{"R", rule}}),
            of1);
  EXPECT_EQ(s->dump("CONSUMIDOR", "CDCLIENTE <> '" + cli1 + "'"), others);

  // A consumer of another client than the chosen one: no consumer matches, the reply says 0.
  const std::string after = s->dump("CONSUMIDOR");
  RpcReply none =
      s->call(kCadAutCons, "AltAutConsumidor", args(cli1, cli2 + cons2 + ",", {"S", 5.0, 5.0, "N", "", "N", "", ""}));
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.result.scalar().toInt(), 0);
  EXPECT_EQ(s->dump("CONSUMIDOR"), after);
  // The per-group method counts the same way.
  RpcReply older = s->call(kCadAutCons, "UpVerSaldo", {"N", cli1, "", cli2 + cons2 + ",", ""});
  ASSERT_TRUE(older.ok) << older.error;
  EXPECT_EQ(older.result.scalar().toInt(), 0);
}

// The balance texts of the older method read as a number edit reads them: "1.000" is a thousand.
TEST_P(BulkRuns, BalanceTextsReadDotsAsThousands) {
  const std::string cli = s->scalar("SELECT MIN(CDCLIENTE) FROM CONSUMIDOR");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"1.000", "1000", "1.000 -> 1000"},
      {"1.000,00", "1000", "edit's own form"},
      {"12.345.678", "12345678", "several groups"},
      {"12.5", "12.5", "a single dot that groups nothing is a decimal point"},
      {"0.125", "0.125", "a leading zero groups nothing"},
      {"1.5", "1.5", "one decimal"},
  };
  for (const auto& [text, stored, what] : cases) {
    SCOPED_TRACE(what);
    RpcReply r = s->call(kCadAutCons, "Cadastro", {"T", text, "5", "," + cli + ",", ""});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_DOUBLE_EQ(std::stod(s->scalar("SELECT MAX(VRMESUBCONS) FROM CONSUMIDOR WHERE CDCLIENTE = :C", {{"C", cli}})),
                     std::stod(stored));
  }
  EXPECT_FALSE(s->call(kCadAutCons, "Cadastro", {"T", "1.2.3", "5", "," + cli + ",", ""}).ok);
}

INSTANTIATE_TEST_SUITE_P(EnginesAndTransports, BulkRuns,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Bool()),
                         engineTransportName);

}  // namespace
