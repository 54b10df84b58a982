// The products-per-store screen and the product find, driven through their own buttons, keys,
// the touch pick list and the on-screen keyboard.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08509/localizar.h"
#include "Cli_vnd08509/unit.h"
#include "frame/ui/consist.h"
#include "prodloja_fixture.h"

namespace {

const char* kStore = "0000000001";

std::vector<TTouchButton*> productButtons(TfrmProdutoLoja* f) {
  return {f->sbtPesquisar, f->tcbAtualizar, f->sbtPrimeiro, f->sbtAnterior, f->sbtProximo,
          f->sbtUltimo,    f->sbtIncluir,   f->sbtExcluir,  f->sbtEditar,   f->sbtAutomatico};
}

QString cell(TfrmProdutoLoja* f, int row, int col) {
  return f->dbgProdutos->model()->index(row, col).data().toString();
}

TEST_F(ProdLojaTest, ABranchWithoutStoresKeepsTheListClosed) {
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Cadastro de Produtos por Loja"));
    EXPECT_FALSE(frm->tcbLoja->isEnabled());
    for (TTouchButton* b : productButtons(frm)) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(frm->tcbImprimir->isVisible());
    EXPECT_FALSE(frm->tcbAjuda->isVisible());

    // A store first, then the branch without stores.
    chooseStore(frm, "0001", kStore);
    EXPECT_TRUE(frm->cdsProdLoja.Active());
    dlg_.drivePick(pickCell("0999"));
    press(frm->tcbFilial);
    EXPECT_EQ(frm->lblMostraFilial->text(), QStringLiteral("0999 - Filial Sem Lojas"));
    EXPECT_TRUE(frm->tcbLoja->isEnabled());
    EXPECT_FALSE(frm->cdsProdLoja.Active());
    EXPECT_TRUE(frm->lblMostraLoja->text().isEmpty());
    takeMessages();
    press(frm->tcbLoja);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Não há lojas cadastradas para a filial informada."});
    EXPECT_FALSE(frm->cdsProdLoja.Active());
    EXPECT_TRUE(frm->stCdLoja.empty());
    for (TTouchButton* b : productButtons(frm)) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // The branch list was fetched once for the two choices.
    EXPECT_EQ(calls("getFilial"), 1);
    press(frm->sbtSair);
  });
}

TEST_F(ProdLojaTest, AStoreWithoutProductsOffersOnlyIncludeAndAutomatic) {
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", "0000000099");
    EXPECT_EQ(frm->lblMostraLoja->text(), QStringLiteral("0000000099 - Loja Nova"));
    EXPECT_TRUE(frm->cdsProdLoja.Active());
    EXPECT_TRUE(frm->cdsProdLoja.IsEmpty());
    EXPECT_TRUE(frm->sbtIncluir->isEnabled());
    EXPECT_TRUE(frm->sbtAutomatico->isEnabled());
    EXPECT_TRUE(frm->tcbAtualizar->isEnabled());
    EXPECT_FALSE(frm->sbtEditar->isEnabled());
    EXPECT_FALSE(frm->sbtPesquisar->isEnabled());
    EXPECT_FALSE(frm->sbtExcluir->isEnabled());
    // The delete letter does nothing while its button is disabled, with or without a modifier.
    takeMessages();
    const std::size_t calls = recorder_->calls.size();
    QTest::keyClick(frm, Qt::Key_X);
    QTest::keyClick(frm, Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(recorder_->calls.size(), calls);
    // S always acts.
    QTest::keyClick(frm, Qt::Key_S, Qt::ShiftModifier);
    EXPECT_FALSE(frm->isVisible());
  });
}

TEST_F(ProdLojaTest, ListShowsPortsAndCancelFlagsAsTextsWithTheProductPicture) {
  const std::string none =
      scalar("SELECT MIN(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kStore}});
  const std::string off =
      scalar("SELECT MAX(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kStore}});
  ASSERT_NE(none, off);
  db_->execute(
      "UPDATE PRODLOJA SET CDPORIMPPROD = '0', IDIMPCANITEM = '' WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPRODUTO = :P",
      {{"L", kStore}, {"P", none}});
  db_->execute(
      "UPDATE PRODLOJA SET CDPORIMPPROD = 'COM3', IDIMPCANITEM = 'N' WHERE CDFILIAL = '0001' AND CDLOJA = :L AND CDPRODUTO = :P",
      {{"L", kStore}, {"P", off}});
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    const int rows = count("SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kStore}});
    EXPECT_GT(rows, 1);
    EXPECT_EQ(frm->cdsProdLoja.RecordCount(), rows);
    QAbstractItemModel* m = frm->dbgProdutos->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c) titles << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Código", "Nome", "Porta", "Endereço", "Imp. Cancelamento"}));
    for (TTouchButton* b : productButtons(frm)) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(frm->cdsProdLoja.FieldByName("CDARVPROD").EditMask, DBPict(0));

    const std::size_t prodCol = std::size_t(frm->cdsProdLoja.FieldByName("CDPRODUTO").Index());
    int checked = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
      const std::string prod = frm->cdsProdLoja.VisibleRow(r)[prodCol].toString();
      if (prod != none && prod != off) continue;
      ++checked;
      EXPECT_EQ(cell(frm, r, 2), prod == none ? QStringLiteral("Nenhuma") : QStringLiteral("COM3"));
      EXPECT_EQ(cell(frm, r, 4), prod == none ? QStringLiteral("Sim") : QStringLiteral("Não"));
    }
    EXPECT_EQ(checked, 2);
    press(frm->sbtSair);
  });
}

TEST_F(ProdLojaTest, CancellingTheBranchSearchForgetsBranchAndStore) {
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    dlg_.drivePick(pickCancel());
    press(frm->tcbFilial);
    EXPECT_TRUE(frm->stCdFilial.empty());
    EXPECT_TRUE(frm->stCdLoja.empty());
    EXPECT_TRUE(frm->lblMostraFilial->text().isEmpty());
    EXPECT_TRUE(frm->lblMostraLoja->text().isEmpty());
    EXPECT_FALSE(frm->cdsProdLoja.Active());
    EXPECT_FALSE(frm->tcbLoja->isEnabled());
    for (TTouchButton* b : productButtons(frm)) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Cancelling the store search also closes the list.
    chooseStore(frm, "0001", kStore);
    dlg_.drivePick(pickCancel());
    press(frm->tcbLoja);
    EXPECT_FALSE(frm->cdsProdLoja.Active());
    EXPECT_TRUE(frm->lblMostraLoja->text().isEmpty());
    EXPECT_FALSE(frm->sbtIncluir->isEnabled());
    EXPECT_FALSE(frm->tcbAtualizar->isEnabled());
    QTest::keyClick(frm, Qt::Key_Escape);  // Esc leaves
    EXPECT_FALSE(frm->isVisible());
  });
}

TEST_F(ProdLojaTest, DeleteAsksAndNoChangesNothingOnTheServer) {
  const SqlParams store{{"L", kStore}};
  const std::string countSql = "SELECT COUNT(*) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L";
  const int before = count(countSql, store);
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    press(frm->sbtProximo);
    const std::string second = frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString();
    EXPECT_EQ(frm->cdsProdLoja.RecNo(), 2);
    // The question names the product as the grid shows it (masked code and name), and Enter
    // answers its default, "Não".
    auto question = [&] {
      return "Deseja excluir o produto " + frm->cdsProdLoja.FieldByName("CDARVPROD").DisplayText() + " " +
             frm->cdsProdLoja.FieldByName("NMPRODUTO").AsString() + "?";
    };
    const std::string asked = question();
    EXPECT_NE(frm->cdsProdLoja.FieldByName("CDARVPROD").DisplayText(),
              frm->cdsProdLoja.FieldByName("CDARVPROD").AsString());  // the masked code
    takeMessages();
    dlg_.answerMessage(mrNo);
    press(frm->sbtExcluir);
    ASSERT_FALSE(dlg_.shown.empty());
    EXPECT_EQ(dlg_.shown.back().defaultButton, unsigned(mbNo));
    EXPECT_TRUE(dlg_.shown.back().touch);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{asked});
    EXPECT_EQ(count(countSql, store), before);
    EXPECT_EQ(recorder_->last("setExcluiProdLoja"), nullptr);
    EXPECT_EQ(frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString(), second);

    dlg_.answerMessage(mrYes);
    QTest::keyClick(frm, Qt::Key_X, Qt::ControlModifier);  // the letter, whatever the modifier
    EXPECT_EQ(takeMessages(), std::vector<std::string>{asked});
    EXPECT_EQ(count(countSql, store), before - 1);
    EXPECT_EQ(count(countSql + " AND CDPRODUTO = :P", {{"L", kStore}, {"P", second}}), 0);
    ASSERT_NE(recorder_->last("setExcluiProdLoja"), nullptr);
    EXPECT_EQ(recorder_->last("setExcluiProdLoja")->args, (std::vector<std::string>{"0001", kStore, second}));
    EXPECT_EQ(frm->cdsProdLoja.RecordCount(), before - 1);  // reloaded
    // A refused delete shows the server's text and keeps the list.
    recorder_->failing["setExcluiProdLoja"] = "Produto bloqueado para exclusão.";
    const std::string askedAgain = question();
    dlg_.answerMessage(mrYes);
    press(frm->sbtExcluir);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{askedAgain, "Produto bloqueado para exclusão."}));
    EXPECT_EQ(count(countSql, store), before - 1);
    press(frm->sbtSair);
  });
}

TEST_F(ProdLojaTest, BackgroundPictureIsShownOnlyWhenItsFileExists) {
  const QString png =
      QDir::tempPath() + "/vnd_prodloja_fundo_" + QString::number(QCoreApplication::applicationPid()) + ".png";
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(QColor(10, 90, 160));
  ASSERT_TRUE(img.save(png));
  for (const QString& path : {png, png + ".nao_existe"}) {
    withProdutoLoja(
        [&](TfrmProdutoLoja* frm) {
          EXPECT_EQ(frm->backgroundShown(), path == png) << path.toStdString();
          EXPECT_TRUE(takeMessages().empty());
          press(frm->sbtSair);
        },
        path.toStdString());
  }
  QFile::remove(png);
}

// ------------------------------------------------------------------ product find

class ProdLojaFind : public ProdLojaTest {
 protected:
  // Opens the find screen from the list's button and runs body in it.
  void find(TfrmProdutoLoja* frm, const std::function<void(Tfrmlocalizar*)>& body) {
    const bool ran = withModal<Tfrmlocalizar>([&] { press(frm->sbtPesquisar); }, body);
    EXPECT_TRUE(ran);
    EXPECT_EQ(Cli_vnd08509::frmlocalizar, nullptr);
  }
  // Types text on the on-screen keyboard of the find screen.
  void typeOnKeyboard(Tfrmlocalizar* loc, const QString& text) {
    dlg_.driveKeyboard(pressKeys(facesFor(text)));
    press(loc->tcbconteudo);
  }
  // CDPRODUTO of the first row (in list order) whose field starts with prefix; "" when none.
  static std::string firstWithPrefix(TClientDataSet& cds, const std::string& field, const std::string& prefix) {
    for (int r = 0; r < cds.RecordCount(); ++r) {
      const Row& row = cds.VisibleRow(r);
      const std::string v = row[std::size_t(cds.FieldByName(field).Index())].toString();
      if (v.rfind(prefix, 0) == 0) return row[std::size_t(cds.FieldByName("CDPRODUTO").Index())].toString();
    }
    return {};
  }
};

TEST_F(ProdLojaFind, FindsTheFirstRowByPrefixOfTheChosenColumn) {
  // A name with an apostrophe, searched literally.
  const std::string renamed =
      scalar("SELECT MAX(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", {{"L", kStore}});
  db_->execute("UPDATE PRODUTO SET NMPRODUTO = 'Bolo d''Ouro Caseiro' WHERE CDPRODUTO = :P", {{"P", renamed}});
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    TClientDataSet& list = frm->cdsProdLoja;
    ASSERT_GT(list.RecordCount(), 6);
    // A prefix shared by several rows: the code of the sixth row cut to its group.
    const std::string arv6 = list.VisibleRow(5)[std::size_t(list.FieldByName("CDARVPROD").Index())].toString();
    const std::string prefix = arv6.substr(0, 7);
    const std::string expected = firstWithPrefix(list, "CDARVPROD", prefix);
    ASSERT_FALSE(expected.empty());
    find(frm, [&](Tfrmlocalizar* loc) {
      EXPECT_EQ(loc->windowTitle(), QStringLiteral("Pesquisa de Produto"));
      EXPECT_EQ(loc->stcCampo->text(), QStringLiteral("Código"));
      EXPECT_EQ(Cli_vnd08509::stCampo, "CDARVPROD");
      typeOnKeyboard(loc, QString::fromStdString(prefix));
      EXPECT_EQ(loc->edtFiltro->text().toStdString(), prefix);
      press(loc->sbtPesquisar);
    });
    EXPECT_EQ(Cli_vnd08509::stRetorna, expected);
    EXPECT_EQ(list.FieldByName("CDPRODUTO").AsString(), expected);
    EXPECT_TRUE(takeMessages().empty());

    // The name column, typed in another case, with the apostrophe.
    press(frm->sbtPrimeiro);
    find(frm, [&](Tfrmlocalizar* loc) {
      press(loc->sbtPrxCampo);
      EXPECT_EQ(loc->stcCampo->text(), QStringLiteral("Nome"));
      typeOnKeyboard(loc, "bolo d'o");
      QTest::keyClick(loc, Qt::Key_Return);  // Enter searches
    });
    EXPECT_EQ(Cli_vnd08509::stConteudo, "bolo d'o");
    EXPECT_EQ(list.FieldByName("CDPRODUTO").AsString(), renamed);

    // No row starts so: the list keeps its place and says so.
    press(frm->sbtPrimeiro);
    const std::string first = list.FieldByName("CDPRODUTO").AsString();
    find(frm, [&](Tfrmlocalizar* loc) {
      typeOnKeyboard(loc, "99999");
      press(loc->sbtPesquisar);
    });
    EXPECT_EQ(Cli_vnd08509::stRetorna, "");
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Produto não encontrado."});
    EXPECT_EQ(list.FieldByName("CDPRODUTO").AsString(), first);
    press(frm->sbtSair);
  });
}

TEST_F(ProdLojaFind, KeysColumnsAndLeaving) {
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    press(frm->sbtUltimo);
    const std::string last = frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString();
    find(frm, [&](Tfrmlocalizar* loc) {
      EXPECT_FALSE(loc->windowFlags() & Qt::WindowCloseButtonHint);
      // No frame of the window manager (whose close box would do nothing); the caption is its own.
      EXPECT_TRUE(loc->windowFlags() & Qt::FramelessWindowHint);
      EXPECT_EQ(loc->lblTitulo->text(), QStringLiteral("Pesquisa de Produto"));
      EXPECT_TRUE(loc->lblTitulo->isVisible());
      // Accepted characters only: letters with or without accents ("é", "ç", "Ç"), digits, space
      // and ", . /"; ";" adds nothing.
      typeKeys(loc, QString::fromUtf8("Açé1 /,.x;Ç"));
      EXPECT_EQ(loc->edtFiltro->text(), QString::fromUtf8("Açé1 /,.xÇ"));
      QTest::keyClick(loc, Qt::Key_Backspace);
      EXPECT_EQ(loc->edtFiltro->text(), QString::fromUtf8("Açé1 /,.x"));
      QTest::keyClick(loc, Qt::Key_Delete);
      EXPECT_TRUE(loc->edtFiltro->text().isEmpty());
      // An empty search is refused and the screen stays.
      takeMessages();
      press(loc->sbtPesquisar);
      EXPECT_EQ(takeMessages(), std::vector<std::string>{"Valor a pesquisar deve ser informado."});
      EXPECT_TRUE(loc->isVisible());
      // Columns: previous from the first is the last, next from the last is the first.
      press(loc->sbtAntCampo);
      EXPECT_EQ(loc->stcCampo->text(), QStringLiteral("Imp. Cancelamento"));
      EXPECT_EQ(Cli_vnd08509::stCampo, "IDIMPCANITEM");
      QTest::keyClick(loc, Qt::Key_Right);
      EXPECT_EQ(loc->stcCampo->text(), QStringLiteral("Código"));
      QTest::keyClick(loc, Qt::Key_Left);
      QTest::keyClick(loc, Qt::Key_Left);
      EXPECT_EQ(loc->stcCampo->text(), QStringLiteral("Endereço"));
      // Cancelling the keyboard keeps the text.
      typeKeys(loc, "12");
      dlg_.driveKeyboard(pressKeys({"9", "Cancelar"}));
      QTest::keyClick(loc, Qt::Key_C, Qt::AltModifier);
      EXPECT_EQ(loc->edtFiltro->text(), QStringLiteral("12"));
      // Alt+F4 and the window manager's close are refused.
      QTest::keyClick(loc, Qt::Key_F4, Qt::AltModifier);
      loc->close();
      QApplication::processEvents();
      EXPECT_TRUE(loc->isVisible());
      press(loc->sbtSair);
    });
    EXPECT_EQ(Cli_vnd08509::stRetorna, "SAIR");
    // Leaving the find is no search: no message, the list stays.
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(frm->cdsProdLoja.FieldByName("CDPRODUTO").AsString(), last);
    press(frm->sbtSair);
  });
}

// The find compares with what the grid shows: the masked code, "Nenhuma" for port "0", "Sim" and
// "Não" for the cancel-print flag, names with their accents; each typed on the on-screen keyboard
// (its accent keys) or on the keys, in any case.
TEST_F(ProdLojaFind, FindsWhatTheGridShows) {
  const SqlParams store{{"L", kStore}};
  db_->execute("UPDATE PRODLOJA SET CDPORIMPPROD = 'LPT1', IDIMPCANITEM = 'S' WHERE CDFILIAL = '0001' AND CDLOJA = :L",
               store);
  const std::string last = scalar("SELECT MAX(CDPRODUTO) FROM PRODLOJA WHERE CDFILIAL = '0001' AND CDLOJA = :L", store);
  db_->execute(
      "UPDATE PRODLOJA SET CDPORIMPPROD = '0', IDIMPCANITEM = 'N' WHERE CDFILIAL = '0001' AND CDLOJA = :L "
      "AND CDPRODUTO = :P",
      {{"L", kStore}, {"P", last}});
  db_->execute("UPDATE PRODUTO SET NMPRODUTO = 'Feijão Carioca Especial' WHERE CDPRODUTO = :P", {{"P", last}});
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    chooseStore(frm, "0001", kStore);
    TClientDataSet& list = frm->cdsProdLoja;
    ASSERT_GT(list.RecordCount(), 6);
    // CDPRODUTO of the first row (list order) whose stored value passes `test`.
    auto firstWhere = [&](const std::string& field, const std::function<bool(const std::string&)>& test) {
      for (int r = 0; r < list.RecordCount(); ++r) {
        const Row& row = list.VisibleRow(r);
        if (test(row[std::size_t(list.FieldByName(field).Index())].toString()))
          return row[std::size_t(list.FieldByName("CDPRODUTO").Index())].toString();
      }
      return std::string();
    };
    list.setRecNo(6);
    const std::string shownCode = list.FieldByName("CDARVPROD").DisplayText();
    const std::string rawCode = list.FieldByName("CDARVPROD").AsString();
    ASSERT_NE(shownCode, rawCode);                     // the grid shows the code masked ("01.01.001.0006")
    const std::string group = shownCode.substr(0, 9);  // "01.01.001": the first of its group
    std::string groupRaw = group;
    std::erase(groupRaw, '.');
    const std::string feijao = firstWhere("NMPRODUTO", [](const std::string& v) { return v.rfind("Feijão", 0) == 0; });
    ASSERT_FALSE(feijao.empty());
    struct Case {
      int column;         // steps of "Próximo campo." from the code column
      QString text;       // what is typed
      bool onScreen;      // on the on-screen keyboard (else on the keys)
      std::string found;  // CDPRODUTO the list must land on
    };
    const std::vector<Case> cases = {
        {0, QString::fromStdString(shownCode), true, list.FieldByName("CDPRODUTO").AsString()},
        {0, QString::fromStdString(group), false,
         firstWhere("CDARVPROD", [&](const std::string& v) { return v.rfind(groupRaw, 0) == 0; })},
        {1, QString::fromUtf8("Feijão"), true, feijao},
        {1, QString::fromUtf8("FEIJÃO"), false, feijao},
        {1, QString::fromUtf8("feijao"), false, feijao},
        {2, QString::fromUtf8("Nenhuma"), true, last},
        {2, QString::fromUtf8("nenh"), false, last},
        {4, QString::fromUtf8("Não"), true, last},
        {4, QString::fromUtf8("Sim"), false, firstWhere("IDIMPCANITEM", [](const std::string& v) { return v != "N"; })},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text.toStdString());
      ASSERT_FALSE(c.found.empty());
      press(frm->sbtPrimeiro);
      find(frm, [&](Tfrmlocalizar* loc) {
        for (int i = 0; i < c.column; ++i) press(loc->sbtPrxCampo);
        if (c.onScreen) typeOnKeyboard(loc, c.text);
        else typeKeys(loc, c.text);
        EXPECT_EQ(loc->edtFiltro->text(), c.text);
        press(loc->sbtPesquisar);
      });
      EXPECT_EQ(takeMessages(), std::vector<std::string>{});
      EXPECT_EQ(list.FieldByName("CDPRODUTO").AsString(), c.found);
    }
    press(frm->sbtSair);
  });
}

}  // namespace
