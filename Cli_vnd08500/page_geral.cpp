// Page "Geral": the single record of general parameters (cdsParGeral).
#include "Cli_vnd08500/frm_par_geral.h"
#include "frame/ui/consist.h"

// The box is not bound, so it is filled by hand from the record. The handler is detached
// meanwhile, so that no click raised by setting the box can reach chkIdCadProdCmpClick and put a
// record that was merely scrolled to into edit. A missing field, or a value other than "S", shows
// the box unchecked.
void TfrmParGeral::cdsParGeralAfterScroll(TDataSet& ds) {
  chkIdCadProdCmp->OnClick = nullptr;
  TField* f = ds.FindField("IDCADPRODCMP");
  chkIdCadProdCmp->setCheckedValue(f && f->AsString() == "S");
  chkIdCadProdCmp->OnClick = [this](QObject* s) { chkIdCadProdCmpClick(s); };
}

void TfrmParGeral::chkIdCadProdCmpClick(QObject*) {
  if (cdsParGeral.State() != TDataSetState::dsEdit && cdsParGeral.State() != TDataSetState::dsInsert) cdsParGeral.Edit();
}

// The group check comes first: when it throws, the box is not copied into the record.
void TfrmParGeral::cdsParGeralBeforePost(TDataSet& ds) {
  VdGrupOper(true);
  ds.FieldByName("IDCADPRODCMP").setAsString(chkIdCadProdCmp->Checked() ? "S" : "N");
}

void TfrmParGeral::cdsParGeralAfterCancel(TDataSet& ds) {
  cdsParGeral.CancelUpdates();
  cdsParGeralAfterScroll(ds);
}

// The stored name belongs to the old code, so it goes as soon as the code changes. Outside an edit
// the record stays untouched.
void TfrmParGeral::dbeCdGrOperChange(QObject*) {
  if (dtsParGeral.State() == TDataSetState::dsEdit || dtsParGeral.State() == TDataSetState::dsInsert)
    cdsParGeral.FieldByName("DSGRUPOPER").Clear();
}

void TfrmParGeral::dbeCdGrOperExit(QObject*) { VdGrupOper(false); }

void TfrmParGeral::btpGrOperBeforePesq(QObject*, bool&) {
  qryGrOper.Close();
  qryGrOper.Open();
}

// The code is written before the name, because a change of code can clear the name through
// dbeCdGrOperChange.
void TfrmParGeral::btpGrOperAfterPesq(QObject*) {
  cdsParGeral.Edit();
  const std::string codigo = qryGrOper.FieldByName("CDGRUPOPER").AsString();
  const std::string nome = qryGrOper.FieldByName("DSGRUPOPER").AsString();
  cdsParGeral.FieldByName("CDGROPERPDV").setAsString(codigo);
  cdsParGeral.FieldByName("DSGRUPOPER").setAsString(nome);
}

// Operator group of the general record: required on post, optional on exit; two digits.
void TfrmParGeral::VdGrupOper(bool boObrigatorio) {
  try {
    std::string codigo = dbeCdGrOper->Text();
    if (EmptyString(codigo)) {
      if (boObrigatorio) MensErro(msgPadrao.Msg("GROINF"), true);
      return;
    }
    codigo = Ajusta(codigo, 2);
    parGeral::poeValor(dbeCdGrOper, codigo);
    qryValGrOper.Close();
    qryValGrOper.ParamByName("P_CDGRUPOPER").setAsString(codigo);
    qryValGrOper.Open();
    if (qryValGrOper.IsEmpty()) MensErro(msgPadrao.Msg("GRONCAD"), true);
    parGeral::poeValor(dbeNmGrOper, qryValGrOper.FieldByName("DSGRUPOPER").AsString());
  } catch (...) {
    // Rethrowing lets the failure reach cdsParGeralBeforePost too.
    dbeCdGrOper->setFocus();
    throw;
  }
}
