/*
 * Keeps the window painting during slow work while user input is held back. All of it goes through
 * one application-wide InputFilter, whose depth, allowed widget and Escape handler are shared
 * state touched on the GUI thread only. TInputBlock raises and lowers the depth, and the other
 * functions hold one whenever they let Qt process events. runLongWork and TLoopCancel save the
 * Escape handler and the cancel offer and put them back, so nested uses must end in reverse order.
 * Off the GUI thread, work runs directly and the rest does nothing.
 */
#include "frame/ui/long_work.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/data/busy.h"
#include "frame/ui/busy_indicator.h"

namespace {

bool isInput(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close: return true;
    default: return false;
  }
}

class InputFilter : public QObject {
 public:
  int depth = 0;
  QPointer<QWidget> allowed;
  std::function<void()> onEscape;

  bool eventFilter(QObject* receiver, QEvent* e) override {
    if (depth == 0 || !isInput(e->type())) return false;
    auto* w = qobject_cast<QWidget*>(receiver);
    const bool mouse = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
                       e->type() == QEvent::MouseButtonDblClick;
    // Only mouse buttons get through to the allowed widget and its children; keys, wheel and touch
    // are swallowed there too.
    if (mouse && w && allowed && (w == allowed || allowed->isAncestorOf(w))) return false;
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && onEscape) {
      auto run = onEscape;  // the handler may replace itself
      run();
    }
    // A close event starts out accepted, so swallowing it without ignore() would still let the
    // window close.
    if (e->type() == QEvent::Close) e->ignore();  // the window stays while the work runs
    return true;
  }
};

InputFilter* filter() {
  static QPointer<InputFilter> f;
  if (!f) {
    f = new InputFilter;
    f->setParent(QCoreApplication::instance());
  }
  return f;
}

bool onGuiThread() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// The worker writes error before it sets done under the lock; the caller reads error only after
// join().
struct WorkState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  bool isDone() {
    std::lock_guard lock(m);
    return done;
  }
};

}  // namespace

TInputBlock::TInputBlock() {
  if (!onGuiThread()) return;
  InputFilter* f = filter();
  // Only the outermost block installs the filter: two nested blocks take depth to 2, and it is
  // removed when depth is back at 0.
  if (f->depth++ == 0) QCoreApplication::instance()->installEventFilter(f);
}

TInputBlock::~TInputBlock() {
  if (!onGuiThread()) return;
  InputFilter* f = filter();
  if (f->depth > 0 && --f->depth == 0) QCoreApplication::instance()->removeEventFilter(f);
}

bool TInputBlock::active() { return onGuiThread() && filter()->depth > 0; }
void TInputBlock::allow(QWidget* w) {
  if (onGuiThread()) filter()->allowed = w;
}
void TInputBlock::setEscape(std::function<void()> onEscape) {
  if (onGuiThread()) filter()->onEscape = std::move(onEscape);
}

// On the GUI thread, work runs on another thread and must not touch widgets. cancel runs on the
// GUI thread while work is still running, and only asks: the call returns when work itself ends,
// and an exception from work is rethrown here.
void runLongWork(const std::function<void()>& work, const std::function<void()>& cancel) {
  if (!onGuiThread()) {
    work();
    return;
  }
  auto st = std::make_shared<WorkState>();
  std::thread worker([st, &work] {
    try {
      work();
    } catch (...) {
      st->error = std::current_exception();
    }
    {
      std::lock_guard lock(st->m);
      st->done = true;
    }
    st->cv.notify_all();
  });
  bool quick;
  {
    std::unique_lock lock(st->m);
    // The GUI thread simply blocks at first, so work that ends within this time shows no busy sign
    // and lets no other event run in between.
    quick = st->cv.wait_for(lock, std::chrono::milliseconds(kLongWorkQuietMs), [&] { return st->done; });
  }
  if (!quick) {
    TInputBlock block;
    BusyScope busy(1);
    bool canceled = false;
    std::function<void()> doCancel;
    if (cancel)
      doCancel = [&canceled, &cancel] {
        // Escape and the indicator's cancel share this flag, so cancel is called at most once.
        if (canceled) return;
        canceled = true;
        cancel();
      };
    InputFilter* f = filter();
    const auto previousEscape = f->onEscape;
    const auto previousCancel = qtBusyIndicator().cancelOffered();
    f->onEscape = doCancel;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(15);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (st->isDone()) loop.quit();
    });
    poll.start();
    QTimer offer;
    if (doCancel) {
      offer.setSingleShot(true);
      QObject::connect(&offer, &QTimer::timeout, &loop, [&] { qtBusyIndicator().offerCancel(doCancel); });
      // The quiet wait has already passed, so subtracting it makes the offer appear
      // kLongWorkCancelMs after the start.
      offer.start(kLongWorkCancelMs - kLongWorkQuietMs);
    }
    if (!st->isDone()) loop.exec();
    // doCancel refers to locals of this block, so it must be replaced in both places before they
    // go out of scope.
    qtBusyIndicator().offerCancel(previousCancel);
    f->onEscape = previousEscape;
  }
  worker.join();
  if (st->error) std::rethrow_exception(st->error);
}

void keepWindowAlive() {
  if (!onGuiThread()) return;
  static QElapsedTimer last;
  // Cheap to call from a tight loop: a call 10 ms after the last processing returns at once.
  if (last.isValid() && last.elapsed() < 30) return;
  {
    TInputBlock block;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  last.restart();
}

TLoopCancel::TLoopCancel() {
  if (!onGuiThread()) return;
  previousCancel_ = qtBusyIndicator().cancelOffered();
  previousEscape_ = filter()->onEscape;
  // The handler holds this object's address, so the object must stay in place until its destructor
  // puts the previous handlers back.
  auto stop = [this] { requested_ = true; };
  qtBusyIndicator().offerCancel(stop);
  filter()->onEscape = stop;
}

TLoopCancel::~TLoopCancel() {
  if (!onGuiThread()) return;
  qtBusyIndicator().offerCancel(previousCancel_);
  filter()->onEscape = previousEscape_;
}

// Escape and the cancel offer are noticed only while events are processed, so a loop must keep
// calling this. Timers and queued slots may run inside the call. Once true, it stays true.
bool TLoopCancel::requested() {
  if (!requested_ && onGuiThread()) {
    TInputBlock block;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return requested_;
}
