// The four screens as their layout files build them: every key big enough for a finger, with its
// letter, caption and hint; the displays a finger high; the product lists titled by the screens'
// field settings.
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08507/cad_auto_prod_loja.h"
#include "Cli_vnd08508/altera_prod_loja.h"
#include "Cli_vnd08509/localizar.h"
#include "prodloja_fixture.h"

namespace {

// Compares each screen, as laid out and visible, with a table of the keys it should have, and
// checks sizes, captions, letters and hints on the way. The check works in both directions: a
// visible key missing from the table fails, and so does a listed key that is hidden or absent. The
// print settings panel appears in two screens, so its keys are kept once and appended to each
// table. One test opens the list screen and, from it, the other three in turn, because they are
// reached through its buttons.
struct Key {
  const char* button;
  const char* caption;  // "" for a picture key
  QChar letter;         // null for none
  const char* hint;     // nullptr: not checked
};

// Every visible key of `screen` is listed in `keys` and has its caption, letter and hint; each is
// at least a finger wide and high as laid out.
void checkKeys(QWidget* screen, const std::vector<Key>& keys) {
  // Counts the visible keys, including unlisted ones, for the comparison with the table at the
  // end.
  int seen = 0;
  for (TTouchButton* b : screen->findChildren<TTouchButton*>()) {
    // Hidden buttons are left out, so a key that a screen does not offer needs no entry in its
    // table.
    if (!b->isVisible()) continue;
    ++seen;
    const std::string name = b->objectName().toStdString();
    SCOPED_TRACE(name);
    EXPECT_GE(b->width(), kTouchMinKey);
    EXPECT_GE(b->height(), kTouchMinKey);
    auto it = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return name == k.button; });
    // An unlisted key has no entry to compare with, so the failure is noted and the loop goes on
    // to the remaining keys.
    if (it == keys.end()) {
      ADD_FAILURE() << "a key the screen does not list";
      continue;
    }
    EXPECT_EQ(b->text(), QString::fromUtf8(it->caption));
    // Both letters go through the same conversion, so a key without a letter matches only an entry
    // whose QChar is null.
    EXPECT_EQ(QString(b->Key()).toStdString(), QString(it->letter).toStdString());
    if (it->hint) {
      EXPECT_EQ(b->toolTip(), QString::fromUtf8(it->hint));
    }
    // A key without a caption shows a picture.
    if (!*it->caption) {
      EXPECT_FALSE(b->icon().isNull());
    }
  }
  // Catches what the loop cannot see: an entry whose key is hidden or missing. The automatic
  // registration, for example, needs its four keys and the panel's four, so eight.
  EXPECT_EQ(seen, int(keys.size()));
}

// The displays are passed by pointer, and a null one ends this helper before it is used. The trace
// names the label, since several are checked by the same lines.
void checkDisplays(const std::vector<QLabel*>& displays) {
  for (QLabel* d : displays) {
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(d->objectName().toStdString());
    EXPECT_TRUE(d->isVisible());
    EXPECT_GE(d->height(), kTouchMinKey);
  }
}

// The caption of tcbImpCan is its current state and not a fixed text, so these entries match only
// while the cancel flag is off. The screens are therefore checked before anything is toggled, and
// the product opened for change must have the flag off too.
const std::vector<Key> kPrintKeys = {
    {"tcbAntValTipoPorta", "", QChar(), "Porta anterior."},
    {"tcbPrxValTipoPorta", "", QChar(), "Próxima porta."},
    {"tcbTeclado", "Teclado", 'T', "Digitar o endereço no teclado da tela."},
    {"tcbImpCan", "Não", QChar(), "Imprime o cancelamento do item."},
};

// Takes the table by value and extends its own copy, so the shared panel entries stay unchanged
// for the next screen.
std::vector<Key> withPrintKeys(std::vector<Key> keys) {
  keys.insert(keys.end(), kPrintKeys.begin(), kPrintKeys.end());
  return keys;
}

class ProdLojaLayout : public ProdLojaTest {};

TEST_F(ProdLojaLayout, TheFourScreensShowTheirKeysBigEnoughWithTheirLetters) {
  withProdutoLoja([&](TfrmProdutoLoja* frm) {
    // This store has products, so there is a current row and the find and change buttons used
    // further down can open their screens.
    chooseStore(frm, "0001", "0000000001");
    checkKeys(frm, {{"tcbFilial", "", 'F', "Escolher a filial."},
                    {"tcbLoja", "", 'L', "Escolher a loja."},
                    {"sbtPrimeiro", "", QChar(), "Primeiro produto."},
                    {"sbtAnterior", "", QChar(), "Produto anterior."},
                    {"sbtProximo", "", QChar(), "Próximo produto."},
                    {"sbtUltimo", "", QChar(), "Último produto."},
                    {"sbtPesquisar", "&Pesquisar", 'P', nullptr},
                    {"tcbAtualizar", "&Atualizar", 'A', nullptr},
                    {"sbtIncluir", "&Incluir", 'I', nullptr},
                    {"sbtEditar", "&Editar", 'E', nullptr},
                    {"sbtExcluir", "E&xcluir", 'X', nullptr},
                    {"sbtAutomatico", "Auto&mático", 'M', nullptr},
                    {"sbtSair", "&Sair", 'S', nullptr}});
    checkDisplays({frm->lblMostraFilial, frm->lblMostraLoja});
    EXPECT_EQ(frm->lblFilial->text(), QStringLiteral("Filial"));
    EXPECT_EQ(frm->lblLoja->text(), QStringLiteral("Loja"));
    // The list's titles; the product's inner code and the row key stay hidden.
    QStringList titles;
    // Reads the titles from the grid's model, which holds just the visible fields. A field that
    // lost its hidden setting would show up here as an extra column.
    for (int c = 0; c < frm->dbgProdutos->model()->columnCount(); ++c)
      titles << frm->dbgProdutos->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Código", "Nome", "Porta", "Endereço", "Imp. Cancelamento"}));
    EXPECT_FALSE(frm->cdsProdLoja.FieldByName("CDPRODUTO").Visible);
    EXPECT_FALSE(frm->cdsProdLoja.FieldByName("CHAVE").Visible);
    // These two datasets feed the branch and store pick lists, so their titles are checked at the
    // fields without opening the lists.
    EXPECT_EQ(frm->cdsFilial.FieldByName("NMFILIAL").DisplayLabel, "Nome");
    EXPECT_EQ(frm->cdsLoja.FieldByName("CDLOJA").DisplayLabel, "Código");

    EXPECT_TRUE(withModal<Tfrmlocalizar>([&] { press(frm->sbtPesquisar); },
                                         [&](Tfrmlocalizar* loc) {
                                           // The letter is checked apart from the caption: this
                                           // screen's keyboard key reads "Teclado" but answers to
                                           // C.
                                           checkKeys(loc, {{"sbtAntCampo", "", QChar(), "Campo anterior."},
                                                           {"sbtPrxCampo", "", QChar(), "Próximo campo."},
                                                           {"tcbconteudo", "Teclado", 'C', "Editar Conteúdo."},
                                                           {"sbtPesquisar", "&Procurar", 'P', "Conclui a pesquisa."},
                                                           {"sbtSair", "&Sair", 'S', nullptr}});
                                           checkDisplays({loc->stcCampo});
                                           EXPECT_GE(loc->edtFiltro->height(), kTouchMinKey);
                                           // The field does not take typing of its own; text
                                           // reaches it through the screen's key handling or the
                                           // on-screen keyboard.
                                           EXPECT_TRUE(loc->edtFiltro->isReadOnly());
                                           press(loc->sbtSair);
                                         }));

    EXPECT_TRUE(withModal<TfrmCadAutoProdLoja>(
        [&] { press(frm->sbtAutomatico); },
        [&](TfrmCadAutoProdLoja* cad) {
          // The screen has just opened, so the port and address displays are still empty and must
          // be a finger high without any text to stretch them.
          checkKeys(cad, withPrintKeys({{"tcbProdutoInicial", "&Inicial", 'I', "Escolher o produto inicial."},
                                        {"tcbProdutoFinal", "Fi&nal", 'N', "Escolher o produto final."},
                                        {"tcbConfirma", "&Confirmar", 'C', nullptr},
                                        {"tcbSair", "&Sair", 'S', nullptr}}));
          checkDisplays({cad->lblMostraFilial, cad->lblMostraLoja, cad->lblProdutoInicial, cad->lblProdutoFinal,
                         cad->pnlImpressao->lblValTipoPorta, cad->pnlImpressao->lblEndereco});
          EXPECT_FALSE(cad->cdsListaProduto.FieldByName("CDPRODUTO").Visible);
          EXPECT_EQ(cad->cdsListaProduto.FieldByName("NMPRODUTO").DisplayLabel, "Nome");
          press(cad->tcbSair);
        }));

    EXPECT_TRUE(withModal<TfrmAlteraProdLoja>(
        [&] { press(frm->sbtEditar); },
        [&](TfrmAlteraProdLoja* alt) {
          checkKeys(alt, withPrintKeys({{"tcbProdCad", "&Produto", 'P', "Escolher o produto."},
                                        {"sbtconfirma", "&Confirmar", 'C', nullptr},
                                        {"sbtCancela", "&Sair", 'S', nullptr}}));
          checkDisplays({alt->lblMostraFilial, alt->lblMostraLoja, alt->lblMostraProdCad,
                         alt->pnlImpressao->lblValTipoPorta, alt->pnlImpressao->lblEndereco});
          // The change and include modes each have a dataset for their product list. Both are
          // checked here, although the screen was opened for a change, because the field settings
          // exist in either mode.
          EXPECT_FALSE(alt->cdsEditaProd.FieldByName("DSENDIMPPROD").Visible);
          EXPECT_EQ(alt->cdsEditaProd.FieldByName("CDPORIMPPROD").DisplayLabel, "Porta de Impressão");
          EXPECT_FALSE(alt->cdsIncluiProd.FieldByName("CDPRODUTO").Visible);
          press(alt->sbtCancela);
        }));
    press(frm->sbtSair);
  });
}

}  // namespace
