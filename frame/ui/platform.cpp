#include "frame/ui/platform.h"

#include <fstream>
#include <map>

#include "frame/ui/touch.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>
#include <QWidget>

#include "frame/net/net_connection.h"

namespace {
PlatformSettings g_settings;
QPointer<QWidget> g_mainWindow;

QMdiArea* mdiArea() {
  auto* mw = qobject_cast<QMainWindow*>(g_mainWindow.data());
  return mw ? qobject_cast<QMdiArea*>(mw->centralWidget()) : nullptr;
}
}  // namespace

void setPlatformSettings(const PlatformSettings& s) {
  g_settings = s;
  // Every connection of the process reaches the server these settings name, whether or not its
  // screen handles BeforeConnect.
  setConnectDefaults(NetBeforeConnect);
}
const PlatformSettings& platformSettings() { return g_settings; }

std::string WebURL() { return g_settings.webUrl; }
int WebPort() { return g_settings.webPort; }
std::string FiliProc() { return g_settings.branch; }
std::string NomeFiliProc() { return g_settings.branchName; }
bool ModuFili() { return g_settings.bindBranch; }

void setMainWindow(QWidget* w) { g_mainWindow = w; }
QWidget* mainWindow() { return g_mainWindow.data(); }

void showChildWindow(QWidget* screen) {
  if (!screen) return;
  if (QMdiArea* mdi = mdiArea()) {
    auto* sub = qobject_cast<QMdiSubWindow*>(screen->parentWidget());
    if (!sub || sub->mdiArea() != mdi) {
      sub = mdi->addSubWindow(screen);
      // The sub-window goes with its screen: the screen frees itself on close.
      sub->setAttribute(Qt::WA_DeleteOnClose);
      // A click on a part of the screen that takes no focus (toolbar, menu bar, an empty panel)
      // would hand the focus to the sub-window: the field being edited would then run its exit
      // check instead of the button acting. The sub-window keeps its children's focus instead.
      sub->setFocusPolicy(Qt::NoFocus);
      QObject::connect(screen, &QObject::destroyed, sub, [sub] { sub->close(); });
    }
    screen->show();
    sub->showNormal();
    mdi->setActiveSubWindow(sub);
    return;
  }
  if (g_mainWindow && screen->parentWidget() != g_mainWindow) {
    const Qt::WindowFlags keep = screen->windowFlags() & ~Qt::WindowType_Mask;
    screen->setParent(g_mainWindow, keep | Qt::Window);
  }
  if (screen->isMinimized()) screen->showNormal();
  else screen->show();
  screen->raise();
  screen->activateWindow();
}

void NetBeforeConnect(TNetConnection& connection) {
  connection.Host = WebURL();
  connection.Port = WebPort();
  connection.Token = g_settings.token;
}

bool LoadTranslationTable(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "não foi possível ler o arquivo de tradução " + path;
    return false;
  }
  std::map<std::string, std::string> table;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto bar = line.find('|');
    if (bar == std::string::npos || bar == 0) {
      error = path + ", linha " + std::to_string(n) + ": esperado \"texto|tradução\"";
      return false;
    }
    table[line.substr(0, bar)] = line.substr(bar + 1);
  }
  setTranslationTable(std::move(table));
  return true;
}

bool ShowStatusMessage(QWidget* from, const std::string& text) {
  for (QWidget* w = from; w; w = w->parentWidget())
    if (auto* main = qobject_cast<QMainWindow*>(w)) {
      main->statusBar()->showMessage(QString::fromStdString(text), 8000);
      return true;
    }
  return false;
}
