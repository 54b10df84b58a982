// The screens' library functions against the in-process server (and over HTTP for the one
// that calls the server), with the lookup connection on the same test database.
#include <gtest/gtest.h>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/lib_functions.h"
#include "tests/srv_bulk/srv_bulk_fixture.h"

namespace {

// Checks the client's library functions: the cost type list through a server connection, the
// product list and product validation through the shared dtmDBGeral, and the cache listeners with
// no database at all. Several expected values are read from the test database or from the server's
// own reply, so they follow the demo data. dtmDBGeral, the error reporter and the listener list
// outlast a single test, so whatever a test sets there has to be undone before the next one.
class LibFunctions : public ::testing::TestWithParam<EngineAndTransport> {};

TEST_P(LibFunctions, ListaTipoCustoGivesTheCostTypesInStoredOrder) {
  BulkServer s(std::get<0>(GetParam()), std::get<1>(GetParam()));
  auto net = s.connect(kCustProd);
  const std::vector<std::string> tipos = ListaTipoCusto(*net);
  DataPacket p = s.packet(kCustProd, "GetTipoCusto");
  ASSERT_EQ(tipos.size(), p.rows.size());
  ASSERT_GE(tipos.size(), 2u);
  for (std::size_t i = 0; i < tipos.size(); ++i) {
    EXPECT_EQ(tipos[i], p.rows[i][1].toString());
    // IDCUSFOPRECO of the i-th text is position + 1 in two digits.
    const std::string code = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    // The first text must have code "01" and the tenth "10", so a position in the list is enough
    // to derive the code.
    EXPECT_EQ(p.rows[i][0].toString(), code);
  }
  EXPECT_EQ(tipos[0], "Custo médio");
  // A connection to another object gets the server's refusal, raised (shown quietly here).
  setServerErrorReporter([](const std::string&) {});
  auto wrong = s.connect(kProdLoja);
  EXPECT_THROW(ListaTipoCusto(*wrong), EServerError);
  // Leaving the silent reporter in place would hide server errors in later tests.
  setServerErrorReporter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, LibFunctions,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Bool()),
                         engineTransportName);

// The server fixture is made first because dtmDBGeral connects to its database. TearDown
// disconnects while that database still exists, since s is destroyed only with the fixture object.
class LookupFunctions : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    s = std::make_unique<BulkServer>(GetParam());
    dtmDBGeral.connect(s->tdb.spec());
  }
  void TearDown() override { dtmDBGeral.disconnect(); }
  std::unique_ptr<BulkServer> s;
};

// The function returns an empty text when it filled the data set and a message for the user when
// the branch has no products.
TEST_P(LookupFunctions, ProductListOfABranchFillsTheDataSetOrSaysItIsEmpty) {
  TClientDataSet cds("cdsProduto");
  EXPECT_EQ(SQL_Pesquisa_Produto_CDS("0002", cds), "");
  ASSERT_TRUE(cds.Active());
  EXPECT_EQ(cds.RecordCount(), s->count("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = '0002'"));
  EXPECT_EQ(cds.FieldByName("CDARVPROD").Size(), 20);
  EXPECT_EQ(cds.FieldByName("NMPRODUTO").Size(), 50);
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").Size(), 10);
  EXPECT_EQ(cds.Fields()[0]->FieldName(), "CDARVPROD");
  std::string prev;
  for (cds.First(); !cds.Eof(); cds.Next()) {
    const std::string arv = cds.FieldByName("CDARVPROD").AsString();
    EXPECT_EQ(arv.size(), 11u);  // sellable products only, no groups
    // prev starts empty, so the first code passes. The strict comparison also rules out the same
    // product listed twice.
    EXPECT_LT(prev, arv);
    prev = arv;
  }
  // The same list as the touch product search of the server.
  EXPECT_EQ(cds.RecordCount(), int(s->packet(kParImp, "getProduto", {"0002"}).rows.size()));

  // The data set still holds the rows of branch 0002, so this also checks that an empty result
  // clears them.
  const std::string text = SQL_Pesquisa_Produto_CDS("9999", cds);
  EXPECT_NE(text.find("Não há produto cadastrado"), std::string::npos);
  EXPECT_TRUE(cds.IsEmpty());

  // A lost connection must raise an error and not look like an empty branch. TearDown then
  // disconnects a second time.
  dtmDBGeral.disconnect();
  EXPECT_THROW(SQL_Pesquisa_Produto_CDS("0001", cds), EDbError);
}

TEST_P(LookupFunctions, ValidacaoProdutoRefusesWhatABranchCannotUse) {
  const std::string in2 = s->scalar(
      "SELECT MIN(P.CDARVPROD) FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0002'");
  // A sellable product that branch 0002 does not carry.
  const std::string notIn2 = s->scalar("SELECT MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '4'");
  // The highest code may well be carried by branch 0002, so its row there is deleted to make the
  // case certain. Taking MIN for in2 and MAX here keeps the two codes apart.
  s->db->execute("DELETE FROM PRODFILIAL WHERE CDFILIAL = '0002' AND CDPRODUTO = "
                 "(SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = :A)", {{"A", notIn2}});
  ASSERT_FALSE(notIn2.empty());
  struct Case {
    std::string branch, code, flag;
    const char* refusal;  // nullptr: passes
  };
  // The flag decides about groups: 0102 passes with N and is refused with S. Spaces around a code
  // are accepted, but an empty code has its own refusal.
  const std::vector<Case> cases = {
      {"0002", in2, "N", nullptr},
      {"0002", " " + in2 + " ", "N", nullptr},
      {"0002", in2, "S", nullptr},
      {"0002", "0102", "N", nullptr},  // a group ends a range
      {"0002", "0102", "S", "é um grupo"},
      {"0002", notIn2, "N", "não cadastrado para a filial 0002"},
      {"0002", "0199999", "N", "Produto não cadastrado."},
      {"0002", "", "N", "Produto deve ser informado."},
      {"9999", in2, "N", "Filial 9999 não cadastrada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch + " " + c.code + " " + c.flag);
    if (!c.refusal) {
      EXPECT_NO_THROW(Validacao_Produto(c.branch, c.code, c.flag));
      continue;
    }
    // Only EProdutoInvalido is caught, so an error of another type, such as a database error,
    // fails the test and does not count as a refusal.
    try {
      Validacao_Produto(c.branch, c.code, c.flag);
      ADD_FAILURE() << "accepted";
    } catch (const EProdutoInvalido& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LookupFunctions, ::testing::ValuesIn(testEngines()), engineName);

// Listeners run in the order they were added, and an exception from one is raised only after the
// others have run: "c:2" is recorded although the listener before it threw.
TEST(AtualizaLocalCache, CallsEveryListenerAndIsANoOpWithoutOne) {
  EXPECT_NO_THROW(AtualizaLocalCache({"PRODUTO"}));
  std::vector<std::string> seen;
  // Declared ahead of the listener and captured by reference, because the id is known only once
  // addLocalCacheListener has returned.
  std::size_t self = 0;
  const std::size_t a = addLocalCacheListener([&](const std::vector<std::string>& t) { seen.push_back("a:" + t.at(0)); });
  self = addLocalCacheListener([&](const std::vector<std::string>&) {
    seen.push_back("once");
    // Removing itself during the call must not make the loop skip the listener that follows.
    removeLocalCacheListener(self);
    throw std::runtime_error("cache offline");
  });
  const std::size_t c = addLocalCacheListener([&](const std::vector<std::string>& t) { seen.push_back("c:" + std::to_string(t.size())); });
  EXPECT_THROW(AtualizaLocalCache({"PRODUTO", "CLIENTE"}), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:PRODUTO", "once", "c:2"}));
  seen.clear();
  AtualizaLocalCache({"CLIENTE"});
  EXPECT_EQ(seen, (std::vector<std::string>{"a:CLIENTE", "c:1"}));
  // The listeners hold references to the local seen, so one left registered would write to a dead
  // object on a later call.
  removeLocalCacheListener(a);
  removeLocalCacheListener(c);
  seen.clear();
  AtualizaLocalCache({"CLIENTE"});
  EXPECT_TRUE(seen.empty());
}

}  // namespace
