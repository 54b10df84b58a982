// Data-aware and plain controls of the screens. Each is a Qt widget with a (QWidget* parent)
// constructor, so a Qt Designer layout can use it as a promoted widget with this header.
//
// Binding: in code with bind(source, "FIELD"), or in the layout with the dynamic properties
// "dataSource" (name of a data source) and "dataField", resolved by bindControls() once the
// screen has created its data sources.
//
// Handler properties (OnChange, OnExit, OnEnter, OnClick) are plain callables: assign to attach,
// assign nullptr to detach. They run through guarded(). OnChange/OnClick fire on every change of
// the control's value, also one made in code (that is why screens detach them while loading).
// Leaving a control first writes a pending edit into its field, then runs OnExit; when either
// ends with an exception (a validation refusing with MensErro) the focus stays in the control.
#pragma once

// Every control family has its own header; this one gathers them.
#include "frame/ui/check_box.h"
#include "frame/ui/combo_box.h"
#include "frame/ui/control_base.h"
#include "frame/ui/date_edit.h"
#include "frame/ui/db_text.h"
#include "frame/ui/mask_edit.h"
#include "frame/ui/memo.h"
#include "frame/ui/navigator.h"
#include "frame/ui/number_edit.h"
#include "frame/ui/radio_group.h"
#include "frame/ui/spin_edit.h"
