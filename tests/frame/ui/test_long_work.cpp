// Long work: server calls off the GUI thread with the window alive and input dropped, the call
// timeout and cancel against a real server process that stopped answering, the progress gauge,
// errors shown exactly once, and the message box with the application's title.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "frame/data/busy.h"
#include "frame/net/net_connection.h"
#include "frame/ui/busy_indicator.h"
#include "frame/ui/gauge.h"
#include "frame/ui/guard.h"
#include "frame/ui/long_work.h"
#include "frame/ui/platform.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "test_util.h"
#include "tests/support/demo_db.h"
#include "tests/support/server_process.h"

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// An in-process object whose "Lento" method holds its reply for the given milliseconds: the
// slow call runs through the real in-process transport and the real call runner.
class SlowDispatcher : public RpcDispatcher {
 public:
  std::atomic<int> calls{0};
  RpcReply dispatch(const std::string&, const std::string& method, RpcArgs args) override {
    ++calls;
    if (method == "Falha") return RpcReply::failure("Código não cadastrado.", 400);
    const int ms = int(args.at(0).scalar().toInt());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return RpcReply::success(RpcValue(ms * 2));
  }
};

struct MainWindowScope {
  QMainWindow main;
  QPushButton* button;
  int clicks = 0;
  PaintCounter painted;
  MainWindowScope() {
    installUiServices();
    main.resize(640, 480);
    button = new QPushButton("Gravar", &main);
    button->setGeometry(20, 20, 120, 32);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    main.show();
    main.activateWindow();
    setMainWindow(&main);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    main.installEventFilter(&painted);
  }
  ~MainWindowScope() { setMainWindow(nullptr); }
};

}  // namespace

TEST(LongWork, ACallKeepsTheWindowAliveAndDropsInputMeanwhile) {
  MainWindowScope w;
  SlowDispatcher slow;
  setEmbeddedDispatcher(&slow);
  TNetConnection con("Teste.rdmLento");
  con.Open();

  // What happens while the call runs: timers fire, so the window is alive.
  int stepAtStart = -1, stepLater = -1;
  bool overlayShown = false;
  QTimer::singleShot(300, [&] {
    TBusyOverlay* o = qtBusyIndicator().overlay();
    overlayShown = o && o->isVisible();
    if (o) stepAtStart = o->step();
    // A click and a key on the window's button: dropped, never run later.
    QTest::mouseClick(w.button, Qt::LeftButton);
    QTest::keyClick(w.button, Qt::Key_Space);
    w.main.update();
  });
  QTimer::singleShot(900, [&] {
    if (TBusyOverlay* o = qtBusyIndicator().overlay()) stepLater = o->step();
  });
  const int paintsBefore = w.painted.paints;
  RpcReply r = con.Call("Lento", {1200});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result.scalar().toInt(), 2400);
  EXPECT_TRUE(overlayShown);
  EXPECT_GE(stepAtStart, 0);
  EXPECT_NE(stepLater, stepAtStart);  // the spinner moved during the call
  EXPECT_GT(w.painted.paints, paintsBefore);
  EXPECT_EQ(qtBusyIndicator().depth(), 0);
  EXPECT_FALSE(TInputBlock::active());
  QApplication::processEvents();
  EXPECT_EQ(w.clicks, 0);  // nothing clicked during the call ran afterwards
  // Input works again once the call is over.
  QTest::mouseClick(w.button, Qt::LeftButton);
  EXPECT_EQ(w.clicks, 1);
  // A quick call neither shows the indicator nor blocks anything.
  EXPECT_TRUE(con.Call("Lento", {0}).ok);
  EXPECT_FALSE(qtBusyIndicator().overlay()->isVisible());
  setEmbeddedDispatcher(nullptr);
}

TEST(LongWork, AnErrorOfTheWorkIsRaisedOnTheCallingThread) {
  MainWindowScope w;
  EXPECT_THROW(runLongWork([] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(kLongWorkQuietMs + 100));
                 throw ENetError("sem rede");
               }),
               ENetError);
  EXPECT_FALSE(TInputBlock::active());
  EXPECT_EQ(qtBusyIndicator().depth(), 0);
  EXPECT_THROW(runLongWork([] { throw std::runtime_error("já"); }), std::runtime_error);
}

// A real vnd-server that is alive but does not answer (SIGSTOP).
class StoppedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<DemoDatabase>(Engine::SQLite);
    tokenFile_ = ::testing::TempDir() + "/vnd-longwork-token-" + std::to_string(getpid());
    std::ofstream(tokenFile_) << "lw-token-0123456789abcdef0123456789\n";
    std::filesystem::permissions(tokenFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server_ = std::make_unique<ServerProcess>(VND_SERVER_EXE, tdb_->spec(), tokenFile_);
    ASSERT_TRUE(server_->running()) << server_->firstLine;
    con_.Host = "127.0.0.1";
    con_.Port = server_->port();
    con_.Token = "lw-token-0123456789abcdef0123456789";
    con_.Open();
    ASSERT_TRUE(con_.Call("GetParGeral").ok);  // answers while running
  }
  void TearDown() override {
    setCallTimeout(0);
    server_.reset();
    std::filesystem::remove(tokenFile_);
  }
  std::unique_ptr<DemoDatabase> tdb_;
  std::string tokenFile_;
  std::unique_ptr<ServerProcess> server_;
  TNetConnection con_{"Vnd08500.rdmParGeral"};
};

TEST_F(StoppedServer, TheCallEndsAtTheTimeoutWithAPortugueseText) {
  MainWindowScope w;
  EXPECT_EQ(callTimeout(), kDefaultCallTimeout);
  setCallTimeout(1);
  server_->pause();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    con_.Call("GetParGeral");
    ADD_FAILURE() << "no timeout";
  } catch (const ENetError& e) {
    EXPECT_NE(std::string(e.what()).find("não respondeu em 1 segundo (tempo de espera esgotado)"), std::string::npos)
        << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  server_->resume();
  // The connection is usable again, and reads its own reply, not the late one.
  RpcReply r = con_.Call("GetParGeral");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.result.isPacket());
}

TEST_F(StoppedServer, TheUserCancelsALongCallByButtonOrEsc) {
  MainWindowScope w;
  setCallTimeout(20);  // long enough to cancel first; short enough that a fault ends the test
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "button" : "Esc");
    server_->pause();
    bool offered = false;
    // Owned by this round: a round whose call ends early must not leave it running.
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(50);
    QObject::connect(poll.get(), &QTimer::timeout, [&, byButton] {
      TBusyOverlay* o = qtBusyIndicator().overlay();
      if (offered || !o || !o->cancelButton()->isVisible()) return;
      offered = true;
      if (byButton) QTest::mouseClick(o->cancelButton(), Qt::LeftButton);
      else QTest::keyClick(&w.main, Qt::Key_Escape);
    });
    poll->start();
    const auto t0 = std::chrono::steady_clock::now();
    try {
      con_.Call("GetParGeral");
      ADD_FAILURE() << "not cancelled";
    } catch (const ECallCanceled& e) {
      EXPECT_NE(std::string(e.what()).find("foi cancelada pelo usuário"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(offered);
    EXPECT_GE(took, std::chrono::milliseconds(kLongWorkCancelMs - 100));  // offered after a while, not at once
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_FALSE(qtBusyIndicator().overlay()->cancelButton()->isVisible());
    server_->resume();
    RpcReply r = con_.Call("GetParGeral");
    ASSERT_TRUE(r.ok) << r.error;
  }
}

TEST(Gauge, ShowsCountOfTotalAndRepaintsAsItAdvances) {
  MainWindowScope w;
  auto* gauge = new TGauge(&w.main);
  gauge->setGeometry(20, 80, 400, 28);
  gauge->show();
  struct Case {
    int min, max, progress;
    const char* text;
  } cases[] = {
      {0, 100, 0, "0 de 100 (0%)"},
      {0, 120, 37, "37 de 120 (30%)"},
      {0, 3, 3, "3 de 3 (100%)"},
      {0, 3, 9, "3 de 3 (100%)"},
      {0, 3, -4, "0 de 3 (0%)"},
      {10, 20, 15, "5 de 10 (50%)"},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    gauge->setMinValue(0);
    gauge->setMaxValue(c.max);
    gauge->setMinValue(c.min);
    gauge->setProgress(c.progress);
    EXPECT_EQ(gauge->text().toStdString(), c.text) << c.min << ".." << c.max << " at " << c.progress;
  }
  // A loop on the GUI thread that advances the gauge repaints it at every step it takes time for.
  PaintCounter gaugePaints;
  gauge->installEventFilter(&gaugePaints);
  gauge->setMinValue(0);
  gauge->setMaxValue(10);
  gauge->setProgress(0);
  const int before = gaugePaints.paints;
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    gauge->AddProgress(1);
  }
  EXPECT_EQ(gauge->Progress(), 10);
  EXPECT_EQ(gauge->text().toStdString(), "10 de 10 (100%)");
  EXPECT_GE(gaugePaints.paints - before, 10);
}

TEST(ErrorsShownOnce, WhicheverPathRaisedThem) {
  ScriptedScope s;
  SlowDispatcher d;
  setEmbeddedDispatcher(&d);
  TNetConnection con("Teste.rdmLento");
  con.Open();
  installUiServices();
  struct Case {
    const char* path;
    std::function<void()> run;
  } cases[] = {
      {"CheckResultServ shows", [&] { CheckResultServ(con.Call("Falha"), true, 0); }},
      {"CheckResultServ told not to show", [&] { CheckResultServ(con.Call("Falha"), false, 0); }},
      {"connection that throws",
       [&] {
         con.ThrowException = true;
         con.Call("Falha");
       }},
  };
  for (const Case& c : cases) {
    s.d.shown.clear();
    EXPECT_FALSE(guarded(c.run)) << c.path;
    EXPECT_EQ(s.d.messages(), std::vector<std::string>{"Código não cadastrado."}) << c.path;
  }
  setEmbeddedDispatcher(nullptr);
}

TEST(ApplicationMessageBox, TakesTheApplicationTitleAsCaption) {
  {
    ScriptedScope s;
    s.d.answerMessage(mrOk);
    EXPECT_EQ(ApplicationMessageBox("Cadastro realizado com sucesso."), mrOk);
    ASSERT_EQ(s.d.shown.size(), 1u);
    EXPECT_EQ(s.d.shown[0].caption, "VND08500 — Parâmetros de Vendas");
    EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtInformation);
  }
  // The real dialog: its window caption is the title the host set.
  setApplicationTitle("Retaguarda Loja");
  QString caption, text;
  onNextModal([&](QWidget* box) {
    caption = box->windowTitle();
    if (auto* m = qobject_cast<QMessageBox*>(box)) {
      text = m->text();
      m->button(QMessageBox::Ok) ? m->button(QMessageBox::Ok)->click() : m->buttons().at(0)->click();
    }
  });
  EXPECT_EQ(ApplicationMessageBox("Exportação de imposto realizada com sucesso."), mrOk);
  EXPECT_EQ(caption.toStdString(), "Retaguarda Loja");
  EXPECT_EQ(text.toStdString(), "Exportação de imposto realizada com sucesso.");
  // The other messages keep the caption of their kind.
  onNextModal([&](QWidget* box) {
    caption = box->windowTitle();
    qobject_cast<QMessageBox*>(box)->buttons().at(0)->click();
  });
  dialogs().message("x", TMsgDlgType::mtWarning, mbOK);
  EXPECT_EQ(caption.toStdString(), "Aviso");
  setApplicationTitle("VND08500 — Parâmetros de Vendas");
}

// A bulk run as the tools do it: one in-process server call per step, the gauge advanced after
// each; the window stays alive for the whole run and shows every step.
TEST(Gauge, FollowsAMultiSecondRunOfServerCalls) {
  MainWindowScope w;
  SlowDispatcher slow;
  setEmbeddedDispatcher(&slow);
  TNetConnection con("Teste.rdmLento");
  con.Open();
  auto* panTrans = new QWidget(&w.main);
  panTrans->setGeometry(160, 140, 360, 90);
  panTrans->setAutoFillBackground(true);
  auto* caption = new QLabel("Atualizando os registros", panTrans);
  caption->setGeometry(10, 8, 340, 24);
  auto* gauge = new TGauge(panTrans);
  gauge->setGeometry(10, 40, 340, 30);
  panTrans->show();
  PaintCounter gaugePaints;
  gauge->installEventFilter(&gaugePaints);
  const int steps = 12;
  gauge->setProgress(0);
  gauge->setMaxValue(steps);
  std::vector<std::string> seen;  // what the bar read while the calls ran
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] { seen.push_back(gauge->text().toStdString()); });
  sample.start(100);
  const int pauseMs = 250;
  {
    BusyScope busy(1);
    for (int i = 0; i < steps; ++i) {
      ASSERT_TRUE(CheckResultServ(con.Call("Lento", {pauseMs}), true, 0).scalar().toInt() == pauseMs * 2);
      gauge->AddProgress(1);
    }
  }
  sample.stop();
  EXPECT_EQ(slow.calls.load(), steps);
  EXPECT_EQ(gauge->text().toStdString(), "12 de 12 (100%)");
  EXPECT_GE(gaugePaints.paints, steps);
  // Sampled during the run: the count went up step by step, not only at the end.
  std::set<std::string> distinct(seen.begin(), seen.end());
  EXPECT_GE(distinct.size(), std::size_t(steps / 2));
  EXPECT_TRUE(distinct.count("6 de 12 (50%)"));
  setEmbeddedDispatcher(nullptr);
}
