// The automatic product change as one call, in-process and over HTTP on both engines: every
// ticked change or none, the reply's count, and the one rule of photo names in every method
// that writes one.
#include <gtest/gtest.h>

#include "frame/data/dataset.h"
#include "tests/srv_bulk/srv_bulk_fixture.h"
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
       {"0102", "0102", "4", "S", 0.5, "S", "S", "fotos/arroz.jpg"}, "sem diretório"},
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
    delta.rows.at(0).values.at(std::size_t(delta.fieldIndex("NMFOTOPROD"))) =
        name.empty() ? Variant() : Variant(name);
    return s->call(kParGeral, "SetCadProduto", {delta});
  };
  const std::vector<std::pair<const char*, std::function<RpcReply(const std::string&)>>> methods = {
      {"UpdfotoProd", [&](const std::string& n) { return s->call(kParGeral, "UpdfotoProd", {n, arv, arv, "4"}); }},
      {"AltAutProduto",
       [&](const std::string& n) { return s->call(kParGeral, "AltAutProduto", {arv, arv, "4", "", 0.0, "", "S", n}); }},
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

INSTANTIATE_TEST_SUITE_P(EnginesAndTransports, BulkRuns,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Bool()),
                         engineTransportName);

}  // namespace
