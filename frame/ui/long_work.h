// Long work that keeps the window alive. A server call or a bulk run may take seconds: the
// window must repaint, the busy indicator must move, and the user must not start a second action
// meanwhile. Server calls go through runLongWork on their own (installUiServices installs it as
// the connection's call runner); loops of many calls on the GUI thread call keepWindowAlive (the
// gauge's AddProgress does) between steps.
#pragma once

#include <functional>

class QWidget;

// While one is alive, user input to every window (mouse, keys, wheel, touch, closing a window)
// is dropped, not queued: nothing typed or clicked meanwhile runs later. Only the cancel button
// of the busy indicator, and Esc when a cancel is offered, get through. Nests.
class TInputBlock {
 public:
  TInputBlock();
  ~TInputBlock();
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;
  static bool active();
  // Input to this widget (and its children) passes while a block is active; nullptr: none.
  static void allow(QWidget* w);
  // Esc while blocked runs this (the cancel of the call in flight); empty: Esc is dropped too.
  static void setEscape(std::function<void()> onEscape);
};

// Runs `work` on a worker thread while the calling (GUI) thread waits in a local event loop
// under a TInputBlock, with the busy indicator shown once the work takes longer than a moment.
// `cancel`, when given, is offered after a few seconds as the indicator's "Cancelar" button (and
// Esc); it runs on the GUI thread and must make `work` end soon. Returns when `work` has ended;
// an exception of `work` is raised again here. Without a QApplication, or off the GUI thread,
// `work` simply runs in place. `work` must not touch widgets.
void runLongWork(const std::function<void()>& work, const std::function<void()>& cancel = {});

// For loops on the GUI thread: runs pending paints and timers (input dropped), at most every
// few tens of milliseconds, so a run of many short steps repaints and animates.
void keepWindowAlive();

// A loop of long steps that the user may stop between steps (a branch at a time, say): while
// one is alive, the busy indicator (shown by the caller's BusyScope) offers "Cancelar" and Esc
// does the same. `requested()` runs what is pending (input other than the cancel dropped) and
// says whether the user has asked to stop; the loop checks it before each step. Nests: the
// previous offer comes back when it ends.
class TLoopCancel {
 public:
  TLoopCancel();
  ~TLoopCancel();
  TLoopCancel(const TLoopCancel&) = delete;
  TLoopCancel& operator=(const TLoopCancel&) = delete;
  bool requested();
  void request() { requested_ = true; }

 private:
  bool requested_ = false;
  std::function<void()> previousCancel_, previousEscape_;
};

// Milliseconds a work may run before the indicator shows, and before its cancel is offered.
constexpr int kLongWorkQuietMs = 150;
constexpr int kLongWorkCancelMs = 2000;
