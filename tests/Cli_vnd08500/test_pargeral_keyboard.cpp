// Every screen by keyboard alone, on real widgets offscreen with the parameter screen open: each
// entry point's window has unique Alt letters and opens with the focus in its first field; the
// parameter screen's own keys (Ctrl+S, F1) and the refused tree click's status text.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>

#include <QStatusBar>
#include "Cli_vnd08501/exibe_help.h"
#include "Cli_vnd08501/unit.h"
#include "Cli_vnd08505/exp_conf_caix.h"
#include "Pkg_vnd08500/package_api.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/key_rules.h"
#include "frame/ui/platform.h"
#include "host/main_window.h"
#include "pargeral_fixture.h"

namespace {

void whileModal(std::function<void()> inside) {
  QTimer::singleShot(0, [inside] { inside(); });
}

// Letters used twice in `w` (and in each of its menus), as "X: caption / caption".
std::vector<std::string> duplicateLetters(QWidget* w) {
  std::vector<std::string> out;
  auto check = [&](const std::vector<TMnemonic>& list, const QString& where) {
    std::map<QChar, QString> seen;
    for (const TMnemonic& m : list) {
      auto [it, fresh] = seen.emplace(m.letter, m.caption);
      if (!fresh) out.push_back((where + QString(m.letter) + ": " + it->second + " / " + m.caption).toStdString());
    }
  };
  check(MnemonicsOf(w), QString());
  for (QMenu* menu : w->findChildren<QMenu*>()) {
    std::vector<TMnemonic> items;
    for (QAction* a : menu->actions()) {
      const QString t = a->text();
      for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t[i] == QLatin1Char('&') && t[i + 1] != QLatin1Char('&')) {
          items.push_back({t[i + 1].toUpper(), t});
          break;
        }
    }
    check(items, menu->title() + QStringLiteral(" > "));
  }
  return out;
}

class Keyboard : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    if (IsSkipped()) return;
    openScreen();
  }
  // Calls the entry point with `args`; `inside` runs on its modal window, which is closed after.
  void openModal(const char* entry, const vnd::PkgArgs& args, const std::function<void(QWidget*)>& inside) {
    const vnd::EntryPoint* e = vnd_package()->find(entry);
    ASSERT_NE(e, nullptr) << entry;
    bool ran = false;
    whileModal([&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      w->activateWindow();
      (void)QTest::qWaitForWindowActive(w);  // a wait, not a check: the dialog is driven either way
      QApplication::processEvents();
      inside(w);
      ran = true;
      QTimer::singleShot(0, w, [w] { w->close(); });
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    try {
      vnd::callEntry(*e, args);
    } catch (const std::exception& ex) {
      ADD_FAILURE() << entry << ": " << ex.what();
    }
    EXPECT_TRUE(ran) << entry << " opened no window";
    QApplication::processEvents();
  }
};

struct ModalEntry {
  const char* entry;
  vnd::PkgArgs args;
  const char* node;        // the parameter screen's node it is opened from ("" = any)
  bool fields;             // a screen with fields to type into
  bool asksStore = false;  // opened alone, it first asks for the branch and the store
};

std::vector<ModalEntry> modalEntries() {
  using S = std::string;
  return {
      {"Cli_vnd08501.criaExibeHelp", {S("Título"), S("Texto")}, "", false},
      {"Cli_vnd08502.CriaCadConsumaMin", {}, "", true},
      {"Cli_vnd08503.CriaCadAutImp", {0}, "Imposto do Produto", true},
      {"Cli_vnd08503.CriaCadAutImp", {1}, "Imposto do Produto", true},
      {"Cli_vnd08504.CriaRelParVenda", {}, "", true},
      {"Cli_vnd08510.CriaCadAutoCons", {}, "", true},
      {"Cli_vnd05510.CriaCadaAutoP", {}, "Produto", true},
      {"Cli_vnd08505.CriaExpConfCaixa", {S(), S("001"), S("0001")}, "", false},
      {"Cli_vnd08507.CriaCadAutoProdutoLoja", {S()}, "", false, true},
      {"Cli_vnd08508.CriaCadProdutoLoja", {1, S()}, "", false},
      {"Cli_vnd08506.CriaProdutoLoja", {S()}, "", false},
  };
}

TEST_F(Keyboard, EveryScreenHasUniqueAltLetters) {
  ASSERT_TRUE(frm_);
  // The parameter screen on each of its pages.
  for (QTreeWidgetItemIterator it(frm_->trvParGeral); *it; ++it) {
    const std::string node = (*it)->text(0).toStdString();
    if ((*it)->parent()) continue;
    selectNode(node, 0);
    SCOPED_TRACE(node);
    EXPECT_EQ(duplicateLetters(frm_), std::vector<std::string>{});
  }
  for (const ModalEntry& m : modalEntries()) {
    SCOPED_TRACE(m.entry);
    if (*m.node) selectNode(m.node);
    if (m.asksStore) {
      dlg_.answerPickRow([](TDataSource& s) { return s.DataSet()->Locate("CDFILIAL", {Variant("0001")}, 0); });
      dlg_.answerPickRow([](TDataSource& s) {
        s.DataSet()->First();
        return true;
      });
    }
    openModal(m.entry, m.args, [&](QWidget* w) { EXPECT_EQ(duplicateLetters(w), std::vector<std::string>{}); });
  }
}

TEST_F(Keyboard, EveryDialogAndBulkToolOpensWithTheFocusInItsFirstField) {
  for (const ModalEntry& m : modalEntries()) {
    if (!m.fields) continue;
    SCOPED_TRACE(m.entry);
    if (*m.node) selectNode(m.node);
    openModal(m.entry, m.args, [&](QWidget* w) {
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      EXPECT_TRUE(w->isAncestorOf(focus)) << focus->metaObject()->className();
      EXPECT_FALSE(focus->inherits("QPushButton") || focus->inherits("QToolButton"))
          << focus->objectName().toStdString();
      EXPECT_TRUE(focus->isVisible() && focus->isEnabled());
    });
  }
}

// The routine's keys on the minimum-consumption run: Enter in a field that is not the last does
// nothing, Enter in the last one and Enter on the focused Confirmar confirm (the empty start date
// is refused with its message), Esc cancels and closes.
TEST_F(Keyboard, EnterConfirmsFromTheLastFieldOrOnTheFocusedButtonAndEscCancels) {
  bool closedByEsc = false;
  openModal("Cli_vnd08502.CriaCadConsumaMin", {}, [&](QWidget* w) {
    auto* roti = qobject_cast<TfrmRotiGeral*>(w);
    ASSERT_NE(roti, nullptr);
    std::vector<QWidget*> fields;
    for (QWidget* f : KeyboardFields(roti->panPrincipal))
      if (!qobject_cast<QAbstractButton*>(f)) fields.push_back(f);
    ASSERT_GE(fields.size(), 2u);
    const std::string refused = "Informe a data inicial.";
    struct Case {
      QWidget* focus;
      bool confirms;
    } cases[] = {{fields.front(), false}, {fields.back(), true}, {roti->sbtConfirma, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.focus->objectName().toStdString());
      c.focus->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      ASSERT_EQ(QApplication::focusWidget(), c.focus);
      const std::size_t before = dlg_.messages().size();
      QTest::keyClick(c.focus, Qt::Key_Return);
      QApplication::processEvents();
      ASSERT_EQ(dlg_.messages().size(), before + (c.confirms ? 1 : 0));
      if (c.confirms) {
        EXPECT_FALSE(dlg_.messages().back().empty());
      }
      EXPECT_TRUE(w->isVisible());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    closedByEsc = !w->isVisible();
  });
  EXPECT_TRUE(closedByEsc);
}

// Ctrl+S is the parameter screen's Confirmar, shown beside it in the Operações menu.
TEST_F(Keyboard, CtrlSConfirmsTheParameterScreensEdit) {
  EXPECT_TRUE(frm_->mniConfirmar->text().endsWith(QStringLiteral("\tCtrl+S")));
  selectNode("Parâmetros Gerais");
  TClientDataSet& cds = geral().cdsParGeral;
  const std::string stored = scalar("SELECT CDGROPERPDV FROM PARGERAL");
  const std::string typed = stored == "01" ? "02" : "01";
  cds.Edit();
  cds.FieldByName("CDGROPERPDV").setAsString(typed);
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : frm_.data();
  QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(scalar("SELECT CDGROPERPDV FROM PARGERAL"), typed);
}

// F1 shows the help of the focused field on the help screen; where the field has none, the
// screen's own help, as the Ajuda menu does (never "no help" on a screen that has it).
TEST_F(Keyboard, F1ShowsTheFieldsHelpOrTheScreens) {
  selectNode("Consolidação das Vendas");
  QString title, text;
  auto catchHelp = [&] {
    title.clear();
    text.clear();
    QTimer::singleShot(0, [&] {
      if (TfrmExibeHelp* h = Cli_vnd08501::frmExibeHelp) {
        title = h->memTitulo->text();
        text = h->memTexto->toPlainText();
        h->sbtConfirma->click();
      }
    });
  };
  QWidget* option = nullptr;
  for (QWidget* f : KeyboardFields(filial().rdgIdAtuEst)) option = option ? option : f;
  ASSERT_NE(option, nullptr);
  option->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  catchHelp();
  QTest::keyClick(option, Qt::Key_F1);
  EXPECT_EQ(title, QString::fromUtf8("Tipo Atualização do Estoque"));
  EXPECT_EQ(text, filial().rdgIdAtuEst->toolTip());

  // A field without help: the screen's help, as the menu entry shows it.
  frm_->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frm_->window()));
  frm_->trvParGeral->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), frm_->trvParGeral);
  const std::size_t before = dlg_.shown.size();
  QTest::keyClick(frm_->trvParGeral, Qt::Key_F1);
  frm_->mniAjuda->trigger();
  ASSERT_EQ(dlg_.shown.size(), before + 2);
  for (std::size_t i = before; i < dlg_.shown.size(); ++i) {
    EXPECT_NE(dlg_.shown[i].text, "Não há ajuda disponível para esta tela.");
    EXPECT_NE(dlg_.shown[i].text.find("Ctrl+S"), std::string::npos);
  }
}

// A click on the tree while a filter is being filled stays refused, and the status bar says why.
TEST_F(Keyboard, ARefusedTreeClickSaysWhyInTheStatusBar) {
  closeScreen();
  HostMainWindow host(nullptr, QStringLiteral("Filial: 0001"));
  host.resize(1280, 860);
  host.show();
  setMainWindow(&host);
  openScreen();
  selectNode("Loja");
  ASSERT_TRUE(loja().medFili->isEnabled());
  loja().medFili->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(loja().medFili->hasFocus());
  QTreeWidgetItem* other = findNode("Cliente", 0);
  ASSERT_NE(other, nullptr);
  QTest::mouseClick(frm_->trvParGeral->viewport(), Qt::LeftButton, {},
                    frm_->trvParGeral->visualItemRect(other).center());
  QApplication::processEvents();
  EXPECT_NE(frm_->trvParGeral->currentItem(), other);  // the rule stays
  EXPECT_EQ(host.statusBar()->currentMessage(),
            QString::fromUtf8("Informe a filial ou saia do campo para trocar de página"));
  // Nothing of the bar covers the message while it shows.
  for (QLabel* l : host.statusBar()->findChildren<QLabel*>()) EXPECT_FALSE(l->isVisible()) << l->text().toStdString();
  closeScreen();
  setMainWindow(nullptr);
}

// The register export's letter keys work with the focus in its lists, as on the touch screens.
TEST_F(Keyboard, TheRegisterExportsLetterKeysWorkFromItsLists) {
  bool closed = false;
  openModal("Cli_vnd08505.CriaExpConfCaixa", {std::string(), std::string("001"), std::string("0001")}, [&](QWidget* w) {
    auto* scr = qobject_cast<TfrmExpConfCaix*>(w);
    ASSERT_NE(scr, nullptr);
    scr->dbgOrigem->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), scr->dbgOrigem);
    QTest::keyClick(scr->dbgOrigem, Qt::Key_S);
    QApplication::processEvents();
    closed = !w->isVisible();
  });
  EXPECT_TRUE(closed);
}

}  // namespace
