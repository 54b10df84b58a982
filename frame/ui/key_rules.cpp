/*
 * Puts one event filter on the application that turns Enter on a focused button into a click and
 * F1 into a help request, next to lookups that can be called directly. F1 climbs from the focused
 * widget to the nearest TfrmPadraoSimples: FieldHelp searches that stretch for a text and ShowHelp
 * hands it to the installed viewer or a message box. With no text found, the screen's
 * sbtAjudaClick runs instead. FocusFirstField picks from what KeyboardFields collects, and
 * MnemonicsOf only reads captions.
 */
#include "frame/ui/key_rules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>

#include "frame/ui/base_screens.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/guard.h"

namespace {

THelpViewer& helpViewer() {
  static THelpViewer viewer;
  return viewer;
}

// "&Nome" gives "Nome". In "&&&Nome" the pattern removes only the third mark, the one no other
// follows, and the pair left becomes "&Nome".
QString plain(QString caption) {
  caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return caption.replace(QStringLiteral("&&"), QStringLiteral("&")).trimmed();
}

// Touch screens and the on-screen keyboard have keys of their own.
bool ownKeys(const QWidget* w) {
  const QWidget* win = w->window();
  return win->inherits("TfrmTouch") || win->inherits("TOnScreenKeyboard");
}

bool isEnter(const QKeyEvent* ke) {
  const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, so it is masked out; Shift+Enter or Ctrl+Enter
  // still does not count.
  const Qt::KeyboardModifiers m = ke->modifiers() & ~Qt::KeypadModifier;
  return enter && m == Qt::NoModifier;
}

class TKeyRules : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // A key travels up the parents; act once, at the focused receiver.
    if (w != QApplication::focusWidget() || ownKeys(w)) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    if (isEnter(ke)) {
      auto* b = qobject_cast<QAbstractButton*>(w);
      // Check boxes, radio buttons and disabled buttons fall through here and keep Qt's own
      // handling of Enter.
      if (!b || !b->isEnabled() || (!b->inherits("QPushButton") && !b->inherits("QToolButton"))) return false;
      b->click();  // the button's handler runs through its own boundary
      return true;
    }
    if (ke->key() == Qt::Key_F1 && ke->modifiers() == Qt::NoModifier) return help(w);
    return false;
  }

 private:
  static bool help(QWidget* focus) {
    TfrmPadraoSimples* screen = nullptr;
    for (QWidget* p = focus; p; p = p->parentWidget())
      if ((screen = qobject_cast<TfrmPadraoSimples*>(p))) break;
    std::string title, text;
    // The search stops below the screen (or the window, without one), so a hint set on the screen
    // itself is not taken for a field's help.
    if (FieldHelp(focus, screen ? static_cast<QWidget*>(screen) : focus->window(), title, text)) {
      guarded([&] { ShowHelp(title, text); });
      return true;
    }
    // Outside a base screen F1 is not consumed and goes on to the widget.
    if (!screen) return false;
    guarded([&] { screen->sbtAjudaClick(); });
    return true;
  }
};

bool takesKeyboard(QWidget* w) {
  return w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The first single mark wins: "Sal&var" gives V, "A && &B" skips the pair and gives B. A mark at
// the very end, or none, gives a null QChar.
QChar mnemonicOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return {};
}

}  // namespace

void InstallKeyRules() {
  // The application owns the filter; the QPointer turns null when it is destroyed, so a later
  // application gets a new one.
  static QPointer<TKeyRules> rules;
  if (rules || !qApp) return;
  rules = new TKeyRules(qApp);
  qApp->installEventFilter(rules);
}

std::vector<QWidget*> KeyboardFields(QWidget* container) {
  std::vector<QWidget*> out;
  if (!container) return out;
  // The tab chain of the window, kept to what lies inside the container.
  QWidget* start = container;
  // The focus chain is a ring, so the walk ends on coming back to the container, which is itself
  // left out.
  QWidget* w = start;
  do {
    w = w->nextInFocusChain();
    if (w != container && container->isAncestorOf(w) && takesKeyboard(w)) out.push_back(w);
  } while (w != start);
  return out;
}

bool FocusFirstField(QWidget* container) {
  const std::vector<QWidget*> fields = KeyboardFields(container);
  if (fields.empty()) return false;
  QWidget* first = fields.front();
  // With an OK button before a line edit, the edit gets the focus; with buttons alone, the first
  // one does.
  for (QWidget* f : fields)
    if (!f->inherits("QPushButton") && !f->inherits("QToolButton")) {
      first = f;
      break;
    }
  first->setFocus(Qt::TabFocusReason);
  return true;
}

void setHelpViewer(THelpViewer viewer) { helpViewer() = std::move(viewer); }

void ShowHelp(const std::string& title, const std::string& text) {
  if (helpViewer()) {
    helpViewer()(title, text);
    return;
  }
  dialogs().messageBox(text, "Ajuda - " + title, TMsgDlgType::mtInformation, mbOK);
}

// The nearest widget with a text wins, so a field's tooltip comes before its group's "What's
// this". The title is then taken from the widget that had the text, not from the field. On false,
// title and text are left untouched.
bool FieldHelp(QWidget* field, QWidget* screen, std::string& title, std::string& text) {
  for (QWidget* w = field; w && w != screen; w = w->parentWidget()) {
    QString help = w->whatsThis().trimmed();
    // A button's hint names it; it explains nothing.
    if (help.isEmpty() && !qobject_cast<QAbstractButton*>(w)) help = w->toolTip().trimmed();
    if (help.isEmpty()) continue;
    QString caption;
    if (auto* g = qobject_cast<QGroupBox*>(w)) caption = g->title();
    if (caption.isEmpty() && w->window())
      for (QLabel* l : w->window()->findChildren<QLabel*>())
        if (l->buddy() == w) caption = l->text();
    if (caption.isEmpty()) caption = w->accessibleName();
    if (caption.isEmpty() && screen) caption = screen->windowTitle();
    title = plain(caption).toStdString();
    text = help.toStdString();
    return true;
  }
  return false;
}

std::vector<TMnemonic> MnemonicsOf(QWidget* window) {
  std::vector<TMnemonic> out;
  auto add = [&](const QString& caption) {
    const QChar c = mnemonicOf(caption);
    if (!c.isNull()) out.push_back({c, caption});
  };
  // isVisibleTo also holds before the window is on screen, and the window() test leaves out the
  // contents of child dialogs. Captions sharing a letter each get an entry.
  auto shown = [&](QWidget* w) { return w->isVisibleTo(window) && w->window() == window->window(); };
  for (auto* b : window->findChildren<QAbstractButton*>())
    if (shown(b)) add(b->text());
  for (auto* l : window->findChildren<QLabel*>())
    if (l->buddy() && shown(l)) add(l->text());
  for (auto* g : window->findChildren<QGroupBox*>())
    if (shown(g)) add(g->title());
  for (auto* t : window->findChildren<QTabBar*>())
    if (shown(t))
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) add(t->tabText(i));
  for (auto* m : window->findChildren<QMenuBar*>())
    if (shown(m))
      for (QAction* a : m->actions())
        if (a->isVisible()) add(a->text());
  return out;
}
