// Page "Geral": the single record of general parameters (cdsParGeral).
#include "pag_geral.h"

#include "frame/net/lib_functions.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "frame/ui/messages.h"

// Shows and edits the one general parameter record, with an operator group code checked against
// the database and a check box that is not bound to its field. The record is loaded at the page's
// first activation, and opening or scrolling copies the flag into the box. The way back is the
// post, which validates the group and then writes the box into the field. The group's name follows
// its code: typing clears it, and the lookup or the validation fills it again.
pagGeral::pagGeral(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagGeral") {
  Ui::pagGeral::setupUi(host);
}

void pagGeral::Prepare() {
  cdsParGeral.AfterOpen = [this](TDataSet& ds) { cdsParGeralAfterScroll(ds); };
  cdsParGeral.AfterScroll = [this](TDataSet& ds) { cdsParGeralAfterScroll(ds); };
  cdsParGeral.BeforePost = [this](TDataSet& ds) { cdsParGeralBeforePost(ds); };
  Data().WireSave(cdsParGeral, "ParGeral");
  // Assigned after WireSave, so this page's cancel handler is the one that stays in place.
  cdsParGeral.AfterCancel = [this](TDataSet& ds) { cdsParGeralAfterCancel(ds); };

  btpGrOper->setAssociate(dbeCdGrOper);
  btpGrOper->Title = "Grupo de Operador";
  btpGrOper->EmptyError = "Não há grupo de operador cadastrado.";
  btpGrOper->DataSource = &dtsGrOper;
  btpGrOper->Columns = {{"CDGRUPOPER", "Código"}, {"DSGRUPOPER", "Descrição"}};
  btpGrOper->OnBeforePesq = [this](QObject* s, bool& go) { btpGrOperBeforePesq(s, go); };
  btpGrOper->OnAfterPesq = [this](QObject* s) { btpGrOperAfterPesq(s); };

  chkIdCadProdCmp->OnClick = [this](QObject* s) { chkIdCadProdCmpClick(s); };
  MarkUnboundBox(chkIdCadProdCmp, "IDCADPRODCMP", "S");
  dbeCdGrOper->OnChange = [this](QObject* s) { dbeCdGrOperChange(s); };
  dbeCdGrOper->OnExit = [this](QObject* s) { dbeCdGrOperExit(s); };
}

void pagGeral::Detach() {
  cdsParGeral.AfterOpen = cdsParGeral.AfterScroll = cdsParGeral.BeforePost = cdsParGeral.AfterPost = nullptr;
  cdsParGeral.AfterCancel = cdsParGeral.AfterDelete = cdsParGeral.BeforeInsert = nullptr;
}

void pagGeral::FirstActivation(TParGeralPhase phase) {
  // The record is loaded in this phase only; ShowNode shows the page without loading again.
  if (phase != TParGeralPhase::Load) return;
  Data().Load(cdsParGeral, "GetParGeral");
}

bool pagGeral::ShowNode(QTreeWidgetItem* node, int) {
  if (!Tree().EhNo(node, "Parâmetros Gerais")) return false;
  Tree().ShowPage("Geral");
  Toolbar().SetDataSetPadrao(&cdsParGeral);
  return true;
}

void pagGeral::cdsParGeralAfterScroll(TDataSet& ds) {
  // The handler is taken off while the box is set from the record, so that a mere load or scroll
  // cannot run chkIdCadProdCmpClick and put the record into edit. A missing field, or any value
  // but "S", leaves the box unchecked.
  chkIdCadProdCmp->OnClick = nullptr;
  TField* f = ds.FindField("IDCADPRODCMP");
  chkIdCadProdCmp->setCheckedValue(f && f->AsString() == "S");
  chkIdCadProdCmp->OnClick = [this](QObject* s) { chkIdCadProdCmpClick(s); };
}

void pagGeral::chkIdCadProdCmpClick(QObject*) {
  if (!Editing(cdsParGeral)) cdsParGeral.Edit();
}

void pagGeral::cdsParGeralBeforePost(TDataSet& ds) {
  // The group is checked before the flag is written, and here an empty code is an error.
  VdGrupOper(true);
  ds.FieldByName("IDCADPRODCMP").setAsString(chkIdCadProdCmp->Checked() ? "S" : "N");
}

void pagGeral::cdsParGeralAfterCancel(TDataSet& ds) {
  cdsParGeral.CancelUpdates();
  // The box has no binding to follow the restored record, so it is set again by hand.
  cdsParGeralAfterScroll(ds);
}

void pagGeral::dbeCdGrOperChange(QObject*) {
  // The name is cleared only during an edit, since the code also changes when a record is merely
  // shown, and its name must then stay.
  if (dtsParGeral.State() == TDataSetState::dsEdit || dtsParGeral.State() == TDataSetState::dsInsert)
    cdsParGeral.FieldByName("DSGRUPOPER").Clear();
}

void pagGeral::dbeCdGrOperExit(QObject*) { VdGrupOper(false); }

void pagGeral::btpGrOperBeforePesq(QObject*, bool&) {
  // Closed and opened again so that the list shows the groups as they are now.
  qryGrOper.Close();
  qryGrOper.Open();
}

void pagGeral::btpGrOperAfterPesq(QObject*) {
  cdsParGeral.Edit();
  const std::string codigo = qryGrOper.FieldByName("CDGRUPOPER").AsString();
  const std::string nome = qryGrOper.FieldByName("DSGRUPOPER").AsString();
  // Code first, name second: a change of the code can run dbeCdGrOperChange, which clears
  // DSGRUPOPER and would wipe a name written earlier.
  cdsParGeral.FieldByName("CDGROPERPDV").setAsString(codigo);
  cdsParGeral.FieldByName("DSGRUPOPER").setAsString(nome);
}

// Operator group of the general record: required on post, optional on exit; two digits.
void pagGeral::VdGrupOper(bool boObrigatorio) {
  try {
    std::string codigo = dbeCdGrOper->Text();
    if (EmptyString(codigo)) {
      if (boObrigatorio) MensErro(Tela().Messages().Msg("GROINF"), true);
      return;
    }
    // The adjusted code goes back to the edit as well, so the code searched for and the code
    // stored are the same.
    codigo = Ajusta(codigo, 2);
    parGeral::poeValor(dbeCdGrOper, codigo);
    qryValGrOper.Close();
    qryValGrOper.ParamByName("P_CDGRUPOPER").setAsString(codigo);
    qryValGrOper.Open();
    if (qryValGrOper.IsEmpty()) MensErro(Tela().Messages().Msg("GRONCAD"), true);
    parGeral::poeValor(dbeNmGrOper, qryValGrOper.FieldByName("DSGRUPOPER").AsString());
  } catch (...) {
    // Every failure, a failed query included, brings the focus back to the code before the error
    // goes on to the caller.
    dbeCdGrOper->setFocus();
    throw;
  }
}
