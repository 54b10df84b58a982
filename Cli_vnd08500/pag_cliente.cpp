// Page "Cliente": every client with its subsidy, price formation, badge check digit, balance
// options and price table. The three balance flags are copied between the record and their
// check boxes; the branch and price table are checked when left and again before the post.
#include "pag_cliente.h"

#include "frame/db/lookup_query.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/messages.h"

namespace {

// "S" / "N" flags and the check boxes that show them.
struct Caixa {
  TCheckBox* pagCliente::*caixa;
  const char* campo;
};
const Caixa kCaixas[] = {{&pagCliente::cbbVerSald, "IDVERSALDCLI"},
                         {&pagCliente::cbbUtSald, "IDUTSALDCLI"},
                         {&pagCliente::cbbZeraSald, "IDZERSALDCON"}};

}  // namespace

pagCliente::pagCliente(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagCliente") {
  Ui::pagCliente::setupUi(host);
  dbgCliente->SetReadOnly(true);
  dbgCliente->setRowSelect(true);
}

void pagCliente::Prepare() {
  TMessages& msg = Tela().Messages();
  dbnCliente->bind(&dtsCliente);
  dbgCliente->bind(&dtsCliente);
  dbgCliente->setColumns({{"NRINSJURCLIE", "Nr. Inscrição", 150},
                          {"NMFANTCLIE", "Nome Fantasia", 190},
                          {"NMRAZSOCCLIE", "Razão Social", 240}});
  // The list shows each registration number as the client's edit does (CNPJ or CPF).
  ShowRegistrationByPersonType(cdsCliente);
  for (TNumberEdit* n : {dbeVrPercSubsidio, dbeVrPeForPreco}) n->setDecimals(2);
  dbcPercSubsidio->setItems({msg.Msg("S"), msg.Msg("N")});
  dbcDigito->setItems({msg.Msg("NCALC"), msg.Msg("MOD11")});

  // Display texts of the coded options; a text that matches none leaves the field unchanged.
  if (TField* f = cdsCliente.FindField("IDUTSUBCLIEN")) {
    f->OnGetText = [&msg](TField& s, std::string& t, bool) { t = msg.Msg(s.AsString() == "S" ? "S" : "N"); };
    f->OnSetText = [&msg](TField& s, const std::string& t) {
      if (t == msg.Msg("S")) s.setAsString("S");
      else if (t == msg.Msg("N")) s.setAsString("N");
    };
  }
  if (TField* f = cdsCliente.FindField("IDCALCDVCLIE")) {
    f->OnGetText = [&msg](TField& s, std::string& t, bool) { t = msg.Msg(s.AsString() == "2" ? "MOD11" : "NCALC"); };
    f->OnSetText = [&msg](TField& s, const std::string& t) {
      if (t == msg.Msg("NCALC")) s.setAsString("1");
      else if (t == msg.Msg("MOD11")) s.setAsString("2");
    };
  }

  cdsCliente.AfterOpen = [this](TDataSet& ds) { cdsClienteAfterScroll(ds); };
  cdsCliente.AfterScroll = [this](TDataSet& ds) { cdsClienteAfterScroll(ds); };
  cdsCliente.BeforePost = [this](TDataSet& ds) { cdsClienteBeforePost(ds); };
  // The shell's save (a refused one is re-read and told once), then the cache refresh.
  Data().WireSave(cdsCliente, "Cliente");
  salva_ = cdsCliente.AfterPost;
  cdsCliente.AfterPost = [this](TDataSet& ds) { cdsClienteAfterSave(ds); };
  cdsCliente.AfterDelete = [this](TDataSet& ds) { cdsClienteAfterSave(ds); };
  cdsCliente.AfterCancel = [this](TDataSet& ds) { cdsClienteAfterCancel(ds); };
  ligaCaixas(true);

  btnFilialClie->setAssociate(dbeFilialClie);
  btnFilialClie->Title = "Filial";
  btnFilialClie->DataSource = &Branches().DtsPFilial();
  btnFilialClie->EmptyError = "Não há filial cadastrada.";
  btnFilialClie->OnBeforePesq = [this](QObject*, bool&) {
    Branches().QryPFilial().Close();
    Branches().QryPFilial().Open();
  };
  btnFilialClie->OnAfterPesq = [this](QObject* s) { btnFilialClieAfterPesq(s); };
  btnTabelaClie->setAssociate(dbeTabPrecClie);
  btnTabelaClie->Title = "Tabela de Preço";
  btnTabelaClie->DataSource = &Branches().DtsTabePreco();
  btnTabelaClie->EmptyError = "Não há tabela de preço cadastrada para a filial informada.";
  btnTabelaClie->OnBeforePesq = [this](QObject* s, bool& go) { btnTabelaClieBeforePesq(s, go); };
  btnTabelaClie->OnAfterPesq = [this](QObject* s) { btnTabelaClieAfterPesq(s); };

  dbeFilialClie->OnChange = [this](QObject* s) { dbeFilialClieChange(s); };
  dbeFilialClie->OnExit = [this](QObject*) { VdFilialClie(); };
  dbeTabPrecClie->OnChange = [this](QObject* s) { dbeTabPrecClieChange(s); };
  dbeTabPrecClie->OnExit = [this](QObject*) { VdTabePreco(); };
  for (TDBEdit* nome : {dbeNmFilialClie, dbeNmTabelaClie}) nome->setStyleSheet("background-color: palette(button);");
}

void pagCliente::Detach() {
  for (auto* ev : {&cdsCliente.AfterOpen, &cdsCliente.AfterScroll, &cdsCliente.BeforePost, &cdsCliente.AfterPost,
                   &cdsCliente.AfterDelete, &cdsCliente.AfterCancel})
    *ev = nullptr;
}

bool pagCliente::ShowNode(QTreeWidgetItem* no, int) {
  if (!Tree().EhNo(no, "Cliente")) return false;
  Tree().ShowPage("Cliente");
  pgcCliente->setCurrentWidget(tshCliente);
  Toolbar().SetDataSetPadrao(&cdsCliente);
  Data().Load(cdsCliente, "GetCliente");
  return true;
}

void pagCliente::ligaCaixas(bool liga) {
  for (const Caixa& c : kCaixas)
    (this->*c.caixa)->OnClick = liga ? TNotifyEvent([this](QObject* s) { cbbSaldoClick(s); }) : TNotifyEvent();
}

// Setting the boxes from the record must not put it into edit mode: their handlers are off.
void pagCliente::cdsClienteAfterScroll(TDataSet& ds) {
  ligaCaixas(false);
  for (const Caixa& c : kCaixas) {
    TField* f = ds.Active() && !ds.IsEmpty() ? ds.FindField(c.campo) : nullptr;
    (this->*c.caixa)->setChecked(f && f->AsString() == "S");
  }
  ligaCaixas(true);
}

void pagCliente::cbbSaldoClick(QObject*) {
  if (cdsCliente.Active() && !Editing(cdsCliente) && !cdsCliente.IsEmpty()) cdsCliente.Edit();
}

void pagCliente::cdsClienteBeforePost(TDataSet& ds) {
  for (const Caixa& c : kCaixas) ds.FieldByName(c.campo).setAsString((this->*c.caixa)->isChecked() ? "S" : "N");
  VdFilialClie();
  VdTabePreco();
}

void pagCliente::cdsClienteAfterSave(TDataSet& ds) {
  salva_(ds);
  // Also when there was nothing to send: other screens read clients from the local cache.
  AtualizaLocalCache({"CLIENTE"});
}

void pagCliente::cdsClienteAfterCancel(TDataSet& ds) {
  cdsCliente.CancelUpdates();
  cdsClienteAfterScroll(ds);
}

void pagCliente::dbeFilialClieChange(QObject*) {
  if (!Editing(cdsCliente)) return;
  parGeral::poeValor(dbeNmFilialClie, "");
  parGeral::poeValor(dbeTabPrecClie, "");
  parGeral::poeValor(dbeNmTabelaClie, "");
}

void pagCliente::btnFilialClieAfterPesq(QObject*) {
  TDataSet* lista = Branches().DtsPFilial().DataSet();
  if (!Editing(cdsCliente)) cdsCliente.Edit();
  parGeral::poeValor(dbeFilialClie, lista->FieldByName("CDFILIAL").AsString());
  parGeral::poeValor(dbeNmFilialClie, lista->FieldByName("NMFILIAL").AsString());
}

void pagCliente::dbeTabPrecClieChange(QObject*) {
  if (Editing(cdsCliente)) parGeral::poeValor(dbeNmTabelaClie, "");
}

void pagCliente::btnTabelaClieBeforePesq(QObject*, bool&) {
  TADOIBQuery& q = Branches().QryTabePreco();
  q.Close();
  q.ParamByName("P_CDFILIAL").setAsString(dbeFilialClie->Text());
  q.Open();
}

void pagCliente::btnTabelaClieAfterPesq(QObject*) {
  TDataSet* lista = Branches().DtsTabePreco().DataSet();
  if (cdsCliente.State() == TDataSetState::dsBrowse) cdsCliente.Edit();
  parGeral::poeValor(dbeTabPrecClie, lista->FieldByName("CDTABEPREC").AsString());
  parGeral::poeValor(dbeNmTabelaClie, lista->FieldByName("NMTABEPREC").AsString());
}

void pagCliente::VdFilialClie() {
  if (EmptyString(dbeFilialClie->Text())) return;
  try {
    if (cdsCliente.State() == TDataSetState::dsBrowse) cdsCliente.Edit();
    const std::string codigo = Ajusta(dbeFilialClie->Text(), 4);
    parGeral::poeValor(dbeFilialClie, codigo);
    // The shell's branch check query; its refusal keeps the typed code (no clearing here).
    TADOIBQuery& q = Branches().QryValFil();
    q.Close();
    q.ParamByName("P_CDFILIAL").setAsString(codigo);
    q.Open();
    if (q.IsEmpty()) MensErro(Tela().Messages().Msg("FILNCAD"));
    parGeral::poeValor(dbeNmFilialClie, q.FieldByName("NMFILIAL").AsString());
  } catch (...) {
    dbeFilialClie->setFocus();
    throw;
  }
}

// A price-table code typed with an empty branch is looked up in the empty branch, and refused.
void pagCliente::VdTabePreco() {
  Branches().VdTabePreco(dbeTabPrecClie, dbeNmTabelaClie, dbeFilialClie->Text(), &cdsCliente);
}
