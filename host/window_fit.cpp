#include "host/window_fit.h"

#include <algorithm>

namespace {
QSize withFrame(const QSize& s, const QMargins& frame) {
  return {s.width() + frame.left() + frame.right(), s.height() + frame.top() + frame.bottom()};
}
}  // namespace

bool mainWindowNeedsMaximise(const QSize& preferred, const QRect& available, const QMargins& frame) {
  const QSize outer = withFrame(preferred, frame);
  return outer.width() > available.width() || outer.height() > available.height();
}

QRect placeMainWindow(const QSize& preferred, const QRect& available, const QMargins& frame) {
  const QRect inner = available.marginsRemoved(frame);
  const QSize size(std::min(preferred.width(), inner.width()), std::min(preferred.height(), inner.height()));
  // Centred by the room left over (QRect::center rounds towards zero, off by one on the
  // negative coordinates of a screen left of the primary one).
  return {QPoint(inner.left() + (inner.width() - size.width()) / 2, inner.top() + (inner.height() - size.height()) / 2),
          size};
}
