/*
 * Runs the screen that changes parameters of many consumers in one server call. The selections
 * live in the unit's stCliente and stConsumidor, as a key list or "T" for all: the radio handlers
 * reset them through Seleciona, the lookup buttons fill them and MostraSelecao shows the result.
 * sbtConfirmaClick validates, asks, joins Conjunto's four selection texts with the parameter
 * values and calls AltAutConsumidor. Failed checks end a step through MensErro, which the code
 * relies on not to return. FormCreate opens the connection that the consumer and rule lookups and
 * the confirm step use.
 */
#include "cad_aut_cons.h"

#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Cli_vnd08510/unit.h"
#include "frame/data/busy.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"
#include "ui_frmCadAutCons.h"

namespace {

// Throws when the resource cannot be opened, so the screen's construction fails instead of going
// on with empty query text.
std::string resourceText(const char* path) {
  QFile f(QString::fromUtf8(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("resource not found: ") + path);
  return f.readAll().toStdString();
}

// "-- @query NAME [DIALECT]" blocks of the unit's queries.sql into the query's texts.
void applyQueryTexts(TADOIBQuery& q, const std::string& text) {
  // Text before the first header is skipped, because target is still null. A header such as "--
  // @query qryCliente MSSQL" sends the lines below it to SQL_MSSQL; one without a dialect sends
  // them to SQL. Other lines starting with "--" are dropped, but an indented comment stays in the
  // query.
  std::istringstream in(text);
  std::string line, *target = nullptr;
  while (std::getline(in, line)) {
    // A CRLF file leaves the '\r' on the line, and it would go into the SQL.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-- @query ", 0) == 0) {
      // The header prefix is 10 characters long, so substr(10) starts at the query name.
      std::istringstream head(line.substr(10));
      std::string name, dialect;
      head >> name >> dialect;
      // Blocks for q alone are accepted: a second query in the same text makes the constructor
      // throw.
      if (name != q.Name()) throw std::runtime_error("queries: no query " + name);
      target = dialect.empty() ? &q.SQL : dialect == "MSSQL" ? &q.SQL_MSSQL : dialect == "IB" ? &q.SQL_IB : nullptr;
      if (!target) throw std::runtime_error("queries: unknown dialect " + dialect);
      // A repeated header for the same dialect replaces the earlier text instead of adding to it.
      target->clear();
    } else if (target && line.rfind("--", 0) != 0) {
      *target += line + '\n';
    }
  }
}

// An empty selection is not "all": it is a list with nothing picked, which the confirm step
// refuses in list mode.
bool isAll(const std::string& selection) { return selection == "T"; }

}  // namespace

TfrmCadAutCons::TfrmCadAutCons(QWidget* parent) : TfrmRotiGeral(parent), ui_(new Ui::frmCadAutCons) {
  setObjectName("frmCadAutCons");
  setWindowTitle(QString::fromUtf8(Cli_vnd08510::kCaption));
  // setupUi runs inside this call and creates the widgets, so the pointers below can only be taken
  // after it.
  pnlCadAutCons = FillWithLayout(panPrincipal, [this](QWidget* w) { ui_->setupUi(w); });
  rbtListaCliente = ui_->rbtListaCliente;
  rbtTodosCliente = ui_->rbtTodosCliente;
  btpCliente = ui_->btpCliente;
  lblSelCliente = ui_->lblSelCliente;
  rbtListaConsumidor = ui_->rbtListaConsumidor;
  rbtTodosConsumidor = ui_->rbtTodosConsumidor;
  btpConsumidor = ui_->btpConsumidor;
  lblSelConsumidor = ui_->lblSelConsumidor;
  chkSaldo = ui_->chkSaldo;
  lblSubsMensal = ui_->lblSubsMensal;
  nedSubsMensal = ui_->nedSubsMensal;
  lblDescFolha = ui_->lblDescFolha;
  nedDescFolha = ui_->nedDescFolha;
  chkRegra = ui_->chkRegra;
  medRegraConsumo = ui_->medRegraConsumo;
  btpRegraConsumo = ui_->btpRegraConsumo;
  edtRegraConsumo = ui_->edtRegraConsumo;
  chkCatraca = ui_->chkCatraca;
  lblQtAcessCat = ui_->lblQtAcessCat;
  edtQtAcessCat = ui_->edtQtAcessCat;
  chkVerSaldo = ui_->chkVerSaldo;
  lblVerSaldo = ui_->lblVerSaldo;
  rbtSim = ui_->rbtSim;
  rbtNao = ui_->rbtNao;
  panAlteracao = ui_->panAlteracao;
  lblEtapa = ui_->lblEtapa;
  // Keeps its place while hidden, so the screen does not grow and shrink around a run.
  QSizePolicy keep = panAlteracao->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  panAlteracao->setSizePolicy(keep);
  panAlteracao->hide();

  // Messages load first: the button titles and error texts below are read from msgPadrao.
  msgPadrao.LoadFromResource(":/Cli_vnd08510/messages.txt");
  applyQueryTexts(qryCliente, resourceText(":/Cli_vnd08510/queries.sql"));
  qryCliente.setUnit("Cli_vnd08510");
  qryCliente.Query().DeclareField({"CDCLIENTE", "Código"});
  qryCliente.Query().DeclareField({"NMRAZSOCCLIE", "Nome"});
  // The multi-select list draws its own marks, so the packet's empty mark column stays hidden.
  for (const char* oculto : {"IDMARCADO", "CDCONS", "CDCLIENTE"}) {
    FieldSettings f;
    f.name = oculto;
    f.visible = false;
    f.readOnly = std::string(oculto) != "CDCLIENTE";
    cdsConsumidor.DeclareField(f);
  }
  cdsConsumidor.DeclareField({"CDCONSUMIDOR", "Código"});
  cdsConsumidor.DeclareField({"NMCONSUMIDOR", "Nome"});
  cdsPesqConsumo.DeclareField({"CDREGRACONS", "Código"});
  cdsPesqConsumo.DeclareField({"NMREGRACONS", "Nome"});
  FieldSettings tipo;
  tipo.name = "IDTIPREGCONS";
  tipo.visible = false;
  cdsPesqConsumo.DeclareField(tipo);

  nedSubsMensal->setDecimals(2);
  nedDescFolha->setDecimals(2);
  edtQtAcessCat->setDecimals(0);

  btpCliente->EmptyError = msgPadrao.Msg("Cliente_vazio");
  btpCliente->Title = msgPadrao.Msg("CLIENTE");
  // Clearing go keeps the button from running its own lookup, since btpClienteClick loads the rows
  // and opens the multi-select list itself. The consumer button works the same way, while the rule
  // button leaves go untouched and searches dtsPesqConsumo.
  btpCliente->OnBeforePesq = [this](QObject*, bool& go) {
    go = false;
    btpClienteClick();
  };
  btpConsumidor->EmptyError = msgPadrao.Msg("Consumidor_vazio");
  btpConsumidor->Title = msgPadrao.Msg("CONSUMIDOR");
  btpConsumidor->OnBeforePesq = [this](QObject*, bool& go) {
    go = false;
    btpConsumidorClick();
  };
  btpRegraConsumo->setAssociate(medRegraConsumo);
  btpRegraConsumo->Title = msgPadrao.Msg("REGRA_TITULO");
  btpRegraConsumo->DataSource = &dtsPesqConsumo;
  btpRegraConsumo->EmptyError = msgPadrao.Msg("Regra_NCad");
  btpRegraConsumo->Columns = {{"CDREGRACONS", ""}, {"NMREGRACONS", ""}};
  btpRegraConsumo->OnBeforePesq = [this](QObject* s, bool& go) { btpRegraConsumoBeforePesq(s, go); };
  btpRegraConsumo->OnAfterPesq = [this](QObject* s) { btpRegraConsumoAfterPesq(s); };

  Conecta(rbtListaCliente, &TfrmCadAutCons::rbtListaClienteClick);
  Conecta(rbtTodosCliente, &TfrmCadAutCons::rbtTodosClienteClick);
  Conecta(rbtListaConsumidor, &TfrmCadAutCons::rbtListaConsumidorClick);
  Conecta(rbtTodosConsumidor, &TfrmCadAutCons::rbtTodosConsumidorClick);
  chkSaldo->OnClick = [this](QObject* s) { chkSaldoClick(s); };
  chkRegra->OnClick = [this](QObject* s) { chkRegraClick(s); };
  chkVerSaldo->OnClick = [this](QObject* s) { chkVerSaldoClick(s); };
  medRegraConsumo->OnChange = [this](QObject* s) { medRegraConsumoChange(s); };
  medRegraConsumo->OnExit = [this](QObject* s) { medRegraConsumoExit(s); };
}

TfrmCadAutCons::~TfrmCadAutCons() {
  delete ui_;
  // The unit's pointer and flag are cleared only if they still refer to this screen; after
  // FormClose the pointer is already null and this step is skipped.
  if (Cli_vnd08510::frmCadAutCons == this) {
    Cli_vnd08510::frmCadAutCons = nullptr;
    Cli_vnd08510::boIdCriado = false;
  }
}

void TfrmCadAutCons::Conecta(QRadioButton* radio, void (TfrmCadAutCons::*handler)()) {
  // A radio reacts when the user (or code) checks it, not when another one unchecks it.
  connect(radio, &QRadioButton::toggled, this, [this, handler](bool on) {
    if (on) guarded([this, handler] { (this->*handler)(); });
  });
}

void TfrmCadAutCons::FormCreate() {
  TfrmRotiGeral::FormCreate();
  // BeforeConnect has to be in place before Open makes the connection.
  netCadAutCons.BeforeConnect = NetBeforeConnect;
  BusyScope busy(0);
  netCadAutCons.Open();
}

void TfrmCadAutCons::FormActivate() {
  // CriaCadAutoCons sets boPrimVez before building the form, so only the first activation empties
  // the selections; a later one keeps what the user picked.
  if (!Cli_vnd08510::boPrimVez) return;
  Cli_vnd08510::boPrimVez = false;
  Cli_vnd08510::stCliente.clear();
  Cli_vnd08510::stConsumidor.clear();
  MostraSelecao();
}

// The callback runs last, when the connection is closed and the unit no longer points to this
// screen, so it must not reach the form through frmCadAutCons.
void TfrmCadAutCons::FormClose() {
  netCadAutCons.Close();
  Cli_vnd08510::boIdCriado = false;
  if (Cli_vnd08510::frmCadAutCons == this) Cli_vnd08510::frmCadAutCons = nullptr;
  // The caller's consumer list shows what is stored now, whether the change ran or not.
  if (Cli_vnd08510::AoFechar) Cli_vnd08510::AoFechar();
}

// ---- selections

// "Todos" stands for every row and locks the list button; "Lista" starts an empty selection.
void TfrmCadAutCons::Seleciona(TBtnPesquisa* botao, std::string& selecao, bool todos) {
  botao->setEnabled(!todos);
  selecao = todos ? "T" : "";
  MostraSelecao();
}

// Changing the clients does not touch stConsumidor. Consumers picked under one client stay
// selected after another is chosen, and a confirm can then match nobody and report Nenhum_Cons.
void TfrmCadAutCons::rbtListaClienteClick() { Seleciona(btpCliente, Cli_vnd08510::stCliente, false); }
void TfrmCadAutCons::rbtTodosClienteClick() { Seleciona(btpCliente, Cli_vnd08510::stCliente, true); }
void TfrmCadAutCons::rbtListaConsumidorClick() { Seleciona(btpConsumidor, Cli_vnd08510::stConsumidor, false); }
void TfrmCadAutCons::rbtTodosConsumidorClick() { Seleciona(btpConsumidor, Cli_vnd08510::stConsumidor, true); }

void TfrmCadAutCons::btpClienteClick() {
  qryCliente.Close();
  // No client key and a "T" flag ask for the whole client list. The query is closed first so that
  // Open runs it again with these values.
  qryCliente.ParamByName("P_CDCLIENTE").Clear();
  qryCliente.ParamByName("P_TCDCLIENTE").setAsString("T");
  qryCliente.Open();
  if (qryCliente.IsEmpty()) {
    // Focus moves before the message, because nothing after MensErro runs and the list must not
    // open without rows.
    rbtListaCliente->setFocus();
    MensErro(msgPadrao.Msg("Cliente_vazio"));
  }
  PesquisaLista(dtsCliente, "CDCLIENTE", msgPadrao.Msg("CLIENTE"), false, Cli_vnd08510::stCliente);
  MostraSelecao();
}

void TfrmCadAutCons::btpConsumidorClick() {
  const std::string& cli = Cli_vnd08510::stCliente;
  const bool todos = rbtTodosCliente->isChecked();
  {
    // The inner block ends the busy state before the error message or the list appears.
    BusyScope busy(1);
    cdsConsumidor.setData(
        CheckResultServ(netCadAutCons.Call("getConsumidor", {todos ? std::string() : cli, std::string(todos ? "T" : ""),
                                                             std::string(), std::string("T")}),
                        true, 0));
  }
  if (cdsConsumidor.IsEmpty()) {
    rbtListaConsumidor->setFocus();
    MensErro(msgPadrao.Msg("Consumidor_vazio"));
  }
  // The selection is keyed by CDCONS, a hidden column; the user sees CDCONSUMIDOR and the name
  // instead.
  PesquisaLista(dtsConsumidor, "CDCONS", msgPadrao.Msg("CONSUMIDOR"), false, Cli_vnd08510::stConsumidor);
  MostraSelecao();
}

// What is chosen, beside each lookup button: the key list itself means nothing to a user.
void TfrmCadAutCons::MostraSelecao() {
  auto texto = [this](const std::string& sel, const char* nenhum, const char* todos, const char* alguns) {
    // Tested first, since "T" is a marker and not a key list to be counted. With three keys the
    // label takes the "alguns" text with "3" filled in; with none, the "nenhum" text.
    if (isAll(sel)) return msgPadrao.Msg(todos);
    const auto n = LeListaChaves(sel).size();
    return n == 0 ? msgPadrao.Msg(nenhum) : FormatMsg(msgPadrao.Msg(alguns), {std::to_string(n)});
  };
  lblSelCliente->setText(QString::fromStdString(
      texto(Cli_vnd08510::stCliente, "SEL_NENHUM_CLIENTE", "SEL_TODOS_CLIENTES", "SEL_CLIENTES")));
  lblSelConsumidor->setText(QString::fromStdString(
      texto(Cli_vnd08510::stConsumidor, "SEL_NENHUM_CONSUMIDOR", "SEL_TODOS_CONSUMIDORES", "SEL_CONSUMIDORES")));
}

// ---- parameter groups

void TfrmCadAutCons::chkSaldoClick(QObject*) {
  // Only the enabling changes: typed amounts stay in the edits, and sbtConfirmaClick reads them
  // only when the box is checked.
  const bool on = chkSaldo->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(lblSubsMensal), static_cast<QWidget*>(nedSubsMensal),
                     static_cast<QWidget*>(lblDescFolha), static_cast<QWidget*>(nedDescFolha)})
    w->setEnabled(on);
}

void TfrmCadAutCons::chkRegraClick(QObject*) {
  medRegraConsumo->setEnabled(chkRegra->isChecked());
  btpRegraConsumo->setEnabled(chkRegra->isChecked());
}

void TfrmCadAutCons::chkVerSaldoClick(QObject*) {
  for (QWidget* w : {static_cast<QWidget*>(lblVerSaldo), static_cast<QWidget*>(rbtSim), static_cast<QWidget*>(rbtNao)})
    w->setEnabled(chkVerSaldo->isChecked());
}

void TfrmCadAutCons::btpRegraConsumoBeforePesq(QObject*, bool&) {
  // An empty code asks for the rules without naming one; Vd_RegraConsumo makes the same call with
  // a code to find a single rule.
  BusyScope busy(1);
  cdsPesqConsumo.setData(CheckResultServ(netCadAutCons.Call("getPesqConsumo", {std::string()}), true, 0));
}

void TfrmCadAutCons::btpRegraConsumoAfterPesq(QObject*) {
  // The code is set before the name: a change of the code clears the name, so the reverse order
  // could lose it.
  medRegraConsumo->SetText(cdsPesqConsumo.FieldByName("CDREGRACONS").AsString());
  edtRegraConsumo->SetText(cdsPesqConsumo.FieldByName("NMREGRACONS").AsString());
}

void TfrmCadAutCons::medRegraConsumoChange(QObject*) { edtRegraConsumo->Clear(); }

void TfrmCadAutCons::medRegraConsumoExit(QObject*) { Vd_RegraConsumo(); }

void TfrmCadAutCons::Vd_RegraConsumo() {
  // An empty code passes without a server call.
  if (EmptyString(medRegraConsumo->Text())) return;
  try {
    const std::string codigo = Ajusta(medRegraConsumo->Text(), 10);
    // The adjusted code goes back into the field, so the confirm step sends the same code that is
    // looked up here.
    medRegraConsumo->SetText(codigo);
    cdsPesqConsumo.setData(CheckResultServ(netCadAutCons.Call("getPesqConsumo", {codigo}), true, 0));
    if (cdsPesqConsumo.IsEmpty()) MensErro(msgPadrao.Msg("Regra_NCad"));
    edtRegraConsumo->SetText(cdsPesqConsumo.FieldByName("NMREGRACONS").AsString());
  } catch (...) {
    // The field may hold a code while chkRegra has disabled it, and a disabled widget cannot take
    // the focus. The rethrow then stops sbtConfirmaClick before it sends a code that failed the
    // check.
    if (medRegraConsumo->isEnabled()) medRegraConsumo->setFocus();
    throw;
  }
}

// ---- confirm

RpcArgs TfrmCadAutCons::Conjunto() const {
  // With "T" for clients and a key list for consumers the result is {"", "T", keys, ""}.
  const std::string& cli = Cli_vnd08510::stCliente;
  const std::string& cons = Cli_vnd08510::stConsumidor;
  return {isAll(cli) ? std::string() : cli, std::string(isAll(cli) ? "T" : ""), isAll(cons) ? std::string() : cons,
          std::string(isAll(cons) ? "T" : "")};
}

void TfrmCadAutCons::sbtConfirmaClick() {
  // Checked again here, so that confirming does not depend on the field having been left first.
  Vd_RegraConsumo();
  if (rbtListaCliente->isChecked() && Cli_vnd08510::stCliente.empty()) {
    rbtListaCliente->setFocus();
    MensErro(msgPadrao.Msg("Cliente_deve"));
  }
  if (rbtListaConsumidor->isChecked() && Cli_vnd08510::stConsumidor.empty()) {
    rbtListaConsumidor->setFocus();
    MensErro(msgPadrao.Msg("Consumidor_deve"));
  }
  if (chkVerSaldo->isChecked() && !rbtSim->isChecked() && !rbtNao->isChecked()) {
    chkVerSaldo->setFocus();
    MensErro(msgPadrao.Msg("VERIFICADEVE"));
  }
  // The values go as the edits read them ("1.000" is a thousand, whether or not the edit was
  // left before Confirmar), each checked before anything is sent.
  auto numero = [this](TNumberEdit* edit, double min, double max, const char* mensagem) {
    // IsValid comes first, so Value is compared only when the edit holds a valid number. Both
    // limits are allowed: with 0 and 100, 100 passes and 100.01 is refused.
    if (!edit->IsValid() || edit->Value() < min || edit->Value() > max) {
      edit->setFocus();
      MensErro(msgPadrao.Msg(mensagem));
    }
    return edit->Value();
  };
  const bool saldo = chkSaldo->isChecked(), regra = chkRegra->isChecked(), catraca = chkCatraca->isChecked(),
             verSaldo = chkVerSaldo->isChecked();
  double vrSaldo = 0, vrSubsidio = 0;
  if (saldo) {
    vrSaldo = numero(nedSubsMensal, 0, 1e15, "Saldo_inv");
    vrSubsidio = numero(nedDescFolha, 0, 100, "Subsidio_inv");
  }
  std::string acessos;
  // An empty turnstile edit is allowed and sends an empty text, unlike a typed 0, sent as "0".
  // llround avoids the decimals to_string prints for a double ("12.000000"), and the 1e15 limit
  // keeps the value within long long.
  if (catraca && !edtQtAcessCat->IsEmpty())
    acessos = std::to_string(std::llround(numero(edtQtAcessCat, 0, 1e15, "Catraca_inv")));
  if (msgPadrao.ShowMsg("Conf_Alt", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;

  // Every checked group in one call: the server writes all of them or, refusing, none.
  std::vector<std::string> grupos;
  for (auto [marcado, nome] : {std::pair{saldo, "GRUPO_SALDO"},
                               {regra, "GRUPO_REGRA"},
                               {catraca, "GRUPO_CATRACA"},
                               {verSaldo, "GRUPO_VERSALDO"}})
    if (marcado) grupos.push_back(msgPadrao.Msg(nome));
  if (grupos.empty()) {
    msgPadrao.ShowMsg("Cad_Ok", TMsgDlgType::mtInformation, mbOK);
    accept();
    return;
  }
  RpcArgs args = Conjunto();
  const auto sn = [](bool b) { return std::string(b ? "S" : "N"); };
  // The order of these eight values after Conjunto's four is part of the call. An unchecked group
  // still fills its places: "N" with zeros or an empty text, though the rule code goes as it
  // stands in the field.
  args.insert(args.end(), {sn(saldo), vrSaldo, vrSubsidio, sn(regra), medRegraConsumo->Text(), sn(catraca), acessos,
                           verSaldo ? sn(rbtSim->isChecked()) : std::string()});
  std::string lista;
  for (const std::string& g : grupos) lista += (lista.empty() ? "" : ", ") + g;
  lblEtapa->setText(QString::fromStdString(FormatMsg(msgPadrao.Msg("ETAPA"), {lista})));
  pnlCadAutCons->setEnabled(false);
  panBotoes->setEnabled(false);
  panAlteracao->show();
  // Stays -1 when the call fails; otherwise it takes the server's count, where 0 means no consumer
  // matched.
  long long alterados = -1;
  try {
    BusyScope busy(1);
    RpcReply r = netCadAutCons.Call("AltAutConsumidor", args);
    // A refusal writes nothing: the server's text says why, and that no consumer changed.
    if (!r.ok) r.error += "\n" + msgPadrao.Msg("Nada_Alterado");
    alterados = CheckResultServ(std::move(r), true, 0).scalar().toInt();
  } catch (...) {
    // The server's (or the connection's) text was shown already.
  }
  // The catch above swallows the exception, so these lines run after success and failure alike;
  // otherwise a failed call would leave the screen disabled.
  panAlteracao->hide();
  pnlCadAutCons->setEnabled(true);
  panBotoes->setEnabled(true);
  if (alterados < 0) {
    // The server writes every group or none: a failed run saved nothing, and says so as a warning.
    dialogs().message(msgPadrao.Msg("Cad_nao_Ok") + "\n" + msgPadrao.Msg("GRAVADO_NADA") + "\n" +
                          FormatMsg(msgPadrao.Msg("NAO_GRAVADO"), {lista}),
                      TMsgDlgType::mtWarning, mbOK);
    return;
  }
  if (alterados == 0) {
    // The chosen clients and consumers do not meet: nothing to report as done.
    msgPadrao.ShowMsg("Nenhum_Cons", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  msgPadrao.ShowMsg("Cad_Ok", TMsgDlgType::mtInformation, mbOK);
  // After a server call the screen closes only when a consumer was changed; the two returns above
  // leave it open with the values still entered.
  accept();
}
