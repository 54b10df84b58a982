/*
 * Registers one minimum-consumption value and time window over a period of days with a single
 * server call. The branch, store and connection belong to the parameter screen: they are read from
 * its current row when the form is created, for the label, and again on confirmation, for the
 * call. Confirming checks the dates, then the times, then the target, and a refusal at any of
 * these steps ends the run before anything is sent.
 */
#include "cad_aut_cons_min.h"

#include <QLabel>
#include <stdexcept>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08502/unit.h"
#include "frame/data/busy.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/gauge.h"
#include "ui_frmCadAutConsMin.h"

namespace {

// The open parameter screen's branch-parameter records, when it has a current one.
TClientDataSet* registroFilial() {
  // Null covers three cases that callers treat alike: the screen is closed, its data set is not
  // open, or it has no rows.
  Cli_vnd08500::TParGeralAberta* par = Cli_vnd08500::parGeralAberta();
  TClientDataSet* cds = par ? &par->ParametrosFilial() : nullptr;
  return cds && cds->Active() && !cds->IsEmpty() ? cds : nullptr;
}

}  // namespace

TfrmCadAutConsMin::TfrmCadAutConsMin(QWidget* parent) : TfrmRotiGeral(parent), ui_(new Ui::frmCadAutConsMin) {
  setObjectName("frmCadAutConsMin");
  setWindowTitle(QString::fromUtf8(Cli_vnd08502::kCaption));
  FillWithLayout(panPrincipal, [this](QWidget* w) { ui_->setupUi(w); });
  depDtIni = ui_->depDtIni;
  depDtFin = ui_->depDtFin;
  medHrIni = ui_->medHrIni;
  medHrFin = ui_->medHrFin;
  numVal = ui_->numVal;
  panTrans = ui_->panTrans;
  gagTrans = ui_->gagTrans;
  lblLoja = ui_->lblLoja;
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08502/messages.txt"));
  for (TMaskEdit* hora : {medHrIni, medHrFin}) {
    hora->setEditMask(std::string("!90:00;0; "));
    hora->setMaxLength(5);
  }
  numVal->setDecimals(2);
  panTrans->setVisible(false);
}

TfrmCadAutConsMin::~TfrmCadAutConsMin() {
  delete ui_;
  // FormClose clears these too; this covers a screen destroyed without being closed, and the test
  // leaves another instance's pointer alone.
  if (Cli_vnd08502::frmCadAutConsMin == this) {
    Cli_vnd08502::frmCadAutConsMin = nullptr;
    Cli_vnd08502::boStCriado = false;
  }
}

void TfrmCadAutConsMin::FormCreate() {
  TfrmRotiGeral::FormCreate();
  // Which store the run will write, when the parameter screen already names one.
  if (TClientDataSet* filial = registroFilial()) {
    const std::string loja = filial->FieldByName("CDLOJA").AsString();
    lblLoja->setText(
        QString::fromStdString(FormatMsg(msgPadrao.Msg("LOJA"), {filial->FieldByName("CDFILIAL").AsString(), loja})));
  }
}

void TfrmCadAutConsMin::FormClose() {
  TfrmRotiGeral::FormClose();
  Cli_vnd08502::boStCriado = false;
  if (Cli_vnd08502::frmCadAutConsMin == this) Cli_vnd08502::frmCadAutConsMin = nullptr;
}

TfrmCadAutConsMin::Alvo TfrmCadAutConsMin::AlvoParGeral() const {
  TClientDataSet* filial = registroFilial();
  if (!filial) MensErro(msgPadrao.Msg("SEMPARGERAL"));
  // Relies on MensErro leaving by exception: past it, the parameter screen is open and has a row,
  // so both can be dereferenced.
  Alvo a{&Cli_vnd08500::parGeralAberta()->NetParGeral(), filial->FieldByName("CDFILIAL").AsString(),
         filial->FieldByName("CDLOJA").AsString()};
  if (EmptyString(a.cdLoja)) MensErro(FormatMsg(msgPadrao.Msg("SEMLOJA"), {a.cdFilial}));
  return a;
}

// Static, with a message table of its own, because the entry point asks before any form exists.
std::string TfrmCadAutConsMin::RecusaSemAlvo() {
  TMessages msg;
  msg.LoadFromResource(QStringLiteral(":/Cli_vnd08502/messages.txt"));
  TClientDataSet* filial = registroFilial();
  if (!filial) return msg.Msg("SEMPARGERAL");
  if (EmptyString(filial->FieldByName("CDLOJA").AsString()))
    return FormatMsg(msg.Msg("SEMLOJA"), {filial->FieldByName("CDFILIAL").AsString()});
  return {};
}

std::string TfrmCadAutConsMin::HoraDigitada(const TMaskEdit& edit) {
  // The display keeps the positions: hours before the colon, minutes after it.
  const QString shown = edit.displayText();
  if (EmptyString(edit.Text())) return {};
  const int colon = shown.indexOf(QLatin1Char(':'));
  const QString h = shown.left(colon).trimmed(), m = shown.mid(colon + 1).trimmed();
  bool okH = false, okM = false;
  const int hh = h.toInt(&okH), mm = m.toInt(&okM);
  // The hour may have one digit but the minutes need two: " 9:00" gives "0900", while "9:5",
  // "24:00" and "12:60" are refused.
  if (colon < 0 || h.isEmpty() || h.size() > 2 || m.size() != 2 || !okH || !okM || hh > 23 || mm > 59)
    throw std::invalid_argument("hora");
  return QStringLiteral("%1%2").arg(hh, 2, 10, QLatin1Char('0')).arg(mm, 2, 10, QLatin1Char('0')).toStdString();
}

// Fills hora or leaves through MensErro with the focus on the edit. An exception from HoraDigitada
// selects the invalid message, an empty result the blank one.
void TfrmCadAutConsMin::VdHora(TMaskEdit* edit, const char* blankKey, const char* invalidKey, std::string& hora) const {
  try {
    hora = HoraDigitada(*edit);
  } catch (const std::invalid_argument&) {
    edit->setFocus();
    MensErro(msgPadrao.Msg(invalidKey));
  }
  if (hora.empty()) {
    edit->setFocus();
    MensErro(msgPadrao.Msg(blankKey));
  }
}

void TfrmCadAutConsMin::sbtConfirmaClick() {
  if (depDtIni->IsNull()) {
    depDtIni->setFocus();
    MensErro(msgPadrao.Msg("DTIINF"));
  }
  if (depDtFin->IsNull()) {
    depDtFin->setFocus();
    MensErro(msgPadrao.Msg("DTFINF"));
  }
  const DateTime ini = *depDtIni->Date(), fin = *depDtFin->Date();
  if (fin < ini) {
    depDtIni->setFocus();
    MensErro(msgPadrao.Msg("DTINV"));
  }
  std::string hrIni, hrFin;
  VdHora(medHrIni, "HRIINF", "HRIINV", hrIni);
  VdHora(medHrFin, "HRFINF", "HRFINV", hrFin);
  // Four-digit times compare as numbers, 900 against 1330. Equal times pass; a window crossing
  // midnight, such as 2200 to 0200, is refused.
  if (std::stoi(hrFin) < std::stoi(hrIni)) {
    medHrIni->setFocus();
    MensErro(msgPadrao.Msg("HRINV"));
  }
  const Alvo alvo = AlvoParGeral();

  // Both ends count: the 1st to the 3rd is a difference of 2 days, plus 1 gives 3, and a single
  // date gives 1.
  const int dias = int((fin.millis() - ini.millis()) / 86'400'000) + 1;
  gagTrans->setMinValue(0);
  gagTrans->setProgress(0);
  gagTrans->setMaxValue(dias);
  panTrans->setVisible(true);
  RpcReply resposta;
  {
    BusyScope busy(1);
    // One call replaces the whole period on the server in one transaction, so a day that fails
    // leaves the store's records as they were; the reply then names that day.
    resposta = alvo.net->Call("RepConsumaMin", {alvo.cdFilial, alvo.cdLoja, ini, fin, hrIni, hrFin, numVal->Value()});
  }
  // The busy animation is off before a refusal is shown.
  CheckResultServ(std::move(resposta));
  // Reached only when the reply was accepted. The gauge goes from 0 to full in one step, since one
  // call covers the whole period.
  gagTrans->setProgress(dias);
  close();
}
