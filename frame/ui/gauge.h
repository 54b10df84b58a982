// The progress gauge of the bulk tools: a bar that shows how far a run is, as a count of its
// total ("37 de 120") and a percentage. Place a QProgressBar in the layout and promote it
// (header frame/ui/gauge.h). Every change repaints at once and keeps the window alive, so a loop
// on the GUI thread that advances the gauge between server calls shows each step.
#pragma once

#include <QProgressBar>

class TGauge : public QProgressBar {
 public:
  explicit TGauge(QWidget* parent = nullptr);

  int MinValue() const { return minimum(); }
  int MaxValue() const { return maximum(); }
  int Progress() const { return value(); }
  void setMinValue(int v);
  void setMaxValue(int v);  // a maximum below the minimum is taken as the minimum
  void setProgress(int v);  // held between MinValue and MaxValue
  void AddProgress(int step);
  // The text shown on the bar: "<count> de <total> (<percent>%)"; "" while nothing is set.
  QString text() const override;

 private:
  void shown();
};
