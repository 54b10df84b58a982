// Shared mode: every entry point of the package opened by a host that uses a vnd-server over
// HTTP. Each screen's connections must reach that server, whichever unit made them and whether or
// not the screen handles BeforeConnect; none may fall back to the embedded server, which does not
// run in this mode.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Pkg_vnd08500/package_api.h"
#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/platform.h"
#include "host/host_setup.h"
#include "host_support.h"

namespace {

struct Seen {
  std::string serverName, host;
  int port = 0;
};

std::vector<Seen> openNow() {
  std::vector<Seen> out;
  for (const TNetConnection* c : openConnections()) out.push_back({c->ServerName, c->Host, c->Port});
  return out;
}

// Runs `inside` once a modal screen is up (or after a while, with none), then closes that screen;
// `done` is set when it has run.
void whenModal(std::function<void(QWidget*)> inside, std::shared_ptr<bool> done) {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w && timer->elapsed() < 5000) {
      QTimer::singleShot(20, [poll] { (*poll)(); });
      return;
    }
    inside(w);
    if (w) w->close();
    *done = true;
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

TEST(SharedMode, EveryEntryPointsConnectionsReachTheHostsServer) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  hosttest::ServerChild server(work, "s3cret-token-0123456789abcdef0123456789");
  ASSERT_EQ(server.init.exitCode, 0) << server.init.err;
  ASSERT_TRUE(server.running());
  HostOptions o;
  o.serverUrl = server.url();
  o.tokenFile = server.tokenFile;
  o.dbSpec = "sqlite:" + server.dbFile;
  o.dataFile = dir.filePath("unused.db").toStdString();
  HostSession session;
  std::string error;
  ASSERT_TRUE(startHost(o, session, error)) << error;
  ASSERT_EQ(embeddedDispatcher(), nullptr);

  ScriptedDialogs dlg;
  dlg.defaultMessageResult = mrOk;
  setDialogService(&dlg);
  const vnd::VndPackage* pkg = vnd_package();
  auto entry = [&](const std::string& name) -> const vnd::EntryPoint& {
    const vnd::EntryPoint* e = pkg->find(name);
    if (!e) throw std::runtime_error("no entry point " + name);
    return *e;
  };

  // The parameter screen stays open: the bulk tools work through its connection.
  vnd::callEntry(entry("Cli_vnd08500.criaParGeral"), {});
  QApplication::processEvents();

  // Every entry point with a server connection; the help display, the report and the product
  // find make none (their data come from the lookup connection or from their caller).
  struct Case {
    std::string entry;
    vnd::PkgArgs args;
    bool modal;
    std::vector<std::string> objects;  // server objects the open screen must be connected to
    bool asksStore = false;            // opened on its own it asks for a branch and a store first
  };
  const std::vector<Case> cases = {
      {"Cli_vnd08500.criaParGeral", {}, false, {"Vnd08500.rdmParGeral", "cus.rdmCustProd"}},
      {"Cli_vnd08500.IniProc", {}, false, {"Vnd08500.rdmParGeral", "cus.rdmCustProd"}},
      {"Cli_vnd08503.CriaCadAutImp", {0}, true, {"Vnd08500.rdmParametrosImposto", "Vnd08500.rdmParGeral"}},
      {"Cli_vnd08503.CriaCadAutImp", {1}, true, {"Vnd08500.rdmParametrosImposto", "Vnd08500.rdmParGeral"}},
      {"Cli_vnd08505.CriaExpConfCaixa",
       {std::string(), std::string("001"), std::string("0001")},
       true,
       {"Vnd08500.rdmExpConfCaixa"}},
      {"Cli_vnd08510.CriaCadAutoCons", {}, true, {"Vnd42203.rdmCadAutCons"}},
      {"Cli_vnd05510.CriaCadaAutoP", {}, true, {"Vnd08500.rdmParGeral"}},
      {"Cli_vnd08502.CriaCadConsumaMin", {}, true, {"Vnd08500.rdmParGeral"}},
      {"Cli_vnd08506.CriaProdutoLoja",
       {std::string()},
       true,
       {"Vnd08500.rdmProdutoLoja", "Vnd08500.rdmParametrosImposto"}},
      {"Cli_vnd08507.CriaCadAutoProdutoLoja",
       {std::string()},
       true,
       {"Vnd08500.rdmProdutoLoja", "Vnd08500.rdmParametrosImposto"},
       true},
      {"Cli_vnd08508.CriaCadProdutoLoja", {1, std::string()}, true, {"Vnd08500.rdmProdutoLoja"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    dlg.shown.clear();
    if (c.asksStore) {
      dlg.answerPickRow([](TDataSource& s) { return s.DataSet()->Locate("CDFILIAL", {Variant("0001")}, 0); });
      dlg.answerPickRow([](TDataSource& s) {
        s.DataSet()->First();
        return true;
      });
    }
    std::vector<Seen> seen;
    bool screenUp = false;
    try {
      if (c.modal) {
        auto done = std::make_shared<bool>(false);
        whenModal(
            [&](QWidget* w) {
              screenUp = w != nullptr;
              seen = openNow();
            },
            done);
        try {
          vnd::callEntry(entry(c.entry), c.args);
        } catch (...) {
          while (!*done) QApplication::processEvents(QEventLoop::AllEvents, 20);
          throw;
        }
      } else {
        vnd::callEntry(entry(c.entry), c.args);
        QApplication::processEvents();
        screenUp = true;
        seen = openNow();
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the screen did not open: " << e.what();
    }
    EXPECT_TRUE(screenUp);
    EXPECT_EQ(dlg.messages(), std::vector<std::string>{});
    for (const std::string& object : c.objects) {
      bool found = false;
      for (const Seen& s : seen) found = found || s.serverName == object;
      EXPECT_TRUE(found) << object << " not connected";
    }
    for (const Seen& s : seen) {
      EXPECT_EQ(s.host, "127.0.0.1") << s.serverName;
      EXPECT_EQ(s.port, server.port) << s.serverName;
    }
  }
  // A connection of a screen that handles no BeforeConnect goes where the host's settings say.
  TNetConnection plain("Vnd08500.rdmParGeral");
  plain.Open();
  EXPECT_EQ(plain.Host, "127.0.0.1");
  EXPECT_EQ(plain.Port, server.port);
  const RpcReply r = plain.Call("GetParamFilial", {FiliProc()});
  EXPECT_TRUE(r.ok) << r.error;
  plain.Close();

  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  QApplication::processEvents();
  setDialogService(nullptr);
  stopHost(session);
  setPlatformSettings({});
}

}  // namespace
