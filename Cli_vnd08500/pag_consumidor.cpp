// Page "Consumidor": pick a client, list its consumers and set per consumer the monthly balance,
// the payroll subsidy, the balance check with its limits, the turnstile accesses and the
// consumption rule, whose items are shown by rule type. The number edits and the check box are
// not bound: they are filled from the record on every move and copied back before the post.
#include "pag_consumidor.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "Cli_vnd08510/unit.h"
#include "frame/data/busy.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/messages.h"

namespace {

// The number edits and the record fields they show.
struct Numero {
  // A pointer to member, so one constant table serves the page: each loop applies it to the
  // current object with this->*n.edit.
  TNumberEdit* pagConsumidor::*edit;
  const char* campo;
};
// Drives three places at once: the change handlers (ligaEdicao), the fill from the record
// (cdsConsumidorAfterScroll) and the copy back (cdsConsumidorBeforePost). An edit added here takes
// part in all three, but its decimals and its required check are set separately.
const Numero kNumeros[] = {{&pagConsumidor::nedLimite, "VRAVIDEBCONS"},
                           {&pagConsumidor::nedBloqueio, "VRLIMDEBCONS"},
                           {&pagConsumidor::nedPercen, "VRPESUBCONS"},
                           {&pagConsumidor::nedSaldo, "VRMESUBCONS"}};

// The columns whose visibility depends on the rule type. CDITREGCONS is left out on purpose of the
// hiding loops, so the item code stays visible for every type.
const char* const kColunasItens[] = {"IDDIASEITREG", "NRTURNO",    "DSTURNO",    "HRINIITREG",
                                     "HRFIMITREG",   "QTLIMITREG", "VRLIMITREG", "IDLIEXTITREG"};

}  // namespace

pagConsumidor::pagConsumidor(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagConsumidor") {
  Ui::pagConsumidor::setupUi(host);
  dbgConsumidor->SetReadOnly(true);
  dbgConsumidor->setRowSelect(true);
  // No method saves rule items: the list is shown only.
  dbgItRegraCons->SetReadOnly(true);
}

// Wires grids, field texts, dataset events and lookups. The fields are fetched with FindField, so
// one that the dataset lacks is skipped instead of raising.
void pagConsumidor::Prepare() {
  // The field handlers below capture this reference and run long after Prepare has returned, so it
  // must name the shell's own object and not a local copy.
  TMessages& msg = Tela().Messages();
  dbnConsumidor->bind(&dtsConsumidor);
  dbgConsumidor->bind(&dtsConsumidor);
  dbgConsumidor->setColumns({{"CDCONSUMIDOR", "Código", 190}, {"NMCONSUMIDOR", "Nome", 360}});
  dbgItRegraCons->bind(&dtsItRegraCons);
  dbgItRegraCons->setColumns({{"CDITREGCONS", "Código", 100},
                              {"QTLIMITREG", "Qtde. Limite", 90},
                              {"IDDIASEITREG", "Dia Semana", 90},
                              {"HRINIITREG", "Hora Inicial", 80},
                              {"HRFIMITREG", "Hora Final", 80},
                              {"IDLIEXTITREG", "Limite Extra", 90},
                              {"VRLIMITREG", "Valor Limite", 90},
                              {"NRTURNO", "Cod. Turno", 80},
                              {"DSTURNO", "Descrição do Turno", 160}});
  // No rule is known yet, so the type-dependent columns start hidden until ControlaItens picks
  // some.
  for (const char* c : kColunasItens) dbgItRegraCons->setColumnVisible(c, false);
  for (TNumberEdit* n : {nedSaldo, nedPercen, nedLimite, nedBloqueio}) n->setDecimals(2);

  // Day of the week and limit kind of a rule item.
  if (TField* f = cdsItRegraCons.FindField("IDDIASEITREG")) {
    // The position gives the stored digit: "1" is index 0 (DOM) and "8" is index 7 (FER). Static
    // because the two handlers use the array after this block has ended.
    static const char* const dias[] = {"DOM", "SEG", "TER", "QUA", "QUI", "SEX", "SAB", "FER"};
    f->OnGetText = [&msg](TField& s, std::string& t, bool) {
      const std::string v = s.AsString();
      t.clear();
      // The size and range test keeps the index within the eight entries; an empty or other value
      // is shown as blank text.
      if (v.size() == 1 && v[0] >= '1' && v[0] <= '8') t = msg.Msg(dias[v[0] - '1']);
    };
    // The reverse search: the text of TER matches at i = 2 and stores "3". A text that matches no
    // day leaves the field as it was.
    f->OnSetText = [&msg](TField& s, const std::string& t) {
      for (int i = 0; i < 8; ++i)
        if (t == msg.Msg(dias[i])) s.setAsString(std::string(1, char('1' + i)));
    };
  }
  if (TField* f = cdsItRegraCons.FindField("IDLIEXTITREG")) {
    f->OnGetText = [&msg](TField& s, std::string& t, bool) {
      const std::string v = s.AsString();
      t = v == "E" ? msg.Msg("EXTRA") : v == "N" ? msg.Msg("NORMAL") : std::string();
    };
    f->OnSetText = [&msg](TField& s, const std::string& t) {
      if (t == msg.Msg("EXTRA")) s.setAsString("E");
      else if (t == msg.Msg("NORMAL")) s.setAsString("N");
    };
  }

  // The limit is money: two decimals and the decimal comma, as in the page's edits.
  if (TField* f = cdsItRegraCons.FindField("VRLIMITREG")) {
    f->Decimals = 2;
    // A null limit is shown blank, which keeps it apart from a limit of zero.
    f->OnGetText = [](TField& s, std::string& t, bool) { t = s.IsNull() ? std::string() : DuasCasas(s.AsFloat()); };
  }

  // Times are stored as four digits hhmm and shown as the mask "99:99" reads them.
  for (const char* hora : {"HRINIITREG", "HRFIMITREG"})
    if (TField* f = cdsItRegraCons.FindField(hora))
      f->OnGetText = [](TField& s, std::string& t, bool exibe) {
        t = s.AsString();
        // "0730" is displayed as "07:30". Text asked for editing, or a value that is not four
        // characters long, is passed on as stored.
        if (exibe && t.size() == 4) t.insert(2, ":");
      };

  // Opening shares the scroll handler so that the unbound edits are filled, or cleared for an
  // empty list, without waiting for a first move.
  cdsConsumidor.AfterOpen = [this](TDataSet& ds) { cdsConsumidorAfterScroll(ds); };
  cdsConsumidor.AfterScroll = [this](TDataSet& ds) { cdsConsumidorAfterScroll(ds); };
  cdsConsumidor.BeforePost = [this](TDataSet& ds) { cdsConsumidorBeforePost(ds); };
  // The shell's save after a delete and inside the post's refresh (a refused save is re-read
  // and told once).
  Data().WireSave(cdsConsumidor, "Consumidor");
  // Keeps the handler found in AfterPost after WireSave, because the next line replaces it;
  // cdsConsumidorAfterPost calls it first. Wiring the save after that replacement would leave the
  // page's own handler at risk of being overwritten.
  salva_ = cdsConsumidor.AfterPost;
  cdsConsumidor.AfterPost = [this](TDataSet& ds) { cdsConsumidorAfterPost(ds); };
  cdsConsumidor.AfterCancel = [this](TDataSet& ds) { cdsConsumidorAfterCancel(ds); };

  btpCliente->setAssociate(medCdCliente);
  btpCliente->Title = "Cliente";
  btpCliente->DataSource = &dtsPesqCliente;
  btpCliente->EmptyError = "Não há cliente cadastrado.";
  btpCliente->Columns = {{"NRINSJURCLIE", ""}, {"NMRAZSOCCLIE", ""}, {"NMFANTCLIE", ""}};
  ShowRegistrationByPersonType(qryPesqCliente.Query());
  btpCliente->OnBeforePesq = [this](QObject*, bool&) {
    qryPesqCliente.Close();
    qryPesqCliente.Open();
  };
  btpCliente->OnAfterPesq = [this](QObject* s) { btpClienteAfterPesq(s); };
  medCdCliente->OnEnter = [this](QObject*) { panClienteEnter(); };
  medCdCliente->OnExit = [this](QObject*) { VdClienCons(); };
  // A changed number drops the name found for the old one. Code that sets both must therefore
  // write the number first and the name second.
  medCdCliente->OnChange = [this](QObject*) { edtNmCliente->Clear(); };
  dbgConsumidor->OnEnter = [this](QObject*) { dbgConsumidorEnter(); };
  connect(btfAutomatico, &QPushButton::clicked, this, [this] { guarded([this] { btfAutomaticoClick(); }); });

  btpPesqConsumo->setAssociate(dbeRegraCons);
  btpPesqConsumo->Title = "Regra de Consumo";
  btpPesqConsumo->DataSource = &dtsRegraCons;
  btpPesqConsumo->EmptyError = msg.Msg("RGCNCAD");
  btpPesqConsumo->OnBeforePesq = [this](QObject* s, bool& go) { btpPesqConsumoBeforePesq(s, go); };
  btpPesqConsumo->OnAfterPesq = [this](QObject* s) { btpPesqConsumoAfterPesq(s); };
  dbeRegraCons->OnChange = [this](QObject* s) { dbeRegraConsChange(s); };
  dbeRegraCons->OnExit = [this](QObject*) { VdRegraCons(); };
  ligaEdicao(true);
  mostraLimites();
}

// The handlers capture this page, so they are emptied to keep later dataset events from calling
// into it. AfterDelete is included although Prepare does not assign it directly.
void pagConsumidor::Detach() {
  for (auto* ev : {&cdsConsumidor.AfterOpen, &cdsConsumidor.AfterScroll, &cdsConsumidor.BeforePost,
                   &cdsConsumidor.AfterPost, &cdsConsumidor.AfterDelete, &cdsConsumidor.AfterCancel})
    *ev = nullptr;
}

// ---- tree nodes

bool pagConsumidor::ShowNode(QTreeWidgetItem* no, int nivel) {
  // Two kinds of entry: the top-level node starts over with the choice of a client and an empty
  // consumer list, while the two parameter nodes keep the loaded consumer and open its settings.
  // The result is false for a node that is none of these.
  TParGeralShell& s = Shell();
  if (s.EhNo(no, "Consumidor") && nivel == 0) {
    s.ShowPage("Consumidor");
    pgcConsumidor->setCurrentWidget(tshConsumidor);
    s.SetDataSetPadrao(&cdsConsumidor);
    // Emptying the client list is no deletion of clients: nothing may reach SetCliente.
    s.EsvaziaClientes();
    panClienteEnter();
    EntraFiltroCliente();
    s.Button(TParGeralButton::Alterar)->setEnabled(false);
    return true;
  }
  const bool regra = s.EhNo(no, "Regra Consumo");
  if (regra || s.EhNo(no, "Saldo")) {
    s.ShowPage("Consumidor");
    // The inner page must be chosen before ControlaItens runs below, since that method returns at
    // once unless "RegraConsumo" is showing.
    SetActivePage(ntbConsumidor, regra ? "RegraConsumo" : "Saldo");
    s.SetDataSetPadrao(&cdsConsumidor);
    applyConsumerRule();
    if (regra) ControlaItens();
    return true;
  }
  return false;
}

// After the client page loads its clients, the client filter takes the current client's mask.
void pagConsumidor::DataLoaded(TClientDataSet& cds) {
  // Data sets of other pages are announced here as well, so the name is tested first; the client
  // list belongs to another page.
  if (cds.Name() != "cdsCliente") return;
  if (TField* t = cds.FindField("IDTPIJURCLIE")) medCdCliente->setEditMask(PictPess(t->AsString()));
}

void pagConsumidor::StateChanged(TParGeralToolbarState& st) {
  // The client cannot be swapped while the toolbar is busy with a record, as the consumer list
  // depends on it.
  pnlClieCons->setEnabled(st.idle);
  // The automatic change reloads the list: not while a consumer is being edited.
  btfAutomatico->setEnabled(!Editing(cdsConsumidor));
}

// The parameter tab makes sense only with a consumer loaded. Without one the user is sent back to
// the list and the client filter, even if a parameter node was clicked.
void pagConsumidor::applyConsumerRule() {
  if (!cdsConsumidor.Active() || cdsConsumidor.IsEmpty()) {
    pgcConsumidor->setCurrentWidget(tshConsumidor);
    panClienteEnter();
    EntraFiltroCliente();
  } else {
    pgcConsumidor->setTabEnabled(pgcConsumidor->indexOf(tshParConsumo), true);
    pgcConsumidor->setCurrentWidget(tshParConsumo);
  }
}

void pagConsumidor::EntraFiltroCliente() {
  if (medCdCliente->isEnabled()) medCdCliente->setFocus();
}

// ---- client selection and the consumer list

void pagConsumidor::panClienteEnter() {
  // The list tab is made current before the parameter tab is disabled, so that Qt does not have to
  // choose another tab itself. The consumers are emptied too, which makes dbgConsumidorEnter load
  // them again instead of returning early.
  pgcConsumidor->setCurrentWidget(tshConsumidor);
  pgcConsumidor->setTabEnabled(pgcConsumidor->indexOf(tshParConsumo), false);
  if (cdsConsumidor.Active()) EmptyWithoutLog(cdsConsumidor);
}

// Checks the typed registration number and loads that client's consumers. The query stays open
// afterwards: its row is the selected client for dbgConsumidorEnter and btfAutomaticoClick. An
// empty number is accepted here and refused when the grid is entered.
void pagConsumidor::VdClienCons() {
  if (EmptyString(medCdCliente->Text())) return;
  try {
    qryVdCliente.Close();
    qryVdCliente.ParamByName("P_INSCRICAO").setAsString(medCdCliente->Text());
    qryVdCliente.Open();
    if (qryVdCliente.IsEmpty()) {
      // Cleared before the message because MensErro raises; the catch block then returns the focus
      // to the edit and passes the error on.
      medCdCliente->Clear();
      MensErro(Tela().Messages().Msg("CLIECAD"));
    }
    // The text is taken before the mask changes and put back afterwards, so that it is laid out
    // afresh under the mask of the client's person type.
    const std::string numero = medCdCliente->Text();
    medCdCliente->setEditMask(PictPess(qryVdCliente.FieldByName("IDTPIJURCLIE").AsString()));
    medCdCliente->SetText(numero);
    edtNmCliente->SetText(qryVdCliente.FieldByName("NMRAZSOCCLIE").AsString());
    dbgConsumidorEnter();
  } catch (...) {
    medCdCliente->setFocus();
    throw;
  }
}

// Fills the header without loading consumers: qryVdCliente still holds the client checked before,
// until VdClienCons runs on the edit's exit.
void pagConsumidor::btpClienteAfterPesq(QObject*) {
  TDataSet& lista = qryPesqCliente.Query();
  // The number is shown under its own person type's mask, never cut by the previous one's.
  medCdCliente->setEditMask(PictPess(lista.FieldByName("IDTPIJURCLIE").AsString()));
  medCdCliente->SetText(lista.FieldByName("NRINSJURCLIE").AsString());
  edtNmCliente->SetText(lista.FieldByName("NMRAZSOCCLIE").AsString());
}

void pagConsumidor::dbgConsumidorEnter() {
  if (EmptyString(medCdCliente->Text())) {
    medCdCliente->setFocus();
    MensErro(Tela().Messages().Msg("CLIENINF"));
  }
  // Entering the grid again with rows present costs no server call. A client without consumers is
  // asked for again on each entry.
  if (cdsConsumidor.Active() && !cdsConsumidor.IsEmpty()) return;
  // Without a checked client there is no CDCLIENTE to load by; the text in the edit is a
  // registration number, not that code.
  if (!qryVdCliente.Active() || qryVdCliente.IsEmpty()) return;
  Data().Load(cdsConsumidor, "GetConsumidor", {qryVdCliente.FieldByName("CDCLIENTE").AsString()});
}

void pagConsumidor::btfAutomaticoClick() {
  // The change screen reloads this list when it closes, from the client selected here.
  Cli_vnd08510::AoFechar = [this] {
    if (qryVdCliente.Active() && !qryVdCliente.IsEmpty())
      Data().Load(cdsConsumidor, "GetConsumidor", {qryVdCliente.FieldByName("CDCLIENTE").AsString()});
  };
  // Clears the hook on a normal return and on an exception alike, so the callback with its
  // captured page does not outlast this call.
  struct Solta {
    ~Solta() { Cli_vnd08510::AoFechar = nullptr; }
  } solta;
  Cli_vnd08510::CriaCadAutoCons();
}

// ---- controls from the record

void pagConsumidor::ligaEdicao(bool liga) {
  // The handlers are taken off while the record fills the controls; otherwise a mere move to
  // another consumer would run nedChange and put that consumer into edit mode.
  for (const Numero& n : kNumeros)
    (this->*n.edit)->OnChange = liga ? TNotifyEvent([this](QObject* s) { nedChange(s); }) : TNotifyEvent();
  cbbLibera->OnClick = liga ? TNotifyEvent([this](QObject* s) { cbbLiberaClick(s); }) : TNotifyEvent();
}

// The limit group follows the check box; the limit edits are grey while it is clear.
void pagConsumidor::mostraLimites() {
  const bool on = cbbLibera->isChecked();
  EnablePanel(grbGrConsumidor, on);
  for (TNumberEdit* n : {nedLimite, nedBloqueio})
    n->setStyleSheet(on ? QString() : QStringLiteral("background-color: palette(button);"));
}

// An empty rule is sent to the server as well, so that the reply replaces the items of the
// consumer shown before.
void pagConsumidor::carregaItens(const std::string& regra) {
  cdsItRegraCons.setData(CheckResultServ(Tela().NetParGeral().Call("GetItRegraCons", {regra}), true, 0));
}

void pagConsumidor::cdsConsumidorAfterScroll(TDataSet& ds) {
  const bool temRegistro = ds.Active() && !ds.IsEmpty();
  ligaEdicao(false);
  for (const Numero& n : kNumeros) {
    TField* f = temRegistro ? ds.FindField(n.campo) : nullptr;
    // A null field empties the edit rather than showing 0. The copy back before the post relies on
    // this difference to write null again.
    if (f && !f->IsNull()) (this->*n.edit)->setValue(f->AsFloat());
    else (this->*n.edit)->Clear();
  }
  TField* verifica = temRegistro ? ds.FindField("IDVERSALDCON") : nullptr;
  // Anything but "S", including null or no record, leaves the box clear.
  cbbLibera->setChecked(verifica && verifica->AsString() == "S");
  EnablePanel(grbGrConsumidor, cbbLibera->isChecked());
  ligaEdicao(true);
  TField* regra = temRegistro ? ds.FindField("CDREGRACONS") : nullptr;
  // Each move to a record makes this server call, and ControlaItens below adds a second one while
  // the rule page is showing.
  carregaItens(regra ? regra->AsString() : std::string());
  mostraLimites();
  ControlaItens();
}

void pagConsumidor::cbbLiberaClick(QObject*) {
  // The click alone changes no field; it opens the record for editing, and the flag is written in
  // cdsConsumidorBeforePost.
  if (cdsConsumidor.Active() && !cdsConsumidor.IsEmpty() && !Editing(cdsConsumidor)) cdsConsumidor.Edit();
  mostraLimites();
}

// The first change of a number puts the record into edit mode so that it can be posted. The value
// itself stays in the edit until cdsConsumidorBeforePost copies it.
void pagConsumidor::nedChange(QObject*) {
  if (cdsConsumidor.Active() && !cdsConsumidor.IsEmpty() && !Editing(cdsConsumidor)) cdsConsumidor.Edit();
}

// ---- consumption rule

void pagConsumidor::btpPesqConsumoBeforePesq(QObject*, bool&) {
  BusyScope busy(1);
  // The rules are fetched anew for each search, so the list offered is the server's current one.
  cdsRegraCons.setData(CheckResultServ(Tela().NetParGeral().Call("GetRegraCons"), true, 0));
}

void pagConsumidor::btpPesqConsumoAfterPesq(QObject*) {
  if (!Editing(cdsConsumidor)) cdsConsumidor.Edit();
  // Code before name: a change of the code blanks the name through dbeRegraConsChange.
  parGeral::poeValor(dbeRegraCons, cdsRegraCons.FieldByName("CDREGRACONS").AsString());
  parGeral::poeValor(dbeNmRegraCons, cdsRegraCons.FieldByName("NMREGRACONS").AsString());
}

void pagConsumidor::dbeRegraConsChange(QObject*) {
  // Outside editing, the text can change because another record is shown, and then its name and
  // items must stay.
  if (!Editing(cdsConsumidor)) return;
  parGeral::poeValor(dbeNmRegraCons, "");
  // The listed items belong to the previous rule. They are loaded again after the post, or by the
  // scroll handler after a cancel.
  if (cdsItRegraCons.Active()) EmptyWithoutLog(cdsItRegraCons);
}

// Runs when the edit is left and again from cdsConsumidorBeforePost, where its exception stops the
// post. An empty code passes, since a consumer may have no rule.
void pagConsumidor::VdRegraCons() {
  if (EmptyString(dbeRegraCons->Text()) || !Editing(cdsConsumidor)) return;
  try {
    // The adjusted code is put back into the edit, checked on the server and stored, so all three
    // work with the same value.
    const std::string codigo = Ajusta(dbeRegraCons->Text(), 10);
    parGeral::poeValor(dbeRegraCons, codigo);
    cdsValRegraCons.setData(CheckResultServ(Tela().NetParGeral().Call("GetValRegraCons", {codigo}), true, 0));
    if (cdsValRegraCons.IsEmpty()) MensErro(Tela().Messages().Msg("RGCNCAD"));
    parGeral::poeValor(dbeNmRegraCons, cdsValRegraCons.FieldByName("NMREGRACONS").AsString());
    cdsConsumidor.FieldByName("CDREGRACONS").setAsString(codigo);
  } catch (...) {
    dbeRegraCons->setFocus();
    throw;
  }
}

// ---- saving

bool pagConsumidor::abaParametrosHabilitada() const {
  // The tab is enabled by applyConsumerRule and disabled by panClienteEnter, so this tells whether
  // the parameters were opened for the loaded consumers. The required checks before the post
  // depend on it.
  return pgcConsumidor->isTabEnabled(pgcConsumidor->indexOf(tshParConsumo));
}

// Brings the field into view from the outside in, page, tab, inner page, then focus, and raises
// last because nothing after MensErro runs.
void pagConsumidor::recusa(QWidget* campo, const char* mensagem) {
  Tree().ShowPage("Consumidor");
  pgcConsumidor->setCurrentWidget(tshParConsumo);
  SetActivePage(ntbConsumidor, "Saldo");
  campo->setFocus();
  MensErro(Tela().Messages().Msg(mensagem));
  Abort();  // MensErro has raised already; this only tells the compiler
}

// The checks come before the first write to the record, so a refusal by recusa leaves its fields
// untouched. VdRegraCons comes last and can still stop the post.
void pagConsumidor::cdsConsumidorBeforePost(TDataSet& ds) {
  const bool aba = abaParametrosHabilitada();
  const bool limites = cbbLibera->isChecked();  // the limit edits are enabled exactly then
  if (aba && limites && nedLimite->IsEmpty()) recusa(nedLimite, "LIMINF");
  if (aba && limites && nedBloqueio->IsEmpty()) recusa(nedBloqueio, "BLOINF");
  // With a limit of 50.00 and a block value of 80.00 the post is refused; equal values pass.
  if (aba && limites && ShowsPage(ntbConsumidor, "Saldo") && nedLimite->Value() < nedBloqueio->Value())
    recusa(nedLimite, "LIMINV");
  if (aba && nedSaldo->IsEmpty()) recusa(nedSaldo, "SALDINF");
  if (aba && nedPercen->IsEmpty()) recusa(nedPercen, "PERCINF");

  // No rule is stored as null, not as an empty string.
  if (EmptyString(dbeRegraCons->Text())) ds.FieldByName("CDREGRACONS").Clear();
  ds.FieldByName("IDVERSALDCON").setAsString(cbbLibera->isChecked() ? "S" : "N");
  // Copied whether or not their edits are enabled: clearing the check keeps the limits.
  for (const Numero& n : kNumeros) {
    TNumberEdit* e = this->*n.edit;
    if (e->IsEmpty()) ds.FieldByName(n.campo).Clear();
    else ds.FieldByName(n.campo).setAsFloat(e->Value());
  }
  VdRegraCons();
}

void pagConsumidor::cdsConsumidorAfterPost(TDataSet& ds) {
  try {
    BusyScope busy(1);
    TNetConnection& net = Tela().NetParGeral();
    // The save goes first, so the rule name and items read below belong to a record already handed
    // to the server.
    salva_(ds);
    if (dbeNmRegraCons->text().isEmpty() && !EmptyString(dbeRegraCons->Text())) {
      cdsValRegraCons.setData(CheckResultServ(net.Call("GetValRegraCons", {dbeRegraCons->Text()}), true, 0));
      if (!cdsValRegraCons.IsEmpty())
        parGeral::poeValor(dbeNmRegraCons, cdsValRegraCons.FieldByName("NMREGRACONS").AsString());
      if (Editing(cdsConsumidor)) cdsConsumidor.Cancel();
    }
    carregaItens(cdsConsumidor.FieldByName("CDREGRACONS").AsString());
    // The saved rule may be of another type: its items come with its own columns.
    ControlaItens();
  } catch (...) {
    // After a failure the changes still held locally are dropped before the error is passed on.
    cdsConsumidor.CancelUpdates();
    throw;
  }
}

void pagConsumidor::cdsConsumidorAfterCancel(TDataSet& ds) {
  // Drops the changes held locally, then refills the unbound edits and the check box, which do not
  // follow a cancel by themselves.
  cdsConsumidor.CancelUpdates();
  cdsConsumidorAfterScroll(ds);
}

// ---- rule items

// Only the columns of the current rule's type are shown in the rule-items grid.
void pagConsumidor::ControlaItens() {
  // The rule type costs a server call, so it is not asked for while the grid is out of sight.
  if (!Tree().ShowsPage("Consumidor") || !ShowsPage(ntbConsumidor, "RegraConsumo")) return;
  std::string regra;
  if (cdsConsumidor.Active() && !cdsConsumidor.IsEmpty())
    if (TField* f = cdsConsumidor.FindField("CDREGRACONS")) regra = f->AsString();
  Data().Load(cdsPesqConsumo, "GetPesqConsumo", {regra});
  // Hiding all of them first removes the columns left by a rule of another type.
  for (const char* c : kColunasItens) dbgItRegraCons->setColumnVisible(c, false);
  TField* tipo = cdsPesqConsumo.IsEmpty() ? nullptr : cdsPesqConsumo.FindField("IDTIPREGCONS");
  const std::string t = tipo ? tipo->AsString() : std::string();
  std::vector<const char*> mostra;
  // Type "2", for example, shows both hours, the value limit and the extra-limit kind beside the
  // item code. With no rule or another type, the item code stands alone.
  if (t == "1") mostra = {"IDDIASEITREG", "QTLIMITREG", "VRLIMITREG"};
  else if (t == "2") mostra = {"HRINIITREG", "HRFIMITREG", "VRLIMITREG", "IDLIEXTITREG"};
  else if (t == "3") mostra = {"NRTURNO", "DSTURNO", "QTLIMITREG", "VRLIMITREG"};
  for (const char* c : mostra) dbgItRegraCons->setColumnVisible(c, true);
}
