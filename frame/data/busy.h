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

// Pairs ActiveShowAvi/DeactiveShowAvi on every path, exceptions included.
class BusyScope {
 public:
  explicit BusyScope(int kind) { ActiveShowAvi(kind); }
  ~BusyScope() { DeactiveShowAvi(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};
