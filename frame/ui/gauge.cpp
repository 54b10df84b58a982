#include "frame/ui/gauge.h"

#include <algorithm>

#include "frame/ui/busy_indicator.h"
#include "frame/ui/long_work.h"

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

void TGauge::setMinValue(int v) {
  setRange(v, std::max(v, maximum()));
  shown();
}

void TGauge::setMaxValue(int v) {
  setRange(minimum(), std::max(v, minimum()));
  shown();
}

void TGauge::setProgress(int v) {
  setValue(std::clamp(v, minimum(), maximum()));
  shown();
}

void TGauge::AddProgress(int step) { setProgress(value() + step); }

QString TGauge::text() const {
  const int total = maximum() - minimum();
  if (total <= 0) return {};
  const int count = value() - minimum();
  const int percent = int((qint64(count) * 100) / total);
  return QStringLiteral("%1 de %2 (%3%)").arg(count).arg(total).arg(percent);
}

void TGauge::shown() {
  // The busy indicator dims the window; the panel that holds the gauge stays above it, so the
  // run can be followed.
  if (QWidget* overlay = qtBusyIndicator().overlay(); overlay && overlay->isVisible() && isVisible()) {
    QWidget* host = overlay->parentWidget();
    for (QWidget* w = this; w && w != host; w = w->parentWidget())
      if (w->parentWidget() == host) {
        w->raise();
        break;
      }
  }
  if (isVisible()) repaint();
  keepWindowAlive();
}
