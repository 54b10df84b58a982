/*
 * Keeps one process-wide current indicator that is never null, so callers can show and hide it
 * without checking whether a screen installed one.
 */
#include "frame/data/busy.h"

namespace {

class NoBusyIndicator final : public BusyIndicator {
 public:
  void show(int) override {}
  void hide() override {}
};

NoBusyIndicator noIndicator;
BusyIndicator* current = &noIndicator;

}  // namespace

void setBusyIndicator(BusyIndicator* indicator) { current = indicator ? indicator : &noIndicator; }
BusyIndicator& busyIndicator() { return *current; }

void ActiveShowAvi(int kind) { current->show(kind); }
void DeactiveShowAvi() { current->hide(); }
