// What every screen unit's entry point shares: the hourglass cursor, the unit trace and the
// single-instance show rules.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/ui/dialogs.h"
#include "frame/ui/platform.h"

namespace vnd::unit {

// Hourglass for the lifetime of the scope; restored on every path, exceptions included.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Appends "<event> <unit>" to the file named by VND_UNIT_TRACE; nothing when it is unset.
inline void trace(const char* event, const char* unit) {
  const char* path = std::getenv("VND_UNIT_TRACE");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s\n", event, unit);
    std::fclose(f);
  }
}

// Finalisation releases a unit's string globals (not just empties them).
inline void release(std::string& s) { std::string().swap(s); }

// Window state "normal": neither minimised nor maximised. A screen inside an MDI area is
// framed by its sub-window, whose state is the one the user sees.
inline void setWindowStateNormal(QWidget* screen) {
  if (!screen) return;
  QWidget* w = screen;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(screen->parentWidget())) w = sub;
  w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Non-modal child of the main window, one instance while `exists` holds: created only when it
// does not exist, otherwise brought to the front; its state is set to normal after showing so
// that a minimised screen comes back. The screen clears `exists` and `instance` when it closes.
template <class Screen, class Make>
Screen* showChildSingle(Screen*& instance, bool& exists, Make make) {
  WaitCursor cursor;
  if (!exists || !instance) {
    instance = make();
    exists = true;
  }
  showChildWindow(instance);
  setWindowStateNormal(instance);
  return instance;
}

// Modal, one instance while `exists` holds. The hourglass covers the creation only: the user
// answers the screen under the normal cursor. A call while the screen is already showing
// (a nested call from inside it) brings it to the front instead of nesting a second modal loop.
// Returns the modal result (mrNone when nothing was shown).
template <class Screen, class Make>
int showModalSingle(Screen*& instance, bool& exists, Make make, bool setNormalState = true) {
  QPointer<Screen> screen;
  {
    WaitCursor cursor;
    if (!exists || !instance) {
      instance = make();
      exists = true;
    }
    screen = instance;
  }
  if (screen->isVisible()) {
    screen->raise();
    screen->activateWindow();
    return mrNone;
  }
  const int result = screen->exec();
  // A screen that frees itself on close is gone by now (or about to be).
  if (setNormalState && screen) setWindowStateNormal(screen);
  return result;
}

}  // namespace vnd::unit
