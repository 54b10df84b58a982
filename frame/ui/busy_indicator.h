// The busy indicator of the screens: a semi-transparent overlay with an animated spinner and
// "Aguarde..." over the window the user works in (the active screen window, else the main
// window). Nested show/hide pairs are counted; the overlay goes away with the last hide.
// Installed into frame/data's setBusyIndicator when this library loads.
#pragma once

#include <QWidget>
#include <functional>

#include "frame/data/busy.h"

class QPushButton;
class QTimer;

class TBusyOverlay : public QWidget {
 public:
  explicit TBusyOverlay(QWidget* host);
  void start();
  void stop();
  int step() const { return step_; }
  // Shows the "Cancelar" button running `cancel` (empty: hides it).
  void setCancel(std::function<void()> cancel);
  QPushButton* cancelButton() const { return cancelButton_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* timer_;
  QPushButton* cancelButton_;
  std::function<void()> cancel_;
  int step_ = 0;
};

class QtBusyIndicator : public BusyIndicator {
 public:
  void show(int kind) override;
  void hide() override;
  int depth() const { return depth_; }
  TBusyOverlay* overlay() const;
  // The cancel offered on the overlay while a long call runs (runLongWork); empty: none.
  void offerCancel(std::function<void()> cancel);
  const std::function<void()>& cancelOffered() const { return cancel_; }

 private:
  int depth_ = 0;
  bool cursorSet_ = false;
  std::function<void()> cancel_;
};

QtBusyIndicator& qtBusyIndicator();

// Installs the Qt busy indicator, routes server error texts to the dialog service and runs
// server calls through runLongWork. Runs when the library is loaded; calling it again
// re-installs all three (after a test replaced them).
void installUiServices();
