/*
 * Drives touch screens and real Qt dialogs from inside their own blocking modal loops. A test
 * queues a driver and then clicks; the click reaches TouchDialogs, which takes the front driver,
 * arms a timer for it through waitForModal and opens the real dialog, in whose loop the driver
 * runs. Arming therefore has to come before the blocking call. The fixture installs database,
 * dispatcher, settings and dialog service globally, and TearDown withdraws them before the members
 * they point to are destroyed.
 */
#include "prodloja_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08506/unit.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/keyboard.h"
#include "frame/ui/platform.h"
#include "frame/ui/qt_dialogs.h"
#include "server/schema/schema.h"

// Only arms the timer and returns true at once; it does not tell whether a window came up. Both
// functions are copied into the timer, but whatever they capture by reference must live until the
// match.
bool waitForModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& fn) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, match, fn] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || !match(w)) return;
    // Stopped before fn runs, because fn may open further event loops in which the timer would
    // fire again for the same window.
    poll->stop();
    poll->deleteLater();
    fn(w);
  });
  poll->start();
  return true;
}

namespace {
void driveNext(std::deque<TouchDialogs::Driver>& queue, const std::function<bool(QWidget*)>& match,
               const std::string& kind, const std::string& title) {
  // Fails at once; opening the dialog with no driver queued would leave it waiting for a user.
  if (queue.empty()) throw EUnexpectedDialog("unexpected " + kind + ": " + title);
  // Taken off the queue before the dialog opens, so a second dialog raised by the driver gets the
  // next entry.
  TouchDialogs::Driver d = std::move(queue.front());
  queue.pop_front();
  waitForModal(match, [d](QWidget* w) {
    d(w);
    // A driver that left the dialog open would hang the run.
    if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible()) dlg->reject();
  });
}
bool isPickList(QWidget* w) { return w->findChild<QTableView*>("dbgLista") != nullptr; }
bool isKeyboard(QWidget* w) { return qobject_cast<TOnScreenKeyboard*>(w) != nullptr; }

QPushButton* buttonWithText(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}
}  // namespace

bool TouchDialogs::pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>& columns,
                           bool touch) {
  shown.push_back({"pickRow", title, TMsgDlgType::mtInformation, touch});
  // Must precede the call below, which returns only when the dialog has closed.
  driveNext(picks_, isPickList, "pick list", title);
  return qtDialogService().pickRow(source, title, columns, touch);
}

std::optional<std::string> TouchDialogs::keyboard(const std::string& text, const std::string& caption) {
  shown.push_back({"keyboard", caption});
  driveNext(keyboards_, isKeyboard, "keyboard", caption);
  return qtDialogService().keyboard(text, caption);
}

TouchDialogs::Driver pickCell(const QString& cell) {
  return [cell](QWidget* w) {
    auto* view = w->findChild<QTableView*>("dbgLista");
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* m = view->model();
    int row = -1;
    // Searches all columns for an exact match, and the first matching row wins, since the outer
    // loop ends once row is set.
    for (int r = 0; r < m->rowCount() && row < 0; ++r)
      for (int c = 0; c < m->columnCount(); ++c)
        if (m->index(r, c).data().toString() == cell) row = r;
    // A failed ASSERT leaves only this driver; driveNext then rejects the list that is still open.
    ASSERT_GE(row, 0) << "no row shows " << cell.toStdString();
    view->selectRow(row);
    view->setCurrentIndex(m->index(row, 0));
    QPushButton* ok = buttonWithText(w, "OK");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  };
}

TouchDialogs::Driver pickCancel() {
  return [](QWidget* w) {
    QPushButton* cancel = buttonWithText(w, "Cancelar");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  };
}

TouchDialogs::Driver pressKeys(const QStringList& faces) {
  return [faces](QWidget* w) {
    auto* kbd = qobject_cast<TOnScreenKeyboard*>(w);
    ASSERT_NE(kbd, nullptr);
    for (const QString& face : faces) {
      // Looked up just before each press, not all in advance, because a case key changes which
      // faces are showing.
      QPushButton* k = kbd->key(face);
      ASSERT_NE(k, nullptr) << "no key " << face.toStdString();
      EXPECT_GE(k->width(), kTouchMinKey) << face.toStdString();
      EXPECT_GE(k->height(), kTouchMinKey) << face.toStdString();
      QTest::mouseClick(k, Qt::LeftButton);
    }
  };
}

// Assumes the keyboard opens in upper case. "Ab c" gives "A", "abc", "b", "Espaço", "c", "OK".
// Digits and signs never switch the case.
QStringList facesFor(const QString& text) {
  QStringList faces;
  bool lower = false;
  for (QChar c : text) {
    if (c.isLetter() && (c.isLower() != lower)) {
      faces << (lower ? "ABC" : "abc");
      lower = !lower;
    }
    faces << (c == ' ' ? QStringLiteral("Espaço") : QString(c));
  }
  faces << "OK";
  return faces;
}

void typeKeys(QWidget* target, const QString& text) {
  for (QChar c : text) {
    // Qt numbers its letter keys by the capital, so the code comes from the upper-case character
    // while the event's text keeps the case typed.
    const auto key = Qt::Key(c.toUpper().unicode());
    QTest::sendKeyEvent(QTest::Press, target, key, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, target, key, QString(c), Qt::NoModifier);
  }
}

void press(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
  EXPECT_GE(button->width(), kTouchMinKey) << button->objectName().toStdString();
  EXPECT_GE(button->height(), kTouchMinKey) << button->objectName().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

// ------------------------------------------------------------------ fixture

Engine ProdLojaTest::engine() { return engineFromEnv("VND_PRODLOJA_ENGINE"); }

void ProdLojaTest::SetUp() {
  // Leaves before anything is built. TearDown still runs after a skip, so it must not use tdb_,
  // db_, registry_ or recorder_.
  if (!engineListed(engine())) GTEST_SKIP() << "no PostgreSQL (VND_TEST_PG)";
  tdb_ = std::make_unique<DemoDatabase>(engine(), demoProducts());
  db_ = &tdb_->db();
  // A branch without stores and, in branch 0001, a store that sells nothing yet.
  db_->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0999', 'Filial Sem Lojas')");
  db_->execute("INSERT INTO LOJA (CDFILIAL, CDLOJA, NMLOJA) VALUES ('0001', '0000000099', 'Loja Nova')");
  // The server objects work on the test's own connection, so scalar() and count() query through
  // the same one the server methods write on.
  registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
  registerAllObjects(*registry_);
  recorder_ = std::make_unique<RecordingDispatcher>(*registry_);
  // The recorder stands in front of the registry and sees each embedded call, which is what
  // calls() counts.
  setEmbeddedDispatcher(recorder_.get());
  dtmDBGeral.connect(tdb_->spec());
  PlatformSettings s;
  s.branch = "0001";
  s.dbSpec = tdb_->spec();
  setPlatformSettings(s);
  setDialogService(&dlg_);
}

void ProdLojaTest::TearDown() {
  // A driver left over means that a dialog the test expected was never opened.
  EXPECT_EQ(dlg_.pendingDrivers(), 0u) << "a queued pick list or keyboard never came";
  setDialogService(nullptr);
  dtmDBGeral.disconnect();
  setEmbeddedDispatcher(nullptr);
  setPlatformSettings(PlatformSettings{});
}

void ProdLojaTest::withProdutoLoja(const std::function<void(TfrmProdutoLoja*)>& body, const std::string& picture) {
  // The call blocks until the screen closes, and body runs meanwhile; ran stays false if no such
  // screen appeared.
  const bool ran = withModal<TfrmProdutoLoja>([&] { Cli_vnd08506::CriaProdutoLoja(picture); }, body);
  EXPECT_TRUE(ran);
  // The screen frees itself when its run ends.
  EXPECT_EQ(Cli_vnd08506::frmProdutoLoja, nullptr);
  EXPECT_FALSE(Cli_vnd08506::boIdCriado);
}

void ProdLojaTest::chooseStore(TfrmProdutoLoja* frm, const std::string& filial, const std::string& loja) {
  // Each pick is queued before its button is pressed, and the branch is chosen before the store.
  dlg_.drivePick(pickCell(QString::fromStdString(filial)));
  press(frm->tcbFilial);
  dlg_.drivePick(pickCell(QString::fromStdString(loja)));
  press(frm->tcbLoja);
  ASSERT_EQ(frm->stCdLoja, loja);
}

std::string ProdLojaTest::scalar(const std::string& sql, const SqlParams& p) {
  DataPacket d = db_->query(sql, p);
  // No row and a NULL value both come back as "", so a caller cannot tell them apart.
  return d.empty() || d.rows[0][0].isNull() ? std::string() : d.rows[0][0].toString();
}

int ProdLojaTest::count(const std::string& sql, const SqlParams& p) {
  DataPacket d = db_->query(sql, p);
  return d.empty() ? 0 : int(d.rows[0][0].toInt());
}

std::vector<std::string> ProdLojaTest::takeMessages() {
  std::vector<std::string> m = dlg_.messages();
  // Drops the whole record, pick lists and keyboards included, so the next check sees only what
  // came after this call.
  dlg_.shown.clear();
  return m;
}

int ProdLojaTest::calls(const std::string& method) const {
  const std::vector<std::string> m = recorder_->methods();
  return int(std::count(m.begin(), m.end(), method));
}
