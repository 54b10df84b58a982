/*
 * Gives each test the parameter screen and the server registry in one process, over a demo
 * database. SetUp chains them so that calls given to the embedded dispatcher pass the recorder on
 * their way to the registry, while dtmDBGeral connects to the same database by itself. The
 * dispatcher, the dialog service and the platform settings are process-wide, so TearDown puts them
 * back before the members they point to are destroyed.
 */
#include "pargeral_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdlib>

#include "Cli_vnd08500/unit.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/busy_indicator.h"
#include "frame/ui/platform.h"
#include "server/schema/schema.h"

Engine ParGeralTest::engine() { return engineFromEnv("VND_PARGERAL_ENGINE"); }

void ParGeralTest::SetUp() {
  // The skip returns from here with the members still null; TearDown runs all the same, so it must
  // cope with a test that never had a database or a screen.
  if (!engineListed(engine())) GTEST_SKIP() << "no PostgreSQL (VND_TEST_PG)";
  tdb_ = std::make_unique<DemoDatabase>(engine(), 120);
  db_ = &tdb_->db();
  registry_ = std::make_unique<ServerRegistry>(singleConnectionSource(*db_));
  registerAllObjects(*registry_);
  recorder_ = std::make_unique<RecordingDispatcher>(*registry_);
  setEmbeddedDispatcher(recorder_.get());
  dtmDBGeral.connect(tdb_->spec());
  setDialogService(&dlg_);
}

void ParGeralTest::TearDown() {
  // The screen goes first, while its dispatcher, connection and dialogs are still in place.
  closeScreen();
  // Whatever a test swapped in, the screens' real indicator is back and idle for the next one.
  EXPECT_EQ(&busyIndicator(), &qtBusyIndicator()) << "the real busy indicator was not restored";
  EXPECT_EQ(qtBusyIndicator().depth(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  setDialogService(nullptr);
  dtmDBGeral.disconnect();
  setEmbeddedDispatcher(nullptr);
  setPlatformSettings(PlatformSettings{});
}

void ParGeralTest::applySettings(bool bindBranch) {
  PlatformSettings s;
  s.branch = "0001";
  s.branchName = scalar("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'");
  s.bindBranch = bindBranch;
  s.dbSpec = tdb_->spec();
  setPlatformSettings(s);
}

void ParGeralTest::createScreen() {
  applySettings(false);
  frm_ = CreateForm<TfrmParGeral>();
}

void ParGeralTest::openScreen(bool bindBranch) {
  applySettings(bindBranch);
  Cli_vnd08500::criaParGeral();
  frm_ = Cli_vnd08500::frmParGeral;
  // A failed assertion leaves only this function, not the test that called it.
  ASSERT_TRUE(frm_);
  frm_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frm_));
  QApplication::processEvents();
}

void ParGeralTest::closeScreen() {
  if (frm_) frm_->close();
  QApplication::processEvents();
  // Deferred deletes are not delivered by processEvents at this level, so they are flushed by
  // hand; frm_, a QPointer, then turns null by itself.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTreeWidgetItem* ParGeralTest::findNode(const std::string& caption, int level) const {
  for (QTreeWidgetItemIterator it(frm_->trvParGeral); *it; ++it) {
    int l = 0;
    // Depth is the number of ancestors: 0 for a top-level node, 1 for its children.
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++l;
    if ((*it)->text(0).toStdString() == caption && (level < 0 || level == l)) return *it;
  }
  return nullptr;
}

void ParGeralTest::selectNode(const std::string& caption, int level) {
  QTreeWidgetItem* n = findNode(caption, level);
  ASSERT_NE(n, nullptr) << caption;
  frm_->trvParGeral->setCurrentItem(n);
  QApplication::processEvents();
}

std::string ParGeralTest::scalar(const std::string& sql, const SqlParams& p) {
  DataPacket d = db_->query(sql, p);
  return d.empty() ? std::string() : d.rows[0][0].toString();
}

std::vector<std::string> ParGeralTest::takeMessages() {
  std::vector<std::string> m = dlg_.messages();
  dlg_.shown.clear();
  return m;
}
