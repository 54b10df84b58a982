#pragma once

#include <QLabel>

#include "frame/ui/control_base.h"

// Label showing a field's DisplayText.
class TDBText : public QLabel, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBText(QWidget* parent = nullptr);
};
