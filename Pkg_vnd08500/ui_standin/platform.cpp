/*
 * Keeps the process-wide settings and the main window for the screens to read, and shows a screen
 * inside the main window's MDI area or, failing that, as a window of its own. The setters have to
 * run first: until then the getters return default settings and a null window, and screens open on
 * their own.
 */
#include "frame/ui/platform.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

namespace {
PlatformSettings g_settings;
// QPointer becomes null when the window is destroyed, so mainWindow() cannot return a dangling
// pointer.
QPointer<QWidget> g_mainWindow;
}  // namespace

void setPlatformSettings(const PlatformSettings& s) { g_settings = s; }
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
  QMdiArea* area = nullptr;
  if (auto* mw = qobject_cast<QMainWindow*>(g_mainWindow.data())) area = qobject_cast<QMdiArea*>(mw->centralWidget());
  if (area) {
    // A screen shown before already has its frame as parent; reusing it avoids wrapping the screen
    // twice.
    auto* sub = qobject_cast<QMdiSubWindow*>(screen->parentWidget());
    if (!sub) {
      sub = area->addSubWindow(screen);
      sub->setAttribute(Qt::WA_DeleteOnClose);
      // Closing the screen closes its frame.
      QObject::connect(screen, &QObject::destroyed, sub, [s = QPointer<QMdiSubWindow>(sub)] { if (s) s->close(); });
    }
    sub->show();
    screen->show();
    area->setActiveSubWindow(sub);
    sub->raise();
    return;
  }
  screen->show();
  screen->raise();
  screen->activateWindow();
}
