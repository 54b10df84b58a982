// The pages of the parameter screen and what their shell offers them.
//
// TfrmParGeral (frm_par_geral.h) is the shell: its layout, the navigation tree, the toolbar, the
// guards, the two server connections and the screen state that several pages share. Each page
// (pagGeral, pagFilial, ...) is a TParGeralPage in its own files: it owns its Designer struct, its
// client data sets, data sources, lookup queries and handlers. A page sees the shell only through
// the roles of TParGeralShell and never includes another page's header: what one page needs of
// another's data is a named operation of the shell. See docs/ui.md ("Pages of the parameter
// screen").
#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/net/rpc.h"
#include "frame/ui/dialogs.h"

class QScrollArea;
class QLineEdit;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidgetItem;
class QWidget;
class TADOIBQuery;
class TBtnPesquisa;
class TDataSource;
class TDBGrid;
class TDBEdit;
class TMaskEdit;
class TMessages;
class TNetConnection;

// The shell's own toolbar buttons that node rules switch.
// EcpSel ("Exportar selecionados") and CompConf ("Comparar parâmetros") open their screens for the
// current register or store of the page that answers.
enum class TParGeralButton { Alterar, Incluir, Excluir, EcpPar, ProdLoja, Atualizar, EcpSel, CompConf };

// What a toolbar state change looks like to the pages (the toolbar data source's set and state).
// The shell fills it, every page may refine it, the shell applies it.
struct TParGeralToolbarState {
  TDataSet* dataSet = nullptr;
  TDataSetState state = TDataSetState::dsInactive;
  bool browse = false;   // browsing
  bool idle = false;     // inactive or browsing
  bool editing = false;  // editing or inserting
  bool insert = false;   // sbtIncluir (set from TParGeralPage::TakesRows)
  bool remove = false;   // sbtExcluir (same, and the set is not empty)
  bool edit = true;      // false: a page turns sbtAlterar off (true leaves the base screen's rule)
};

// What the shell offers the pages, in roles. TParGeralShell is all of them; a page reaches the
// ones it uses through TParGeralPage (Tela(), Toolbar(), Tree(), Data(), Branches(), State()),
// and a helper takes only the role it needs.

// The screen: the parent of the pages' menus and dialogs, its connections and message tables.
class TParGeralScreen {
 public:
  virtual ~TParGeralScreen() = default;
  virtual QWidget* Screen() = 0;              // parent for menus and dialogs of the pages
  virtual TNetConnection& NetParGeral() = 0;  // "Vnd08500.rdmParGeral"
  virtual TNetConnection& NetCustProd() = 0;  // "cus.rdmCustProd"
  virtual TMessages& Messages() = 0;          // msgPadrao: the screen's message table
  virtual TMessages& StandardMessages() = 0;  // msgMensagensPadroes ("Excl", ...)
};

// The toolbar.
class TParGeralToolbar {
 public:
  virtual ~TParGeralToolbar() = default;
  virtual void SetDataSetPadrao(TDataSet* dataSet) = 0;  // points the toolbar at a data set
  virtual TDataSet* DataSetPadrao() const = 0;
  virtual QToolButton* Button(TParGeralButton which) = 0;
  // State changes of this source also run the toolbar state rules.
  virtual void ListenStateOf(TDataSource& source) = 0;
};

// The tree and the main page book.
class TParGeralTree {
 public:
  virtual ~TParGeralTree() = default;
  // A node is recognised when its text is the message whose key is the caption.
  virtual bool EhNo(const QTreeWidgetItem* node, const char* caption) const = 0;
  virtual QTreeWidgetItem* CurrentNode() const = 0;
  virtual void ShowPage(const std::string& caption) = 0;         // page of the main book
  virtual bool ShowsPage(const std::string& caption) const = 0;  // main book shows this page
};

// Loading and saving the pages' data sets, and the sets and lookups of the screen by name (how
// the screen's resources find them).
class TParGeralData {
 public:
  virtual ~TParGeralData() = default;
  // Calls the method on netPargeral inside a busy animation and loads the checked reply into
  // the data set; then every page hears of it through DataLoaded. The call is remembered: the
  // refresh command and a refused save read the set again the same way (back on the record it
  // was on, found by the packet's key fields) and run its AfterScroll, so that unbound controls
  // show what the server holds.
  // A set that holds an unsaved edit is settled first (SettleEdit).
  virtual void Load(TClientDataSet& cds, const std::string& method, RpcArgs args = {}) = 0;
  // Before the rows of `ds` are read again or replaced, or an action works on what is stored:
  // while `ds` is edited or inserted, asks "O registro está sendo alterado. Deseja gravar as
  // alterações?" (or "... incluído ..."). Sim saves, Não discards; Cancelar, and a save that is
  // refused, stop the running action with a silent abort (MensErro's), the edit kept as the save
  // left it. Load and the shell's re-read ask by themselves.
  virtual void SettleEdit(TDataSet& ds) = 0;
  // The save pattern on netPargeral ("Set" + entity after each post and delete); a refused save
  // (conflict, no server) cancels the local change, reads the set again (now, or once the server
  // answers) and tells the user so in one message.
  virtual void WireSave(TClientDataSet& cds, const std::string& entity) = 0;
  // A data set or lookup query of any page (or of the shell) by name, nullptr when none.
  virtual TClientDataSet* DataSetByName(const std::string& name) = 0;
  virtual TADOIBQuery* QueryByName(const std::string& name) = 0;
};

// The branch filters and checks of the page headers, and the lookups several pages share.
class TParGeralBranches {
 public:
  virtual ~TParGeralBranches() = default;
  // Fills a branch filter with the login branch; editable only when the module is not bound.
  virtual void TrataFili(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao) = 0;
  // Node rule of a page's branch filter: an empty filter is filled (then `antes`, then the focus
  // to the filter when it is editable, else to the grid); a filled one gives the grid the focus.
  virtual void BranchFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, TDBGrid* grade,
                                const std::function<void()>& antes = {}) = 0;
  // Node rule of a child node: an empty filter is only filled; otherwise the list tab is shown
  // and its grid gets the focus.
  virtual void ChildFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, QTabWidget* abas, QWidget* lista,
                               TDBGrid* grade) = 0;
  // The branch check of a page header: a blank code does nothing; the code is padded to four
  // digits and written back; an unknown branch clears the edit, runs `falhou`, puts the focus
  // back into the edit and refuses with "FILNCAD"; a known one shows its name and runs `achou`.
  // Any failure of `achou` also runs `falhou` and keeps the focus in the edit.
  virtual void VdFilial(TMaskEdit* codigo, QLineEdit* nome, const std::function<void()>& achou = {},
                        const std::function<void()>& falhou = {}) = 0;
  // The price-table check shared by the branch, store and client pages: pads to three digits,
  // looks the table up in `filial`, shows its name, and writes code and name into `alvo` while
  // it is edited; an unknown table refuses with "TABELA_NCAD". The focus stays in the code.
  virtual void VdTabePreco(TDBEdit* codigo, QLineEdit* nome, const std::string& filial, TClientDataSet* alvo) = 0;
  // Shared lookups: the price-table pick list (qryTabePreco, P_CDFILIAL), the branch pick list
  // (qryPFilial) and the branch check (qryValFil, P_CDFILIAL), with their data sources.
  virtual TADOIBQuery& QryTabePreco() = 0;
  virtual TDataSource& DtsTabePreco() = 0;
  virtual TADOIBQuery& QryPFilial() = 0;
  virtual TDataSource& DtsPFilial() = 0;
  virtual TADOIBQuery& QryValFil() = 0;
};

// Screen state that several pages share, as named operations.
class TParGeralState {
 public:
  virtual ~TParGeralState() = default;
  // The register-configuration change that waits for the next register save (boAltConfCaixa
  // and its kind inTpConfCaixa, 1 or 2; 0 when none is pending).
  virtual bool ConfCaixaPendente() const = 0;
  virtual int TipoConfCaixa() const = 0;
  virtual void PendeConfCaixa(int tipo) = 0;  // a change of this kind is pending
  virtual void LimpaConfCaixa() = 0;          // none is pending any more
  // The client page's list as the other pages use it: the person type (IDTPIJURCLIE) of its
  // current client ("" while the list is closed), and emptying it without logging deletes
  // (nothing reaches SetCliente).
  virtual std::string TipoPessoaCliente() const = 0;
  virtual void EsvaziaClientes() = 0;
};

class TParGeralShell : public TParGeralScreen,
                       public TParGeralToolbar,
                       public TParGeralTree,
                       public TParGeralData,
                       public TParGeralBranches,
                       public TParGeralState {};

// A page header: the panel whose code (a branch, a client) chooses what a list shows. Entering it
// lets the list go (`enter`); leaving it checks the code and loads the list for it (`leave`).
// The panel's lookup buttons take no focus: the shell makes a pick with one of them a change of
// header (TParGeralPage::WireHeaderPick), so no page can keep a list under another header.
struct TParGeralHeader {
  QWidget* panel = nullptr;
  TClientDataSet* list = nullptr;
  TDBGrid* grid = nullptr;  // the list's grid
  std::function<void()> enter, leave;
};

// When the first activation asks the pages (TParGeralPage::FirstActivation).
enum class TParGeralPhase {
  Load,      // first, the toolbar panel still enabled
  Prepare,   // toolbar panel disabled; a failure here makes the next activation load again
  Server,    // after the load flag is cleared, toolbar panel disabled
  Branches,  // toolbar panel enabled again, branch filter globals set
};

// A check box that edits `field` without being bound to it (the page copies between them):
// named so that the record's history shows the field by the box's caption, and `checked` (the
// stored value that shows it checked) as the box's text.
void MarkUnboundBox(QWidget* box, const char* field, const char* checked);

class TParGeralPage : public QObject {
  Q_OBJECT
 public:
  // `host` is the page's widget in the shell's page book; the page sets its layout up on it. The
  // shell owns the page.
  TParGeralPage(TParGeralShell& shell, QWidget* host, const char* name);
  ~TParGeralPage() override;

  QWidget* Host() const { return host_; }
  TParGeralShell& Shell() const { return shell_; }
  // The shell's roles (see TParGeralShell).
  TParGeralScreen& Tela() const { return shell_; }
  TParGeralToolbar& Toolbar() const { return shell_; }
  TParGeralTree& Tree() const { return shell_; }
  TParGeralData& Data() const { return shell_; }
  TParGeralBranches& Branches() const { return shell_; }
  TParGeralState& State() const { return shell_; }

  // ---- what the shell resolves by name (fields.txt, queries.sql, bound controls)
  virtual std::vector<TClientDataSet*> DataSets() { return {}; }
  virtual std::vector<TADOIBQuery*> Queries() { return {}; }
  virtual std::vector<TDataSource*> DataSources() { return {}; }

  // ---- hooks, in the order the shell calls them
  // Once, after every page's layout is set up, bound and the resources are applied.
  virtual void Prepare() {}
  // The first activation, once per phase.
  virtual void FirstActivation(TParGeralPhase) {}
  // The tree-structured product code's mask (first activation, Server phase).
  virtual void ApplyProductMask(const std::string& /*mask*/) {}
  // A node was chosen: a page that owns it shows itself, points the toolbar at its data set,
  // runs the node's rules and returns true; the shell asks the pages in order until one does.
  virtual bool ShowNode(QTreeWidgetItem* /*node*/, int /*level*/) { return false; }
  // Some page loaded a data set through TParGeralShell::Load.
  virtual void DataLoaded(TClientDataSet&) {}
  // The toolbar data source (or a listened source) changed state.
  virtual void StateChanged(TParGeralToolbarState&) {}
  // This data set takes new rows and deletes on this screen (toolbar and Ctrl+Delete).
  virtual bool TakesRows(const TDataSet*) const { return false; }
  // Toolbar buttons: true when the page handled the click (the base's action does not run).
  virtual bool DeleteClick() { return false; }
  virtual bool FindClick(TDataSet* /*padrao*/) { return false; }
  virtual bool ButtonClick(TParGeralButton) { return false; }
  // Verify runs on every page.
  virtual void VerifyClick() {}
  // Filter edits of the page: while one has the focus the tree takes it from the keyboard only.
  // Only the register, store and consumer filters are guarded: elsewhere a click on the tree
  // must still choose a node (a guarded filter that the screen focuses by itself holds the
  // user on its page until Tab).
  virtual std::vector<QWidget*> FilterEdits() { return {}; }
  // The screen is going: data-set events must not reach a half-destroyed screen.
  virtual void Detach() {}
  // The page's headers (after Prepare: their buttons' handlers are set).
  virtual std::vector<TParGeralHeader> Headers() { return {}; }

  // ---- helpers for pages
  // Empties a list without logging deletes (nothing reaches the server's save).
  static void EmptyWithoutLog(TClientDataSet& cds);
  // Enables a panel with all its controls.
  static void EnablePanel(QWidget* panel, bool on);
  // The code column shows its pick button and is editable only while the set inserts.
  static void CodeColumnWhileInserting(TDBGrid* grid, const TClientDataSet& cds, const char* field);
  // Gives a field its mask, declaring it when the set has no such field yet.
  static void PutMask(TDataSet& ds, const char* field, const std::string& mask);
  // Puts `content` (a widget in its parent's layout) into a scroll area in its place: where the
  // room is smaller than its layout needs it scrolls instead of squeezing its captions; the area
  // asks for the content's whole size, so a screen sized by its pages opens large enough.
  static QScrollArea* ScrollWhenSmall(QWidget* content);
  // "0,00": a value with two decimals and the decimal comma the screens show.
  static std::string DuasCasas(double v);
  static void SetActivePage(QStackedWidget* book, const std::string& caption);
  static std::string ActivePage(const QStackedWidget* book);
  static bool ShowsPage(const QStackedWidget* book, const std::string& caption);
  static bool Editing(const TDataSet& ds);
  // Closes a lookup query, binds its parameters and opens it again.
  static void OpenQuery(TADOIBQuery& q, std::initializer_list<std::pair<const char*, std::string>> params);
  // A lookup button beside its edit: pick-list title, message for an empty list, list and columns.
  struct LookupButton {
    TBtnPesquisa* btn;
    QWidget* edit;
    const char* title;
    const char* emptyError;
    TDataSource* source;
    std::vector<PickColumn> columns;
  };
  static void SetupLookups(const std::vector<LookupButton>& buttons);
  // Runs a check; on any failure the focus goes back to `edit` and the failure goes on.
  static void RefocusOnFailure(QWidget* edit, const std::function<void()>& check);
  // Makes a pick with each lookup button of the header's panel a change of header. With the
  // focus outside the header, a pick runs `enter`, then the button's copy of the picked row,
  // then `leave`, and when the list's grid holds the focus its entry runs again, as when the
  // user comes back to it. With the focus in the header only the copy runs: the header was
  // entered, and leaving it does the rest. While the list is edited no pick runs: the header is
  // closed then, and entering it would throw the edit away.
  static void WireHeaderPick(const TParGeralHeader& header);
  // A list of a branch filter: nothing for a blank filter; otherwise the branch is padded to four
  // digits, written back and `method(branch)` loads the list through the shell.
  void LoadForBranch(TMaskEdit* filtro, TClientDataSet& cds, const char* method);

 private:
  TParGeralShell& shell_;
  QWidget* host_;
};

namespace parGeral {
// "Liga" / "Desliga" arguments of ControlaEventos.
inline constexpr const char* kLiga = "Liga";
inline constexpr const char* kDesliga = "Desliga";
// Writes a value a bound edit shows: into its field while that record is edited, otherwise
// into the edit only (the record is not touched outside an edit).
void poeValor(TDBEdit* edit, const std::string& value);
}  // namespace parGeral
