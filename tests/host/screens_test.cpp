// The entry-point rules on real widgets: the help screen, the single-instance rules for modal
// and non-modal screens, the cursor.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Cli_vnd08501/exibe_help.h"
#include "Cli_vnd08501/unit.h"
#include "Cli_vnd08507/unit.h"
#include "Cli_vnd08508/unit.h"
#include "Pkg_vnd08500/package_api.h"
#include "frame/ui/unit_support.h"

namespace {

// Exercises the help screen, the helpers that keep a screen to a single instance, and the unit
// globals, on real widgets in this process. A modal call blocks until its screen closes, so a test
// queues its checks first and then makes the call; the queued function runs inside the modal loop
// and has to close the screen itself, or the call would not return. The unit's pointer and flag
// tell whether a screen exists and must be reset once it has gone. Non-modal screens return at
// once and are destroyed later, so their test delivers the deferred deletions by hand.
int countHelpScreens() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TfrmExibeHelp*>(w)) ++n;
  return n;
}

// Runs `inside` once the modal loop of the next screen is running.
void whileModal(std::function<void()> inside) {
  // A zero timer fires only when events are processed, so it waits through the rest of the calling
  // code and runs in the loop the modal screen starts. It must be queued before the blocking call.
  QTimer::singleShot(0, [inside] { inside(); });
}

TEST(ExibeHelp, ShowsTitleAndTextWithLineBreaksAndClosesOnConfirm) {
  // A failed ASSERT in the lambda leaves only the lambda, so this flag is what tells the test body
  // that the checks ran to the end.
  bool checked = false;
  whileModal([&] {
    TfrmExibeHelp* s = Cli_vnd08501::frmExibeHelp;
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Cli_vnd08501::boIdCriado);
    EXPECT_TRUE(s->isModal() && s->isVisible());
    EXPECT_EQ(s->windowTitle(), QString::fromUtf8("Parâmetros de Vendas"));
    EXPECT_EQ(s->memTitulo->text(), QString::fromUtf8("Tipo Atualização do Estoque"));
    EXPECT_TRUE(s->memTexto->isReadOnly());
    // The text mixes "\r\n" and "\n"; two breaks must give three blocks. Counting the carriage
    // return as a break of its own would give four.
    EXPECT_EQ(s->memTexto->blockCount(), 3);
    EXPECT_EQ(s->memTexto->toPlainText(), QString("1 - on sale\n2 - on closing\n3 - never"));
    // The user answers under the normal cursor.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    checked = true;
    s->sbtConfirma->click();  // nothing to confirm: it cancels
  });
  Cli_vnd08501::criaExibeHelp("Tipo Atualização do Estoque", "1 - on sale\r\n2 - on closing\n3 - never");
  EXPECT_TRUE(checked);
  EXPECT_FALSE(Cli_vnd08501::boIdCriado);
  EXPECT_EQ(Cli_vnd08501::frmExibeHelp, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(countHelpScreens(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ExibeHelp, OneScreenWhileItExistsAndANewOneWithTheNewTextAfterClose) {
  int rounds = 0;
  whileModal([&] {
    TfrmExibeHelp* first = Cli_vnd08501::frmExibeHelp;
    ASSERT_NE(first, nullptr);
    // A second call while it is showing: texts are stored, but no second screen and no nested loop.
    Cli_vnd08501::criaExibeHelp("second", "second text");
    // The unit's stored title changes at once, while the label of the open screen keeps "first":
    // the texts are read when a screen is built.
    EXPECT_EQ(Cli_vnd08501::stTituloL, "second");
    EXPECT_EQ(Cli_vnd08501::frmExibeHelp, first);
    EXPECT_EQ(countHelpScreens(), 1);
    EXPECT_EQ(first->memTitulo->text(), "first");
    ++rounds;
    // Closing by the window and, in the second round, by the cancel button must both reset the
    // unit's state, or the next call would find a screen that no longer exists.
    first->close();  // the window's close button
  });
  Cli_vnd08501::criaExibeHelp("first", "first text");
  ASSERT_EQ(rounds, 1);
  EXPECT_FALSE(Cli_vnd08501::boIdCriado);

  whileModal([&] {
    ASSERT_NE(Cli_vnd08501::frmExibeHelp, nullptr);
    EXPECT_EQ(Cli_vnd08501::frmExibeHelp->memTitulo->text(), "third");
    EXPECT_EQ(Cli_vnd08501::frmExibeHelp->memTexto->toPlainText(), "third text");
    ++rounds;
    Cli_vnd08501::frmExibeHelp->sbtCancel->click();
  });
  Cli_vnd08501::criaExibeHelp("third", "third text");
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(countHelpScreens(), 0);
}

TEST(ExibeHelp, LongTextScrolls) {
  QString text;
  for (int i = 0; i < 200; ++i) text += QString("line %1\n").arg(i);
  whileModal([&] {
    TfrmExibeHelp* s = Cli_vnd08501::frmExibeHelp;
    ASSERT_NE(s, nullptr);
    // The scroll range is above zero only when the 200 lines do not fit the visible area.
    EXPECT_GT(s->memTexto->verticalScrollBar()->maximum(), 0);
    s->sbtConfirma->click();
  });
  Cli_vnd08501::criaExibeHelp("t", text.toStdString());
}

TEST(ExibeHelp, ReachableThroughTheRegistry) {
  const vnd::EntryPoint* e = vnd_package()->find("Cli_vnd08501.criaExibeHelp");
  ASSERT_NE(e, nullptr);
  QString shown;
  whileModal([&] {
    // Copied while the screen is up, because the pointer is null again once callEntry returns.
    shown = Cli_vnd08501::frmExibeHelp->memTitulo->text();
    Cli_vnd08501::frmExibeHelp->sbtConfirma->click();
  });
  vnd::callEntry(*e, {std::string("via registry"), std::string("text")});
  EXPECT_EQ(shown, "via registry");
}

// A stand-in non-modal screen: clears its unit state when it goes, as every screen does.
struct ProbeUnit {
  static inline QWidget* instance = nullptr;
  static inline bool exists = false;
  static inline int created = 0;
};
// Counts its constructions, so that a reused screen can be told from a new one, and resets the
// shared state in its destructor rather than on close.
class ProbeScreen : public QWidget {
 public:
  ProbeScreen() {
    setAttribute(Qt::WA_DeleteOnClose);
    ++ProbeUnit::created;
  }
  ~ProbeScreen() override {
    ProbeUnit::exists = false;
    ProbeUnit::instance = nullptr;
  }
};

TEST(ChildScreen, SecondCallBringsTheSameScreenBackAndAfterCloseANewOneIsCreated) {
  QMainWindow main;
  auto* area = new QMdiArea(&main);
  main.setCentralWidget(area);
  main.resize(800, 600);
  main.show();
  // The child screen is expected inside this window's MDI area, so the window is registered before
  // the first open. It is a local object, hence the reset to null at the end of the test.
  setMainWindow(&main);
  ProbeUnit::created = 0;
  auto open = [] {
    return vnd::unit::showChildSingle(ProbeUnit::instance, ProbeUnit::exists, [] { return new ProbeScreen; });
  };

  QWidget* first = open();
  ASSERT_TRUE(ProbeUnit::exists);
  EXPECT_EQ(area->subWindowList().size(), 1);
  // The MDI area wraps the screen in a sub-window, which becomes its parent; minimising and
  // closing act on that wrapper.
  auto* sub = qobject_cast<QMdiSubWindow*>(first->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(first->isVisible());

  sub->showMinimized();
  ASSERT_TRUE(sub->isMinimized());
  EXPECT_EQ(open(), first);
  EXPECT_EQ(ProbeUnit::created, 1);
  EXPECT_EQ(area->subWindowList().size(), 1);
  EXPECT_FALSE(sub->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(area->activeSubWindow(), sub);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  sub->close();  // the user closes the child window
  // Delete-on-close only posts the deletion, and no event loop runs here to deliver it. Without
  // this call the destructor would not have run and the flag would still say that the screen
  // exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ProbeUnit::exists);
  QWidget* second = open();
  EXPECT_EQ(ProbeUnit::created, 2);
  EXPECT_TRUE(second->isVisible());
  second->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  setMainWindow(nullptr);
}

TEST(EntryCursor, RestoredWhenCreationFails) {
  TfrmExibeHelp* instance = nullptr;
  bool exists = false;
  // The factory throws in the middle of the call; the exception must come through, with the cursor
  // put back and the flag still false so that a later call can try again.
  EXPECT_THROW(vnd::unit::showModalSingle(instance, exists,
                                          []() -> TfrmExibeHelp* { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(exists);
  QWidget* child = nullptr;
  EXPECT_THROW(vnd::unit::showChildSingle(child, exists, []() -> QWidget* { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(UnitGlobals, InitialisationResetsTheFlagAndFinalisationReleasesStrings) {
  // Starts from values that differ from the defaults, so that it shows which of them
  // initialization() touches and which it leaves.
  Cli_vnd08508::boCriado = true;
  Cli_vnd08508::stFigFundo = std::string(1000, 'x');
  Cli_vnd08508::inTipoAlter = 2;
  Cli_vnd08508::initialization();
  EXPECT_FALSE(Cli_vnd08508::boCriado);
  EXPECT_EQ(Cli_vnd08508::inTipoAlter, 2);  // only the flag
  Cli_vnd08508::finalization();
  EXPECT_TRUE(Cli_vnd08508::stFigFundo.empty());
  // Clearing alone would keep the buffer of 1000 characters; a capacity equal to that of a new
  // string shows that the storage was given back.
  EXPECT_EQ(Cli_vnd08508::stFigFundo.capacity(), std::string().capacity());
}

TEST(UnitGlobals, PrinterPortTables) {
  // The order counts as well as the names: "Nenhuma" is at index 0, LPT1 to LPT9 at 1 to 9 and
  // COM1 to COM6 at 10 to 15, the same in both units.
  const std::vector<std::string_view> ports = {"Nenhuma", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
                                               "LPT8",    "LPT9", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};
  EXPECT_EQ(std::vector<std::string_view>(Cli_vnd08507::TipoPorta.begin(), Cli_vnd08507::TipoPorta.end()), ports);
  EXPECT_EQ(std::vector<std::string_view>(Cli_vnd08508::TipoPorta.begin(), Cli_vnd08508::TipoPorta.end()), ports);
}

}  // namespace
