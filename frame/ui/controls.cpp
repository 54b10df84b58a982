/*
 * Builds the screens' input controls on Qt widgets, together with the focus watch and the field
 * link that drive them. A bound control gives its link the functions load, save and stateChanged;
 * data set notifications end in load, while user input first puts the data set in edit mode and
 * then marks the link modified or writes at once. Starting an edit reloads the record, so the
 * user's value or selection is set aside and put back. loading_ separates signals caused by
 * loading from user changes. Leaving a control writes what is pending, and a refusal returns the
 * focus.
 */
#include "frame/ui/controls.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <stdexcept>

#include "frame/data/number_text.h"
#include "frame/ui/guard.h"

// ============================================================================ focus watch

struct FocusWatch {
  static inline bool installed = false;
  static inline bool refocusing = false;

  static void install() {
    // Without a QApplication there is nothing to connect to; installed stays false and the next
    // control built tries again.
    if (installed || !qApp) return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, &FocusWatch::changed);
  }

  // Exit of the control left, then enter of the control reached; moves inside one control,
  // to or from another window (dialogs, popups, activation) are no exits.
  static void changed(QWidget* old, QWidget* now) {
    // A null side means that the focus came from, or went to, no widget of this application, as
    // when the user switches programs.
    if (refocusing || !old || !now) return;
    if (old->window() != now->window() || !now->window()->isVisible()) return;
    TControlEvents* from = TControlEvents::controlOf(old);
    TControlEvents* to = TControlEvents::controlOf(now);
    // Equal also covers a move between the inner widgets of one control, such as a spin box and
    // its line edit, and a move between two widgets that belong to no control.
    if (from == to) return;
    if (from) {
      // leaving() and OnExit run screen code that may delete the control, so it is held by a
      // pointer that turns null with it.
      QPointer<QWidget> w = from->widget();
      bool ok = false;
      // The pending edit is written before OnExit runs, so the handler finds the new value in the
      // field. When leaving() refuses or throws, ok is false and OnExit is skipped.
      guarded([&] { ok = from->leaving(); });
      if (ok && from->OnExit) {
        TNotifyEvent h = from->OnExit;
        ok = guarded([&] { h(w.data()); });
      }
      if (!ok) {
        if (w) {
          // setFocus() emits focusChanged from inside this handler. Without the flag, the control
          // just reached would be asked to leave although it has not been told of its enter.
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
  for (; w; w = w->parentWidget()) {
    // TControlEvents is not a QObject, so qobject_cast cannot find it; dynamic_cast crosses from
    // the widget to its other base class.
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

// ============================================================================ field data link

namespace {
// Marks a control as showing its field: its own change signals are then not user changes.
// Cleared on every path, so a display handler that throws leaves the control working.
struct LoadingScope {
  // The end of the scope sets false whatever the flag was before, so an inner scope on the same
  // flag also ends the outer one.
  explicit LoadingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~LoadingScope() { flag_ = false; }
  bool& flag_;
};

// Shows the field's value again from a Qt event: the field's display handler is screen code.
void reload(TFieldDataLink& link) { guarded([&] { link.reset(); }); }
}  // namespace

TFieldDataLink::TFieldDataLink(QWidget* control) : control_(control) {}

TFieldDataLink::~TFieldDataLink() {
  if (source_) source_->removeLink(this);
}

void TFieldDataLink::bind(TDataSource* source, const std::string& fieldName) {
  // The link is taken off the old source first, so binding again to the same source does not
  // register it twice.
  if (source_) source_->removeLink(this);
  source_ = source;
  fieldName_ = fieldName;
  if (source_) source_->addLink(this);
  // The value is loaded before stateChanged runs, so a control adjusts its read-only state with
  // the new field already shown.
  reset();
  if (stateChanged) stateChanged();
}

TField* TFieldDataLink::field() const {
  TDataSet* ds = dataSet();
  // A disabled source counts as no field: load then shows a blank and canModify() is false.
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
  // Tested before the mode, so a read-only field is refused even while the data set is being
  // edited through other controls.
  if (!canModify()) return false;
  if (editing()) return true;
  return source_->Edit();
}

void TFieldDataLink::reset() {
  // Cleared before load, so the pending edit is dropped even when a display handler throws during
  // the load.
  modified_ = false;
  if (load) load();
}

void TFieldDataLink::activeChanged() {
  reset();
  if (stateChanged) stateChanged();
}

void TFieldDataLink::recordChanged(TField* f) {
  if (f == nullptr || f == field()) reset();
}

void TFieldDataLink::editingChanged() {
  // Back in browse mode, after a post or a cancel, the stored value is shown again. When edit mode
  // begins, nothing is reloaded here.
  if (!editing()) reset();
  if (stateChanged) stateChanged();
}

void TFieldDataLink::updateData() {
  // save writes the field, which can notify the links and come back here; saving_ ends that round.
  // A missing field leaves the edit pending.
  if (!modified_ || saving_ || !field()) return;
  saving_ = true;
  try {
    if (save) save();
  } catch (...) {
    // Only saving_ is put back: modified_ stays set, so the next exit tries to write the same text
    // again.
    saving_ = false;
    throw;
  }
  saving_ = false;
  modified_ = false;
}

bool TFieldDataLink::focusControl(TField* f) {
  if (!f || f != field() || !control_) return false;
  // Bring hidden pages that hold the control to the front first.
  for (QWidget* child = control_, *p = control_->parentWidget(); p; child = p, p = p->parentWidget()) {
    if (auto* stack = qobject_cast<QStackedWidget*>(p)) {
      // At each step child is the widget directly below p, which is the page the stack has to
      // show.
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

// Starts editing for a user change of a value control, keeping the value the user chose
// (the edit reloads the record). False when the control may not edit.
static bool beginUserChange(TFieldDataLink& link, const std::function<void()>& reapply) {
  bool ok = false;
  guarded([&] {
    // Edit mode alone is not enough, since the field or the control can be read-only while the
    // record is being edited.
    if (link.editing()) { ok = link.canModify(); return; }
    ok = link.edit();
  });
  if (!ok) {
    // The widget already shows the refused value, so the field's value is put back over it.
    reload(link);
    return false;
  }
  // Runs after the edit has started, because the reload at that moment replaced the user's value
  // with the stored one.
  reapply();
  return true;
}

// Writes the control's value now; on failure the field's value is shown again.
static void writeNow(TFieldDataLink& link) {
  // updateData() ignores a link that is not modified, and the start of the edit has just cleared
  // the mark.
  link.setModified();
  if (!guarded([&] { link.updateRecord(); })) reload(link);
}

void bindControls(QWidget* root, const std::function<TDataSource*(const std::string&)>& lookup) {
  if (!root) return;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  // The root can be a bound control itself, and findChildren() returns descendants only.
  all.prepend(root);
  for (QWidget* w : all) {
    auto* bound = dynamic_cast<TDataBound*>(w);
    if (!bound) continue;
    QVariant src = w->property("dataSource");
    if (!src.isValid() || src.toString().isEmpty()) continue;
    std::string name = src.toString().toStdString();
    TDataSource* ds = lookup ? lookup(name) : nullptr;
    if (!ds)
      throw std::invalid_argument("control '" + w->objectName().toStdString() + "': unknown data source '" + name + "'");
    std::string field = w->property("dataField").toString().toStdString();
    if (bound->needsField() && field.empty())
      throw std::invalid_argument("control '" + w->objectName().toStdString() + "': no dataField");
    // The binding is done control by control; an exception further on does not undo the ones
    // before.
    bound->bindSource(ds, field);
  }
}

// ============================================================================ edits

static bool modifiesText(QKeyEvent* e) {
  // The key sequences come first, because Ctrl+V or Ctrl+X would otherwise be turned away by the
  // modifier test below.
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
      e->matches(QKeySequence::Redo) || e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
      e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  // Other combinations with Ctrl, Alt or Meta are commands: Ctrl+C must not put the record in edit
  // mode.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  QString t = e->text();
  // Return, Tab and Escape carry control characters as text, and isPrint() leaves them out.
  return !t.isEmpty() && t[0].isPrint();
}

// Keys that change a date or spin value: typing and the arrow steps.
static bool stepsOrModifies(QKeyEvent* e) {
  return modifiesText(e) || e->key() == Qt::Key_Up || e->key() == Qt::Key_Down;
}

// A key (or input) that changes the value starts editing (AutoEdit); false when the control may
// not edit: the event is then accepted and dropped.
static bool keyMayEdit(TFieldDataLink& link, QEvent* e) {
  if (link.editing()) return true;
  bool ok = false;
  guarded([&] { ok = link.edit(); });
  // Accepting keeps Qt from passing the dropped key on to the parent widgets.
  if (!ok) e->accept();
  return ok;
}

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent), TControlEvents(this) {
  connect(this, &QLineEdit::textChanged, this, [this] { fireChange(); });
  // setCursorPosition(0) emits this signal again; the test for 0 stops the round there.
  connect(this, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
    if (now != 0) showStartWhenLocked();
  });
}

void TMaskEdit::showStartWhenLocked() {
  // A long text in an edit the user cannot type into reads from its start, not its end.
  if ((isReadOnly() || !isEnabled()) && !hasFocus()) setCursorPosition(0);
}

void TMaskEdit::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  // A click into an empty masked edit leaves the cursor where it landed, and what is typed there
  // falls off the end of the mask: typing starts at the first position instead.
  if (!mask_.mask().isEmpty() && value().isEmpty() && !isReadOnly()) setCursorPosition(0);
}

void TMaskEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::ReadOnlyChange) showStartWhenLocked();
}

void TMaskEdit::setEditMask(const QString& mask) {
  if (mask == mask_.mask()) return;
  // The value is taken through the old mask before the new one replaces it, and is then shown
  // under the new one.
  QString v = value();
  mask_ = TEditMask(mask);
  setInputMask(mask_.qtInputMask());
  showValue(v);
}

QString TMaskEdit::value() const { return mask_.empty() ? text() : mask_.extract(displayText()); }

void TMaskEdit::showValue(const QString& v) {
  QString shown = mask_.format(v);
  // Setting the text only when it differs spares an OnChange for a reload of the same value.
  // Without a mask the plain text is compared too, since displayText() follows the echo mode.
  if (shown != displayText() || (mask_.empty() && v != text())) setText(shown);
  if (!mask_.empty()) setCursorPosition(0);
  showStartWhenLocked();
}

std::string TMaskEdit::Text() const { return value().toStdString(); }
void TMaskEdit::SetText(const std::string& v) { showValue(QString::fromStdString(v)); }

// --- TDBEdit

TDBEdit::TDBEdit(QWidget* parent) : TMaskEdit(parent), TDBControl(this) {
  link_.load = [this] { loadField(); };
  // field() is not tested for null here: updateData() calls save only when the link has a field.
  link_.save = [this] { link_.field()->setText(value().toStdString()); };
  link_.stateChanged = [this] { updateState(); };
  // textEdited comes from user input only, so setText() from code does not mark the link as
  // modified.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (loading_) return;
    if (!link_.editing()) {
      // A change that did not come through a key (context menu paste): start editing now.
      QString typed = displayText();
      if (!beginUserChange(link_, [&] { loading_ = true; setText(typed); loading_ = false; })) return;
    }
    // Set after the edit has started, because the reload at the start clears the mark.
    link_.setModified();
  });
  updateState();
}

void TDBEdit::setOwnMask(const QString& mask) {
  // An empty mask gives the choice back to the field's own EditMask.
  ownMask_ = mask;
  hasOwnMask_ = !mask.isEmpty();
  loadField();
}

void TDBEdit::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  QString m = hasOwnMask_ ? ownMask_ : f ? QString::fromStdString(f->EditMask) : QString();
  if (m != mask_.mask()) {
    // The mask is changed directly and not by setEditMask(), which would show the old text once
    // more under the new mask before the field's value comes in.
    mask_ = TEditMask(m);
    setInputMask(mask_.qtInputMask());
  }
  if (f) {
    // The plain text is for an edit in use that may change the field. When leaving() calls this
    // the focus has already moved on, so the display text is chosen.
    bool editText = hasFocus() && link_.canModify();
    showValue(QString::fromStdString(editText ? f->Text() : f->DisplayText()));
    // The field's width limits typing, unless a display handler shows longer texts.
    setMaxLength(f->Size() > 0 && mask_.empty() && !f->OnGetText ? f->Size() : 32767);
  } else {
    showValue({});
  }
}

void TDBEdit::updateState() { QLineEdit::setReadOnly(!link_.canModify()); }

bool TDBEdit::insertFits(const QString& inserted) {
  TField* f = link_.field();
  // 32767 is what loadField() sets for a field without a limit, so it counts as no limit here.
  if (!f || !mask_.empty() || maxLength() >= 32767) return true;
  // The selected text is replaced, so it does not count: with a limit of 10, a text of 8 with 3
  // selected takes 5 more characters.
  const qsizetype length = displayText().size() - selectedText().size() + inserted.size();
  if (length <= maxLength()) return true;
  const std::string name = f->DisplayName();
  // Qt would cut the inserted text at the limit without a word. The error is raised inside
  // guarded() so that it is reported like a refused write.
  guarded([&] {
    throw std::length_error("O valor do campo '" + name + "' passa de " + std::to_string(maxLength()) +
                            " caracteres: o texto tem " + std::to_string(length) + ".");
  });
  return false;
}

void TDBEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  // The menu's paste goes through the same width check as Ctrl+V.
  for (QAction* a : menu->actions())
    if (a->objectName() == QLatin1String("edit-paste") ||
        a->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste"))) {
      // Qt's own paste is still connected to the action and would run beside the checked one.
      QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
      connect(a, &QAction::triggered, this, [this] {
        if (insertFits(QGuiApplication::clipboard()->text())) paste();
      });
    }
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void TDBEdit::dropEvent(QDropEvent* e) {
  if (e->mimeData() && e->mimeData()->hasText() && !insertFits(e->mimeData()->text())) {
    e->ignore();
    return;
  }
  TMaskEdit::dropEvent(e);
}

void TDBEdit::keyPressEvent(QKeyEvent* e) {
  // Escape is used up while an edit is pending and restores the field's value; with nothing
  // pending it goes on to the base class.
  if (e->key() == Qt::Key_Escape && link_.modified()) {
    reload(link_);
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste) && !insertFits(QGuiApplication::clipboard()->text())) {
    e->accept();
    return;
  }
  if (modifiesText(e) && !link_.editing()) {
    int pos = cursorPosition();
    int selStart = selectionStart(), selLen = selectedText().size();
    QString before = displayText();
    if (!keyMayEdit(link_, e)) return;
    // The saved positions fit only the same text. If starting the edit changed it, the cursor
    // stays where the reload put it.
    if (displayText() == before) {
      if (selStart >= 0) setSelection(selStart, selLen);
      else setCursorPosition(pos);
    }
  }
  QLineEdit::keyPressEvent(e);
}

void TDBEdit::inputMethodEvent(QInputMethodEvent* e) {
  // The length is tested before the edit starts, so a refused text does not leave the record in
  // edit mode. Text still being composed has no commit string and passes.
  if (!e->commitString().isEmpty() && !insertFits(e->commitString())) return;
  if (!e->commitString().isEmpty() && !keyMayEdit(link_, e)) return;
  QLineEdit::inputMethodEvent(e);
}

void TDBEdit::entering() {
  // Shows the text for editing in place of the display text, unless something typed is still
  // waiting to be written.
  if (!link_.modified()) loadField();
}

bool TDBEdit::leaving() {
  bool ok = guarded([&] { link_.updateRecord(); });
  // The edit text gives way to the display text; a failing display handler does not keep the focus.
  if (ok && !link_.modified()) guarded([&] { loadField(); });
  return ok;
}

// --- TNumberEdit

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent), TControlEvents(this), TDBControl(this) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!reshowing_) fireChange();
  });
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!loading_ && link_.source()) link_.setModified();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    // A text without a value clears the field to null; it does not store 0.
    TField* f = link_.field();
    // A text that is not a number raises here: the field keeps its value and the focus stays.
    if (auto v = parsed()) f->setAsFloat(*v);
    else f->Clear();
  };
  link_.stateChanged = [this] {
    // An unbound edit keeps the read-only state the screen gave it.
    if (link_.source()) QLineEdit::setReadOnly(!link_.canModify());
  };
}


std::optional<double> TNumberEdit::parsed() const {
  // Keeps two cases apart: a text that is not a number throws, a blank one gives no value. Value()
  // turns the latter into 0, and IsValid() asks the same question without throwing.
  const std::string typed = text().toStdString();
  const std::string error = userNumberError(typed, decimals_);
  if (!error.empty()) throw std::invalid_argument(error);
  return parseUserNumber(typed, decimals_);
}

bool TNumberEdit::IsValid() const { return userNumberError(text().toStdString(), decimals_).empty(); }

double TNumberEdit::Value() const { return parsed().value_or(0.0); }

void TNumberEdit::setValue(double v) {
  QString s = QString::fromStdString(formatUserNumber(v, decimals_, true));
  // Showing the same number again emits no textChanged, so OnChange stays quiet.
  if (s != text()) setText(s);
}

void TNumberEdit::setDecimals(int d) {
  decimals_ = std::max(0, d);
  // Value() throws on a text that is not a number, so such a text is left as typed until the exit
  // check refuses it.
  if (!IsEmpty() && IsValid()) setValue(Value());
}

void TNumberEdit::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  if (f && !f->IsNull()) setValue(f->AsFloat());
  else setText({});
}

void TNumberEdit::keyPressEvent(QKeyEvent* e) {
  QString t = e->text();
  bool printable = !t.isEmpty() && t[0].isPrint() && !(e->modifiers() & Qt::ControlModifier);
  // Letters are dropped at the key. Pasted text does not pass here; leaving() refuses it when it
  // is not a number.
  if (printable && !QStringLiteral("0123456789,.-").contains(t[0])) {
    e->accept();
    return;
  }
  if (link_.source() && modifiesText(e) && !link_.editing()) {
    // Starting the edit reloads the text: keep the selection the key acts on.
    const int pos = cursorPosition();
    const int selStart = selectionStart(), selLen = int(selectedText().size());
    const QString before = text();
    if (!keyMayEdit(link_, e)) return;
    // If the reload showed the number in another form, the old cursor position would point to the
    // wrong digit, so it is restored for the same text only.
    if (text() == before) {
      if (selStart >= 0) setSelection(selStart, selLen);
      else setCursorPosition(pos);
    }
  }
  QLineEdit::keyPressEvent(e);
}

void TNumberEdit::entering() {}

bool TNumberEdit::leaving() {
  // Bound or not, a text that is not a number is refused with its message and keeps the focus.
  bool ok = guarded([&] {
    (void)parsed();
    link_.updateRecord();
  });
  if (ok && !IsEmpty()) {
    // Shown as stored: rounded to its decimals. The new text is no change of the value ("600"
    // shown "600,00"), so OnChange, which screens use to start an edit, does not hear of it.
    const double v = Value();
    LoadingScope loading(loading_);
    // "600" equals its value 600, so only the look changes and OnChange stays quiet. When rounding
    // altered the number the two differ, and OnChange runs.
    reshowing_ = parseUserNumber(text().toStdString()) == v;  // as typed, not rounded
    setValue(v);
    reshowing_ = false;
  }
  return ok;
}

// --- TDateEditPlus

namespace {
// The minimum date stands for "no date", so 01/01/1900 itself cannot be entered.
const QDate kNullDate(1900, 1, 1);

// Calendar with our own weekday header (exact names, Sunday first).
class TCalendarPlus : public QCalendarWidget {
 public:
  explicit TCalendarPlus(QWidget* parent) : QCalendarWidget(parent) {
    setFirstDayOfWeek(Qt::Sunday);
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Without the week number column the seven labels stand over the seven day columns.
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("weekdayHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto& names = TDateEditPlus::WeekdayNames();
    // Every column as wide as the longest name, so that no name is cut or runs into the next.
    int widest = 0;
    for (const QString& n : names) widest = std::max(widest, header->fontMetrics().horizontalAdvance(n) + 8);
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto* l = new QLabel(names[i], header);
      l->setObjectName(QStringLiteral("weekday%1").arg(i));
      l->setAlignment(Qt::AlignCenter);
      l->setMinimumWidth(widest);
      row->addWidget(l, 1);
    }
    setMinimumWidth(widest * int(names.size()) + 8);
    // Position 1 puts the names between the navigation bar and the days. In a layout of another
    // kind there is no such place, and the header is hidden.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(1, header);
    else header->hide();
  }

 protected:
  // An empty date holds the minimum (1900): the calendar opens on the current month instead.
  void showEvent(QShowEvent* e) override {
    QCalendarWidget::showEvent(e);
    if (selectedDate() <= kNullDate) {
      const QDate today = QDate::currentDate();
      setCurrentPage(today.year(), today.month());
    }
  }
};
}  // namespace

const std::vector<QString>& TDateEditPlus::WeekdayNames() {
  // The order must agree with setFirstDayOfWeek(Qt::Sunday) in the calendar, or the names stand
  // over the wrong days.
  static const std::vector<QString> names = {
      QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"), QStringLiteral("Quarta"),
      QStringLiteral("Quinta"),  QStringLiteral("Sexta"),   QStringLiteral("Sábado")};
  return names;
}

TDateEditPlus::TDateEditPlus(QWidget* parent) : QDateEdit(parent), TControlEvents(this), TDBControl(this) {
  setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  setMinimumDate(kNullDate);
  // Qt shows this text in place of the minimum date and needs at least one character, so a single
  // blank makes the edit look empty.
  setSpecialValueText(QStringLiteral(" "));
  // Must come before setCalendarWidget(): Qt takes a calendar only once the popup is switched on.
  setCalendarPopup(true);
  setCalendarWidget(new TCalendarPlus(this));
  QDateEdit::setDate(kNullDate);
  connect(this, &QDateEdit::dateChanged, this, [this](QDate d) {
    // A change made while the edit does not have the focus comes from code: it fires OnChange but
    // is not written to the field.
    if (!loading_ && link_.source() && hasFocus()) {
      if (!beginUserChange(link_, [&] { loading_ = true; QDateEdit::setDate(d); loading_ = false; })) return;
      writeNow(link_);
    }
    fireChange();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    TField* f = link_.field();
    if (auto d = Date()) f->setAsDateTime(*d);  // a typed impossible date raises: nothing stored
    else f->Clear();
  };
  link_.stateChanged = [this] {
    if (link_.source()) QDateEdit::setReadOnly(!link_.canModify());
  };
}

bool TDateEditPlus::IsNull() const {
  if (typing_) {
    try {
      return !typedDate().has_value();
    } catch (const std::invalid_argument&) {
      // "31/02/2024" is no date, yet something was typed, so it does not count as null; Date()
      // throws for it.
      return false;
    }
  }
  return date() <= kNullDate;
}

std::optional<DateTime> TDateEditPlus::Date() const {
  QDate d;
  // While the user types, date() still holds the old date, so the typed text decides.
  if (typing_) {
    auto t = typedDate();
    if (!t) return std::nullopt;
    d = *t;
  } else {
    if (date() <= kNullDate) return std::nullopt;
    d = date();
  }
  return DateTime::fromParts(d.year(), d.month(), d.day());
}

void TDateEditPlus::setDate(const std::optional<DateTime>& d) {
  // A date set by code or by a reload replaces a half-typed text.
  typing_ = false;
  typed_.clear();
  QDateEdit::setDate(d ? QDate(d->year(), d->month(), d->day()) : kNullDate);
}

void TDateEditPlus::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  if (f && !f->IsNull()) setDate(f->AsDateTime());
  else setDate(std::nullopt);
}

static QString withSeparators(const QString& typed);

std::optional<QDate> TDateEditPlus::typedDate() const {
  const QString t = typed_.trimmed();
  if (t.isEmpty()) return std::nullopt;
  int d = 0, m = 0, y = 0;
  bool ok = false;
  // Two forms are taken: day and month of one or two digits with a four-digit year, as in
  // 5/3/2024, or eight digits without separators. A two-digit year is refused.
  const QStringList parts = t.split(QLatin1Char('/'));
  if (parts.size() == 3 && !parts[0].isEmpty() && parts[0].size() <= 2 && !parts[1].isEmpty() &&
      parts[1].size() <= 2 && parts[2].size() == 4) {
    bool a, b, c;
    d = parts[0].toInt(&a);
    m = parts[1].toInt(&b);
    y = parts[2].toInt(&c);
    ok = a && b && c;
  } else if (parts.size() == 1 && t.size() == 8) {
    // "05032024" is cut into 05, 03 and 2024.
    bool a, b, c;
    d = t.left(2).toInt(&a);
    m = t.mid(2, 2).toInt(&b);
    y = t.mid(4).toInt(&c);
    ok = a && b && c;
  }
  // A text of another form leaves all three numbers at 0, which is not a valid date either.
  const QDate date(y, m, d);
  if (!ok || !date.isValid() || date <= kNullDate)
    throw std::invalid_argument("\"" + withSeparators(t).toStdString() + "\" não é uma data válida.");
  return date;
}

static QString withSeparators(const QString& typed) {
  // Digits typed without separators are shown with them, as the date will read.
  QString shown = typed;
  if (!typed.contains(QLatin1Char('/'))) {
    // The later separator goes in first, so that it does not shift the place of the earlier one:
    // "05032024" becomes "0503/2024", then "05/03/2024".
    if (shown.size() > 4) shown.insert(4, QLatin1Char('/'));
    if (shown.size() > 2) shown.insert(2, QLatin1Char('/'));
  }
  return shown;
}

void TDateEditPlus::showTyped() {
  const QString shown = withSeparators(typed_);
  lineEdit()->setText(shown);
  // Typing adds at the end of typed_ and Backspace takes from there, so the cursor is kept at the
  // end too.
  lineEdit()->setCursorPosition(int(shown.size()));
}

bool TDateEditPlus::takeTyped() {
  if (!typing_) return true;
  std::optional<QDate> d;
  try {
    d = typedDate();
  } catch (const std::invalid_argument&) {
    // The typed text stays as it is; leaving() calls typedDate() itself to get the message out.
    return false;
  }
  // Ended before the date is set, so that validate() and Date() follow the held date again.
  typing_ = false;
  typed_.clear();
  const QDate value = d ? *d : kNullDate;
  {
    // dateChanged must not start an edit and write from here; the field is written by leaving().
    LoadingScope loading(loading_);
    QDateEdit::setDate(value);
  }
  // Brings the text to the display format: 5/3/2024 as typed then reads 05/03/2024.
  lineEdit()->setText(value <= kNullDate ? specialValueText() : textFromDateTime(QDateTime(value, QTime())));
  // Typing the date already held emits no dateChanged, so the change is reported here.
  fireChange();
  return true;
}

QValidator::State TDateEditPlus::validate(QString& input, int& pos) const {
  if (typing_) return QValidator::Intermediate;  // our own text until it is taken
  return QDateEdit::validate(input, pos);
}

void TDateEditPlus::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  const bool digit = !t.isEmpty() && (t[0].isDigit() || t[0] == QLatin1Char('/')) &&
                     !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  const bool erase = e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
  // Taken before keyMayEdit(), whose reload can change the text and its selection. With everything
  // selected, the next key replaces the whole text.
  const bool allSelected = !lineEdit()->selectedText().isEmpty() &&
                           lineEdit()->selectedText().size() == lineEdit()->text().size();
  if (e->matches(QKeySequence::SelectAll)) {
    // The whole text, typed or shown: Qt's date edit would keep to one part of it.
    lineEdit()->selectAll();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape && typing_) {
    typing_ = false;
    typed_.clear();
    // A bound edit shows the field again; an unbound one goes back to the date it held before the
    // typing.
    if (link_.source()) reload(link_);
    else lineEdit()->setText(IsNull() ? specialValueText() : textFromDateTime(QDateTime(date(), QTime())));
    e->accept();
    return;
  }
  // Erasing in a shown date that is not fully selected is left to Qt, which works on one part of
  // the date.
  if (digit || (erase && (typing_ || allSelected || IsNull()))) {
    // Comes before the typing state is set: the reload calls setDate(), which would clear it.
    if (link_.source() && !keyMayEdit(link_, e)) return;
    if (!typing_ || allSelected) {
      typing_ = true;
      typed_.clear();
    }
    if (digit) {
      // Ten characters are the length of dd/mm/yyyy.
      if (typed_.size() < 10) typed_ += t[0];
    } else if (e->key() == Qt::Key_Backspace && !allSelected) {
      typed_.chop(1);
    }
    if (link_.source()) link_.setModified();
    showTyped();
    e->accept();
    return;
  }
  if (typing_ && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
    // The typed date is taken first, so the step starts from it. An impossible date stays on
    // screen and the key does nothing.
    if (!takeTyped()) {
      e->accept();
      return;
    }
  }
  if (link_.source() && stepsOrModifies(e) && !keyMayEdit(link_, e)) return;
  QDateEdit::keyPressEvent(e);
}

void TDateEditPlus::focusOutEvent(QFocusEvent* e) {
  // A typed text is taken here or kept for the exit check: the base would put the old date back.
  if (typing_) {
    QWidget::focusOutEvent(e);
    return;
  }
  QDateEdit::focusOutEvent(e);
}

void TDateEditPlus::focusInEvent(QFocusEvent* e) {
  QDateEdit::focusInEvent(e);
  // Back after a refused exit: the base shows its own value again; the typed text is still the
  // one being edited.
  if (typing_) {
    showTyped();
    lineEdit()->selectAll();
  }
}

void TDateEditPlus::entering() {}

bool TDateEditPlus::leaving() {
  return guarded([&] {
    if (typing_) {
      (void)typedDate();  // an impossible date raises its message here; the focus stays
      const bool wasModified = link_.modified();
      takeTyped();
      // takeTyped() runs OnChange, and a handler that reloads the link would clear the mark, so it
      // is set again before the write.
      if (wasModified) link_.setModified();
    }
    link_.updateRecord();
  });
}

// --- TSpinEdit

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent), TControlEvents(this), TDBControl(this) {
  setRange(0, 999999);
  connect(this, &QSpinBox::valueChanged, this, [this](int v) {
    if (!loading_ && link_.source() && hasFocus()) {
      // Starting the edit of a null field blanks the box again, so both the number and the
      // not-empty state are put back.
      if (!beginUserChange(link_, [&] { loading_ = true; setValue(v); setEmpty(false); loading_ = false; })) return;
      writeNow(link_);
    }
    fireChange();
  });
  // Clearing the text is a change of its own: the value may not move (a blank shows the minimum).
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    if (loading_) return;
    const bool blank = t.trimmed().isEmpty();
    // Further typing that keeps the box blank, or keeps it filled, is no change between null and a
    // number.
    if (blank == empty_) return;
    if (!blank) {
      setEmpty(false);
      return;
    }
    if (link_.source()) {
      if (!beginUserChange(link_, [&] { loading_ = true; setEmpty(true); loading_ = false; })) return;
      setEmpty(true);
      writeNow(link_);
    } else {
      setEmpty(true);
    }
    fireChange();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    // The box always holds some number, so empty_ is what tells null from the minimum.
    if (empty_) link_.field()->Clear();
    else link_.field()->setAsInteger(value());
  };
  link_.stateChanged = [this] {
    if (link_.source()) QSpinBox::setReadOnly(!link_.canModify());
  };
}

void TSpinEdit::setEmpty(bool empty) {
  if (empty_ == empty) return;
  empty_ = empty;
  if (empty_) lineEdit()->clear();
  else lineEdit()->setText(textFromValue(value()));
}

void TSpinEdit::Clear() {
  const bool was = empty_;
  {
    LoadingScope loading(loading_);
    // The number under the blank is the minimum, which is where stepBy() starts when the user
    // steps out of blank.
    setValue(minimum());
    empty_ = true;
    lineEdit()->clear();
  }
  if (!was) fireChange();
}

void TSpinEdit::SetText(const std::string& s) {
  const QString t = QString::fromStdString(s).trimmed();
  if (t.isEmpty()) {
    Clear();
    return;
  }
  bool ok = false;
  int v = t.toInt(&ok);
  // A text that is not an integer, or one too large for int, leaves the box unchanged.
  if (!ok) return;
  const bool wasEmpty = empty_;
  empty_ = false;
  // Setting the number already held emits no valueChanged. Going from blank to "0" with a minimum
  // of 0 therefore writes the text and fires OnChange by hand.
  if (v != value()) setValue(v);
  else {
    lineEdit()->setText(textFromValue(value()));
    if (wasEmpty) fireChange();
  }
}

// Qt asks for this text whenever it redraws the value, so a blank box stays blank.
QString TSpinEdit::textFromValue(int v) const { return empty_ ? QString() : QSpinBox::textFromValue(v); }

QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
  // Qt takes a blank number as unfinished; here it is a full answer meaning null, and fixup()
  // leaves it alone for the same reason.
  if (input.trimmed().isEmpty()) return QValidator::Acceptable;
  return QSpinBox::validate(input, pos);
}

void TSpinEdit::fixup(QString& input) const {
  if (input.trimmed().isEmpty()) return;
  QSpinBox::fixup(input);
}

void TSpinEdit::stepBy(int steps) {
  if (empty_) {
    // The first step out of blank lands on the minimum (a user change, written when bound).
    empty_ = false;
    // With the minimum already held, setValue() would emit nothing, so text, write and OnChange
    // are done here. In a blank box with range 0 to 999999 the first step up shows 0, not 1.
    if (value() == minimum()) {
      lineEdit()->setText(textFromValue(value()));
      if (link_.source() && hasFocus()) {
        if (!beginUserChange(link_, [&] { loading_ = true; empty_ = false; lineEdit()->setText(textFromValue(value())); loading_ = false; }))
          return;
        writeNow(link_);
      }
      fireChange();
    } else {
      setValue(minimum());
    }
    return;
  }
  QSpinBox::stepBy(steps);
}

void TSpinEdit::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  if (f && !f->IsNull()) {
    // textFromValue() gives a blank while empty_ is set, so the flag goes off before the number is
    // set.
    empty_ = false;
    setValue(int(f->AsInteger()));
    lineEdit()->setText(textFromValue(value()));
  } else {
    setValue(minimum());
    empty_ = true;
    lineEdit()->clear();
  }
}

void TSpinEdit::keyPressEvent(QKeyEvent* e) {
  if (link_.source() && stepsOrModifies(e) && !link_.editing()) {
    // Starting the edit reloads the text: keep the selection the key acts on.
    QLineEdit* le = lineEdit();
    const int pos = le->cursorPosition();
    const int selStart = le->selectionStart(), selLen = int(le->selectedText().size());
    const QString before = le->text();
    if (!keyMayEdit(link_, e)) return;
    if (le->text() == before) {
      if (selStart >= 0) le->setSelection(selStart, selLen);
      else le->setCursorPosition(pos);
    }
  }
  QSpinBox::keyPressEvent(e);
}

bool TSpinEdit::leaving() { return guarded([&] { link_.updateRecord(); }); }

// --- TDBMemo

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TControlEvents(this), TDBControl(this) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also comes from setPlainText(), so loading_ is what keeps a reload from marking
    // the link. SetText() on a bound memo does count as an edit.
    if (!loading_ && link_.source()) link_.setModified();
    fireChange();
  });
  link_.load = [this] { loadField(); };
  link_.save = [this] { link_.field()->setText(toPlainText().toStdString()); };
  link_.stateChanged = [this] {
    if (link_.source()) QPlainTextEdit::setReadOnly(!link_.canModify());
  };
}

void TDBMemo::SetText(const std::string& s) { setPlainText(QString::fromStdString(s)); }

void TDBMemo::loadField() {
  if (!link_.source()) return;
  LoadingScope loading(loading_);
  TField* f = link_.field();
  QString t = f ? QString::fromStdString(f->Text()) : QString();
  // setPlainText() resets the undo history and the cursor, so an equal text is not set again.
  if (t != toPlainText()) setPlainText(t);
}

void TDBMemo::keyPressEvent(QKeyEvent* e) {
  // Return adds a line, but its text is not printable and modifiesText() does not report it.
  bool changes = modifiesText(e) || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (link_.source() && changes && !link_.editing()) {
    // The reload at the start of an edit may set the text again and lose the cursor, so it is kept
    // and restored.
    QTextCursor c = textCursor();
    if (!keyMayEdit(link_, e)) return;
    setTextCursor(c);
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TDBMemo::entering() {}

bool TDBMemo::leaving() { return guarded([&] { link_.updateRecord(); }); }

// ============================================================================ lists

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent), TControlEvents(this) {
  setEditable(false);
  // currentIndexChanged also reports changes made by code and by loading; activated comes from the
  // user alone, so OnClick does not run for those.
  connect(this, &QComboBox::currentIndexChanged, this, [this] { fireChange(); });
  connect(this, &QComboBox::activated, this, [this] { fireClick(); });
}

void TComboBox::setItems(const std::vector<std::string>& items) {
  QStringList l;
  for (const auto& s : items) l << QString::fromStdString(s);
  clear();
  addItems(l);
  // Qt selects the first entry when an empty list is filled; the list is to start with nothing
  // chosen.
  setCurrentIndex(-1);
}

std::vector<std::string> TComboBox::Items() const {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) out.push_back(itemText(i).toStdString());
  return out;
}

void TComboBox::SetText(const std::string& s) { setCurrentIndex(findText(QString::fromStdString(s), Qt::MatchExactly)); }

TDBComboBox::TDBComboBox(QWidget* parent) : TComboBox(parent), TDBControl(this) {
  // TComboBox connected to activated first, so OnClick runs before the field is written.
  connect(this, &QComboBox::activated, this, [this](int i) { picked(i); });
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    // A stored text that is not in the list shows as no selection, and saving then leaves it as it
    // is.
    if (currentIndex() >= 0) link_.field()->setText(currentText().toStdString());
  };
  // Nothing to adjust: the key, mouse and wheel handlers ask canModify() at each event.
  link_.stateChanged = [] {};
}

void TDBComboBox::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  setCurrentIndex(f ? findText(QString::fromStdString(f->Text()), Qt::MatchExactly) : -1);
}

void TDBComboBox::picked(int index) {
  if (loading_ || index < 0) return;
  // The choice is kept as text, because the index can move when screen code refills the list while
  // the edit starts.
  QString chosen = itemText(index);
  if (!beginUserChange(link_, [&] { loading_ = true; setCurrentIndex(findText(chosen, Qt::MatchExactly)); loading_ = false; }))
    return;
  writeNow(link_);
  reload(link_);  // an entry the field refused shows the stored value again
}

void TDBComboBox::keyPressEvent(QKeyEvent* e) {
  // Tab and Shift+Tab still pass, so the keyboard can move out of a locked list.
  if (!link_.canModify() && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) {
    e->accept();
    return;
  }
  QComboBox::keyPressEvent(e);
}

void TDBComboBox::mousePressEvent(QMouseEvent* e) {
  if (!link_.canModify()) {
    // A locked list takes the focus on a click, but does not open.
    setFocus(Qt::MouseFocusReason);
    e->accept();
    return;
  }
  QComboBox::mousePressEvent(e);
}

void TDBComboBox::wheelEvent(QWheelEvent* e) {
  if (!link_.canModify()) {
    e->accept();
    return;
  }
  QComboBox::wheelEvent(e);
}

bool TDBComboBox::leaving() { return guarded([&] { link_.updateRecord(); }); }

// ============================================================================ check boxes

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent), TControlEvents(this) {
  // toggled is also emitted when code or a reload changes the box, so OnClick runs then too.
  connect(this, &QCheckBox::toggled, this, [this] { fireClick(); });
}

static bool matchesValue(const std::string& text, const std::string& values) {
  QString t = QString::fromStdString(text);
  // The values are separated by semicolons and compared without regard to case: "s" matches "S;1".
  // Blanks around a value count.
  for (const QString& v : QString::fromStdString(values).split(QLatin1Char(';')))
    if (t.compare(v, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// "S;1" gives "S". Without a semicolon find() returns npos and the whole text is the value.
static std::string firstValue(const std::string& values) { return values.substr(0, values.find(';')); }

TDBCheckBox::TDBCheckBox(QWidget* parent) : TCheckBox(parent), TDBControl(this) {
  link_.load = [this] { loadField(); };
  link_.save = [this] { link_.field()->setText(firstValue(isChecked() ? ValueChecked : ValueUnchecked)); };
  link_.stateChanged = [] {};
}

void TDBCheckBox::setValues(std::string checked, std::string unchecked) {
  ValueChecked = std::move(checked);
  ValueUnchecked = std::move(unchecked);
  loadField();
}

void TDBCheckBox::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  // A text outside ValueChecked shows as unchecked, even when it is not in ValueUnchecked either.
  setChecked(f && matchesValue(f->Text(), ValueChecked));
}

void TDBCheckBox::nextCheckState() {
  bool want = !isChecked();
  // Qt would switch the box here by itself. It has not changed yet, so there is nothing to put
  // back after the edit starts.
  if (!beginUserChange(link_, [] {})) return;
  // The new state comes back through the field, so handlers see the field already written.
  guarded([&] { link_.field()->setText(firstValue(want ? ValueChecked : ValueUnchecked)); });
  reload(link_);
}

// A click writes at once, so nothing is pending on exit.
bool TDBCheckBox::leaving() { return true; }

// ============================================================================ radio groups

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), TControlEvents(this) {
  group_ = new QButtonGroup(this);
  grid_ = new QGridLayout(this);
  // idClicked comes from clicks only, so setChecked() in showIndex() does not lead back here.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (settingIndex_ || id == index_) return;
    if (!userPicks(id)) {
      // Qt has already marked the clicked button, so the marks are set again from index_.
      showIndex();  // refused, or already applied through the field
      return;
    }
    changed(id);
  });
}

void TRadioGroup::setItems(const std::vector<std::string>& items) {
  items_ = items;
  rebuild();
}

void TRadioGroup::setColumns(int c) {
  // rebuild() divides by the column count, so it is kept at 1 or more.
  columns_ = std::max(1, c);
  rebuild();
}

void TRadioGroup::rebuild() {
  for (QRadioButton* b : buttons_) delete b;
  buttons_.clear();
  // Rounded up, and filled column by column: 5 items in 2 columns give (5 + 2 - 1) / 2 = 3 rows,
  // and item 3 stands in row 0 of column 1.
  int rows = (int(items_.size()) + columns_ - 1) / columns_;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items_[i]), this);
    b->setObjectName(QStringLiteral("item%1").arg(i));
    group_->addButton(b, int(i));
    grid_->addWidget(b, rows ? int(i) % rows : 0, rows ? int(i) / rows : 0);
    buttons_.push_back(b);
  }
  int keep = index_ < int(items_.size()) ? index_ : -1;
  // Set to none first, so that setItemIndex() takes the kept index as a change and runs
  // indexChanged() and OnClick for it.
  index_ = -1;
  setItemIndex(keep);
}

int TRadioGroup::ItemIndex() const { return index_; }

QRadioButton* TRadioGroup::button(int i) const {
  return i >= 0 && std::size_t(i) < buttons_.size() ? buttons_[std::size_t(i)] : nullptr;
}

void TRadioGroup::showIndex() {
  settingIndex_ = true;
  // An exclusive group does not let its marked button be cleared, which index -1 needs, so
  // exclusivity is off for the moment.
  group_->setExclusive(false);
  for (std::size_t k = 0; k < buttons_.size(); ++k) buttons_[k]->setChecked(int(k) == index_);
  group_->setExclusive(true);
  settingIndex_ = false;
}

void TRadioGroup::setItemIndex(int i) {
  if (i < -1 || i >= int(items_.size())) i = -1;
  if (i == index_) {
    // The same index only renews the marks; OnClick does not run.
    showIndex();
    return;
  }
  index_ = i;
  showIndex();
  changed(i);
}

void TRadioGroup::changed(int index) {
  // A click arrives here with the old index still stored; it is set before the handlers run, so
  // ItemIndex() gives them the new one.
  index_ = index;
  indexChanged(index);
  fireClick();
}

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : TRadioGroup(parent), TDBControl(this) {
  link_.load = [this] { loadField(); };
  link_.save = [this] {
    if (ItemIndex() >= 0) link_.field()->setText(valueOf(ItemIndex()));
  };
  link_.stateChanged = [] {};
}

void TDBRadioGroup::setValues(const std::vector<std::string>& values) {
  values_ = values;
  loadField();
}

std::string TDBRadioGroup::valueOf(int index) const {
  // Without a list of values the captions themselves are what the field stores. An index past a
  // shorter list gives an empty text.
  const auto& src = values_.empty() ? Items() : values_;
  return index >= 0 && std::size_t(index) < src.size() ? src[std::size_t(index)] : std::string();
}

void TDBRadioGroup::loadField() {
  LoadingScope loading(loading_);
  TField* f = link_.field();
  int found = -1;
  if (f) {
    std::string t = f->Text();
    const auto& src = values_.empty() ? Items() : values_;
    // The first match wins when a value stands twice; without a match no button is marked.
    for (std::size_t i = 0; i < src.size(); ++i)
      if (sameText(src[i], t)) { found = int(i); break; }
  }
  setItemIndex(found);
}

bool TDBRadioGroup::userPicks(int index) {
  if (loading_) return true;
  if (!beginUserChange(link_, [] {})) return false;
  // If the field refuses the value, the reload finds the old one and marks its button again.
  guarded([&] { link_.field()->setText(valueOf(index)); });
  reload(link_);
  return false;  // the index came back through the field
}

void TDBRadioGroup::indexChanged(int) {}

bool TDBRadioGroup::leaving() { return true; }

// ============================================================================ display

TDBText::TDBText(QWidget* parent) : QLabel(parent), TDBControl(this) {
  link_.load = [this] {
    TField* f = link_.field();
    setText(f ? QString::fromStdString(f->DisplayText()) : QString());
  };
  link_.stateChanged = [] {};
}

// ============================================================================ navigator

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  const std::pair<TNavigateBtn, const char*> defs[] = {
      {nbFirst, "|<"}, {nbPrior, "<"}, {nbNext, ">"}, {nbLast, ">|"}, {nbInsert, "+"},
      {nbDelete, "-"}, {nbEdit, "^"},  {nbPost, "\u2713"}, {nbCancel, "x"}};
  // The names are taken in turn beside defs, so both lists must keep the same order.
  static const char* names[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel"};
  int k = 0;
  for (auto [b, text] : defs) {
    auto* btn = new QToolButton(this);
    btn->setText(QString::fromUtf8(text));
    btn->setObjectName(QStringLiteral("nb") + QLatin1String(names[k++]));
    // A click does not move the focus, so the control being edited gets no exit from it.
    btn->setFocusPolicy(Qt::NoFocus);
    // The button code is copied into a capture of its own, since C++17 lambdas cannot capture a
    // structured binding by name.
    connect(btn, &QToolButton::clicked, this, [this, b = b] { BtnClick(b); });
    row->addWidget(btn);
    buttons_.emplace_back(b, btn);
  }
  row->addStretch();
  updateButtons();
}

TDBNavigator::~TDBNavigator() {
  if (source_) source_->removeLink(this);
}

void TDBNavigator::bind(TDataSource* source) {
  if (source_) source_->removeLink(this);
  source_ = source;
  if (source_) source_->addLink(this);
  updateButtons();
}

void TDBNavigator::sourceDestroyed(TDataSource* s) {
  if (s == source_) source_ = nullptr;
}

void TDBNavigator::setVisibleButtons(unsigned b) {
  visible_ = b;
  updateButtons();
}

void TDBNavigator::setButtonEnabled(TNavigateBtn b, bool enabled) {
  if (enabled) disabled_ &= ~unsigned(b);
  else disabled_ |= unsigned(b);
  updateButtons();
}

QToolButton* TDBNavigator::button(TNavigateBtn b) const {
  for (auto& [k, btn] : buttons_)
    if (k == b) return btn;
  return nullptr;
}

void TDBNavigator::updateButtons() {
  TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  bool active = ds && ds->Active() && source_->Enabled;
  bool editing = active && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
  int rec = active ? ds->RecNo() : 0, count = active ? ds->RecordCount() : 0;
  // While a record is being edited the four moves are off. On row 3 of 3, back is on and forward
  // is off.
  bool canBack = active && !editing && rec > 1;
  bool canFwd = active && !editing && rec < count;
  bool writable = active && !ds->ReadOnly;
  for (auto& [b, btn] : buttons_) {
    bool on = false;
    switch (b) {
      case nbFirst: case nbPrior: on = canBack; break;
      case nbNext: case nbLast: on = canFwd; break;
      case nbInsert: on = writable && !editing; break;
      case nbDelete: on = writable && !editing && count > 0; break;
      case nbEdit: on = writable && !editing && count > 0; break;
      case nbPost: case nbCancel: on = editing; break;
    }
    btn->setVisible(visible_ & b);
    // A button disabled by setButtonEnabled() stays off whatever the data set allows; enabling it
    // there only lifts that block.
    btn->setEnabled(on && !(disabled_ & b));
  }
}

void TDBNavigator::BtnClick(TNavigateBtn b) {
  guarded([&] {
    TDataSet* ds = source_ ? source_->DataSet() : nullptr;
    // This leaves the guarded block only, so OnClick is skipped but the buttons are still brought
    // up to date below.
    if (!ds || !ds->Active()) return;
    switch (b) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete: ds->Delete(); break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
    }
    // Runs after the action, and not at all when the action throws.
    if (OnClick) {
      // The handler is copied because it may replace OnClick while it runs.
      auto h = OnClick;
      h(this, b);
    }
  });
  updateButtons();
}
