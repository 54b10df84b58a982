// The busy animation. The screen layer plugs in the real indicator; the default does nothing,
// so the data layer and the server can run without a display.
#pragma once

class BusyIndicator {
 public:
  virtual ~BusyIndicator() = default;
  virtual void show(int kind) = 0;  // 0 while a screen connects, 1 around a data transfer
  virtual void hide() = 0;
};

void setBusyIndicator(BusyIndicator* indicator);  // nullptr restores the no-op default
BusyIndicator& busyIndicator();

void ActiveShowAvi(int kind);
void DeactiveShowAvi();

// Pairs show and hide on every path, exceptions included. The hide goes to the indicator the
// show went to, even when another one was installed in between, so neither is left counting.
class BusyScope {
 public:
  explicit BusyScope(int kind) : indicator_(busyIndicator()) { indicator_.show(kind); }
  ~BusyScope() { indicator_.hide(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  BusyIndicator& indicator_;
};

// Installs an indicator for a while and puts back the one that was installed before (the
// screens' real one, say), not the no-op default.
class ScopedBusyIndicator {
 public:
  explicit ScopedBusyIndicator(BusyIndicator& indicator) : previous_(busyIndicator()) { setBusyIndicator(&indicator); }
  ~ScopedBusyIndicator() { setBusyIndicator(&previous_); }
  ScopedBusyIndicator(const ScopedBusyIndicator&) = delete;
  ScopedBusyIndicator& operator=(const ScopedBusyIndicator&) = delete;

 private:
  BusyIndicator& previous_;
};
