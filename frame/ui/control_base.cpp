/*
 * Turns Qt's focus changes into exit and enter events, ties a control to one field of a data set,
 * and binds the controls of a screen by their properties. The first control built connects one
 * watcher for the whole application, which asks the control being left before it tells the one
 * reached. Between field and control the link works both ways: data set notifications end in
 * reset(), which calls load, and an edit marked by setModified() goes out through updateData(),
 * which calls save.
 */
#include "frame/ui/control_base.h"

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <stdexcept>

#include "frame/ui/guard.h"

struct FocusWatch {
  static inline bool installed = false;
  static inline bool refocusing = false;

  static void install() {
    // Before the application object exists the flag stays false, so a later control makes the
    // connection.
    if (installed || !qApp) return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, &FocusWatch::changed);
  }

  // Exit of the control left, then enter of the control reached; moves inside one control,
  // to or from another window (dialogs, popups, activation) are no exits.
  static void changed(QWidget* old, QWidget* now) {
    if (refocusing || !old || !now) return;
    if (old->window() != now->window() || !now->window()->isVisible()) return;
    TControlEvents* from = TControlEvents::controlOf(old);
    TControlEvents* to = TControlEvents::controlOf(now);
    if (from == to) return;
    if (from) {
      // An exit handler may destroy the control; the guarded pointer then turns null and no focus
      // is set back.
      QPointer<QWidget> w = from->widget();
      bool ok = false;
      guarded([&] { ok = from->leaving(); });
      if (ok && from->OnExit) {
        TNotifyEvent h = from->OnExit;
        ok = guarded([&] { h(w.data()); });
      }
      if (!ok) {
        if (w) {
          // Setting the focus back emits focusChanged again; the flag keeps that from counting as
          // an exit of the control just reached.
          refocusing = true;
          w->setFocus(Qt::OtherFocusReason);
          refocusing = false;
        }
        return;
      }
    }
    if (!to) return;
    // Entering reloads the field's text, which runs the screen's display handler.
    guarded([&] { to->entering(); });
    if (to->OnEnter) {
      TNotifyEvent h = to->OnEnter;
      QWidget* w = to->widget();
      guarded([&] { h(w); });
    }
  }
};

TControlEvents::TControlEvents(QWidget* self) : self_(self) { FocusWatch::install(); }

TControlEvents* TControlEvents::controlOf(QWidget* w) {
  // The walk ends at the window, so a widget in a dialog is not credited to a control in the
  // window behind it.
  for (; w; w = w->parentWidget()) {
    if (auto* c = dynamic_cast<TControlEvents*>(w)) return c;
    if (w->isWindow()) break;
  }
  return nullptr;
}

void TControlEvents::fire(const TNotifyEvent& handler) {
  if (!handler) return;
  TNotifyEvent h = handler;  // the handler may detach itself
  QWidget* w = self_;
  guarded([&] { h(w); });
}

TFieldDataLink::TFieldDataLink(QWidget* control) : control_(control) {}

TFieldDataLink::~TFieldDataLink() {
  if (source_) source_->removeLink(this);
}

void TFieldDataLink::bind(TDataSource* source, const std::string& fieldName) {
  // Unlinking first also keeps a second bind to the same source from registering the link twice.
  if (source_) source_->removeLink(this);
  source_ = source;
  fieldName_ = fieldName;
  if (source_) source_->addLink(this);
  reset();
  if (stateChanged) stateChanged();
}

TField* TFieldDataLink::field() const {
  TDataSet* ds = dataSet();
  // source_ is not null at the last test, since dataSet() gives null without a source.
  if (!ds || !ds->Active() || fieldName_.empty() || !source_->Enabled) return nullptr;
  return ds->FindField(fieldName_);
}

bool TFieldDataLink::canModify() const {
  TField* f = field();
  return f && !f->ReadOnly && !f->DataSet().ReadOnly && !controlReadOnly;
}

bool TFieldDataLink::editing() const {
  TDataSet* ds = dataSet();
  return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

bool TFieldDataLink::edit() {
  if (!canModify()) return false;
  if (editing()) return true;
  return source_->Edit();
}

void TFieldDataLink::reset() {
  modified_ = false;
  if (load) load();
}

void TFieldDataLink::activeChanged() {
  reset();
  if (stateChanged) stateChanged();
}

void TFieldDataLink::recordChanged(TField* f) {
  // A null field means the whole record. A change of another field leaves the text being typed
  // alone.
  if (f == nullptr || f == field()) reset();
}

void TFieldDataLink::editingChanged() {
  if (!editing()) reset();
  if (stateChanged) stateChanged();
}

void TFieldDataLink::updateData() {
  // saving_ blocks a second write started by the first one. After a failed save modified_ stays
  // set, so the edit is still pending.
  if (!modified_ || saving_ || !field()) return;
  saving_ = true;
  try {
    if (save) save();
  } catch (...) {
    saving_ = false;
    throw;
  }
  saving_ = false;
  modified_ = false;
}

bool TFieldDataLink::focusControl(TField* f) {
  if (!f || f != field() || !control_) return false;
  // Bring hidden pages that hold the control to the front first.
  for (QWidget *child = control_, *p = control_->parentWidget(); p; child = p, p = p->parentWidget()) {
    if (auto* stack = qobject_cast<QStackedWidget*>(p)) {
      // A QTabWidget keeps its pages in a stack of its own, so the tab widget is told as well and
      // its tab bar follows.
      stack->setCurrentWidget(child);
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(child);
    }
    if (p->isWindow()) break;
  }
  control_->setFocus(Qt::OtherFocusReason);
  return true;
}

void TFieldDataLink::sourceDestroyed(TDataSource* s) {
  // The screen is being torn down: forget the source, do not reload (handlers may be gone).
  if (s == source_) source_ = nullptr;
}

void TDBControl::SetReadOnly(bool r) {
  link_.controlReadOnly = r;
  if (link_.stateChanged) link_.stateChanged();
}

void bindControls(QWidget* root, const std::function<TDataSource*(const std::string&)>& lookup) {
  if (!root) return;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  // findChildren() does not return root itself, which may be a bound control too.
  all.prepend(root);
  for (QWidget* w : all) {
    auto* bound = dynamic_cast<TDataBound*>(w);
    if (!bound) continue;
    QVariant src = w->property("dataSource");
    if (!src.isValid() || src.toString().isEmpty()) continue;
    std::string name = src.toString().toStdString();
    TDataSource* ds = lookup ? lookup(name) : nullptr;
    if (!ds)
      throw std::invalid_argument("control '" + w->objectName().toStdString() + "': unknown data source '" + name +
                                  "'");
    std::string field = w->property("dataField").toString().toStdString();
    if (bound->needsField() && field.empty())
      throw std::invalid_argument("control '" + w->objectName().toStdString() + "': no dataField");
    // Controls are bound as they are met: when a later one throws, the earlier ones stay bound.
    bound->bindSource(ds, field);
  }
}
