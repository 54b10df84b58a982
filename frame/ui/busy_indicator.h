// The busy indicator of the screens: a semi-transparent overlay over the main window with an
// animated spinner and "Aguarde...". Nested show/hide pairs are counted; the overlay goes away
// with the last hide. Installed into frame/data's setBusyIndicator when this library loads.
#pragma once

#include <QWidget>

#include "frame/data/busy.h"

class QTimer;

class TBusyOverlay : public QWidget {
 public:
  explicit TBusyOverlay(QWidget* host);
  void start();
  void stop();
  int step() const { return step_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* timer_;
  int step_ = 0;
};

class QtBusyIndicator : public BusyIndicator {
 public:
  void show(int kind) override;
  void hide() override;
  int depth() const { return depth_; }
  QWidget* overlay() const;

 private:
  int depth_ = 0;
  bool cursorSet_ = false;
};

QtBusyIndicator& qtBusyIndicator();

// Installs the Qt busy indicator and routes server error texts to the dialog service. Runs when
// the library is loaded; calling it again re-installs both (after a test replaced them).
void installUiServices();
