// The automatic registration of a product range and the include/change screen, opened from the
// products-per-store screen's buttons and driven through their own buttons and keys.
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08506/unit.h"
#include "Cli_vnd08507/cad_auto_prod_loja.h"
#include "Cli_vnd08507/prod_loja.h"
#include "Cli_vnd08507/unit.h"
#include "Cli_vnd08508/altera_prod_loja.h"
#include "Cli_vnd08508/unit.h"
#include "frame/data/busy.h"
#include "frame/ui/consist.h"
#include "prodloja_fixture.h"

namespace {

// Each test opens the screens modally, works them through queued dialog drivers, and compares
// three things: what the widgets and message boxes show, which arguments the recorder saw go to
// the server, and which rows PRODLOJA holds afterwards. A driver for a pick list or keyboard has
// to be queued on dlg_ before the press that opens it. Calling takeMessages() before an action
// drops earlier messages, so the next comparison sees only new ones. kEmptyStore starts without
// products, while kStore already has some, and the tests choose between them according to whether
// they need a clean range or existing rows.
const char* kStore = "0000000001";
const char* kEmptyStore = "0000000099";

// A tree code as the lists and displays show it.
QString shown(const std::string& arv) { return QString::fromStdString(FormatMaskText(DBPict(0), arv)); }

// The i-th product (0-based, tree-code order) that branch 0001 sells, as the pick list shows it.
struct Product {
  // product() fills these by position from its SELECT: CDPRODUTO, CDARVPROD, NMPRODUTO. Changing
  // the order here or there without the other would silently swap codes.
  std::string cd, arv, nm;
};

// Adds modal openers and database readers to the shared fixture. The readers query the tables
// directly, so a test can compare what a screen claims with what was really stored.
class ProdLojaCad : public ProdLojaTest {
 protected:
  Product product(int i) {
    // Level '4' keeps out the group rows, which live in the same PRODUTO table. Because the rows
    // are ordered by tree code, a smaller index gives a smaller code, and the tests build valid or
    // inverted ranges simply by choosing indexes.
    DataPacket d = db_->query(
        "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO "
        "WHERE PF.CDFILIAL = '0001' AND P.CDNVPRODUTO = '4' ORDER BY P.CDARVPROD");
    EXPECT_GT(int(d.rows.size()), i);
    const Row& r = d.rows[std::size_t(i)];
    return {r[0].toString(), r[1].toString(), r[2].toString()};
  }
  // Uses the same joins and filters as product(), so product(productCount() - 1) is the last
  // product of the branch. Keep the two conditions identical.
  int productCount() {
    return count(
        "SELECT COUNT(*) FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO "
        "WHERE PF.CDFILIAL = '0001' AND P.CDNVPRODUTO = '4'");
  }
  // The body runs while the press on sbtAutomatico is still inside the modal screen, so it has to
  // end by confirming or leaving. Afterwards the global pointer must be null again, which shows
  // that the closed screen does not stay registered.
  void withAuto(TfrmProdutoLoja* frm, const std::function<void(TfrmCadAutoProdLoja*)>& body) {
    EXPECT_TRUE(withModal<TfrmCadAutoProdLoja>([&] { press(frm->sbtAutomatico); }, body));
    EXPECT_EQ(Cli_vnd08507::frmCadAutoProdLoja, nullptr);
  }
  // The same screen serves two modes, and the opener decides which: sbtIncluir includes a product,
  // sbtEditar changes the current one.
  void withChange(QAbstractButton* opener, const std::function<void(TfrmAlteraProdLoja*)>& body) {
    EXPECT_TRUE(withModal<TfrmAlteraProdLoja>([&] { press(opener); }, body));
    EXPECT_EQ(Cli_vnd08508::frmAlteraProdLoja, nullptr);
  }
  // Picks the product whose tree code is `arv` for a range or product button.
  void choose(QAbstractButton* button, const std::string& arv) {
    // The driver goes first because the press opens the list, and the choice has to be waiting by
    // then. The cell is looked up by the masked code, since that is the text the list shows.
    dlg_.drivePick(pickCell(shown(arv)));
    press(button);
  }
  struct Stored {
    std::string port, address, cancel;
  };
  Stored stored(const std::string& loja, const std::string& cd) {
    DataPacket d = db_->query(
        "SELECT CDPORIMPPROD, DSENDIMPPROD, IDIMPCANITEM FROM PRODLOJA WHERE CDFILIAL = '0001' "
        "AND CDLOJA = :L AND CDPRODUTO = :P",
        {{"L", loja}, {"P", cd}});
    if (d.empty()) return {"<none>", "", ""};
    auto text = [](const Variant& v) { return v.isNull() ? std::string("<null>") : v.toString(); };
    return {text(d.rows[0][0]), text(d.rows[0][1]), text(d.rows[0][2])};
  }
};

TEST_F(ProdLojaCad, AutomaticRegistrationChecksRangeAndPortThenRegistersTheRange) {
  // Indexes 2 to 6 with both ends included make five products, the count expected after the
  // registration.
  const Product a = product(2), b = product(6);
  const int before =
      count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kEmptyStore}});
  EXPECT_EQ(before, 0);
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kEmptyStore);
    withAuto(frm, [&](TfrmCadAutoProdLoja* cad) {
      EXPECT_EQ(cad->windowTitle(), QStringLiteral("Cadastro Automático de Produtos por Loja"));
      EXPECT_EQ(cad->lblMostraFilial->text(), QString::fromStdString("0001 - " + frm->stNmFilial));
      EXPECT_EQ(cad->lblMostraLoja->text(), QStringLiteral("0000000099 - Loja Nova"));
      EXPECT_TRUE(cad->pnlImpressao->lblValTipoPorta->text().isEmpty());
      EXPECT_EQ(cad->pnlImpressao->tcbImpCan->text(), QStringLiteral("Não"));
      // Drops whatever was shown while the screen opened, so that the next comparison holds only
      // the answer to the confirmation.
      takeMessages();
      // Nothing chosen: the first empty display says what is missing.
      press(cad->tcbConfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto inicial deve ser informado."});
      // Only the final product is set here. It gets the lower code on purpose, so that choosing b
      // as the initial product next gives an inverted range.
      choose(cad->tcbProdutoFinal, a.arv);
      EXPECT_EQ(dlg_.shown.back().kind, "pickRow");
      EXPECT_EQ(dlg_.shown.back().text, "Produto final");  // the list says which end it chooses
      EXPECT_TRUE(dlg_.shown.back().touch);
      EXPECT_EQ(cad->lblProdutoFinal->text(), shown(a.arv) + " - " + QString::fromStdString(a.nm));
      // Alt+I chooses the initial product; an inverted range is refused.
      dlg_.drivePick(pickCell(shown(b.arv)));
      QTest::keyClick(cad, Qt::Key_I, Qt::AltModifier);
      // The screen keeps the raw tree code in this variable, while the label shows it masked. The
      // raw form is what later goes to the server.
      EXPECT_EQ(Cli_vnd08507::stCodProdIni, b.arv);
      press(cad->tcbConfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto inicial deve ser menor que o produto final."});
      // The list came once for both choices.
      EXPECT_EQ(calls("getProduto"), 1);
      // Puts the range the right way round, so the checks get past the products and reach the
      // port.
      choose(cad->tcbProdutoInicial, a.arv);
      choose(cad->tcbProdutoFinal, b.arv);
      // Index 0 would mean "Nenhuma", but no port was chosen yet.
      press(cad->tcbConfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Porta de impressão deve ser informada."});
      // None of the refused confirmations may have reached the server; the recorder returns null
      // for a method that was not called.
      EXPECT_EQ(recorder_->last("setCadAutoProdLoja"), nullptr);
      // Port cycle both ways from the start: previous gives COM6, then next twice LPT1.
      press(cad->pnlImpressao->tcbAntValTipoPorta);
      EXPECT_EQ(cad->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("COM6"));
      press(cad->pnlImpressao->tcbPrxValTipoPorta);
      EXPECT_EQ(cad->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("Nenhuma"));
      QTest::keyClick(cad, Qt::Key_Right);
      EXPECT_EQ(cad->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("LPT1"));
      QTest::keyClick(cad, Qt::Key_Left);
      EXPECT_EQ(cad->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("Nenhuma"));
      // An address typed, then "@" empties it; the toggle switches the flag.
      dlg_.driveKeyboard(pressKeys(facesFor("10.0.0.7:9100")));
      press(cad->pnlImpressao->tcbTeclado);
      EXPECT_EQ(cad->pnlImpressao->lblEndereco->text(), QStringLiteral("10.0.0.7:9100"));
      // "Limpar" first removes the address typed before, so the keyboard returns just "@", which
      // the screen takes as a request for no address.
      dlg_.driveKeyboard(pressKeys({"Limpar", "@", "OK"}));
      press(cad->pnlImpressao->tcbTeclado);
      EXPECT_TRUE(cad->pnlImpressao->lblEndereco->text().isEmpty());
      EXPECT_EQ(dlg_.shown.back().text, "Cadastro Automático de Produtos por Loja");
      press(cad->pnlImpressao->tcbImpCan);
      EXPECT_EQ(cad->pnlImpressao->tcbImpCan->text(), QStringLiteral("Sim"));
      press(cad->tcbConfirma);
    });
    EXPECT_TRUE(Cli_vnd08507::boRetorno);
    ASSERT_NE(recorder_->last("setCadAutoProdLoja"), nullptr);
    // The arguments are branch, store, first and last tree code, port, address and cancel flag.
    // "Nenhuma" travels as "0", the emptied address as "", and "Sim" as "S".
    EXPECT_EQ(recorder_->last("setCadAutoProdLoja")->args,
              (std::vector<std::string>{"0001", kEmptyStore, a.arv, b.arv, "0", "", "S"}));
    // Every product of the range, with these settings; the list was reloaded.
    const int n = count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kEmptyStore}});
    EXPECT_EQ(n, 5);
    // Counting again with the settings as conditions and expecting the same n proves that no row
    // of the range got other values. The empty address sent is stored as null.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPORIMPPROD = '0' "
                    "AND DSENDIMPPROD IS NULL AND IDIMPCANITEM = 'S'",
                    {{"L", kEmptyStore}}),
              n);
    EXPECT_EQ(frm->cdsProdLoja.RecordCount(), n);
    EXPECT_TRUE(frm->sbtEditar->isEnabled());
    // Equal codes pass the order check: one product.
    withAuto(frm, [&](TfrmCadAutoProdLoja* cad) {
      // Index 20 lies outside the range 2 to 6 registered above, so this product is new to the
      // store and the list must grow by exactly one.
      const Product c = product(20);
      choose(cad->tcbProdutoInicial, c.arv);
      choose(cad->tcbProdutoFinal, c.arv);
      // Two steps forward from the untouched display pass LPT1 and stop at LPT2.
      press(cad->pnlImpressao->tcbPrxValTipoPorta);
      press(cad->pnlImpressao->tcbPrxValTipoPorta);
      press(cad->tcbConfirma);
      EXPECT_EQ(stored(kEmptyStore, c.cd).port, "LPT2");
    });
    EXPECT_EQ(frm->cdsProdLoja.RecordCount(), n + 1);
    // Leaving returns false and registers nothing; the list is reloaded anyway.
    const int loads = calls("getProdLoja");
    withAuto(frm, [&](TfrmCadAutoProdLoja* cad) { QTest::keyClick(cad, Qt::Key_Escape); });
    // The earlier confirmations left this true, so reading false here shows that leaving the
    // screen resets it.
    EXPECT_FALSE(Cli_vnd08507::boRetorno);
    EXPECT_EQ(calls("getProdLoja"), loads + 1);
    press(frm->sbtSair);
  });
}

// The registration and change screens see the products-per-store screen only while it exists.
TEST_F(ProdLojaCad, TheListScreenIsRegisteredWhileItExists) {
  EXPECT_EQ(prodLoja::lista(), nullptr);
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    // The cast turns the form into the interface type that lista() returns, so both sides of the
    // comparison are the same kind of pointer.
    EXPECT_EQ(prodLoja::lista(), static_cast<prodLoja::TListaProdLoja*>(frm));
    chooseStore(frm, "0001", kStore);
    EXPECT_EQ(prodLoja::lista()->CdLoja(), kStore);
    // Comparing addresses proves that the interface hands out the screen's own dataset and not a
    // copy, so the other screens see its current row and contents.
    EXPECT_EQ(&prodLoja::lista()->ProdutosDaLoja(), &frm->cdsProdLoja);
    press(frm->sbtSair);
  });
  EXPECT_EQ(prodLoja::lista(), nullptr);
}

// Opened on its own (the host's menu) the registration first asks for the branch and the store;
// without them it shows no screen, with them it registers for that store.
TEST_F(ProdLojaCad, AutomaticRegistrationOpenedAloneAsksForBranchAndStore) {
  // The questions about branch and store belong to the case where no products-per-store screen
  // exists. One left open would make the rest of the test meaningless, so it stops here.
  ASSERT_EQ(Cli_vnd08506::frmProdutoLoja, nullptr);
  // Leaving the branch list (or the store list) ends it: no screen with fields nobody can fill.
  for (int cancelAt : {0, 1}) {
    SCOPED_TRACE(cancelAt);
    // Pass 0 cancels the branch list. Pass 1 answers it with 0001 and cancels the store list that
    // follows.
    if (cancelAt == 0) {
      dlg_.drivePick(pickCancel());
    } else {
      dlg_.drivePick(pickCell("0001"));
      dlg_.drivePick(pickCancel());
    }
    // A screen that came up anyway is noted and closed, so the run cannot hang.
    bool appeared = false;
    // A modal screen would block the call below, but timers still fire inside its event loop.
    // Every 5 ms this one looks for the registration screen and closes it.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* s = qobject_cast<TfrmCadAutoProdLoja*>(QApplication::activeModalWidget())) {
        appeared = true;
        s->CloseScreen(0);
      }
    });
    watch.start();
    const bool result = Cli_vnd08507::CriaCadAutoProdutoLoja("");
    watch.stop();
    EXPECT_FALSE(appeared);
    EXPECT_FALSE(result);
    // No driver left over means every expected list was really opened; a call that gave up before
    // asking would leave one in the queue.
    EXPECT_EQ(dlg_.pendingDrivers(), 0u);
    EXPECT_EQ(Cli_vnd08507::frmCadAutoProdLoja, nullptr);
  }
  // Collects the titles of the pick lists in the order they appeared. The first pass contributes
  // one branch list and the second a branch and a store list, which gives the three titles
  // expected below.
  const std::vector<std::string> asked = [&] {
    std::vector<std::string> t;
    for (const auto& s : dlg_.shown)
      if (s.kind == "pickRow") t.push_back(s.text);
    return t;
  }();
  EXPECT_EQ(asked, (std::vector<std::string>{"Informe a Filial.", "Informe a Filial.", "Informe a loja."}));
  // The product list is not fetched for a registration that ended before its screen opened.
  EXPECT_EQ(recorder_->last("getProduto"), nullptr);

  // Indexes 3 to 5 make the three rows counted at the end.
  const Product a = product(3), b = product(5);
  const std::string nmFilial = scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'");
  dlg_.drivePick(pickCell("0001"));
  dlg_.drivePick(pickCell(kEmptyStore));
  bool result = false;
  // The result is assigned inside the opener, because the function returns only once the body has
  // closed the screen.
  EXPECT_TRUE(withModal<TfrmCadAutoProdLoja>([&] { result = Cli_vnd08507::CriaCadAutoProdutoLoja(""); },
                                             [&](TfrmCadAutoProdLoja* cad) {
                                               EXPECT_EQ(cad->lblMostraFilial->text(),
                                                         QString::fromStdString("0001 - " + nmFilial));
                                               EXPECT_EQ(cad->lblMostraLoja->text(),
                                                         QStringLiteral("0000000099 - Loja Nova"));
                                               choose(cad->tcbProdutoInicial, a.arv);
                                               choose(cad->tcbProdutoFinal, b.arv);
                                               press(cad->pnlImpressao->tcbPrxValTipoPorta);
                                               press(cad->tcbConfirma);
                                             }));
  EXPECT_TRUE(result);
  ASSERT_NE(recorder_->last("setCadAutoProdLoja"), nullptr);
  // The cancel toggle was not touched, so its initial "Não" goes out as "N", and one step forward
  // gives LPT1.
  EXPECT_EQ(recorder_->last("setCadAutoProdLoja")->args,
            (std::vector<std::string>{"0001", kEmptyStore, a.arv, b.arv, "LPT1", "", "N"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPORIMPPROD = 'LPT1'",
                  {{"L", kEmptyStore}}),
            3);
}

TEST_F(ProdLojaCad, AutomaticRegistrationTakesGroupsPickedFromItsListAsRangeEnds) {
  // From the top group of the 3rd product to the third-level group of the 12th.
  const std::string first = product(2).arv.substr(0, 2), last = product(12).arv.substr(0, 7);
  ASSERT_LT(first, last);
  // A group code is shorter than the codes below it, so plain comparison is not enough at the
  // upper end. With "0105001" as the last group, product "01050010006" sorts after it and would
  // fail the <= test, while LIKE "0105001%" takes it in. The lower end needs no such help, as
  // every code below a group sorts after the group itself.
  const SqlParams range{{"A", first}, {"Z", last + "%"}, {"ZZ", last}};
  const int expected = count(
      "SELECT COUNT(*) FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = '0001' "
      "WHERE P.CDNVPRODUTO = '4' AND P.CDARVPROD >= :A AND (P.CDARVPROD <= :ZZ OR P.CDARVPROD LIKE :Z)",
      range);
  // Guards against demo data that would make the range trivial and let a wrong registration pass.
  ASSERT_GT(expected, 2);
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kEmptyStore);
    withAuto(frm, [&](TfrmCadAutoProdLoja* cad) {
      choose(cad->tcbProdutoInicial, first);
      choose(cad->tcbProdutoFinal, last);
      // The groups are kept as picked, not replaced by the first or last product below them;
      // working out the sub-tree is left to the registration itself.
      EXPECT_EQ(Cli_vnd08507::stCodProdIni, first);
      EXPECT_EQ(Cli_vnd08507::stCodProdFin, last);
      const std::string name =
          db_->query("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = :Z", {{"Z", last}}).rows.at(0)[0].toString();
      EXPECT_EQ(cad->lblProdutoFinal->text(), shown(last) + " - " + QString::fromStdString(name));  // "01.05.001 - ..."
      press(cad->pnlImpressao->tcbPrxValTipoPorta);
      press(cad->tcbConfirma);
    });
    EXPECT_TRUE(Cli_vnd08507::boRetorno);
    ASSERT_NE(recorder_->last("setCadAutoProdLoja"), nullptr);
    EXPECT_EQ(recorder_->last("setCadAutoProdLoja")->args,
              (std::vector<std::string>{"0001", kEmptyStore, first, last, "LPT1", "", "N"}));
    // The whole sub-tree of the last group is inside; only sellable products are registered.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPORIMPPROD = 'LPT1'",
                    {{"L", kEmptyStore}}),
              expected);
    EXPECT_EQ(frm->cdsProdLoja.RecordCount(), expected);
    press(frm->sbtSair);
  });
}

TEST_F(ProdLojaCad, IncludeModeChecksTheProductAndRegistersIt) {
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    // An empty list and no product chosen.
    chooseStore(frm, "0001", kEmptyStore);
    withChange(frm->sbtIncluir, [&](TfrmAlteraProdLoja* alt) {
      EXPECT_EQ(alt->windowTitle(), QStringLiteral("Produtos por Loja"));
      EXPECT_TRUE(alt->lblMostraProdCad->text().isEmpty());
      // Including starts on "Nenhuma" as a valid choice, unlike the automatic registration, whose
      // port display starts empty and must be set.
      EXPECT_EQ(alt->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("Nenhuma"));
      takeMessages();
      press(alt->sbtconfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto deve ser informado."});
      press(alt->sbtCancela);
    });
    EXPECT_FALSE(Cli_vnd08508::boRetorno);

    // The full store: confirming without a choice checks the current row's product.
    chooseStore(frm, "0001", kStore);
    // Moves off the first row, so the product checked next must come from the list's current
    // position and not from its start.
    press(frm->sbtProximo);
    const std::string current = frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString();
    withChange(frm->sbtIncluir, [&](TfrmAlteraProdLoja* alt) {
      EXPECT_TRUE(alt->lblMostraProdCad->text().isEmpty());
      // The display is empty, yet the code is already preset from the current row. That is why
      // confirming at once reports a duplicate instead of a missing product.
      EXPECT_EQ(Cli_vnd08508::stAuxCdProduto, current);
      takeMessages();
      press(alt->sbtconfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto já cadastrado."});
      EXPECT_EQ(recorder_->last("getValProdLoja")->args, (std::vector<std::string>{"0001", kStore, current}));
      // Cancelling the product search forgets the product.
      dlg_.drivePick(pickCancel());
      QTest::keyClick(alt, Qt::Key_P, Qt::AltModifier);
      EXPECT_TRUE(Cli_vnd08508::stAuxCdProduto.empty());
      press(alt->sbtconfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto deve ser informado."});
      // A product the store does not sell yet, with its settings.
      std::string fresh;
      // Walks the branch's products in tree-code order until one has no row in this store, and
      // picks it in the same pass. Setting fresh ends the loop.
      for (int i = 0; fresh.empty(); ++i) {
        const Product p = product(i);
        if (stored(kStore, p.cd).port == "<none>") {
          fresh = p.cd;
          choose(alt->tcbProdCad, p.arv);
          EXPECT_EQ(alt->lblMostraProdCad->text(), shown(p.arv) + " - " + QString::fromStdString(p.nm));
        }
      }
      // The first step from "Nenhuma" is LPT1, the second LPT2, and the twelfth is COM3.
      for (int i = 0; i < 12; ++i) press(alt->pnlImpressao->tcbPrxValTipoPorta);
      EXPECT_EQ(alt->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("COM3"));
      dlg_.driveKeyboard(pressKeys(facesFor("impressora.cozinha@loja")));
      press(alt->pnlImpressao->tcbTeclado);
      EXPECT_EQ(dlg_.shown.back().text, "Produtos por Loja");
      const int before = frm->cdsProdLoja.RecordCount();
      press(alt->sbtconfirma);
      EXPECT_EQ(stored(kStore, fresh).port, "COM3");
      EXPECT_EQ(stored(kStore, fresh).address, "impressora.cozinha@loja");
      EXPECT_EQ(stored(kStore, fresh).cancel, "N");
      // The list is counted before the body ends, so the reload belongs to the confirmation
      // itself.
      EXPECT_EQ(frm->cdsProdLoja.RecordCount(), before + 1);
    });
    EXPECT_TRUE(Cli_vnd08508::boRetorno);
    press(frm->sbtSair);
  });
}

TEST_F(ProdLojaCad, ChangeModeTakesAndSendsThePrintSettings) {
  // The lowest and highest product codes of the store serve as two separate rows with opposite
  // settings.
  const std::string cd =
      scalar("SELECT MIN(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kStore}});
  const std::string other =
      scalar("SELECT MAX(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kStore}});
  db_->execute(
      "UPDATE PRODLOJA SET CDPORIMPPROD = '0', DSENDIMPPROD = NULL, IDIMPCANITEM = '' WHERE CDFILIAL = '0001' "
      "AND CDLOJA = :L AND CDPRODUTO = :P",
      {{"L", kStore}, {"P", cd}});
  // All three values differ from those of the first product, so each display has to change when
  // this product is chosen.
  db_->execute(
      "UPDATE PRODLOJA SET CDPORIMPPROD = 'COM5', DSENDIMPPROD = '192.168.7.9', IDIMPCANITEM = 'N' "
      "WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPRODUTO = :P",
      {{"L", kStore}, {"P", other}});
  const std::string otherArv = scalar("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", other}});
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    // To the product's row with the list's own arrows.
    press(frm->sbtPrimeiro);
    // The record count bounds the search, so a product missing from the list ends the loop and
    // fails the assertion after it instead of running forever.
    for (int i = 0; i < frm->cdsProdLoja.RecordCount() && frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString() != cd;
         ++i)
      press(frm->sbtProximo);
    ASSERT_EQ(frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString(), cd);
    withChange(frm->sbtEditar, [&](TfrmAlteraProdLoja* alt) {
      EXPECT_EQ(Cli_vnd08508::stAuxCdProduto, cd);
      EXPECT_FALSE(alt->lblMostraProdCad->text().isEmpty());
      EXPECT_EQ(alt->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("Nenhuma"));
      EXPECT_EQ(alt->pnlImpressao->tcbImpCan->text(), QStringLiteral("Sim"));  // an empty flag is "Sim"
      press(alt->sbtconfirma);
    });
    EXPECT_TRUE(Cli_vnd08508::boRetorno);
    // Confirming without touching anything still writes: the empty flag, shown as "Sim", is sent
    // as "S", while port "0" and the empty address stay as they were.
    EXPECT_EQ(recorder_->last("setEditaProdLoja")->args, (std::vector<std::string>{"0001", kStore, cd, "0", "", "S"}));
    EXPECT_EQ(stored(kStore, cd).port, "0");

    // Choosing another product brings its settings; a refused change keeps the screen open.
    withChange(frm->sbtEditar, [&](TfrmAlteraProdLoja* alt) {
      // The store's list shows titled columns, ports and flags as texts, never raw fields.
      dlg_.drivePick([&](QWidget* w) {
        auto* view = w->findChild<QTableView*>("dbgLista");
        ASSERT_NE(view, nullptr);
        QStringList titles;
        for (int c = 0; c < view->model()->columnCount(); ++c)
          titles << view->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titles, (QStringList{"Código", "Nome", "Porta de Impressão", "Imp. Cancelamento"}));
        QStringList ports, flags;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
          ports << view->model()->index(r, 2).data().toString();
          flags << view->model()->index(r, 3).data().toString();
        }
        // The product confirmed just before has port "0", so the list must hold at least one
        // "Nenhuma", and the raw "0" must not appear.
        EXPECT_TRUE(ports.contains("Nenhuma"));
        EXPECT_FALSE(ports.contains("0"));
        EXPECT_EQ(flags.count("Sim") + flags.count(QString::fromUtf8("Não")), flags.size());
        // Codes show as the screens show them: under the product code structure's mask.
        for (int r = 0; r < view->model()->rowCount(); ++r) {
          const QString code = view->model()->index(r, 0).data().toString();
          EXPECT_TRUE(code.contains('.')) << code.toStdString();
        }
        // After its checks this driver hands over to the ordinary one, which picks the row; the
        // product button waits for that choice.
        pickCell(shown(otherArv))(w);
      });
      press(alt->tcbProdCad);
      EXPECT_EQ(Cli_vnd08508::stAuxCdProduto, other);
      EXPECT_EQ(alt->pnlImpressao->lblValTipoPorta->text(), QStringLiteral("COM5"));
      EXPECT_EQ(alt->pnlImpressao->lblEndereco->text(), QStringLiteral("192.168.7.9"));
      EXPECT_EQ(alt->pnlImpressao->tcbImpCan->text(), QStringLiteral("Não"));
      // Makes the dispatcher refuse this call with the given text. It stays in force until
      // cleared, and the second confirmation works only because failing is emptied first.
      recorder_->failing["setEditaProdLoja"] = "Loja em fechamento.";
      takeMessages();
      press(alt->sbtconfirma);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Loja em fechamento."});
      EXPECT_TRUE(alt->isVisible());
      recorder_->failing.clear();
      // Switches "Não" to "Sim", so the accepted change differs from the stored row in the flag
      // alone: the port stays COM5 and the flag becomes "S".
      press(alt->pnlImpressao->tcbImpCan);
      press(alt->sbtconfirma);
    });
    EXPECT_EQ(stored(kStore, other).port, "COM5");
    EXPECT_EQ(stored(kStore, other).cancel, "S");
    press(frm->sbtSair);
  });
}

// A range of 5,000 products registered for a store in one run, with the busy animation shown
// while the server works.
class ProdLojaBulk : public ProdLojaCad {
 protected:
  // Sets the size of the demo data. The test asserts the resulting total first, since its range
  // and counts depend on it.
  int demoProducts() const override { return 5000; }
};

// Stands in for the animation and counts instead of drawing. Depth rises with show and falls with
// hide, so a value other than zero at the end means an unmatched pair.
struct CountingBusy : BusyIndicator {
  int depth = 0, shows = 0;
  void show(int) override {
    ++depth;
    ++shows;
  }
  void hide() override { --depth; }
};

TEST_F(ProdLojaBulk, RegistersAFiveThousandProductRange) {
  const int total = productCount();
  ASSERT_EQ(total, 5000);
  const Product first = product(0), last = product(total - 1);
  CountingBusy busy;
  // Starting at -1 tells a call that never happened from one made without the animation, which
  // would leave 0.
  int depthAtCall = -1;
  // Samples the depth at the moment the registration call is recorded; after the screen closes it
  // would be back at zero.
  recorder_->onCall = [&](const RecordingDispatcher::Call& c) {
    if (c.method == "setCadAutoProdLoja") depthAtCall = busy.depth;
  };
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kEmptyStore);
    {
      // The inner block limits the replacement to the registration, so the counting indicator is
      // no longer in place when the list screen is closed.
      ScopedBusyIndicator swap(busy);
      withAuto(frm, [&](TfrmCadAutoProdLoja* cad) {
        choose(cad->tcbProdutoInicial, first.arv);
        choose(cad->tcbProdutoFinal, last.arv);
        press(cad->pnlImpressao->tcbPrxValTipoPorta);
        press(cad->tcbConfirma);
      });
    }
    EXPECT_TRUE(Cli_vnd08507::boRetorno);
    EXPECT_EQ(depthAtCall, 1);  // the animation runs while the server registers the range
    EXPECT_EQ(busy.depth, 0);
    EXPECT_EQ(frm->cdsProdLoja.RecordCount(), total);
    press(frm->sbtSair);
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPORIMPPROD = 'LPT1' "
                  "AND IDIMPCANITEM = 'N'",
                  {{"L", kEmptyStore}}),
            total);
  // The count above proves that there are enough rows, and this one that none lies outside the two
  // ends. Together they show that exactly the chosen range was registered.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM PRODLOJA PL JOIN PRODUTO P ON P.CDPRODUTO = PL.CDPRODUTO WHERE PL.CDFILIAL = '0001' "
            "AND PL.CDLOJA = :L AND (P.CDARVPROD < :A OR P.CDARVPROD > :B)",
            {{"L", kEmptyStore}, {"A", first.arv}, {"B", last.arv}}),
      0);
}

}  // namespace
