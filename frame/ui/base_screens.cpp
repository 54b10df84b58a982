/*
 * Builds the client's common windows: a record screen whose buttons follow the state of a data
 * source, a routine dialog with confirm and cancel, and a dialog that queries, previews and prints
 * a report. Constructors only make the controls; InitForm runs the creation hook, at the latest on
 * the first show, and FormActivate follows. Handlers and hooks run inside guarded, which keeps
 * their exceptions out of Qt's event loop. Closing runs FormClose and then FormDestroy, once,
 * under the closed_ flag. On the record screen a menu entry has no logic of its own: it clicks its
 * button and copies its enabled state.
 */
#include "frame/ui/base_screens.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "frame/data/busy.h"
#include "frame/data/dataset.h"
#include "frame/db/connection.h"
#include "frame/db/lookup_query.h"
#include "frame/ui/consist.h"
#include "frame/ui/gauge.h"
#include "frame/ui/guard.h"
#include "frame/ui/key_rules.h"
#include "frame/ui/long_work.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"

namespace {
// One message per line, written key|text. The %s marks are filled in the order the callers pass
// the values, so a changed text must keep their number and order: Arq_Rel_Err gets the report code
// first and the directory second.
const char* const kStandardTexts =
    "Excl|Confirma a exclusão do registro?\n"
    "Sem_Ajuda|Não há ajuda disponível para esta tela.\n"
    "Fechar_Alt|O registro está sendo alterado. Deseja gravar as alterações antes de fechar?\n"
    "Fechar_Inc|O registro está sendo incluído. Deseja gravar o novo registro antes de fechar?\n"
    "Gravar_Alt|O registro está sendo alterado. Deseja gravar as alterações?\n"
    "Gravar_Inc|O registro está sendo incluído. Deseja gravar o novo registro?\n"
    "Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório "
    "'%s'.\n"
    "Rel_Cod_Inv|Código de relatório inválido: '%s'.\n"
    "Rel_Def_Err|Definição do relatório '%s' inválida: %s\n"
    "Rel_Campo_Err|O campo '%s' do relatório não existe na consulta.\n"
    "NovoCaption|Título do relatório\n"
    "NovoPrompt|Informe o título do relatório:\n";

// Runs the first activation on the first show and every later one on window activation, but
// not twice for the activation that follows the first show.
template <class F>
void onShow(bool& shown, bool& skip, F&& activate) {
  // On a first show both flags become true and activate runs. The window activation that follows
  // only clears skip. The next one, when the user comes back from another window, finds skip false
  // and runs activate again. Hiding and showing the window again does nothing here.
  if (shown) return;
  shown = true;
  skip = true;
  activate();
}
template <class F>
void onActivate(bool& shown, bool& skip, F&& activate) {
  // An activation that arrives before the first show is dropped, because the show itself runs the
  // first activation.
  if (!shown) return;
  if (skip) {
    skip = false;
    return;
  }
  activate();
}
// A window opened without the focus inside (a screen that sets none, a field it chose that is
// hidden or disabled) gets it in its first field: the first keys typed are never lost.
void focusOnOpen(QWidget* window, QWidget* fields) {
  // focusWidget() can name a child that was given the focus while hidden or disabled, so each
  // condition is tested. The window itself does not count as a field.
  QWidget* f = window->focusWidget();
  if (f && f != window && f->isVisible() && f->isEnabled() && window->isAncestorOf(f)) return;
  // The whole window is searched only when the fields area has nothing that takes the focus.
  if (!FocusFirstField(fields)) FocusFirstField(window);
}

}  // namespace

// ===================================================================== TfrmPadraoSimples

TfrmPadraoSimples::TfrmPadraoSimples(QWidget* parent)
    : QWidget(parent), dtsPadraoOwn_(std::make_unique<TDataSource>(nullptr, "dtsPadrao")) {
  // The screen deletes itself after an accepted close, so it must be created with new, and nobody
  // may use a plain pointer to it after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  dtsPadrao = dtsPadraoOwn_.get();
  msgMensagensPadroes.LoadFromString(kStandardTexts);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  mnuPrincipal = new QMenuBar(this);
  mnuPrincipal->setObjectName("mnuPrincipal");
  // Keeps the menu bar inside the screen on platforms that would move it to a global bar.
  mnuPrincipal->setNativeMenuBar(false);
  layout->setMenuBar(mnuPrincipal);

  panMenu = new QWidget(this);
  panMenu->setObjectName("panMenu");
  auto* bar = new QHBoxLayout(panMenu);
  bar->setContentsMargins(4, 2, 4, 2);
  bar->setSpacing(2);
  // addButton appends to the layout of panMenu, so the bar must exist by now and the order of
  // these calls is the order on screen.
  sbtConfirmar = addButton("sbtConfirmar", QStringLiteral("Confirmar"), QStyle::SP_DialogApplyButton,
                           &TfrmPadraoSimples::sbtConfirmarClick);
  sbtCancelar = addButton("sbtCancelar", QStringLiteral("Cancelar"), QStyle::SP_DialogCancelButton,
                          &TfrmPadraoSimples::sbtCancelarClick);
  sbtIncluir =
      addButton("sbtIncluir", QStringLiteral("Incluir"), QStyle::SP_FileIcon, &TfrmPadraoSimples::sbtIncluirClick);
  sbtAlterar = addButton("sbtAlterar", QStringLiteral("Alterar"), QStyle::SP_FileDialogDetailedView,
                         &TfrmPadraoSimples::sbtAlterarClick);
  sbtExcluir =
      addButton("sbtExcluir", QStringLiteral("Excluir"), QStyle::SP_TrashIcon, &TfrmPadraoSimples::sbtExcluirClick);
  sbtProcurar = addButton("sbtProcurar", QStringLiteral("Procurar"), QStyle::SP_FileDialogContentsView,
                          &TfrmPadraoSimples::sbtProcurarClick);
  sbtVerificar = addButton("sbtVerificar", QStringLiteral("Verificar"), QStyle::SP_BrowserReload,
                           &TfrmPadraoSimples::sbtVerificarClick);
  sbtImprimir = addButton("sbtImprimir", QStringLiteral("Imprimir"), QStyle::SP_FileDialogListView,
                          &TfrmPadraoSimples::sbtImprimirClick);
  sbtAjuda =
      addButton("sbtAjuda", QStringLiteral("Ajuda"), QStyle::SP_DialogHelpButton, &TfrmPadraoSimples::sbtAjudaClick);
  sbtFechar = addButton("sbtFechar", QStringLiteral("Fechar"), QStyle::SP_DialogCloseButton,
                        &TfrmPadraoSimples::sbtFecharClick);
  bar->addStretch(1);
  dbtNome = new QLabel(this);
  dbtNome->setObjectName("dbtNome");
  QFont f = dbtNome->font();
  f.setBold(true);
  dbtNome->setFont(f);
  bar->addWidget(dbtNome);
  bar->addSpacing(12);
  lblCodTela = new QLabel(this);
  lblCodTela->setObjectName("lblCodTela");
  bar->addWidget(lblCodTela);
  layout->addWidget(panMenu);

  panPrincipal = new QWidget(this);
  panPrincipal->setObjectName("panPrincipal");
  layout->addWidget(panPrincipal, 1);

  mnuOperacoes = mnuPrincipal->addMenu(QStringLiteral("&Operações"));
  // The buttons must exist before their entries, since mirror() reads their icon, name and enabled
  // state. The text after the tab is only displayed in the menu; Ctrl+S and Esc are acted on by
  // FormKeyDown.
  mniConfirmar = mirror(sbtConfirmar, QStringLiteral("&Confirmar\tCtrl+S"));
  mniCancelar = mirror(sbtCancelar, QStringLiteral("C&ancelar\tEsc"));
  mnuOperacoes->addSeparator();
  mniIncluir = mirror(sbtIncluir, QStringLiteral("&Incluir"));
  mniAlterar = mirror(sbtAlterar, QStringLiteral("A&lterar"));
  mniExcluir = mirror(sbtExcluir, QStringLiteral("&Excluir"));
  mniProcurar = mirror(sbtProcurar, QStringLiteral("&Procurar"));
  mniVerificar = mirror(sbtVerificar, QStringLiteral("&Verificar"));
  mniListagem = mirror(sbtImprimir, QStringLiteral("Li&stagem"));
  // Kept because AddToolButton inserts its entries before this separator, which leaves Fechar last
  // in the menu.
  closeSeparator_ = mnuOperacoes->addSeparator();
  mniFechar = mirror(sbtFechar, QStringLiteral("&Fechar"));
  QMenu* help = mnuPrincipal->addMenu(QStringLiteral("Aj&uda"));
  // Wired by hand because mirror() always inserts into mnuOperacoes, and this entry belongs to the
  // help menu.
  mniAjuda = new QAction(QStringLiteral("&Ajuda\tF1"), this);
  mniAjuda->setObjectName("mniAjuda");
  help->addAction(mniAjuda);
  connect(mniAjuda, &QAction::triggered, sbtAjuda, &QAbstractButton::click);
  sbtAjuda->installEventFilter(this);
  mirrors_.emplace_back(sbtAjuda, mniAjuda);

  dtsPadrao->OnStateChange = [this](TDataSource& s) { runStateChange(s); };
  // The filter sees the events of the whole application; eventFilter narrows key presses down to
  // this screen's own widgets.
  qApp->installEventFilter(this);  // key preview
  InstallKeyRules();
  // Gives the buttons their first state, with no data set attached yet. During construction a
  // subclass's override is not reached, so this applies the rules of this class.
  runStateChange(*dtsPadrao);
}

// The handler captures this, and the data source is a member that is destroyed after this body, so
// it is unhooked first. qApp is null when the application object went away before the screen.
TfrmPadraoSimples::~TfrmPadraoSimples() {
  if (qApp) qApp->removeEventFilter(this);
  dtsPadrao->OnStateChange = nullptr;
}

// Keeps one icon for each style and pixmap, shared by all windows. The map has no lock, so call it
// on the GUI thread only.
QIcon StandardIcon(const QWidget* w, QStyle::StandardPixmap which) {
  struct Made {
    QPointer<QStyle> style;  // null once that style is gone (another may take its address)
    QIcon icon;
  };
  static std::map<std::pair<const QStyle*, int>, Made> made;
  QStyle* style = w->style();
  Made& m = made[{style, int(which)}];
  // A null m.style means either a new entry or one whose style was destroyed. Both are made
  // afresh, even when a new style now has the old one's address and so matches the key.
  if (!m.style) m = Made{style, style->standardIcon(which)};
  return m.icon;
}

QToolButton* TfrmPadraoSimples::makeButton(const char* name, const QString& tip, const QIcon& icon,
                                           std::function<void()> handler) {
  auto* b = new QToolButton(panMenu);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setText(tip);
  b->setIcon(icon);
  b->setIconSize(QSize(24, 24));
  b->setAutoRaise(true);
  // A click on the toolbar leaves the focus in the field being edited.
  b->setFocusPolicy(Qt::NoFocus);
  // With this as the context object, Qt drops the connection when the screen is destroyed, so the
  // handler may capture the screen.
  connect(b, &QToolButton::clicked, this, [handler = std::move(handler)] { guarded(handler); });
  return b;
}

QToolButton* TfrmPadraoSimples::addButton(const char* name, const QString& tip, int icon,
                                          void (TfrmPadraoSimples::*handler)()) {
  QToolButton* b =
      makeButton(name, tip, StandardIcon(this, QStyle::StandardPixmap(icon)), [this, handler] { (this->*handler)(); });
  panMenu->layout()->addWidget(b);
  return b;
}

QToolButton* TfrmPadraoSimples::AddToolButton(const char* name, const QIcon& icon, const QString& hint,
                                              std::function<void()> handler, const QString& menuText) {
  QToolButton* b = makeButton(name, hint, icon, std::move(handler));
  auto* bar = static_cast<QBoxLayout*>(panMenu->layout());
  // The position is looked up on each call, so added buttons stand to the left of Fechar in the
  // order in which they were added.
  bar->insertWidget(bar->indexOf(sbtFechar), b);
  mirror(b, menuText.isEmpty() ? hint : menuText, closeSeparator_);
  return b;
}

// Adds the menu twin of a toolbar button. A null before appends the entry at the end of
// mnuOperacoes.
QAction* TfrmPadraoSimples::mirror(QToolButton* button, const QString& text, QAction* before) {
  auto* a = new QAction(button->icon(), text, this);
  // Swaps the three-letter prefix of the button's name: sbtConfirmar gives mniConfirmar. The entry
  // held in mniListagem is therefore named mniImprimir, after sbtImprimir.
  a->setObjectName(QStringLiteral("mni") + button->objectName().mid(3));
  mnuOperacoes->insertAction(before, a);
  // Going through the button gives both ways the same guarded handler, and click() does nothing
  // while the button is disabled.
  connect(a, &QAction::triggered, button, &QAbstractButton::click);
  button->installEventFilter(this);
  // The event filter reports only later changes, so the present state is copied once here.
  a->setEnabled(button->isEnabled());
  mirrors_.emplace_back(button, a);
  return a;
}

QAction* TfrmPadraoSimples::menuEntryOf(QAbstractButton* button) const {
  for (auto& [b, a] : mirrors_)
    if (b == button) return a;
  return nullptr;
}

void TfrmPadraoSimples::InitForm() {
  // The flag is set before the hook, so a show caused by FormCreate does not run it again, and
  // neither does a later show after FormCreate has raised. A caller may run InitForm before
  // showing the screen; the first show then skips it.
  if (created_) return;
  created_ = true;
  FormCreate();
}

void TfrmPadraoSimples::setCaption(const QString& caption) {
  setWindowTitle(caption);
  dbtNome->setText(caption);
}

void TfrmPadraoSimples::SetDataSetPadrao(TDataSet* dataSet) {
  dtsPadrao->setDataSet(dataSet);
  // Called directly so that the buttons fit the new data set whether or not the assignment itself
  // reported a state change.
  runStateChange(*dtsPadrao);
}

void TfrmPadraoSimples::ListenStateOf(TDataSource& source) {
  // Lets a further source refresh the buttons too. It replaces any handler the source had and
  // captures this, and the destructor unhooks only dtsPadrao, so the source must not report a
  // change after the screen is gone.
  source.OnStateChange = [this](TDataSource& s) { runStateChange(s); };
}

void TfrmPadraoSimples::runStateChange(TDataSource& sender) {
  guarded([&] { dtsPadraoStateChange(sender); });
}

void TfrmPadraoSimples::FormCreate() {
  // A caption set earlier through setCaption is kept; otherwise the window title is shown.
  if (dbtNome->text().isEmpty()) dbtNome->setText(windowTitle());
}

void TfrmPadraoSimples::FormClose() {}
void TfrmPadraoSimples::FormActivate() {}
void TfrmPadraoSimples::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // Ctrl+S confirms and Esc cancels the record being edited, as the toolbar's buttons do.
  const bool ctrlS = key == Qt::Key_S && shift == Qt::ControlModifier;
  const bool esc = key == Qt::Key_Escape && shift == Qt::NoModifier;
  if (!ctrlS && !esc) return;
  TDataSet* ds = dtsPadrao->DataSet();
  // Outside an edit or insert the key is left untouched, so Esc and Ctrl+S go on to the widget
  // that has the focus.
  if (!ds || (ds->State() != TDataSetState::dsEdit && ds->State() != TDataSetState::dsInsert)) return;
  QToolButton* b = ctrlS ? sbtConfirmar : sbtCancelar;
  // A disabled button would ignore the click, so the key is not taken either.
  if (!b->isEnabled()) return;
  // Zero tells eventFilter that the key is used up and must not reach the focused widget.
  key = 0;
  b->click();
}

void TfrmPadraoSimples::dtsPadraoStateChange(TDataSource&) {
  // Reads dtsPadrao and not the sender, so an event from a source added with ListenStateOf still
  // shows the state of the main data set. With no open data set both flags are false, and of the
  // buttons set here only Fechar stays enabled.
  const TDataSetState st = dtsPadrao->State();
  const bool browse = st == TDataSetState::dsBrowse;
  const bool editing = st == TDataSetState::dsEdit || st == TDataSetState::dsInsert;
  sbtConfirmar->setEnabled(editing);
  sbtCancelar->setEnabled(editing);
  sbtIncluir->setEnabled(browse);
  sbtAlterar->setEnabled(browse);
  sbtExcluir->setEnabled(browse);
  sbtProcurar->setEnabled(browse);
  // Closing stays possible during an edit because FormCloseQuery asks what to do with the pending
  // record.
  sbtFechar->setEnabled(true);
}

void TfrmPadraoSimples::sbtConfirmarClick() {
  if (TDataSet* ds = dtsPadrao->DataSet()) ds->Post();
}

void TfrmPadraoSimples::sbtCancelarClick() {
  if (TDataSet* ds = dtsPadrao->DataSet()) ds->Cancel();
}

void TfrmPadraoSimples::sbtIncluirClick() {
  if (TDataSet* ds = dtsPadrao->DataSet()) ds->Insert();
}

void TfrmPadraoSimples::sbtAlterarClick() {
  TDataSet* ds = dtsPadrao->DataSet();
  // With no current record there is nothing to edit, so the click is ignored.
  if (ds && !ds->IsEmpty()) ds->Edit();
}

void TfrmPadraoSimples::sbtExcluirClick() {
  TDataSet* ds = dtsPadrao->DataSet();
  // The data set must be open before IsEmpty is asked, and the confirmation is shown only when
  // there is a record to delete.
  if (!ds || !ds->Active() || ds->IsEmpty()) return;
  if (msgMensagensPadroes.ShowMsg("Excl", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes) ds->Delete();
}

void TfrmPadraoSimples::sbtProcurarClick() {
  if (TDataSet* ds = dtsPadrao->DataSet()) Procura(*ds, this);
}

void TfrmPadraoSimples::sbtAjudaClick() {
  // The screen's own help text: HelpText, else the "Ajuda" line of its message table.
  const std::string text = !HelpText.empty() ? HelpText : msgPadrao.Msg("Ajuda");
  if (text.empty()) {
    dialogs().message(msgMensagensPadroes.Msg("Sem_Ajuda"), TMsgDlgType::mtInformation, mbOK);
    return;
  }
  dialogs().messageBox(text, "Ajuda - " + windowTitle().toStdString(), TMsgDlgType::mtInformation, mbOK);
}

bool TfrmPadraoSimples::FormCloseQuery() {
  // A record being edited or inserted is never thrown away without a word.
  TDataSet* ds = dtsPadrao ? dtsPadrao->DataSet() : nullptr;
  // A screen without a data set has nothing pending and may close.
  return !ds || SettlePendingEdit(*ds, TPendingEditMoment::Close);
}

// Returns true when the caller may go on: nothing was pending, or the record was posted or
// cancelled. False means the user chose to stay in the edit.
bool TfrmPadraoSimples::SettlePendingEdit(TDataSet& ds, TPendingEditMoment moment) {
  if (!ds.Active()) return true;
  const TDataSetState st = ds.State();
  if (st != TDataSetState::dsEdit && st != TDataSetState::dsInsert) return true;
  const bool inserting = st == TDataSetState::dsInsert;
  // The text depends on the moment and on the state: closing during an insert asks Fechar_Inc,
  // while any other moment during an edit asks Gravar_Alt.
  const char* key = moment == TPendingEditMoment::Close ? (inserting ? "Fechar_Inc" : "Fechar_Alt")
                                                        : (inserting ? "Gravar_Inc" : "Gravar_Alt");
  const int answer = msgMensagensPadroes.ShowMsg(key, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, 0);
  if (answer == mrYes) {
    ds.Post();  // a refused post raises: the caller does not go on
    return true;
  }
  if (answer == mrCancel) return false;  // Cancelar, Esc: the edit stays
  // Reached for every answer other than yes and cancel, and it discards the pending record.
  ds.Cancel();
  return true;
}

void TfrmPadraoSimples::sbtFecharClick() { close(); }

void TfrmPadraoSimples::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Creation comes before activation, so FormActivate can rely on what FormCreate set up.
  if (!created_) guarded([this] { InitForm(); });
  onShow(shown_, skipActivate_, [this] { guarded([this] { FormActivate(); }); });
}

bool TfrmPadraoSimples::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate)
    onActivate(shown_, skipActivate_, [this] { guarded([this] { FormActivate(); }); });
  return QWidget::event(e);
}

void TfrmPadraoSimples::closeEvent(QCloseEvent* e) {
  // A close event that follows an accepted one passes without asking again and without running the
  // hooks twice.
  if (closed_) {
    e->accept();
    return;
  }
  bool ok = true;
  // A query that raises keeps the screen open just as a refusal does, for example when the Post
  // chosen in SettlePendingEdit fails. The user's edit is not lost.
  if (!guarded([&] { ok = FormCloseQuery(); }) || !ok) {
    e->ignore();
    return;
  }
  // Set before the hooks, so a close() called from inside FormClose is accepted at once, and
  // eventFilter stops previewing keys for this screen.
  closed_ = true;
  // Closing goes on whatever FormClose raises: a screen half-closed would keep a stale flag.
  guarded([this] { FormClose(); });
  guarded([this] { FormDestroy(); });
  e->accept();
}

bool TfrmPadraoSimples::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    // isEnabled() is read after the change, so the entry follows whatever caused it, including a
    // toolbar disabled as a whole.
    for (auto& [b, a] : mirrors_)
      if (b == watched) a->setEnabled(b->isEnabled());
    return false;
  }
  // Returning false passes the event on. The widget test must come before the cast below, since an
  // application filter also sees objects that are not widgets.
  if (e->type() != QEvent::KeyPress || !watched->isWidgetType() || closed_) return false;
  auto* w = static_cast<QWidget*>(watched);
  // The first receiver is the focused widget, or the watched one when nothing has the focus. With
  // the focus in an edit inside a panel, the edit's event is previewed, and the same key offered
  // to the panel afterwards is not.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
  // A key event travels up the parents; preview it once, at its first receiver.
  if (w != target || (w != this && !isAncestorOf(w))) return false;
  auto* ke = static_cast<QKeyEvent*>(e);
  int key = ke->key();
  // The handler may destroy the screen. The QPointer is then null, and the return below does not
  // touch members.
  QPointer<TfrmPadraoSimples> self(this);
  guarded([&] { FormKeyDown(key, ke->modifiers()); });
  return self && key == 0;
}

// ===================================================================== TfrmRotiGeral

TfrmRotiGeral::TfrmRotiGeral(QWidget* parent) : QDialog(parent) {
  // As on the record screen, the dialog deletes itself once closed and must be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  msgMensagensPadroes.LoadFromString(kStandardTexts);
  auto* layout = new QVBoxLayout(this);
  panPrincipal = new QWidget(this);
  panPrincipal->setObjectName("panPrincipal");
  layout->addWidget(panPrincipal, 1);
  panBotoes = new QWidget(this);
  panBotoes->setObjectName("panBotoes");
  auto* bar = new QHBoxLayout(panBotoes);
  bar->setContentsMargins(0, 0, 0, 0);
  lblCodTela = new QLabel(panBotoes);
  lblCodTela->setObjectName("lblCodTela");
  bar->addWidget(lblCodTela);
  bar->addStretch(1);
  sbtConfirma =
      new QPushButton(StandardIcon(this, QStyle::SP_DialogApplyButton), QStringLiteral("&Confirmar"), panBotoes);
  sbtConfirma->setObjectName("sbtConfirma");
  // In a dialog Qt makes push buttons automatic defaults, and Enter in a field would then press
  // one. Enter is handled in keyPressEvent instead.
  sbtConfirma->setAutoDefault(false);
  sbtCancel =
      new QPushButton(StandardIcon(this, QStyle::SP_DialogCancelButton), QStringLiteral("C&ancelar"), panBotoes);
  sbtCancel->setObjectName("sbtCancel");
  sbtCancel->setAutoDefault(false);
  // Cancelling must not first run the exit check of the field that has the focus.
  sbtCancel->setFocusPolicy(Qt::NoFocus);
  bar->addWidget(sbtConfirma);
  bar->addWidget(sbtCancel);
  layout->addWidget(panBotoes);
  connect(sbtConfirma, &QPushButton::clicked, this, [this] { guarded([this] { sbtConfirmaClick(); }); });
  connect(sbtCancel, &QPushButton::clicked, this, [this] { guarded([this] { sbtCancelClick(); }); });
  InstallKeyRules();
}

TfrmRotiGeral::~TfrmRotiGeral() = default;

void TfrmRotiGeral::InitForm() {
  if (created_) return;
  created_ = true;
  FormCreate();
}

void TfrmRotiGeral::sbtCancelClick() { reject(); }

void TfrmRotiGeral::done(int r) {
  // Accepting, rejecting and closing the window all end in done(), so the hooks sit here. The flag
  // keeps them from running twice if a hook closes the dialog again, and the dialog ends even when
  // a hook raises.
  if (!closed_) {
    closed_ = true;
    guarded([this] { FormClose(); });
    guarded([this] { FormDestroy(); });
  }
  QDialog::done(r);
}

void TfrmRotiGeral::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!created_) guarded([this] { InitForm(); });
  // Read before onShow sets shown_, otherwise no show would ever count as the first.
  const bool first = !shown_;
  onShow(shown_, skipActivate_, [this] { guarded([this] { FormActivate(); }); });
  // Comes after FormActivate, so a usable field chosen there keeps the focus. The hooks may
  // already have closed the dialog, and then no focus is set.
  if (first && !closed_) focusOnOpen(this, panPrincipal);
}

void TfrmRotiGeral::keyPressEvent(QKeyEvent* e) {
  // Enter on the numeric keypad carries the keypad modifier. Without masking it, the test for no
  // modifier would fail for that key.
  const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
  if (e->key() == Qt::Key_Escape && m == Qt::NoModifier) {
    // Esc is Cancelar: a screen's own cancel runs, not only the dialog's reject; while the
    // screen holds Cancelar disabled, Esc does nothing either.
    if (sbtCancel->isVisible()) {
      e->accept();
      if (sbtCancel->isEnabled()) sbtCancel->click();
      return;
    }
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m == Qt::NoModifier && EnterConfirma) {
    // Enter in the last field is Confirmar; the focus first leaves the field, so its exit check
    // runs (and keeps the focus, and the routine from running, when it refuses).
    std::vector<QWidget*> fields;
    // Buttons inside the panel are left out so that the last entry is a field: with two edits
    // followed by a push button, Enter in the second edit confirms.
    for (QWidget* w : KeyboardFields(panPrincipal))
      if (!w->inherits("QPushButton") && !w->inherits("QToolButton")) fields.push_back(w);
    QWidget* focus = QApplication::focusWidget();
    if (!fields.empty() && focus == fields.back() && sbtConfirma->isVisible() && sbtConfirma->isEnabled()) {
      e->accept();
      sbtConfirma->setFocus(Qt::TabFocusReason);
      // An exit check that refuses takes the focus back, so a button without the focus means the
      // routine must not run.
      if (sbtConfirma->hasFocus()) sbtConfirma->click();
      return;
    }
  }
  QDialog::keyPressEvent(e);
}

bool TfrmRotiGeral::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate)
    onActivate(shown_, skipActivate_, [this] { guarded([this] { FormActivate(); }); });
  return QDialog::event(e);
}

// Puts one content widget, edge to edge, into host, which owns it. The host must not have a layout
// yet, because Qt does not install a second one. The content is set up before the layout takes it
// in.
QWidget* FillWithLayout(QWidget* host, const std::function<void(QWidget*)>& setup) {
  auto* body = new QVBoxLayout(host);
  body->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget(host);
  setup(content);
  body->addWidget(content);
  return content;
}

// ===================================================================== TfrmDadosGerRel

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  msgMensagensPadroes.LoadFromString(kStandardTexts);
  // Routes the report's parameter event to the dialog's own hook. PrepareReport raises it once the
  // parameter names are known and before any query runs.
  rpddPadrao.BeforeGetQueryParams = [this](TReportParams& p) { rpddPadraoBeforeGetQueryParams(p); };
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel(QStringLiteral("Relatório:"), this));
  lblCodRel = new QLabel(this);
  lblCodRel->setObjectName("lblCodRel");
  head->addWidget(lblCodRel);
  head->addStretch(1);
  layout->addLayout(head);
  grbParametros = new QGroupBox(QStringLiteral("Parâmetros"), this);
  grbParametros->setObjectName("grbParametros");
  layout->addWidget(grbParametros, 1);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  sbtPreview =
      new QPushButton(StandardIcon(this, QStyle::SP_FileDialogContentsView), QStringLiteral("&Visualizar"), this);
  sbtPreview->setObjectName("sbtPreview");
  sbtPrint = new QPushButton(StandardIcon(this, QStyle::SP_FileDialogListView), QStringLiteral("&Imprimir"), this);
  sbtPrint->setObjectName("sbtPrint");
  sbtTitulo =
      new QPushButton(StandardIcon(this, QStyle::SP_FileDialogDetailedView), QStringLiteral("&Título..."), this);
  sbtTitulo->setObjectName("sbtTitulo");
  sbtFechar = new QPushButton(StandardIcon(this, QStyle::SP_DialogCloseButton), QStringLiteral("&Fechar"), this);
  sbtFechar->setObjectName("sbtFechar");
  pgbProgresso = new TGauge(this);
  pgbProgresso->setObjectName("pgbProgresso");
  // Hidden until RenderReport shows it for the time of a drawing.
  pgbProgresso->setVisible(false);
  bar->insertWidget(0, pgbProgresso, 1);
  for (QPushButton* b : {sbtTitulo, sbtPreview, sbtPrint, sbtFechar}) {
    b->setAutoDefault(false);
    bar->addWidget(b);
  }
  layout->addLayout(bar);
  connect(sbtPreview, &QPushButton::clicked, this, [this] { guarded([this] { sbtPreviewClick(); }); });
  connect(sbtPrint, &QPushButton::clicked, this, [this] { guarded([this] { sbtPrintClick(); }); });
  connect(sbtTitulo, &QPushButton::clicked, this, [this] { guarded([this] { sbtTituloClick(); }); });
  // Needs no guard here: reject() leads to done(), which guards each hook itself.
  connect(sbtFechar, &QPushButton::clicked, this, &QDialog::reject);
  InstallKeyRules();
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

void TfrmDadosGerRel::InitForm() {
  if (created_) return;
  created_ = true;
  FormCreate();
}

// The label's text is the only place this code keeps the report code, so changing the label
// changes which report is loaded.
std::string TfrmDadosGerRel::ReportCode() const { return lblCodRel->text().toStdString(); }
void TfrmDadosGerRel::setReportCode(const std::string& code) { lblCodRel->setText(QString::fromStdString(code)); }

namespace {
std::string textOf(const TMessages& own, const TMessages& standard, const char* key) {
  // The fallback works key by key: a screen that defines only Rel_Cod_Inv still gets the standard
  // text for the others.
  std::string t = own.Msg(key);
  return t.empty() ? standard.Msg(key) : t;
}
}  // namespace

namespace {
// The definition of a report code from the report directory; a missing or malformed one shows
// its message and aborts.
TReportDefinition loadDefinition(const std::string& code, const TMessages& own, const TMessages& standard) {
  const std::string dir = platformSettings().reportDir;
  // The code is checked before it becomes part of a file path. MensErro must raise here, as
  // nothing below tests for failure again.
  if (!validReportCode(code)) MensErro(FormatMsg(textOf(own, standard, "Rel_Cod_Inv"), {code}));
  QFile file(QString::fromStdString(reportDefinitionPath(dir, code)));
  if (!file.open(QIODevice::ReadOnly)) MensErro(FormatMsg(textOf(own, standard, "Arq_Rel_Err"), {code, dir}));
  const QByteArray bytes = file.readAll();
  TReportDefinition def;
  // Only parsing is inside the try, so that its error text can be shown together with the report
  // code.
  try {
    def = parseReportDefinition(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  } catch (const std::runtime_error& e) {
    MensErro(FormatMsg(textOf(own, standard, "Rel_Def_Err"), {code, e.what()}));
  }
  // The requested code always wins over whatever the parsed definition holds.
  def.code = code;
  return def;
}

void addParams(TReportParams& params, const std::string& sql) {
  // A name already in the list is skipped, so a parameter used by the main query and by a detail
  // appears once and gets one value for both.
  for (const auto& name : queryParamNames(sql))
    if (!params.Find(name)) params.items.push_back({name});
}
}  // namespace

// Loads the definition, collects the parameters, runs the queries and checks the fields, in that
// order. Any failure raises, so a caller that gets a result can draw it without touching the
// database again.
TReportRun TfrmDadosGerRel::PrepareReport() {
  TReportRun run;
  run.definition = loadDefinition(ReportCode(), msgPadrao, msgMensagensPadroes);
  // A blank title, or one of spaces only, leaves the definition's own title in place.
  if (!AllTrim(rpddPadrao.Title).empty()) run.definition.title = rpddPadrao.Title;
  const TReportDefinition& def = run.definition;

  // The queries run through the application server when the host sends its lookups there (the
  // server runs its own copy of the definition's queries, named CODE and CODE.DETAIL, in the
  // caller's scope); otherwise on the lookup connection or a read-only connection to the
  // settings' database.
  std::unique_ptr<DbConnection> own;
  // An open lookup connection has priority. The server is used only when there is none but a
  // runner is set, and a private connection is opened only when both are missing.
  DbConnection* conn = dtmDBGeral.connection();
  const bool viaServer = !conn && bool(dtmDBGeral.runner());
  if (!conn && !viaServer) {
    // own keeps this connection open until all queries below have run; conn is only a plain
    // pointer to it.
    own = DbConnection::open(platformSettings().dbSpec, OpenMode::ReadOnly);
    conn = own.get();
  }
  // Through the server its database's dialect picks the text.
  const std::string dialect = conn ? dialectName(conn->dialect()) : std::string();
  const std::string& sql = def.sqlForDialect(dialect);
  // One parameter list for every query of the report, in order of first use.
  addParams(run.params, sql);
  for (const auto& d : def.details) addParams(run.params, d.sqlForDialect(dialect));
  // Every name from the main and detail queries is in the list by now, so the hook can fill all
  // values in one call.
  if (rpddPadrao.BeforeGetQueryParams) rpddPadrao.BeforeGetQueryParams(run.params);

  auto runQuery = [&](const std::string& text, const std::string& name) {
    BusyScope busy(1);
    // Through the server the query's name selects what runs there. With a report R1 and a detail
    // ITEMS, the names sent are R1 and R1.ITEMS.
    TADOIBQuery qry(viaServer ? name : std::string("qryRelatorio"), conn);
    if (viaServer) qry.setUnit("reports");
    qry.SQL = text;
    // The local text still decides which parameters are passed, also when the server runs the
    // query. Each name was put in the list by addParams above, so a query text that skips that
    // step would have no value here.
    for (const auto& name : queryParamNames(text)) qry.ParamByName(name).setValue(run.params.ParamByName(name).Value);
    qry.Open();
    return qry.Query().Data();
  };
  // Looks at the packet's field list and not at its rows, so a misspelled field is reported even
  // when the query finds nothing.
  auto checkField = [&](const DataPacket& data, const std::string& field) {
    if (data.fieldIndex(field) < 0)
      MensErro(FormatMsg(textOf(msgPadrao, msgMensagensPadroes, "Rel_Campo_Err"), {field}));
  };
  run.data = runQuery(sql, ReportCode());
  for (const auto& c : def.columns) checkField(run.data, c.field);
  for (const auto& f : def.fields) checkField(run.data, f.field);
  if (def.grouped()) checkField(run.data, def.groupField);
  for (const auto& d : def.details) {
    run.detailData.push_back(runQuery(d.sqlForDialect(dialect), ReportCode() + "." + d.name));
    // Each detail needs the group field as well, not only the columns it prints.
    checkField(run.detailData.back(), def.groupField);
    for (const auto& c : d.columns) checkField(run.detailData.back(), c.field);
  }
  return run;
}

int TfrmDadosGerRel::RenderReport(QPrinter& printer, const TReportRun& run) {
  // The gauge counts the sections (rows) drawn and the window repaints while pages are built;
  // input is dropped meanwhile, so no second print can start.
  pgbProgresso->setProgress(0);
  pgbProgresso->setVisible(true);
  // Hides the gauge on every way out, including an exception from the drawing.
  struct Hide {
    TGauge* bar;
    ~Hide() { bar->setVisible(false); }
  } hide{pgbProgresso};
  return renderReport(printer, run, [this](int pass, int done, int total) {
    // Only the second pass moves the gauge. During other passes the window is just kept alive, so
    // the bar stays at zero.
    if (pass == 2) {
      // The maximum is known only once drawing reports it, and it is set before the position so
      // that the position is measured against the right total.
      if (pgbProgresso->MaxValue() != total) pgbProgresso->setMaxValue(total);
      pgbProgresso->setProgress(done);
    }
    keepWindowAlive();
  });
}

void TfrmDadosGerRel::sbtTituloClick() {
  std::string current = rpddPadrao.Title;
  // Offers the definition's title when none was typed before. A missing or malformed definition
  // raises here, before the input box opens.
  if (current.empty()) current = loadDefinition(ReportCode(), msgPadrao, msgMensagensPadroes).title;
  auto typed = dialogs().inputText(textOf(msgPadrao, msgMensagensPadroes, "NovoCaption"),
                                   textOf(msgPadrao, msgMensagensPadroes, "NovoPrompt"), current);
  // Cancelling the box keeps the present title. Typing only spaces stores an empty one, and
  // PrepareReport then goes back to the definition's title.
  if (typed) rpddPadrao.Title = AllTrim(*typed);
}

void TfrmDadosGerRel::sbtPreviewClick() {
  // The queries run once, and each repaint draws from this same run. The callback holds it by
  // reference, so it must live until preview() returns.
  TReportRun run = PrepareReport();
  QPrinter printer(QPrinter::HighResolution);
  // The preview repaints from Qt's event loop: each drawing goes through the boundary.
  dialogs().preview(printer, run.definition.title,
                    [this, &run](QPrinter& p) { guarded([&] { RenderReport(p, run); }); });
}

void TfrmDadosGerRel::sbtPrintClick() {
  // The data is fetched before the printer dialog, so a bad definition or query is reported before
  // the user is asked for a printer.
  TReportRun run = PrepareReport();
  QPrinter printer(QPrinter::HighResolution);
  // With an output path set, the report goes to a PDF file and no dialog is shown.
  if (!printOutputPath.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printOutputPath));
  } else if (!dialogs().printSetup(printer)) {
    return;
  }
  RenderReport(printer, run);
}

void TfrmDadosGerRel::done(int r) {
  // Same rule as in the routine dialog: the hooks run once, whichever way the dialog ends.
  if (!closed_) {
    closed_ = true;
    guarded([this] { FormClose(); });
    guarded([this] { FormDestroy(); });
  }
  QDialog::done(r);
}

void TfrmDadosGerRel::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!created_) guarded([this] { InitForm(); });
  // Must be read before onShow changes shown_. The focus then goes to the parameter group, unless
  // a hook has chosen a field or closed the dialog.
  const bool first = !shown_;
  onShow(shown_, skipActivate_, [this] { guarded([this] { FormActivate(); }); });
  if (first && !closed_) focusOnOpen(this, grbParametros);
}

bool TfrmDadosGerRel::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate)
    onActivate(shown_, skipActivate_, [this] { guarded([this] { FormActivate(); }); });
  return QDialog::event(e);
}
