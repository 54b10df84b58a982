/*
 * Covers the window in use with a dimmed, animated layer while work runs, and connects the data
 * layer's busy, error and server call hooks to the screens. A static initializer installs the
 * hooks at load. The first show picks a host window and starts the overlay, and the matching last
 * hide stops it. A cancel callback is kept in the indicator and handed to the overlay, whose
 * button runs it.
 */
#include "frame/ui/busy_indicator.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "frame/net/net_connection.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/long_work.h"
#include "frame/ui/platform.h"

namespace {
constexpr int kSpokes = 12;
// Qt deletes the overlay together with its host window and this pointer then turns null, so the
// next show builds a new one.
QPointer<TBusyOverlay> g_overlay;
}  // namespace

TBusyOverlay::TBusyOverlay(QWidget* host)
    : QWidget(host), timer_(new QTimer(this)), cancelButton_(new QPushButton(QStringLiteral("Cancelar"), this)) {
  setObjectName("busyOverlay");
  setAttribute(Qt::WA_NoSystemBackground);
  // The overlay swallows clicks so nothing under it is started twice while the work runs.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setFocusPolicy(Qt::NoFocus);
  timer_->setInterval(80);
  QObject::connect(timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
  cancelButton_->setObjectName("btnCancelarEspera");
  cancelButton_->setFocusPolicy(Qt::NoFocus);
  cancelButton_->hide();
  QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // The copy is needed because setCancel empties cancel_. Clearing first also hides the button
    // before the callback starts.
    auto run = cancel_;
    setCancel(nullptr);
    if (run) run();
  });
  host->installEventFilter(this);
  QWidget::hide();
}

void TBusyOverlay::setCancel(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  if (!cancel_) {
    cancelButton_->hide();
    TInputBlock::allow(nullptr);
    return;
  }
  cancelButton_->adjustSize();
  const int w = std::max(cancelButton_->width(), 120);
  cancelButton_->setGeometry((width() - w) / 2, height() / 2 + 56, w, cancelButton_->height() + 6);
  cancelButton_->show();
  cancelButton_->raise();
  TInputBlock::allow(cancelButton_);
}

void TBusyOverlay::start() {
  setGeometry(parentWidget()->rect());
  QWidget::show();
  raise();
  timer_->start();
  // Work runs inside a handler that blocks the event loop: paint now so the overlay is seen.
  repaint();
}

void TBusyOverlay::stop() {
  timer_->stop();
  setCancel(nullptr);
  QWidget::hide();
}

bool TBusyOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void TBusyOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 110));
  const QPointF c(width() / 2.0, height() / 2.0 - 16);
  const double r1 = 14, r2 = 28;
  for (int i = 0; i < kSpokes; ++i) {
    // Spokes fade with age: at step_ 3, spoke 3 has age 0 and alpha 255, spoke 2 has age 1 and
    // alpha 237, and spoke 4 has age 11 and alpha 57. Adding kSpokes keeps the remainder from
    // going negative.
    const int age = (step_ - i + kSpokes) % kSpokes;
    QPen pen(QColor(255, 255, 255, 255 - age * 18));
    pen.setWidthF(4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double a = 2 * M_PI * i / kSpokes;
    p.drawLine(QPointF(c.x() + r1 * std::cos(a), c.y() + r1 * std::sin(a)),
               QPointF(c.x() + r2 * std::cos(a), c.y() + r2 * std::sin(a)));
  }
  QFont f = font();
  f.setPointSize(14);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, c.y() + r2 + 8, width(), 32), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Aguarde..."));
}

void QtBusyIndicator::show(int) {
  // Counted before the early returns below, so a show that draws nothing still pairs with its
  // hide.
  if (depth_++ > 0) return;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursorSet_ = true;
  // Screens are windows of their own: the indicator covers the one the user works in.
  QWidget* host = QApplication::activeModalWidget();
  if (!host) host = QApplication::activeWindow();
  if (!host || host->windowType() == Qt::Popup || host->windowType() == Qt::ToolTip) host = mainWindow();
  if (!host) return;
  // A hidden overlay is reused while the host stays the same; another host needs a new child
  // widget.
  if (!g_overlay || g_overlay->parentWidget() != host) {
    delete g_overlay.data();
    g_overlay = new TBusyOverlay(host);
  }
  g_overlay->start();
  // Comes after start, because setCancel centres the button from the size start has just given the
  // overlay.
  if (cancel_) g_overlay->setCancel(cancel_);
}

void QtBusyIndicator::hide() {
  if (depth_ == 0) return;  // an unpaired hide must not drive the count negative
  if (--depth_ > 0) return;
  if (g_overlay) g_overlay->stop();
  // Override cursors form a stack, so only one that show pushed may be popped.
  if (cursorSet_) {
    QApplication::restoreOverrideCursor();
    cursorSet_ = false;
  }
}

TBusyOverlay* QtBusyIndicator::overlay() const { return g_overlay.data(); }

void QtBusyIndicator::offerCancel(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  if (g_overlay && depth_ > 0) g_overlay->setCancel(cancel_);
}

QtBusyIndicator& qtBusyIndicator() {
  static QtBusyIndicator indicator;
  return indicator;
}

void installUiServices() {
  setBusyIndicator(&qtBusyIndicator());
  setServerErrorReporter([](const std::string& text) {
    try {
      dialogs().message(text, TMsgDlgType::mtError, mbOK);
    } catch (...) {
      // CheckResultServ raises right after reporting; the caller's handler still ends.
    }
  });
  setCallRunner([](const std::function<RpcReply()>& call, const std::function<void()>& cancel) {
    RpcReply reply;
    // The reply is filled by reference, so runLongWork must not return before the call has ended.
    runLongWork([&] { reply = call(); }, cancel);
    return reply;
  });
}

namespace {
const bool g_installed = (installUiServices(), true);
}
