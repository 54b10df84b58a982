// Helpers of the screen tests.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

#include "frame/ui/dialogs.h"

// Installs a ScriptedDialogs for the scope of a test.
struct ScriptedScope {
  ScriptedDialogs d;
  ScriptedScope() { setDialogService(&d); }
  ~ScriptedScope() { setDialogService(nullptr); }
};

// Runs fn on the modal dialog that the next call opens (from inside its event loop).
inline void onNextModal(std::function<void(QWidget*)> fn) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, fn] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      fn(w);
    }
  });
  poll->start();
}
