/*
 * Keeps a date edit in one of two states. Normally the Qt date is the value; once the user types
 * or clears the text, typing_ is set and the raw text in typed_ is the value until takeTyped()
 * turns it into a date, or setDate() or Escape drops it. Date(), IsNull() and the field's save
 * follow whichever state holds. loading_ marks dates set by the code, so that the dateChanged
 * handler does not write them back into the field. Typed text is checked in leaving(), before the
 * record is updated.
 */
#include "frame/ui/date_edit.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <stdexcept>

#include "frame/ui/controls_internal.h"

namespace {
// Lowest date of the control, standing for null: 01/01/1900 itself can therefore not be entered as
// a value.
const QDate kNullDate(1900, 1, 1);

// Calendar with our own weekday header (exact names, Sunday first).
class TCalendarPlus : public QCalendarWidget {
 public:
  explicit TCalendarPlus(QWidget* parent) : QCalendarWidget(parent) {
    setFirstDayOfWeek(Qt::Sunday);
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The built-in header is turned off because the row of labels built below replaces it.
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
    // Index 1 puts the names under the navigation bar; without a box layout to insert into, the
    // header stays hidden.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(1, header);
    else header->hide();
  }

 protected:
  // An empty date holds the minimum (1900): the calendar opens on the current month instead.
  void showEvent(QShowEvent* e) override {
    QCalendarWidget::showEvent(e);
    if (selectedDate() <= kNullDate) {
      const QDate today = QDate::currentDate();
      // Only the page changes; the selected date stays, so merely opening the popup changes no
      // value.
      setCurrentPage(today.year(), today.month());
    }
  }
};
}  // namespace

const std::vector<QString>& TDateEditPlus::WeekdayNames() {
  static const std::vector<QString> names = {QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                             QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                                             QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                             QStringLiteral("Sábado")};
  return names;
}

TDateEditPlus::TDateEditPlus(QWidget* parent) : QDateEdit(parent), TControlEvents(this), TDBControl(this) {
  setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  setMinimumDate(kNullDate);
  // Qt shows this text at the minimum date; an empty string would switch the feature off, hence
  // the space.
  setSpecialValueText(QStringLiteral(" "));
  setCalendarPopup(true);
  setCalendarWidget(new TCalendarPlus(this));
  // Set before the connect below, so the starting value does not reach the handler.
  QDateEdit::setDate(kNullDate);
  connect(this, &QDateEdit::dateChanged, this, [this](QDate d) {
    if (!loading_ && link_.source() && hasFocus()) {
      // Starting the edit reloads the record and with it the old date, so the chosen date d is set
      // again with loading_ on. After a refused change the field's date has already been shown
      // again, and nothing is written.
      if (!beginUserChange(link_, [&] {
            loading_ = true;
            QDateEdit::setDate(d);
            loading_ = false;
          }))
        return;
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
      // Impossible text is still something the user entered, so it does not count as null.
      return false;
    }
  }
  return date() <= kNullDate;
}

std::optional<DateTime> TDateEditPlus::Date() const {
  QDate d;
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
  // Because typed text is dropped here, reloading the field also ends typing.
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

// Accepts "5/3/2024", with one or two digits for day and month, or eight digits such as
// "05032024"; the year needs four in both forms. Other text, and dates up to the null date, throw.
std::optional<QDate> TDateEditPlus::typedDate() const {
  const QString t = typed_.trimmed();
  if (t.isEmpty()) return std::nullopt;
  int d = 0, m = 0, y = 0;
  bool ok = false;
  const QStringList parts = t.split(QLatin1Char('/'));
  if (parts.size() == 3 && !parts[0].isEmpty() && parts[0].size() <= 2 && !parts[1].isEmpty() && parts[1].size() <= 2 &&
      parts[2].size() == 4) {
    bool a, b, c;
    d = parts[0].toInt(&a);
    m = parts[1].toInt(&b);
    y = parts[2].toInt(&c);
    ok = a && b && c;
  } else if (parts.size() == 1 && t.size() == 8) {
    bool a, b, c;
    d = t.left(2).toInt(&a);
    m = t.mid(2, 2).toInt(&b);
    y = t.mid(4).toInt(&c);
    ok = a && b && c;
  }
  const QDate date(y, m, d);
  if (!ok || !date.isValid() || date <= kNullDate)
    throw std::invalid_argument("\"" + withSeparators(t).toStdString() + "\" não é uma data válida.");
  return date;
}

static QString withSeparators(const QString& typed) {
  // Digits typed without separators are shown with them, as the date will read.
  QString shown = typed;
  if (!typed.contains(QLatin1Char('/'))) {
    // The later slash goes in first, so that position 2 is not shifted: "31022024" becomes
    // "3102/2024", then "31/02/2024".
    if (shown.size() > 4) shown.insert(4, QLatin1Char('/'));
    if (shown.size() > 2) shown.insert(2, QLatin1Char('/'));
  }
  return shown;
}

void TDateEditPlus::showTyped() {
  const QString shown = withSeparators(typed_);
  lineEdit()->setText(shown);
  lineEdit()->setCursorPosition(int(shown.size()));
}

bool TDateEditPlus::takeTyped() {
  if (!typing_) return true;
  std::optional<QDate> d;
  try {
    d = typedDate();
  } catch (const std::invalid_argument&) {
    return false;
  }
  // Switched off before the date is set, so that validate() and IsNull() answer for the Qt date
  // again.
  typing_ = false;
  typed_.clear();
  const QDate value = d ? *d : kNullDate;
  {
    LoadingScope loading(loading_);
    QDateEdit::setDate(value);
  }
  // Written outright, so "5/3/2024" turns into "05/03/2024" even if that date was already held.
  lineEdit()->setText(value <= kNullDate ? specialValueText() : textFromDateTime(QDateTime(value, QTime())));
  fireChange();
  return true;
}

// Intermediate lets the text stand in the line edit without Qt reading a half-typed date from it.
QValidator::State TDateEditPlus::validate(QString& input, int& pos) const {
  if (typing_) return QValidator::Intermediate;  // our own text until it is taken
  return QDateEdit::validate(input, pos);
}

void TDateEditPlus::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  const bool digit = !t.isEmpty() && (t[0].isDigit() || t[0] == QLatin1Char('/')) &&
                     !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  const bool erase = e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
  const bool allSelected =
      !lineEdit()->selectedText().isEmpty() && lineEdit()->selectedText().size() == lineEdit()->text().size();
  if (e->matches(QKeySequence::SelectAll)) {
    // The whole text, typed or shown: Qt's date edit would keep to one part of it.
    lineEdit()->selectAll();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape && typing_) {
    typing_ = false;
    typed_.clear();
    // A bound control goes back to the field's date, an unbound one to the date it held before the
    // typing.
    if (link_.source()) reload(link_);
    else lineEdit()->setText(IsNull() ? specialValueText() : textFromDateTime(QDateTime(date(), QTime())));
    e->accept();
    return;
  }
  // On a shown date that is not fully selected, Backspace and Delete are left to the code below.
  if (digit || (erase && (typing_ || allSelected || IsNull()))) {
    // Must come before typing_ is set: starting the edit reloads the field, and setDate() would
    // then wipe the typed text.
    if (link_.source() && !keyMayEdit(link_, e)) return;
    // The first key replaces the shown date, and a key over a full selection replaces the typed
    // text. Delete over a full selection leaves typed_ empty, which is stored as null.
    if (!typing_ || allSelected) {
      typing_ = true;
      typed_.clear();
    }
    if (digit) {
      // Ten characters are the length of dd/mm/yyyy; further digits are ignored.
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
    // The step has to start from the typed date; while the text is no date, the arrow key is
    // dropped.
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
    // With everything selected, the next digit starts over instead of adding to the refused text.
    lineEdit()->selectAll();
  }
}

void TDateEditPlus::entering() {}

bool TDateEditPlus::leaving() {
  return guarded([&] {
    // takeTyped() catches the exception and just returns false, so the text is parsed once
    // beforehand to let guarded() see the failure.
    if (typing_) {
      (void)typedDate();  // an impossible date raises its message here; the focus stays
      // takeTyped() runs OnChange; the mark is set again afterwards in case it was cleared
      // meanwhile, so that updateRecord() still finds a pending edit.
      const bool wasModified = link_.modified();
      takeTyped();
      if (wasModified) link_.setModified();
    }
    link_.updateRecord();
  });
}
