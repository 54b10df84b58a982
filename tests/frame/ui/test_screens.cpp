/*
 * Drives the base screens the way a user would and checks how they react. Small derived screens
 * count their life-cycle calls in a log owned by the test, while a scripted dialog service records
 * messages and supplies answers; a few tests use real Qt dialogs instead. Most cases create a
 * screen, move its data set between browse, edit, insert and closed, click buttons or menu
 * entries, and compare toolbar, data and messages. Closing a screen only schedules its deletion,
 * so tests deliver the pending delete events themselves before checking that it is gone.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "frame/data/dataset.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/platform.h"
#include "test_util.h"

namespace {
DataPacket branches() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  p.rows = {{Variant("0001"), Variant("Matriz")},
            {Variant("0002"), Variant("Centro")},
            {Variant("0003"), Variant("Norte")}};
  return p;
}

// A screen as the units write them: own data set, extended handlers, existence flag.
struct Log {
  // The test owns the log and the screen holds a reference, so the counts can still be read after
  // the screen has been freed.
  int created = 0, activated = 0, closed = 0, destroyed = 0;
  std::vector<int> keys;
};

class TfrmTeste : public TfrmPadraoSimples {
 public:
  // The layout set here on panPrincipal is also the one CodeFields adds its edits to.
  explicit TfrmTeste(Log& log, bool failCreate = false) : log_(log), failCreate_(failCreate) {
    edtNome = new QLineEdit(panPrincipal);
    auto* l = new QVBoxLayout(panPrincipal);
    l->addWidget(edtNome);
  }
  TClientDataSet cdsFilial{"cdsFilial"};
  TClientDataSet cdsOutro{"cdsOutro"};
  QLineEdit* edtNome;

  // Counts the call before the optional throw, so a failed creation shows up in the log too. The
  // data set is opened before it becomes the toolbar's, so the buttons start out in the browse
  // state.
  void FormCreate() override {
    TfrmPadraoSimples::FormCreate();
    ++log_.created;
    if (failCreate_) throw std::runtime_error("sem conexão");
    cdsFilial.setData(branches());
    SetDataSetPadrao(&cdsFilial);
  }
  void FormActivate() override { ++log_.activated; }
  void FormClose() override {
    TfrmPadraoSimples::FormClose();
    ++log_.closed;
  }
  void FormDestroy() override { ++log_.destroyed; }
  // key is passed by reference: setting it to 0 stops the key from reaching the focused child. It
  // is logged before that, so a swallowed key is recorded as well.
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override {
    TfrmPadraoSimples::FormKeyDown(key, shift);
    log_.keys.push_back(key);
    if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) key = 0;  // swallowed
  }

 private:
  Log& log_;
  bool failCreate_;
};

// Enabled flags of the seven buttons as one comparable value. The defaulted operator compares
// member by member, so both helpers below must fill them in this order.
struct Toolbar {
  bool confirmar, cancelar, incluir, alterar, excluir, procurar, fechar;
  bool operator==(const Toolbar&) const = default;
};
Toolbar toolbarOf(TfrmPadraoSimples& f) {
  return {f.sbtConfirmar->isEnabled(), f.sbtCancelar->isEnabled(), f.sbtIncluir->isEnabled(), f.sbtAlterar->isEnabled(),
          f.sbtExcluir->isEnabled(),   f.sbtProcurar->isEnabled(), f.sbtFechar->isEnabled()};
}
Toolbar menuOf(TfrmPadraoSimples& f) {
  return {f.mniConfirmar->isEnabled(), f.mniCancelar->isEnabled(), f.mniIncluir->isEnabled(), f.mniAlterar->isEnabled(),
          f.mniExcluir->isEnabled(),   f.mniProcurar->isEnabled(), f.mniFechar->isEnabled()};
}
// What the toolbar allows with the data set open, with a record in edit or insert, and with the
// data set closed. Fechar stays enabled in all three.
const Toolbar kBrowse{false, false, true, true, true, true, true};
const Toolbar kEditing{true, true, false, false, false, false, true};
const Toolbar kInactive{false, false, false, false, false, false, true};
}  // namespace

// Walks the data set through edit, post, insert, cancel and close, comparing the buttons, and
// mostly the menu entries too, along the way.
TEST(PadraoSimples, ToolbarAndMenuFollowTheDataSetState) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  EXPECT_EQ(log.created, 1);
  EXPECT_EQ(toolbarOf(*f), kBrowse);
  EXPECT_EQ(menuOf(*f), kBrowse);

  f->sbtAlterar->click();
  EXPECT_EQ(f->cdsFilial.State(), TDataSetState::dsEdit);
  EXPECT_EQ(toolbarOf(*f), kEditing);
  EXPECT_EQ(menuOf(*f), kEditing);
  f->cdsFilial.FieldByName("NMFILIAL").setAsString("Matriz Nova");
  f->sbtConfirmar->click();
  EXPECT_EQ(f->cdsFilial.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(f->cdsFilial.FieldByName("NMFILIAL").AsString(), "Matriz Nova");
  EXPECT_EQ(toolbarOf(*f), kBrowse);

  f->mniIncluir->trigger();  // the menu entry runs the button
  EXPECT_EQ(f->cdsFilial.State(), TDataSetState::dsInsert);
  EXPECT_EQ(toolbarOf(*f), kEditing);
  f->sbtCancelar->click();
  EXPECT_EQ(f->cdsFilial.State(), TDataSetState::dsBrowse);
  // The cancelled insert leaves no record behind.
  EXPECT_EQ(f->cdsFilial.RecordCount(), 3);

  f->cdsFilial.Close();
  EXPECT_EQ(toolbarOf(*f), kInactive);
  EXPECT_EQ(menuOf(*f), kInactive);
  f->mniExcluir->trigger();  // a disabled entry does nothing
  EXPECT_TRUE(s.d.shown.empty());

  // A derived screen disabling a button: the menu entry follows it.
  f->cdsFilial.setData(branches());
  f->sbtAlterar->setEnabled(false);
  EXPECT_FALSE(f->mniAlterar->isEnabled());
  // A Qt child of a disabled parent reports itself disabled, and the menu entry must follow that
  // too, not just the button's own flag.
  f->panMenu->setEnabled(false);
  EXPECT_FALSE(f->mniIncluir->isEnabled());
  f->panMenu->setEnabled(true);
  EXPECT_TRUE(f->mniIncluir->isEnabled());
  delete f.data();
}

TEST(PadraoSimples, SwitchingTheToolbarDataSetAndListeningToAnother) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  f->cdsOutro.setData(branches());
  f->cdsOutro.Edit();
  f->SetDataSetPadrao(&f->cdsOutro);  // browse -> a data set being edited
  EXPECT_EQ(toolbarOf(*f), kEditing);
  f->cdsOutro.Cancel();
  EXPECT_EQ(toolbarOf(*f), kBrowse);
  f->cdsOutro.Close();
  f->SetDataSetPadrao(&f->cdsFilial);  // inactive -> browse, and the old one no longer drives it
  EXPECT_EQ(toolbarOf(*f), kBrowse);
  // The data set that was replaced is opened and put into insert; if it still drove the toolbar,
  // the editing set of buttons would show.
  f->cdsOutro.setData(branches());
  f->cdsOutro.Insert();
  EXPECT_EQ(toolbarOf(*f), kBrowse);
  f->cdsOutro.Cancel();

  // Another source's state change re-runs the rules on dtsPadrao's state.
  struct Counting : TfrmTeste {
    using TfrmTeste::TfrmTeste;
    int calls = 0;
    // The base runs first because it sets the buttons from dtsPadrao's state; disabling sbtIncluir
    // before that call could be undone by it.
    void dtsPadraoStateChange(TDataSource& sender) override {
      TfrmPadraoSimples::dtsPadraoStateChange(sender);
      ++calls;
      if (sender.DataSet() == &cdsOutro) sbtIncluir->setEnabled(false);
    }
  };
  Log log2;
  auto* c = CreateForm<Counting>(log2);
  TDataSource dtsOutro(&c->cdsOutro);
  c->ListenStateOf(dtsOutro);
  // Taken after ListenStateOf, so calls made while connecting do not count.
  int before = c->calls;
  c->cdsOutro.setData(branches());
  EXPECT_GT(c->calls, before);
  EXPECT_FALSE(c->sbtIncluir->isEnabled());
  EXPECT_FALSE(c->mniIncluir->isEnabled());
  delete c;
  delete f.data();
}

TEST(PadraoSimples, ExcluirAsksAndDeletesOnlyOnYes) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  // The cursor decides which record goes, so it is put on 0002 first. The No leaves three records,
  // the Yes two.
  f->cdsFilial.Locate("CDFILIAL", {Variant("0002")});
  s.d.answerMessage(mrNo);
  f->sbtExcluir->click();
  EXPECT_EQ(f->cdsFilial.RecordCount(), 3);
  s.d.answerMessage(mrYes);
  f->sbtExcluir->click();
  EXPECT_EQ(f->cdsFilial.RecordCount(), 2);
  EXPECT_FALSE(f->cdsFilial.Locate("CDFILIAL", {Variant("0002")}));
  ASSERT_EQ(s.d.messages().size(), 2u);
  EXPECT_EQ(s.d.messages()[0], "Confirma a exclusão do registro?");
  EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtConfirmation);
  delete f.data();
}

TEST(PadraoSimples, ProcurarLocatesOrSaysNotFound) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  // The request holds the field, the text and a flag. With the flag set, "nor" finds "Norte", so
  // the start of a value in another case is enough.
  s.d.answerFind(DialogService::FindRequest{"NMFILIAL", "nor", true});
  f->sbtProcurar->click();
  EXPECT_EQ(f->cdsFilial.FieldByName("CDFILIAL").AsString(), "0003");
  s.d.answerFind(DialogService::FindRequest{"NMFILIAL", "Sul", false});
  f->sbtProcurar->click();
  // A failed search must leave the cursor where it was.
  EXPECT_EQ(f->cdsFilial.FieldByName("CDFILIAL").AsString(), "0003");
  EXPECT_EQ(s.d.messages(), std::vector<std::string>{"Registro não encontrado."});
  s.d.answerFind(std::nullopt);  // cancelled: nothing more
  f->sbtProcurar->click();
  EXPECT_EQ(s.d.messages().size(), 1u);
  // Nothing to look for: no find dialog at all (an unanswered one would be shown as an error).
  f->cdsFilial.LogChanges = false;
  f->cdsFilial.EmptyDataSet();
  const std::size_t asked = s.d.shown.size();
  f->sbtProcurar->click();
  EXPECT_EQ(s.d.shown.size(), asked);
  delete f.data();
}

TEST(PadraoSimples, HandlerErrorsAreShownNotThrown) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  // Throwing from BeforePost refuses the post. The error has to end up in a message box, because
  // Qt does not support exceptions that leave a slot called by its event handling.
  f->cdsFilial.BeforePost = [](TDataSet&) { throw std::runtime_error("Nome deve ser informado."); };
  f->sbtAlterar->click();
  f->sbtConfirmar->click();
  EXPECT_EQ(s.d.messages(), std::vector<std::string>{"Nome deve ser informado."});
  EXPECT_EQ(f->cdsFilial.State(), TDataSetState::dsEdit);  // the record stays in edit
  f->cdsFilial.BeforePost = nullptr;
  f->cdsFilial.Cancel();
  delete f.data();
}

namespace {
// A screen with two toolbar buttons of its own; the second fails.
class TfrmComBotoes : public TfrmTeste {
 public:
  // Without the last argument the hint doubles as the menu text; btnFalha passes a text of its
  // own, "&Falhar".
  explicit TfrmComBotoes(Log& log) : TfrmTeste(log) {
    sbtExportar = AddToolButton("sbtExportar", style()->standardIcon(QStyle::SP_ArrowRight),
                                QStringLiteral("Exportação de Parametros."), [this] { ++exportados; });
    btnFalha = AddToolButton(
        "btnFalha", style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Falha"),
        [] { throw std::runtime_error("Sem destino."); }, QStringLiteral("&Falhar"));
  }
  QToolButton* sbtExportar;
  QToolButton* btnFalha;
  int exportados = 0;
};
}  // namespace

TEST(PadraoSimples, OwnToolbarButtonsSitBeforeCloseAndAreMirroredInTheMenu) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmComBotoes> f = CreateForm<TfrmComBotoes>(log);
  // indexOf gives layout positions, so the expected order is Ajuda, Exportar, Falha, Fechar with
  // nothing in between.
  auto* bar = static_cast<QBoxLayout*>(f->panMenu->layout());
  EXPECT_EQ(bar->indexOf(f->sbtExportar), bar->indexOf(f->sbtAjuda) + 1);
  EXPECT_EQ(bar->indexOf(f->btnFalha), bar->indexOf(f->sbtExportar) + 1);
  EXPECT_EQ(bar->indexOf(f->sbtFechar), bar->indexOf(f->btnFalha) + 1);
  EXPECT_EQ(f->sbtExportar->toolTip(), QStringLiteral("Exportação de Parametros."));

  // Menu: the own entries after the base's, "Fechar" still last behind its separator.
  const QList<QAction*> acts = f->mnuOperacoes->actions();
  QAction* exportar = f->menuEntryOf(f->sbtExportar);
  QAction* falha = f->menuEntryOf(f->btnFalha);
  ASSERT_TRUE(exportar && falha);
  EXPECT_EQ(exportar->text(), QStringLiteral("Exportação de Parametros."));
  EXPECT_EQ(falha->text(), QStringLiteral("&Falhar"));
  EXPECT_EQ(acts.indexOf(exportar), acts.indexOf(f->mniListagem) + 1);
  EXPECT_EQ(acts.indexOf(falha), acts.indexOf(exportar) + 1);
  EXPECT_TRUE(acts[acts.indexOf(falha) + 1]->isSeparator());
  EXPECT_EQ(acts.back(), f->mniFechar);

  // One click and one trigger run the same action, giving 2. The later trigger on the disabled
  // entry must leave it at 2.
  f->sbtExportar->click();
  exportar->trigger();
  EXPECT_EQ(f->exportados, 2);
  f->sbtExportar->setEnabled(false);  // the entry follows; a disabled one does nothing
  EXPECT_FALSE(exportar->isEnabled());
  exportar->trigger();
  EXPECT_EQ(f->exportados, 2);

  f->btnFalha->click();  // through guarded(): shown, not thrown
  EXPECT_EQ(s.d.messages(), std::vector<std::string>{"Sem destino."});
  delete f.data();
}

TEST(PadraoSimples, LifeCycleCreateActivateCloseFree) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  f->show();
  EXPECT_EQ(log.activated, 1);
  f->hide();
  f->show();
  EXPECT_EQ(log.activated, 1);  // only the first show activates
  f->sbtFechar->click();
  EXPECT_EQ(log.closed, 1);
  EXPECT_EQ(log.destroyed, 1);
  // No event loop runs here, so the deletion that closing has scheduled is delivered by hand.
  // FormDestroy has already run by then.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull());
  EXPECT_EQ(log.created, 1);

  // FormCreate failing: the error reaches the caller and the screen is freed.
  Log bad;
  EXPECT_THROW(CreateForm<TfrmTeste>(bad, true), std::runtime_error);
  EXPECT_EQ(bad.created, 1);
}

TEST(PadraoSimples, KeyPreviewSeesKeysOfChildrenAndCanSwallowThem) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  f->show();
  // Keyboard focus needs an active window, so the test activates the screen itself.
  QApplication::setActiveWindow(f);
  f->edtNome->setFocus();
  QTest::keyClicks(f->edtNome, "ab");
  EXPECT_EQ(f->edtNome->text(), "ab");
  EXPECT_EQ(log.keys, (std::vector<int>{Qt::Key_A, Qt::Key_B}));  // once per key, not per parent
  f->edtNome->setCursorPosition(0);
  // In a QLineEdit Ctrl+Delete removes the rest of the word, so an unchanged "ab" shows that the
  // key was stopped. The plain Delete after it gets through and removes the "a".
  QTest::keyClick(f->edtNome, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(f->edtNome->text(), "ab");  // swallowed before the edit saw it
  QTest::keyClick(f->edtNome, Qt::Key_Delete);
  EXPECT_EQ(f->edtNome->text(), "b");
  f->close();
}

TEST(PadraoSimples, ChildWindowOfAnMdiMainWindow) {
  ScriptedScope s;
  QMainWindow main;
  auto* mdi = new QMdiArea(&main);
  main.setCentralWidget(mdi);
  main.show();
  setMainWindow(&main);
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  showChildWindow(f);
  ASSERT_EQ(mdi->subWindowList().size(), 1);
  EXPECT_EQ(mdi->subWindowList().front()->widget(), f.data());
  showChildWindow(f);  // shown again: brought to front, not added twice
  EXPECT_EQ(mdi->subWindowList().size(), 1);
  EXPECT_EQ(log.activated, 1);
  f->sbtFechar->click();
  // Two rounds, because deleting one of screen and sub-window can schedule further deletions,
  // which the second round then delivers.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull());
  EXPECT_TRUE(mdi->subWindowList().isEmpty());
  EXPECT_EQ(log.closed, 1);

  // Without an MDI area: a window of its own, owned by the main window.
  QWidget plainMain;
  setMainWindow(&plainMain);
  Log log2;
  QPointer<TfrmTeste> g = CreateForm<TfrmTeste>(log2);
  showChildWindow(g);
  EXPECT_EQ(g->parentWidget(), &plainMain);
  EXPECT_TRUE(g->isWindow());
  EXPECT_TRUE(g->isVisible());
  g->close();
  // Unregistered before plainMain goes out of scope, so no pointer to a dead window remains.
  setMainWindow(nullptr);
}

// ------------------------------------------------------------------ routine screen

namespace {
// The life-cycle handlers just count, without calling the base ones, and the confirm handler fails
// on each click, as a refused input check would.
class TfrmRotina : public TfrmRotiGeral {
 public:
  explicit TfrmRotina(Log& log) : log_(log) {}
  void FormCreate() override { ++log_.created; }
  void FormActivate() override { ++log_.activated; }
  void FormClose() override { ++log_.closed; }
  void FormDestroy() override { ++log_.destroyed; }
  void sbtConfirmaClick() override { throw std::runtime_error("Imposto deve ser informado."); }

 private:
  Log& log_;
};
}  // namespace

TEST(RotiGeral, ConfirmErrorsAreShownCancelClosesAndFrees) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmRotina> f = CreateForm<TfrmRotina>(log);
  EXPECT_EQ(log.created, 1);
  // exec() blocks until the dialog closes, so the clicks are handed over first and run from inside
  // its loop.
  onNextModal([f](QWidget* w) {
    EXPECT_EQ(w, f.data());
    f->sbtConfirma->click();  // refused: shown, the screen stays
    EXPECT_TRUE(f->isVisible());
    f->sbtCancel->click();
  });
  int r = f->exec();
  EXPECT_EQ(r, QDialog::Rejected);
  EXPECT_EQ(s.d.messages(), std::vector<std::string>{"Imposto deve ser informado."});
  EXPECT_EQ(log.activated, 1);
  EXPECT_EQ(log.closed, 1);
  EXPECT_EQ(log.destroyed, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull());
}

TEST(RotiGeral, CancelClosesWithoutRunningTheFocusedFieldsExitCheck) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmRotina> f = CreateForm<TfrmRotina>(log);
  auto* code = new TEdit(f->panPrincipal);
  auto* layout = new QVBoxLayout(f->panPrincipal);
  layout->addWidget(code);
  int exits = 0;
  // An exit check that refuses whatever was typed: had the click on Cancel run it, the counter and
  // a message would show.
  code->OnExit = [&](QObject*) {
    ++exits;
    MensErro("Produto não cadastrado.", true);
  };
  onNextModal([f, code](QWidget*) {
    code->setFocus();
    QTest::keyClicks(code, "99");
    QTest::mouseClick(f->sbtCancel, Qt::LeftButton);
  });
  EXPECT_EQ(f->exec(), QDialog::Rejected);
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(s.d.messages().empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One row per combination of edit or insert with the answers Yes, No and Cancel, plus a Yes whose
// post is refused. That last one must end like Cancel: the screen stays and the record is still
// being edited.
TEST(PadraoSimples, ClosingWhileARecordIsEditedAsksToSaveDiscardOrStay) {
  struct Case {
    bool inserting;
    int answer;
    bool refusePost;
    bool closes;
    int records;             // in the data set afterwards
    const char* nameOf0002;  // the stored name of branch 0002 afterwards
  } cases[] = {
      {false, mrYes, false, true, 3, "Centro Novo"}, {false, mrNo, false, true, 3, "Centro"},
      {false, mrCancel, false, false, 3, "Centro"},  {true, mrYes, false, true, 4, "Centro"},
      {true, mrNo, false, true, 3, "Centro"},        {true, mrCancel, false, false, 4, "Centro"},
      {false, mrYes, true, false, 3, "Centro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inserting ? "insert" : "edit") + " answer " + std::to_string(c.answer) +
                 (c.refusePost ? " refused" : ""));
    ScriptedScope s;
    Log log;
    QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
    f->show();
    TClientDataSet& ds = f->cdsFilial;
    if (c.refusePost) ds.BeforePost = [](TDataSet&) { throw std::runtime_error("Nome inválido."); };
    ASSERT_TRUE(ds.Locate("CDFILIAL", {Variant("0002")}));
    if (c.inserting) {
      ds.Insert();
      ds.FieldByName("CDFILIAL").setAsString("0009");
      ds.FieldByName("NMFILIAL").setAsString("Nova");
    } else {
      ds.Edit();
      ds.FieldByName("NMFILIAL").setAsString("Centro Novo");
    }
    s.d.answerMessage(c.answer);
    f->sbtFechar->click();
    // A refused post adds its own message after the question, hence at least one.
    ASSERT_GE(s.d.messages().size(), 1u);
    EXPECT_EQ(s.d.messages()[0], c.inserting
                                     ? "O registro está sendo incluído. Deseja gravar o novo registro antes de fechar?"
                                     : "O registro está sendo alterado. Deseja gravar as alterações antes de fechar?");
    EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(log.closed, c.closes ? 1 : 0);
    if (!c.closes) {
      ASSERT_FALSE(f.isNull());
      EXPECT_TRUE(f->isVisible());
      // Nothing lost: the record is still being edited with what was typed.
      EXPECT_EQ(ds.State(), c.inserting ? TDataSetState::dsInsert : TDataSetState::dsEdit);
      EXPECT_EQ(ds.FieldByName("NMFILIAL").AsString(), c.inserting ? "Nova" : "Centro Novo");
      if (c.refusePost) {
        EXPECT_EQ(s.d.messages().back(), "Nome inválido.");
      }
      // Back to browse with an empty message list, so the second Fechar below can show that it
      // asks nothing.
      ds.BeforePost = nullptr;
      ds.Cancel();
      s.d.shown.clear();
    } else {
      EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    }
    // An insert that was kept open has just been cancelled above, so the last term counts it back
    // in: insert with mrCancel gives 3 + 1 = 4. Insert with mrYes has 4 stored records and adds
    // nothing.
    EXPECT_EQ(ds.RecordCount() + (ds.State() == TDataSetState::dsInsert ? 1 : 0) + (!c.closes && c.inserting ? 1 : 0),
              c.records);
    // The data set is a member of the screen; it can still be read after closing because the
    // deletion stays pending until the events are sent below.
    ASSERT_TRUE(ds.Locate("CDFILIAL", {Variant("0002")}));
    if (c.closes) {
      EXPECT_EQ(ds.FieldByName("NMFILIAL").AsString(), c.nameOf0002);
    }
    // Browsing: closing asks nothing.
    if (!c.closes) {
      f->sbtFechar->click();
      EXPECT_TRUE(s.d.messages().empty());
      EXPECT_EQ(log.closed, 1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
  }
}

// Three sources for the help text, in rising order of precedence: a fixed sentence, the "Ajuda"
// entry of msgPadrao, and HelpText. In the loaded string the part before the bar names the entry.
// The screen's caption becomes part of the dialog's.
TEST(PadraoSimples, HelpButtonShowsTheScreensHelpText) {
  ScriptedScope s;
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  f->setCaption("Filiais");
  f->sbtAjuda->click();
  EXPECT_EQ(s.d.messages().back(), "Não há ajuda disponível para esta tela.");
  f->msgPadrao.LoadFromString("Ajuda|Cadastro das filiais e dos seus parâmetros.");
  f->sbtAjuda->click();
  EXPECT_EQ(s.d.messages().back(), "Cadastro das filiais e dos seus parâmetros.");
  EXPECT_EQ(s.d.shown.back().caption, "Ajuda - Filiais");
  f->HelpText = "Texto próprio da tela.";
  f->mniAjuda->trigger();
  EXPECT_EQ(s.d.messages().back(), "Texto próprio da tela.");
  delete f.data();
}

namespace {
// A code edit whose exit check refuses every code but "0001", and a second edit to go to.
struct CodeFields {
  TEdit* code;
  TEdit* other;
  int exits = 0;
  explicit CodeFields(TfrmPadraoSimples& f) {
    code = new TEdit(f.panPrincipal);
    other = new TEdit(f.panPrincipal);
    f.panPrincipal->layout()->addWidget(code);
    f.panPrincipal->layout()->addWidget(other);
    // The handler captures this, so the object must stay where it was built and outlive the edits'
    // focus changes.
    code->OnExit = [this](QObject*) {
      ++exits;
      if (code->Text() != "0001") MensErro("Filial não cadastrada.", true);
    };
  }
};
}  // namespace

TEST(PadraoSimples, ToolbarAndMenuActWithoutRunningTheFocusedFieldsExitCheck) {
  // As a window of its own and as the host shows it, inside an MDI area (where a click on the
  // toolbar would hand the focus to the sub-window).
  for (const bool inMdi : {false, true}) {
    SCOPED_TRACE(inMdi ? "MDI" : "window");
    ScriptedScope s;
    QMainWindow main;
    auto* mdi = new QMdiArea(&main);
    main.setCentralWidget(mdi);
    main.resize(900, 700);
    Log log;
    QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
    CodeFields fields(*f);
    TEdit* code = fields.code;
    TEdit* other = fields.other;
    // A reference, so it follows the count as the handler raises it.
    const int& exits = fields.exits;
    QWidget* window = f;
    if (inMdi) {
      main.show();
      setMainWindow(&main);
      showChildWindow(f);
      window = &main;
    } else {
      f->show();
    }
    // A widget holds the keyboard focus only in an active window; without the wait the focus
    // checks below would depend on timing.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    f->cdsFilial.Edit();
    f->cdsFilial.FieldByName("NMFILIAL").setAsString("Digitado");
    code->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(code->hasFocus());
    code->SetText("9999");
    // Opening the operations menu with the mouse (and leaving it) is no exit.
    QTimer::singleShot(100, [&] {
      // Closes the menu 100 ms after the timer is set, so an open popup cannot catch the later
      // clicks. The 200 ms wait below leaves room for it.
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::mouseClick(f->mnuPrincipal, Qt::LeftButton, {},
                      f->mnuPrincipal->actionGeometry(f->mnuOperacoes->menuAction()).center());
    QTest::qWait(200);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(code->hasFocus());
    // A click on the toolbar's empty part, then on Cancelar: it cancels.
    QTest::mouseClick(f->panMenu, Qt::LeftButton, {}, QPoint(f->panMenu->width() / 2, 3));
    QTest::mouseClick(f->sbtCancelar, Qt::LeftButton);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(s.d.messages().empty());
    EXPECT_EQ(f->cdsFilial.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(f->cdsFilial.FieldByName("NMFILIAL").AsString(), "Matriz");
    EXPECT_TRUE(code->hasFocus());
    // Leaving for another field runs the check, and the focus stays.
    QTest::mouseClick(other, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(code->hasFocus());
    // Fechar closes.
    f->cdsFilial.Edit();
    // The record is in edit again, so Fechar asks, and No discards the change. exits stays at 1:
    // neither the question nor the closing ran the check on "9999".
    s.d.answerMessage(mrNo);
    QTest::mouseClick(f->sbtFechar, Qt::LeftButton);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(log.closed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
    // main dies at the end of this pass, so it is unregistered first.
    setMainWindow(nullptr);
  }
}

// With the real message dialog (under a window manager its closing re-activates the window).
TEST(PadraoSimples, AFailedExitCheckKeepsTheFocusAfterTheRealMessageDialog) {
  // A null service selects the real Qt dialogs; this test has no script and answers the boxes
  // itself.
  setDialogService(nullptr);
  Log log;
  QPointer<TfrmTeste> f = CreateForm<TfrmTeste>(log);
  CodeFields fields(*f);
  TEdit* code = fields.code;
  TEdit* other = fields.other;
  const int& exits = fields.exits;
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  code->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(code->hasFocus());
  // Leaving by Tab and by a click into the other field: the check fails, the focus stays.
  for (const bool byMouse : {false, true}) {
    SCOPED_TRACE(byMouse ? "click" : "Tab");
    code->SetText("9999");
    QString shown;
    // qt_msgbox_label is the object name Qt gives the text label of a QMessageBox, and Return
    // presses its default button. The handler must be set before the event that raises the box,
    // since the box blocks until it is answered.
    onNextModal([&](QWidget* box) {
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) shown = label->text();
      QTest::keyClick(box, Qt::Key_Return);
    });
    // Exactly one more exit is expected per pass: handing the focus back must not run the check
    // again.
    const int before = exits;
    if (byMouse) QTest::mouseClick(other, Qt::LeftButton);
    else QTest::keyClick(code, Qt::Key_Tab);
    // Let the window manager hand the activation back after the dialog.
    QTest::qWait(400);
    EXPECT_EQ(exits, before + 1);
    EXPECT_EQ(shown.toStdString(), "Filial não cadastrada.");
    // The window remembers its focus child even while inactive, whereas the application reports a
    // focus widget only for an active window; hence two checks with an activation between them.
    EXPECT_EQ(f->focusWidget(), code);
    // The offscreen platform does not activate the window again by itself.
    if (QApplication::activeWindow() != f) f->activateWindow();
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), code);
  }
  // A good code lets it go.
  code->SetText("0001");
  QTest::keyClick(code, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), other);
  delete f.data();
}
