/*
 * Lets the user run a report for all branches or for a picked list, and turns that choice into two
 * report parameters. The radio buttons and the search button work on Cli_vnd08504::stFilial, which
 * belongs to the unit and not to the form. Printing and previewing check the choice first, and
 * rpddPadraoBeforeGetQueryParams then hands it to the report.
 */
#include "frm_rel_par_venda.h"

#include <QFile>
#include <QGroupBox>
#include <QRadioButton>

#include "Cli_vnd08504/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"
#include "ui_frmRelParVenda.h"

TfrmRelParVenda::TfrmRelParVenda(QWidget* parent) : TfrmDadosGerRel(parent), ui_(new Ui::frmRelParVenda) {
  setObjectName("frmRelParVenda");
  setWindowTitle(QString::fromUtf8(Cli_vnd08504::kCaption));
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08504/messages.txt"));
  setReportCode("VND085");
  pnlParametros = FillWithLayout(grbParametros, [this](QWidget* w) { ui_->setupUi(w); });
  grbFilial = ui_->grbFilial;
  rbtTodas = ui_->rbtTodas;
  rbtLista = ui_->rbtLista;
  btnFilial = ui_->btnFilial;

  QFile sql(QStringLiteral(":/Cli_vnd08504/queries.sql"));
  if (sql.open(QIODevice::ReadOnly)) qryFilial.SQL = sql.readAll().toStdString();
  qryFilial.setUnit("Cli_vnd08504");
  qryFilial.Query().DeclareField(FieldSettings{"CDFILIAL", "Código"});
  qryFilial.Query().DeclareField(FieldSettings{"NMFILIAL", "Nome"});

  btnFilial->Title = msgPadrao.Msg("FILI");
  btnFilial->DataSource = &dtsFilial;
  btnFilial->EmptyError = "Não há filial cadastrada";
  btnFilial->OnBeforePesq = [this](QObject* s, bool& go) { btnFilialBeforePesq(s, go); };
  connect(rbtTodas, &QRadioButton::clicked, this, [this] { guarded([this] { rbtTodasClick(); }); });
  connect(rbtLista, &QRadioButton::clicked, this, [this] { guarded([this] { rbtListaClick(); }); });
  resize(480, 250);
}

// The unit's pointer is cleared only while it still names this form, since a later CriaRelParVenda
// call may have stored another one there.
TfrmRelParVenda::~TfrmRelParVenda() {
  delete ui_;
  if (Cli_vnd08504::frmRelParVenda == this) Cli_vnd08504::frmRelParVenda = nullptr;
}

void TfrmRelParVenda::FormCreate() {
  TfrmDadosGerRel::FormCreate();
  Cli_vnd08504::boPrimVez = true;
}

void TfrmRelParVenda::FormActivate() {
  TfrmDadosGerRel::FormActivate();
  update();
  Cli_vnd08504::boPrimVez = false;
  if (ModuFili()) {
    // Bound to the login branch: the report covers that branch only.
    SetChildEnabled(grbFilial, false);
    // setChecked does not emit clicked, so rbtListaClick does not run here; the button state and
    // the branch have to be set by hand.
    rbtLista->setChecked(true);
    btnFilial->setEnabled(false);
    Cli_vnd08504::stFilial = FiliProc();
  }
}

void TfrmRelParVenda::rbtTodasClick() {
  btnFilial->setEnabled(rbtLista->isChecked());
  // Dropping the list means that going back to rbtLista needs a new pick before the report is
  // accepted.
  Cli_vnd08504::stFilial.clear();
}

void TfrmRelParVenda::rbtListaClick() { btnFilial->setEnabled(rbtLista->isChecked()); }

void TfrmRelParVenda::btnFilialBeforePesq(QObject*, bool& continueSearch) {
  // The multiple-choice list replaces the button's own single pick.
  continueSearch = false;
  // Reopening reads the branches again for each search instead of showing the rows of the previous
  // one.
  qryFilial.Close();
  qryFilial.Open();
  if (qryFilial.IsEmpty()) {
    dialogs().message(btnFilial->EmptyError, TMsgDlgType::mtError, mbOK);
    return;
  }
  PesquisaLista(dtsFilial, "CDFILIAL", msgPadrao.Msg("FILI"), false, Cli_vnd08504::stFilial);
}

void TfrmRelParVenda::CheckFilial() {
  if (rbtLista->isChecked() && EmptyString(Cli_vnd08504::stFilial)) MensErro(msgPadrao.Msg("FILIDEVE"));
}

void TfrmRelParVenda::sbtPrintClick() {
  // The check has to come first, so that a list without branches is refused before the base class
  // starts the command.
  CheckFilial();
  TfrmDadosGerRel::sbtPrintClick();
}

void TfrmRelParVenda::sbtPreviewClick() {
  CheckFilial();
  TfrmDadosGerRel::sbtPreviewClick();
}

void TfrmRelParVenda::rpddPadraoBeforeGetQueryParams(TReportParams& params) {
  if (!ExistParam(params, "P_CDFILIAL") || !ExistParam(params, "P_TCDFILIAL")) return;
  const bool lista = rbtLista->isChecked();
  params.ParamByName("P_CDFILIAL").setAsString(lista ? Cli_vnd08504::stFilial : std::string());
  // Exactly one of the pair carries the choice: for all branches P_CDFILIAL is empty and
  // P_TCDFILIAL is "T"; for a list P_CDFILIAL holds stFilial and P_TCDFILIAL is empty.
  params.ParamByName("P_TCDFILIAL").setAsString(lista ? std::string() : std::string("T"));
}
