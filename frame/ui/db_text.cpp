/*
 * Sets the label's text on link_.load, blank without a field.
 */
#include "frame/ui/db_text.h"

TDBText::TDBText(QWidget* parent) : QLabel(parent), TDBControl(this) {
  link_.load = [this] {
    TField* f = link_.field();
    setText(f ? QString::fromStdString(f->DisplayText()) : QString());
  };
  link_.stateChanged = [] {};
}
