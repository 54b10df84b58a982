/*
 * Gives the pages of the parameter screen their common base: each object keeps a reference to the
 * shell and its host widget, and the rest is mostly static helpers that work on the controls and
 * data sets handed to them. Branch lists go from the filter edit through LoadForBranch to the
 * shell's Load. Pick buttons in a header are rewired by WireHeaderPick, which wraps the handlers
 * it finds and so has to run after the page has set them. Helpers that catch a failure put focus
 * or logging right and throw it on.
 */
#include "par_geral_page.h"

#include <cstdio>

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVariant>
#include <QWidget>

#include "frame/db/lookup_query.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/lookup_button.h"

TParGeralPage::TParGeralPage(TParGeralShell& shell, QWidget* host, const char* name) : shell_(shell), host_(host) {
  setObjectName(QString::fromUtf8(name));
}

TParGeralPage::~TParGeralPage() = default;

bool TParGeralPage::Editing(const TDataSet& ds) {
  return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

void TParGeralPage::SetupLookups(const std::vector<LookupButton>& buttons) {
  for (const LookupButton& b : buttons) {
    b.btn->setAssociate(b.edit);
    b.btn->Title = b.title;
    b.btn->EmptyError = b.emptyError;
    b.btn->DataSource = b.source;
    b.btn->Columns = b.columns;
  }
}

void TParGeralPage::OpenQuery(TADOIBQuery& q, std::initializer_list<std::pair<const char*, std::string>> params) {
  q.Close();
  for (const auto& [name, value] : params) q.ParamByName(name).setAsString(value);
  q.Open();
}

// A null edit is accepted: the failure then just passes on.
void TParGeralPage::RefocusOnFailure(QWidget* edit, const std::function<void()>& check) {
  try {
    check();
  } catch (...) {
    if (edit) edit->setFocus();
    throw;
  }
}

void TParGeralPage::LoadForBranch(TMaskEdit* filtro, TClientDataSet& cds, const char* method) {
  const std::string filial = Ajusta(filtro->Text(), 4);
  // A blank filter leaves the list as it was; it is not emptied.
  if (EmptyString(filial)) return;
  filtro->SetText(filial);
  shell_.Load(cds, method, {filial});
}

void TParGeralPage::EmptyWithoutLog(TClientDataSet& cds) {
  // The former setting is kept instead of assuming true, so a set that already had logging off
  // stays that way. It is put back on both paths, since later edits would otherwise go unlogged
  // after a failure.
  const bool log = cds.LogChanges;
  cds.LogChanges = false;
  try {
    cds.EmptyDataSet();
  } catch (...) {
    cds.LogChanges = log;
    throw;
  }
  cds.LogChanges = log;
}

void TParGeralPage::EnablePanel(QWidget* panel, bool on) {
  // Controls the layout disables (the name shown beside a code) stay disabled: they are
  // noted on the first call, before this switch has touched any child.
  const char* kFixed = "vndFixedDisabled";
  // The scan must happen only once. Qt sets WA_ForceDisabled on whatever is disabled explicitly,
  // which the loop at the end does too, so a second scan after a call with false would note every
  // child as fixed and none could be enabled again.
  if (!panel->property("vndPanelSeen").toBool()) {
    panel->setProperty("vndPanelSeen", true);
    for (QWidget* w : panel->findChildren<QWidget*>())
      if (w->testAttribute(Qt::WA_ForceDisabled)) w->setProperty(kFixed, true);
  }
  panel->setEnabled(on);
  for (QWidget* w : panel->findChildren<QWidget*>())
    if (!w->property(kFixed).toBool()) w->setEnabled(on);
}

namespace {
// QScrollArea's own size hint stops at a few dozen characters; this one asks for the content.
class WholeContentScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    const int f = 2 * frameWidth();
    // The larger value is taken in each direction: a hint of 400 by 300 and a minimum of 420 by
    // 250 give 420 by 300, plus the frame on both sides.
    return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(f, f);
  }
};
}  // namespace

// 1234.5 gives "1234,50", without a thousands separator. If the C locale already writes a comma,
// the loop changes nothing.
std::string TParGeralPage::DuasCasas(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

QScrollArea* TParGeralPage::ScrollWhenSmall(QWidget* content) {
  QWidget* parent = content->parentWidget();
  auto* area = new WholeContentScrollArea(parent);
  area->setObjectName(content->objectName() + "Rolagem");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  // The swap comes before setWidget, which moves the content to another parent and would lose its
  // place in the layout. replaceWidget hands back the old layout item, which the caller has to
  // delete.
  if (parent && parent->layout()) delete parent->layout()->replaceWidget(content, area);
  area->setWidget(content);
  // Scrolling is upwards and downwards: the width it needs, with the vertical bar beside it.
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the horizontal bar off, anything narrower would cut the content out of reach. A minimum
  // of 500 and a bar of 15 give 515, as the area has no frame.
  area->setMinimumWidth(content->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width() +
                        2 * area->frameWidth());
  return area;
}

void TParGeralPage::CodeColumnWhileInserting(TDBGrid* grid, const TClientDataSet& cds, const char* field) {
  const int i = IndiceCol(grid, field);
  if (i < 0) return;
  // A row in dsEdit does not count as inserting, so the code of an existing row stays read-only.
  const bool inserting = cds.State() == TDataSetState::dsInsert;
  grid->Column(i).ButtonStyle = inserting ? TColumnButtonStyle::cbsEllipsis : TColumnButtonStyle::cbsNone;
  grid->Column(i).ReadOnly = !inserting;
  grid->updateColumns();
}

void TParGeralPage::PutMask(TDataSet& ds, const char* field, const std::string& mask) {
  if (TField* f = ds.FindField(field)) f->EditMask = mask;
  else ds.DeclareField(FieldSettings{field, "", mask});
}

void TParGeralPage::SetActivePage(QStackedWidget* book, const std::string& caption) {
  for (int i = 0; i < book->count(); ++i)
    if (sameText(book->widget(i)->windowTitle().toStdString(), caption)) {
      // Choosing the page already shown keeps its scroll position. A caption that no page has
      // changes nothing.
      if (book->currentIndex() == i) return;
      book->setCurrentIndex(i);
      // Another page opens at its top, not where the page before it was scrolled to.
      for (QWidget* w = book->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
          area->verticalScrollBar()->setValue(0);
          area->horizontalScrollBar()->setValue(0);
        }
      return;
    }
}

std::string TParGeralPage::ActivePage(const QStackedWidget* book) {
  const QWidget* w = book->currentWidget();
  return w ? w->windowTitle().toStdString() : std::string();
}

bool TParGeralPage::ShowsPage(const QStackedWidget* book, const std::string& caption) {
  return sameText(ActivePage(book), caption);
}

void parGeral::poeValor(TDBEdit* edit, const std::string& value) {
  TField* f = edit->Field();
  if (f && TParGeralPage::Editing(f->DataSet())) f->setAsString(value);
  else edit->SetText(value);
}

// Call this once per header: a second call would wrap the wrappers, and a pick from outside would
// run enter and leave twice. The header is captured by value, so its functions outlive the
// argument, but the panel, list and grid it points to must still exist when a pick is made.
void TParGeralPage::WireHeaderPick(const TParGeralHeader& h) {
  for (TBtnPesquisa* b : h.panel->findChildren<TBtnPesquisa*>()) {
    TClientDataSet* lista = h.list;
    auto prepara = b->OnBeforePesq;
    b->OnBeforePesq = [prepara, lista](QObject* s, bool& go) {
      if (Editing(*lista)) {
        go = false;
        return;
      }
      if (prepara) prepara(s, go);
    };
    auto copia = b->OnAfterPesq;
    b->OnAfterPesq = [copia, h](QObject* s) {
      // The window's focus, also while the pick list's window has just given it back.
      QWidget* foco = h.panel->window()->focusWidget();
      if (foco && h.panel->isAncestorOf(foco)) {
        if (copia) copia(s);
        return;
      }
      // The order matters: enter lets the old list go, the copy fills in the picked code, and
      // leave then checks that code and loads its list. An exception in one step skips those after
      // it.
      if (h.enter) h.enter();
      if (copia) copia(s);
      if (h.leave) h.leave();
      if (h.grid && h.grid->OnEnter && TControlEvents::controlOf(h.grid->window()->focusWidget()) == h.grid) {
        // Calling through a copy keeps the handler alive even if it replaces OnEnter while
        // running.
        TNotifyEvent entra = h.grid->OnEnter;
        entra(h.grid);
      }
    };
  }
}

void MarkUnboundBox(QWidget* box, const char* field, const char* checked) {
  box->setProperty("vndCampo", QString::fromUtf8(field));
  box->setProperty("vndMarcado", QString::fromUtf8(checked));
}
