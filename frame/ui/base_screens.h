// Base screens: record maintenance (TfrmPadraoSimples), routine with confirm/cancel
// (TfrmRotiGeral) and report parameters (TfrmDadosGerRel).
//
// Life cycle, common to the three:
// - Build a screen with CreateForm<T>(args...): it constructs the screen and runs FormCreate
//   (after the derived constructor, so the derived override runs); an exception from FormCreate
//   frees the screen and reaches the caller. A screen shown without CreateForm runs FormCreate
//   on its first show.
// - FormActivate runs on the first show and on every later activation of the window.
// - Closing runs FormClose, then FormDestroy (where a unit clears its existence flag), and
//   frees the screen (WA_DeleteOnClose). Each runs once, through guarded().
// - Every button and menu handler runs through guarded().
//
// The toolbar data source: dtsPadrao is one fixed TDataSource owned by the screen; a screen
// points the toolbar at another data set with SetDataSetPadrao(&cds) (or dtsPadrao->setDataSet,
// which re-evaluates only when the reported state changes). dtsPadraoStateChange runs on every
// state change of dtsPadrao and of each source passed to ListenStateOf.
#pragma once

#include <QDialog>
#include <QStyle>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "frame/ui/messages.h"
#include "frame/ui/report.h"

class QAbstractButton;
class QAction;
class QGroupBox;
class TGauge;
class QIcon;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;
class TDataSet;
class TDataSource;

// A standard icon of `w`'s style, made once per style and icon: a style decodes the icon's image
// files each time it is asked, and every screen's toolbar asks for the same few.
QIcon StandardIcon(const QWidget* w, QStyle::StandardPixmap which);

// Constructs a screen and runs its FormCreate; see above.
template <class T, class... Args>
T* CreateForm(Args&&... args) {
  std::unique_ptr<T> form(new T(std::forward<Args>(args)...));
  form->InitForm();
  return form.release();
}

// A new widget that fills `host` (no margins) with the Designer layout `setup` builds on it;
// how a screen puts its own layout into a base screen's panel.
QWidget* FillWithLayout(QWidget* host, const std::function<void(QWidget*)>& setup);

class TfrmPadraoSimples : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmPadraoSimples(QWidget* parent = nullptr);
  ~TfrmPadraoSimples() override;

  // Runs FormCreate once (CreateForm calls it).
  void InitForm();

  // Toolbar.
  QWidget* panMenu = nullptr;
  QToolButton* sbtConfirmar = nullptr;
  QToolButton* sbtCancelar = nullptr;
  QToolButton* sbtIncluir = nullptr;
  QToolButton* sbtAlterar = nullptr;
  QToolButton* sbtExcluir = nullptr;
  QToolButton* sbtProcurar = nullptr;
  QToolButton* sbtVerificar = nullptr;
  QToolButton* sbtAjuda = nullptr;
  QToolButton* sbtImprimir = nullptr;
  QToolButton* sbtFechar = nullptr;
  QLabel* dbtNome = nullptr;     // caption of the screen
  QLabel* lblCodTela = nullptr;  // screen code

  // Main menu: "Operações" entries mirror the toolbar buttons (enabled state follows them).
  QMenuBar* mnuPrincipal = nullptr;
  QMenu* mnuOperacoes = nullptr;
  QAction* mniConfirmar = nullptr;
  QAction* mniCancelar = nullptr;
  QAction* mniIncluir = nullptr;
  QAction* mniAlterar = nullptr;
  QAction* mniExcluir = nullptr;
  QAction* mniProcurar = nullptr;
  QAction* mniVerificar = nullptr;
  QAction* mniListagem = nullptr;  // the print button
  QAction* mniAjuda = nullptr;
  QAction* mniFechar = nullptr;

  // Where a derived screen puts its content.
  QWidget* panPrincipal = nullptr;

  TDataSource* dtsPadrao = nullptr;
  TMessages msgPadrao;            // the screen's own texts
  TMessages msgMensagensPadroes;  // standard texts of the base ("Excl", ...)

  void SetDataSetPadrao(TDataSet* dataSet);  // switches the toolbar and re-evaluates it
  void ListenStateOf(TDataSource& source);   // its state changes also run dtsPadraoStateChange
  void setCaption(const QString& caption);   // window title and dbtNome
  QAction* menuEntryOf(QAbstractButton* button) const;

  virtual void FormCreate();
  // false keeps the screen open. The base asks, while dtsPadrao's record is being edited or
  // inserted, whether to save it (Sim: post, Não: cancel, Cancelar: stay).
  virtual bool FormCloseQuery();
  // Before anything that would throw away the record `ds` is editing or inserting (closing,
  // reading its rows again, an action that works on what is stored): asks whether to save it
  // ("Fechar_Alt"/"Fechar_Inc" before closing, "Gravar_Alt"/"Gravar_Inc" before an action).
  // Sim posts (a refused post raises: the record stays as the post left it), Não cancels; both
  // return true. Cancelar (Esc) returns false: the record stays in edit, the caller must not go
  // on. A set that is not editing returns true without a word.
  enum class TPendingEditMoment { Close, Action };
  bool SettlePendingEdit(TDataSet& ds, TPendingEditMoment moment);
  std::string HelpText;  // shown by the help button; empty: the "Ajuda" line of msgPadrao
  virtual void FormClose();
  virtual void FormDestroy() {}
  virtual void FormActivate();
  // Previews every key pressed inside the screen; setting key to 0 swallows it.
  virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  virtual void dtsPadraoStateChange(TDataSource& sender);

  virtual void sbtConfirmarClick();  // Post
  virtual void sbtCancelarClick();   // Cancel
  virtual void sbtIncluirClick();    // Insert
  virtual void sbtAlterarClick();    // Edit
  virtual void sbtExcluirClick();    // asks "Excl"; Yes deletes
  virtual void sbtProcurarClick();   // find dialog, then Locate
  virtual void sbtVerificarClick() {}
  virtual void sbtAjudaClick();
  virtual void sbtImprimirClick() {}
  virtual void sbtFecharClick();  // close

 protected:
  // A toolbar button of the screen's own, placed after the base's buttons and before "Fechar".
  // Its handler runs through guarded(); an "Operações" entry (menuText, or else the hint)
  // mirrors it and follows its enabled state. The button starts enabled.
  QToolButton* AddToolButton(const char* name, const QIcon& icon, const QString& hint, std::function<void()> handler,
                             const QString& menuText = {});

  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QToolButton* makeButton(const char* name, const QString& tip, const QIcon& icon, std::function<void()> handler);
  QToolButton* addButton(const char* name, const QString& tip, int icon, void (TfrmPadraoSimples::*handler)());
  QAction* mirror(QToolButton* button, const QString& text, QAction* before = nullptr);
  void runStateChange(TDataSource& sender);

  QAction* closeSeparator_ = nullptr;  // own entries go before it, "Fechar" stays last
  std::unique_ptr<TDataSource> dtsPadraoOwn_;
  std::vector<std::pair<QAbstractButton*, QAction*>> mirrors_;
  bool created_ = false, shown_ = false, skipActivate_ = false, closed_ = false;
};

class TfrmRotiGeral : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmRotiGeral(QWidget* parent = nullptr);
  ~TfrmRotiGeral() override;
  void InitForm();

  QWidget* panPrincipal = nullptr;  // content of the routine
  QWidget* panBotoes = nullptr;
  QPushButton* sbtConfirma = nullptr;
  QPushButton* sbtCancel = nullptr;
  QLabel* lblCodTela = nullptr;
  TMessages msgPadrao;
  TMessages msgMensagensPadroes;

  virtual void FormCreate() {}
  virtual void FormActivate() {}
  virtual void FormClose() {}
  virtual void FormDestroy() {}
  virtual void sbtConfirmaClick() {}  // the routine's work (derived screens)
  virtual void sbtCancelClick();      // closes the screen
  // Enter in the routine's last field presses Confirmar (false where that is not the main action).
  bool EnterConfirma = true;

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;  // Esc is Cancelar; Enter in the last field, Confirmar
  bool event(QEvent* e) override;

 private:
  bool created_ = false, shown_ = false, skipActivate_ = false, closed_ = false;
};

// The report designer dialog of a report screen: fires BeforeGetQueryParams with the report
// query's parameters (every ":NAME" of its SQL, initially empty texts) before the query runs.
// Its title prompt lets the user retitle the report: a non-empty Title replaces the
// definition's title on every page.
class TReportDesignerDialog {
 public:
  std::function<void(TReportParams& params)> BeforeGetQueryParams;
  std::string Title;
};

class TfrmDadosGerRel : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDadosGerRel(QWidget* parent = nullptr);
  ~TfrmDadosGerRel() override;
  void InitForm();

  QLabel* lblCodRel = nullptr;         // report code, e.g. "VND085"; names the definition file
  QGroupBox* grbParametros = nullptr;  // where a derived screen puts its parameters
  QPushButton* sbtPreview = nullptr;
  QPushButton* sbtPrint = nullptr;
  QPushButton* sbtTitulo = nullptr;  // the designer's title prompt
  TGauge* pgbProgresso = nullptr;    // shown while pages are built
  QPushButton* sbtFechar = nullptr;
  TReportDesignerDialog rpddPadrao;
  TMessages msgPadrao;
  TMessages msgMensagensPadroes;  // standard texts; "Arq_Rel_Err" is looked up in msgPadrao first

  // Print target for tests and batch use: a PDF file; empty = ask through the dialog service.
  std::string printOutputPath;

  std::string ReportCode() const;
  void setReportCode(const std::string& code);

  // Loads the definition (a missing one shows "Arq_Rel_Err" and aborts), fills the parameters
  // through rpddPadrao and runs the query on the lookup connection.
  TReportRun PrepareReport();
  // Lays out and draws the pages with the progress bar moving; returns the page count.
  int RenderReport(QPrinter& printer, const TReportRun& run);
  // The title prompt ("NovoCaption" / "NovoPrompt"): the typed title is the one printed.
  virtual void sbtTituloClick();

  virtual void FormCreate() {}
  virtual void FormActivate() {}
  virtual void FormClose() {}
  virtual void FormDestroy() {}
  virtual void sbtPreviewClick();
  virtual void sbtPrintClick();
  virtual void rpddPadraoBeforeGetQueryParams(TReportParams& params) {}

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

 private:
  bool created_ = false, shown_ = false, skipActivate_ = false, closed_ = false;
};
