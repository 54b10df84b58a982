// The screens' library functions against the in-process server (and over HTTP for the one
// that calls the server), with the lookup connection on the same test database.
#include <gtest/gtest.h>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "srv_bulk_fixture.h"

namespace {

// Holds no state: it only supplies the engine and the flag for HTTP, and the test builds its own
// server from the two.
class LibFunctions : public ::testing::TestWithParam<EngineAndTransport> {};

TEST_P(LibFunctions, ListaTipoCustoGivesTheCostTypesInStoredOrder) {
  BulkServer s(std::get<0>(GetParam()), std::get<1>(GetParam()));
  auto net = s.connect(kCustProd);
  const std::vector<std::string> tipos = ListaTipoCusto(*net);
  DataPacket p = s.packet(kCustProd, "GetTipoCusto");
  // Stops the test here on a mismatch, since the loop indexes the packet by positions of the list.
  ASSERT_EQ(tipos.size(), p.rows.size());
  ASSERT_GE(tipos.size(), 2u);
  for (std::size_t i = 0; i < tipos.size(); ++i) {
    EXPECT_EQ(tipos[i], p.rows[i][1].toString());
    // IDCUSFOPRECO of the i-th text is position + 1 in two digits.
    const std::string code = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    // Position 0 stands for "01", 8 for "09" and 9 for "10". Stored order therefore matters:
    // sorting the list by text would break the link between a position and its code.
    EXPECT_EQ(p.rows[i][0].toString(), code);
  }
  EXPECT_EQ(tipos[0], "Custo médio");
  // A connection to another object gets the server's refusal, raised (shown quietly here).
  setServerErrorReporter([](const std::string&) {});
  auto wrong = s.connect(kProdLoja);
  EXPECT_THROW(ListaTipoCusto(*wrong), EServerError);
  // The silent reporter was installed through a free function and would outlast this test, so it
  // is taken out again.
  setServerErrorReporter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, LibFunctions,
                         ::testing::Combine(::testing::ValuesIn(testEngines()), ::testing::Bool()),
                         engineTransportName);

// The functions under test take no connection but use the global dtmDBGeral, so the fixture
// connects it to the server's own database and always disconnects it. TearDown runs before the
// members are destroyed, so that happens while the database still exists.
class LookupFunctions : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    s = std::make_unique<BulkServer>(GetParam());
    dtmDBGeral.connect(s->tdb.spec());
  }
  void TearDown() override { dtmDBGeral.disconnect(); }
  std::unique_ptr<BulkServer> s;
};

TEST_P(LookupFunctions, ProductListOfABranchFillsTheDataSetOrSaysItIsEmpty) {
  TClientDataSet cds("cdsProduto");
  // The return value is the message to show; an empty text means that the data set was filled.
  EXPECT_EQ(SQL_Pesquisa_Produto_CDS("0002", cds), "");
  ASSERT_TRUE(cds.Active());
  EXPECT_EQ(cds.RecordCount(), s->count("SELECT COUNT(*) FROM PRODFILIAL WHERE CDFILIAL = '0002'"));
  EXPECT_EQ(cds.FieldByName("CDARVPROD").Size(), 20);
  EXPECT_EQ(cds.FieldByName("NMPRODUTO").Size(), 50);
  EXPECT_EQ(cds.FieldByName("CDPRODUTO").Size(), 10);
  EXPECT_EQ(cds.Fields()[0]->FieldName(), "CDARVPROD");
  // The empty text sorts before any code, so the first row passes. The strict comparison rules out
  // repeated codes as well as a wrong order.
  std::string prev;
  for (cds.First(); !cds.Eof(); cds.Next()) {
    const std::string arv = cds.FieldByName("CDARVPROD").AsString();
    EXPECT_EQ(arv.size(), 11u);  // sellable products only, no groups
    EXPECT_LT(prev, arv);
    prev = arv;
  }
  // The same list as the touch product search of the server.
  EXPECT_EQ(cds.RecordCount(), int(s->packet(kParImp, "getProduto", {"0002"}).rows.size()));

  // The data set still holds the rows of branch 0002 here, so being empty afterwards shows that a
  // branch without products clears the earlier result.
  const std::string text = SQL_Pesquisa_Produto_CDS("9999", cds);
  EXPECT_NE(text.find("Não há produto cadastrado"), std::string::npos);
  EXPECT_TRUE(cds.IsEmpty());

  // A lost connection must raise an error and not return a text, or it would look like a branch
  // without products.
  dtmDBGeral.disconnect();
  EXPECT_THROW(SQL_Pesquisa_Produto_CDS("0001", cds), EDbError);
}

TEST_P(LookupFunctions, ValidacaoProdutoRefusesWhatABranchCannotUse) {
  const std::string in2 = s->scalar(
      "SELECT MIN(P.CDARVPROD) FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0002'");
  // A sellable product that branch 0002 does not carry.
  const std::string notIn2 = s->scalar("SELECT MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '4'");
  s->db->execute(
      "DELETE FROM PRODFILIAL WHERE CDFILIAL = '0002' AND CDPRODUTO = "
      "(SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = :A)",
      {{"A", notIn2}});
  ASSERT_FALSE(notIn2.empty());
  struct Case {
    std::string branch, code, flag;
    const char* refusal;  // nullptr: passes
  };
  // The flag decides about groups: "N" lets a group code such as 0102 pass, "S" refuses it. Blanks
  // around a code are tolerated, and an unknown branch is reported even when the product itself
  // exists.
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
    // Written out because the message is examined too. The failure line is reached only if nothing
    // was thrown, and an exception of another type escapes the handler and fails the test.
    try {
      Validacao_Produto(c.branch, c.code, c.flag);
      ADD_FAILURE() << "accepted";
    } catch (const EProdutoInvalido& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

TEST_P(LookupFunctions, GroupsOfEveryLevelAreListedValidatedAndFoundAlike) {
  // The numbers are digits per level, so full codes are 2, 4, 7 and 11 digits long. The prefixes
  // cut from in2 and the length checks in this test follow from these sums.
  setProductCodeStructure({2, 2, 3, 4});
  const std::string in2 = s->scalar(
      "SELECT MIN(P.CDARVPROD) FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0002' "
      "WHERE P.CDNVPRODUTO = '4'");
  ASSERT_EQ(in2.size(), 11u);
  // A third-level group outside in2's top group whose products branch 0002 no longer carries.
  const std::string emptied = s->scalar(
      "SELECT MAX(G.CDARVPROD) FROM PRODUTO G WHERE G.CDNVPRODUTO = '3' AND G.CDARVPROD NOT LIKE :A AND "
      "(SELECT COUNT(*) FROM PRODUTO S WHERE S.CDNVPRODUTO = '4' AND S.CDARVPROD LIKE G.CDARVPROD || '%') > 0",
      {{"A", in2.substr(0, 2) + "%"}});
  // Seven digits are 2 + 2 + 3, a third-level code. It was chosen outside the top group of in2 so
  // that the delete below leaves the groups above in2 with something to sell.
  ASSERT_EQ(emptied.size(), 7u);
  s->db->execute(
      "DELETE FROM PRODFILIAL WHERE CDFILIAL = '0002' AND CDPRODUTO IN "
      "(SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD LIKE :G)",
      {{"G", emptied + "%"}});
  const std::string notIn2 =
      s->scalar("SELECT MIN(CDARVPROD) FROM PRODUTO WHERE CDARVPROD LIKE :G AND CDNVPRODUTO = '4'",
                {{"G", emptied + "%"}});
  ASSERT_EQ(notIn2.size(), 11u);

  // The third argument adds the groups to the list; without it only sellable products are loaded.
  // The "S" passed to getProduto does the same on the server side.
  TClientDataSet comGrupos("cdsProduto"), vendaveis("cdsProdutoVenda");
  ASSERT_EQ(SQL_Pesquisa_Produto_CDS("0002", comGrupos, true), "");
  ASSERT_EQ(SQL_Pesquisa_Produto_CDS("0002", vendaveis), "");
  const DataPacket touch = s->packet(kParImp, "getProduto", {"0002", "S"});
  auto inTouch = [&](const std::string& code) {
    for (const Row& r : touch.rows)
      if (r.at(1).toString() == code) return true;
    return false;
  };
  TDataSource src(&comGrupos);

  struct Case {
    const char* what;
    std::string code;
    bool ok;    // validated, listed (with groups), found by ValidEx
    int level;  // of the listed row
  };
  // The level is compared only for rows that are listed, so the 0 in the refused cases is never
  // read.
  const std::vector<Case> cases = {
      {"top group", in2.substr(0, 2), true, 1},
      {"second-level group", in2.substr(0, 4), true, 2},
      {"third-level group", in2.substr(0, 7), true, 3},
      {"sellable product", in2, true, 4},
      {"group with nothing for the branch", emptied, false, 0},
      {"sellable product the branch does not carry", notIn2, false, 0},
      {"unknown code", "0199999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.code);
    bool validated = true;
    try {
      Validacao_Produto("0002", c.code, "N");
    } catch (const EProdutoInvalido&) {
      validated = false;
    }
    EXPECT_EQ(validated, c.ok);
    const bool listed = comGrupos.Locate("CDARVPROD", {Variant(c.code)});
    EXPECT_EQ(listed, c.ok);
    if (listed) {
      EXPECT_EQ(comGrupos.FieldByName("CDNVPRODUTO").AsInteger(), c.level);
    }
    std::string typed = c.code;
    EXPECT_EQ(ValidEx(src, 0, typed, veExiste, "Produto não cadastrado.", false), c.ok);
    EXPECT_EQ(inTouch(c.code), c.ok);
    // The sold-product list holds the sellable product only.
    EXPECT_EQ(vendaveis.Locate("CDARVPROD", {Variant(c.code)}), c.ok && c.level == 4);
  }
  try {
    Validacao_Produto("0002", emptied, "N");
    ADD_FAILURE() << "accepted";
  } catch (const EProdutoInvalido& e) {
    EXPECT_EQ(std::string(e.what()), "Não há produto do grupo " + emptied + " cadastrado para a filial 0002.");
  }

  // Each group comes before what it holds, and holds a sellable product of the list; the
  // sellable rows are exactly the sold-product list; the touch list holds the same codes.
  int groups = 0;
  std::string lastSellable;
  // Works as a stack. After 01, 0102 and 0102003, a row 0103 removes the last two because it does
  // not start with them, leaving one open group, which is right for level 2. A group listed too
  // late, or left out, makes the depth wrong.
  std::vector<std::string> open;  // the groups above the current row
  for (comGrupos.First(); !comGrupos.Eof(); comGrupos.Next()) {
    const std::string code = comGrupos.FieldByName("CDARVPROD").AsString();
    const int level = int(comGrupos.FieldByName("CDNVPRODUTO").AsInteger());
    while (!open.empty() && code.rfind(open.back(), 0) != 0) open.pop_back();
    EXPECT_EQ(int(open.size()), level - 1) << code;  // every group above it is listed just before
    if (level < 4) {
      ++groups;
      open.push_back(code);
    } else {
      EXPECT_LT(lastSellable, code);
      lastSellable = code;
    }
  }
  EXPECT_GT(groups, 3);
  // What remains after subtracting the groups must be as many rows as the sellable list has.
  EXPECT_EQ(comGrupos.RecordCount() - groups, vendaveis.RecordCount());
  EXPECT_EQ(int(touch.rows.size()), comGrupos.RecordCount());
  // The one-argument form stays the sold-product list.
  EXPECT_EQ(int(s->packet(kParImp, "getProduto", {"0002"}).rows.size()), vendaveis.RecordCount());
}

INSTANTIATE_TEST_SUITE_P(Engines, LookupFunctions, ::testing::ValuesIn(testEngines()), engineName);

TEST(AtualizaLocalCache, CallsEveryListenerAndIsANoOpWithoutOne) {
  EXPECT_NO_THROW(AtualizaLocalCache({"PRODUTO"}));
  std::vector<std::string> seen;
  // Declared before the registration because the listener needs its own number to remove itself,
  // and that is known only once the registration has returned.
  std::size_t self = 0;
  const std::size_t a =
      addLocalCacheListener([&](const std::vector<std::string>& t) { seen.push_back("a:" + t.at(0)); });
  // Tests two disturbances at once: a listener that unregisters itself while the listeners are
  // being called, and one that fails. Neither may keep the listener after it from being called.
  self = addLocalCacheListener([&](const std::vector<std::string>&) {
    seen.push_back("once");
    removeLocalCacheListener(self);
    throw std::runtime_error("cache offline");
  });
  const std::size_t c = addLocalCacheListener(
      [&](const std::vector<std::string>& t) { seen.push_back("c:" + std::to_string(t.size())); });
  // The error still reaches the caller, but the recorded order shows that it does so only after
  // "c" has run.
  EXPECT_THROW(AtualizaLocalCache({"PRODUTO", "CLIENTE"}), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:PRODUTO", "once", "c:2"}));
  seen.clear();
  AtualizaLocalCache({"CLIENTE"});
  EXPECT_EQ(seen, (std::vector<std::string>{"a:CLIENTE", "c:1"}));
  // The remaining listeners refer to local variables of this test, so they must be gone before it
  // ends.
  removeLocalCacheListener(a);
  removeLocalCacheListener(c);
  seen.clear();
  AtualizaLocalCache({"CLIENTE"});
  EXPECT_TRUE(seen.empty());
}

}  // namespace
