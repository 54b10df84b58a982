// Page "Caixa": one record of parameters per register of the header's branch (cdsCaixa). Bound
// controls write their fields; the plain check boxes are loaded on every scroll and written back
// before every post. Every post sends the register's change set at once, followed by the
// pending configuration change (associated registers or screen layout).
#include "pag_caixa.h"

#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cctype>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08505/unit.h"
#include "Cli_vnd08511/unit.h"
#include "frame/data/busy.h"
#include "frame/data/config_params.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/messages.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"

namespace {

bool editando(const TDataSet& ds) { return TParGeralPage::Editing(ds); }

// A coded option shown through the message table: stored code -> message key. `outros` is the
// key shown for any other stored value (empty: no text).
struct CodeMap {
  const char* field;
  std::vector<std::pair<const char*, const char*>> codes;
  const char* outros;
};

const std::vector<CodeMap>& codeMaps() {
  static const std::vector<CodeMap> maps = {
      {"IDCOLETOR", {{"R", "RECEB"}, {"C", "COLET"}, {"P", "PEDIDO"}, {"N", "NORM"}}, "NORM"},
      {"IDTIPINFCONS", {{"A", "CONSA"}, {"D", "CONSD"}, {"P", "CONSP"}, {"N", "CONSN"}}, "CONSN"},
      {"IDTPTELAVE",
       {{"1", "TPV1"}, {"2", "TPV2"}, {"3", "TPV3"}, {"4", "TPV4"}, {"5", "TPV5"}, {"6", "TPV6"}, {"7", "TPV7"}},
       ""},
      {"IDAUTOIMPTAB", {{"O", "IMPTAB_OP"}, {"U", "IMPTAB_SP"}, {"T", "IMPTAB_TA"}, {"N", "IMPTAB_NA"}}, ""},
      {"IDAUTOIMPVEN", {{"S", "IMPVEN_TF"}, {"O", "IMPVEN_OP"}, {"N", "IMPTAB_NA"}}, ""},
      {"IDDIGCODPLM", {{"B", "TPPRODPDA_0"}, {"S", "TPPRODPDA_1"}, {"N", "TPPRODPDA_2"}}, ""},
  };
  return maps;
}

// The sale-screen kind is read as a number: "03" is kind 3; empty is kind 1.
std::string tipoTelaVenda(const std::string& valor) {
  const std::string v = AllTrim(valor);
  if (v.empty()) return "1";
  if (v.size() > 3 ||
      !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return {};
  const int n = std::stoi(v);
  return n >= 1 && n <= 7 ? std::to_string(n) : std::string();
}

std::vector<std::string> textos(const TMessages& msg, std::initializer_list<const char*> chaves) {
  std::vector<std::string> out;
  for (const char* k : chaves) out.push_back(msg.Msg(k));
  return out;
}

// Focus to `w` now and once more after the focus change in progress and a message box (whose
// closing gives the focus back to where it was going) are over.
void focaDepois(QWidget* w) {
  w->setFocus();
  QTimer::singleShot(0, w, [w] { w->setFocus(); });
}

void ligaBotao(QAbstractButton* b, std::function<void()> fn) {
  QObject::connect(b, &QAbstractButton::clicked, b, [fn] { guarded(fn); });
}

}  // namespace

pagCaixa::pagCaixa(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagCaixa") {
  Ui::pagCaixa::setupUi(host);
  dbgCaixa->setColumns({{"CDCAIXA", "Código", 70}, {"NMCAIXA", "Nome", 260}, {"NMLOJA", "Loja", 260}});
  for (TDBGrid* g : {dbgCaixa, dbgCxVenda, dbgCxTabela}) {
    g->SetReadOnly(true);
    g->setRowSelect(true);
  }
  for (TDBGrid* g : {dbgCxVenda, dbgCxTabela}) g->setColumns({{"CDCAIXA", "Código", 70}, {"NMCAIXA", "Nome", 260}});
  medFil->setEditMask(std::string("9999;0; "));
  edtFil->setFocusPolicy(Qt::NoFocus);
  dbrTipoFoto->setItems({"BMP", "GIF", "JPG"});
  dbrTipoFoto->setValues({"BMP", "GIF", "JPG"});
  dbrTipoFoto->setColumns(3);
  dbcIdTipoCaixa->setValues("2", "1");
  chbInfClie->setValues("S", "N");
  chbIDTRIBRELPRO->setValues("S", "N");
  dbmDSSTRINGCON->setReadOnly(true);
  dbmDSSTRINGCON->setMaximumHeight(90);
  chbDesFinanceiro->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  lblDesFinanceiro->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  for (auto* l : {&cdsCaixaVen, &cdsCaixaTab}) {
    for (const auto& [name, label] : {std::pair{"CDCAIXA", "Código"}, {"NMCAIXA", "Nome"}}) {
      FieldSettings fs;
      fs.name = name;
      fs.displayLabel = label;
      l->DeclareField(fs);
    }
    l->FieldDefsForCreate() = {{"CDCAIXA", FieldType::String, 3}, {"NMCAIXA", FieldType::String, 30}};
  }
  dbgCxVenda->bind(&dtsCaixaRel);
  dbgCxTabela->bind(&dtsCaixaRel);
  boxes_ = {{chbTefDial, "IDUTILTEF", "S", nullptr},      {chbTefDedicado, "IDUTILTEF", "T", nullptr},
            {chbExibeCheque, "IDUTILCHEQ", "S", "N"},     {chbPerTroca, "IDPERTROCAOP", "S", "N"},
            {chbRecSangria, "IDEMIRECSANG", "S", "N"},    {chbRelProd, "IDEMIRELPROD", "S", "N"},
            {chbImpRedZ, "IDIMPREDZ", "S", "N"},          {chbCaixaGrill, "IDTIPOCAIXA", "2", "1"},
            {chbDesFinanceiro, "IDEXIMENDESC", "S", "N"}, {chbImpComp, "IDIMPVENDCON", "S", "N"},
            {chbVerCota, "IDVERIFCOTA", "S", "N"}};
  // The history shows an unbound box's field by its caption (TfrmHistorico).
  for (const Box& b : boxes_) MarkUnboundBox(b.box, b.field, b.checked);
}

void pagCaixa::Prepare() {
  // The register's options are taller than a small screen's work area.
  ScrollWhenSmall(ntbCaixa);
  dbnCaixa->bind(&dtsCaixa);
  const TMessages& msg = Tela().Messages();
  dbcColetor->setItems(textos(msg, {"RECEB", "COLET", "NORM", "PEDIDO"}));
  dbcInfCons->setItems(textos(msg, {"CONSN", "CONSA", "CONSD", "CONSP"}));
  dbcTpVenda->setItems(textos(msg, {"TPV1", "TPV2", "TPV3", "TPV4", "TPV5", "TPV6", "TPV7"}));
  dbcTpTela->setItems(textos(msg, {"TPPRODPDA_0", "TPPRODPDA_1", "TPPRODPDA_2"}));
  dbcIDAUTOIMPTAB->setItems(textos(msg, {"IMPTAB_OP", "IMPTAB_SP", "IMPTAB_TA", "IMPTAB_NA"}));
  dbcIDAUTOIMPVEN->setItems(textos(msg, {"IMPVEN_TF", "IMPVEN_OP", "IMPTAB_NA"}));
  wireDataSet();
  wireCodeMappings();
  wireControls();
}

void pagCaixa::wireDataSet() {
  cdsCaixa.AfterScroll = [this](TDataSet&) { cdsCaixaAfterScroll(); };
  cdsCaixa.BeforePost = [this](TDataSet&) { cdsCaixaBeforePost(); };
  // The shell's save (SetCaixa, and a refused save read again); the post adds the configuration
  // change to it.
  Data().WireSave(cdsCaixa, "Caixa");
  salvaCaixa_ = cdsCaixa.AfterPost;
  cdsCaixa.AfterPost = [this](TDataSet&) { cdsCaixaAfterPost(); };
  cdsCaixa.AfterCancel = [this](TDataSet&) { cdsCaixaAfterCancel(); };
}

void pagCaixa::Detach() {
  cdsCaixa.AfterScroll = cdsCaixa.BeforePost = cdsCaixa.AfterPost = nullptr;
  cdsCaixa.AfterDelete = cdsCaixa.AfterCancel = nullptr;
}

void pagCaixa::wireCodeMappings() {
  const TMessages& msg = Tela().Messages();
  for (const CodeMap& m : codeMaps()) {
    TField* f = cdsCaixa.FindField(m.field);
    if (!f) continue;
    f->OnGetText = [&msg, &m](TField& s, std::string& text, bool) {
      std::string valor = s.AsString();
      if (std::string_view(m.field) == "IDTPTELAVE") valor = tipoTelaVenda(valor);
      text.clear();
      for (const auto& [code, key] : m.codes)
        if (valor == code) text = msg.Msg(key);
      if (text.empty() && *m.outros) text = msg.Msg(m.outros);
    };
    // A text that is none of the messages leaves the field as it was.
    f->OnSetText = [&msg, &m](TField& s, const std::string& text) {
      for (const auto& [code, key] : m.codes)
        if (text == msg.Msg(key)) {
          s.setAsString(code);
          return;
        }
    };
  }
  // The stored connection string keeps its password; only what is shown is masked.
  if (TField* f = cdsCaixa.FindField("DSSTRINGCON"))
    f->OnGetText = [](TField& s, std::string& text, bool) {
      text = EmptyString(s.AsString()) ? s.AsString() : maskConnectionPassword(s.AsString());
    };
}

void pagCaixa::attachBoxes(bool attach) {
  for (const Box& b : boxes_) {
    if (!attach) b.box->OnClick = nullptr;
    else if (b.box == chbTefDial) b.box->OnClick = [this](QObject*) { chbTefDialClick(); };
    else if (b.box == chbTefDedicado) b.box->OnClick = [this](QObject*) { chbTefDedicadoClick(); };
    else b.box->OnClick = [this](QObject* s) { chbClick(s); };
  }
}

// A lookup button beside its edit whose pick list is read afresh before it opens.
void pagCaixa::preparaBotao(TBtnPesquisa* botao, QWidget* edit, const char* titulo, TADOIBQuery& query,
                            TDataSource& source, const char* semLinhas) {
  botao->setAssociate(edit);
  botao->Title = titulo;
  botao->DataSource = &source;
  botao->EmptyError = Tela().Messages().Msg(semLinhas);
  botao->OnBeforePesq = [&query](QObject*, bool&) {
    query.Close();
    query.Open();
  };
}

void pagCaixa::wireControls() {
  attachBoxes(true);

  // Header.
  medFil->OnChange = [this](QObject*) { edtFil->clear(); };
  medFil->OnEnter = [this](QObject*) { medFilEnter(); };
  medFil->OnExit = [this](QObject*) { medFilExit(); };
  preparaBotao(btpFilial, medFil, "Filial", Branches().QryPFilial(), Branches().DtsPFilial(), "FILVAZIA");
  btpFilial->OnAfterPesq = [this](QObject*) {
    TADOIBQuery& q = Branches().QryPFilial();
    medFil->SetText(q.FieldByName("CDFILIAL").AsString());
    edtFil->setText(QString::fromStdString(q.FieldByName("NMFILIAL").AsString()));
  };
  dbgCaixa->OnEnter = [this](QObject*) { dbgCaixaEnter(); };

  // Type of operation.
  dbeCdTpOper->OnChange = [this](QObject*) { dbeCdTpOperChange(); };
  dbeCdTpOper->OnExit = [this](QObject*) { VdTipOpera(); };
  preparaBotao(btpTipoOper, dbeCdTpOper, "Tipo de Operação", qryTpOper, dtsTpOper, "TPOVAZIO");
  btpTipoOper->OnAfterPesq = [this](QObject*) {
    if (!editando(cdsCaixa)) cdsCaixa.Edit();
    parGeral::poeValor(dbeCdTpOper, qryTpOper.FieldByName("CDTIPOOPER").AsString());
    parGeral::poeValor(dbeNmTpOper, qryTpOper.FieldByName("NMTIPOOPER").AsString());
  };

  // Screen layout.
  dbeCdLayout->OnChange = [this](QObject*) { dbeCdLayoutChange(); };
  dbeCdLayout->OnExit = [this](QObject*) {
    if (editando(cdsCaixa)) VdConfTela();
  };
  preparaBotao(btpCdLayout, dbeCdLayout, "Layout de Configuração", qryConfTela, dtsConfTela, "CONFVAZIO");
  btpCdLayout->OnAfterPesq = [this](QObject*) {
    if (!editando(cdsCaixa)) cdsCaixa.Edit();
    // Code first (which clears name and branch), then the picked configuration's name and branch.
    const std::string nr = qryConfTela.FieldByName("NRCONFTELA").AsString();
    const std::string nm = qryConfTela.FieldByName("NMCONFTELA").AsString();
    const std::string fil = qryConfTela.FieldByName("CDFILIAL").AsString();
    parGeral::poeValor(dbeCdLayout, nr);
    parGeral::poeValor(dbeNmLayOut, nm);
    parGeral::poeValor(dbeCdFiliConfte, fil);
  };

  // Associated registers, directories, connection string.
  ligaBotao(sbtAdicionaCaixa, [this] { sbtAdicionaCaixaClick(); });
  QObject::connect(pgcCaixaRel, &QTabWidget::currentChanged, this,
                   [this](int) { guarded([this] { pgcCaixaRelChange(); }); });
  ligaBotao(btnDiretorio, [this] { EscolheDiretorio(dbeDirFotoSe); });
  ligaBotao(btnPesqExpCaixa, [this] { EscolheDiretorio(dbeExpCaixa); });
  ligaBotao(btnDirImpArq, [this] { EscolheDiretorio(dbeDsDirImpArq); });
  ligaBotao(btnDirBacArq, [this] { EscolheDiretorio(dbeDsDirBacArq); });
  ligaBotao(btnConstruir, [this] { btnConstruirClick(); });
}

// ------------------------------------------------------------------ header and list

void pagCaixa::CarregaCaixas() {
  BusyScope busy(1);
  adqCaixas.Close();
  adqCaixas.ParamByName("P_CDFILIAL").setAsString(medFil->Text());
  adqCaixas.Open();
  Data().Load(cdsCaixa, "GetCaixa", {medFil->Text()});
  carregou_ = true;
  // Under "Gerais" / "Config.Diretórios" the register tabs come back with the new list.
  if (QTreeWidgetItem* no = Tree().CurrentNode()) {
    const bool gerais = Tree().EhNo(no, "Gerais");
    if ((gerais || Tree().EhNo(no, "Config.Diretórios")) && !cdsCaixa.IsEmpty()) {
      pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), true);
      pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), gerais);
      Toolbar().Button(TParGeralButton::EcpPar)->setEnabled(true);
    }
  }
}

void pagCaixa::EntraFiltroCaixa() {
  if (medFil->isEnabled()) medFil->setFocus();
}

// Entering the header: back to the list, nothing else to edit until a branch is chosen. The
// list is emptied without logging, so nothing of it can reach the server as deleted.
void pagCaixa::medFilEnter() {
  pgcCaixa->setCurrentWidget(tshCaixas);
  pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), false);
  pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), false);
  Toolbar().Button(TParGeralButton::EcpPar)->setEnabled(false);
  if (cdsCaixa.Active()) EmptyWithoutLog(cdsCaixa);
}

void pagCaixa::medFilExit() {
  carregou_ = false;
  Branches().VdFilial(
      medFil, edtFil, [this] { dbgCaixaEnter(); },
      [this] {
        Tree().ShowPage("Caixa");
        pgcCaixa->setCurrentWidget(tshCaixas);
        focaDepois(medFil);
      });
  Toolbar().Button(TParGeralButton::Alterar)->setEnabled(false);
  // The check of a known branch has just loaded its list; a blank branch loads the blank list.
  if (!carregou_) CarregaCaixas();
}

void pagCaixa::dbgCaixaEnter() {
  if (EmptyString(medFil->Text())) {
    focaDepois(medFil);
    MensErro(Tela().Messages().Msg("FILINF"), true);
  }
  if (cdsCaixa.Active() && !cdsCaixa.IsEmpty()) return;
  CarregaCaixas();
}

bool pagCaixa::ShowNode(QTreeWidgetItem* no, int) {
  TParGeralShell& s = Shell();
  QToolButton* exporta = s.Button(TParGeralButton::EcpPar);
  if (s.EhNo(no, "Caixa")) {
    s.ShowPage("Caixa");
    pgcCaixa->setCurrentWidget(tshCaixas);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), false);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), false);
    exporta->setEnabled(false);
    s.SetDataSetPadrao(&cdsCaixa);
    s.BranchFilterRule(medFil, edtFil, btpFilial, dbgCaixa);
    s.Button(TParGeralButton::Alterar)->setEnabled(false);
    return true;
  }
  const bool gerais = s.EhNo(no, "Gerais");
  if (gerais || s.EhNo(no, "Config.Diretórios")) {
    exporta->setEnabled(true);
    s.ShowPage("Caixa");
    SetActivePage(ntbCaixa, gerais ? "PadraoCaixa" : "Diretorio");
    s.SetDataSetPadrao(&cdsCaixa);
    s.ChildFilterRule(medFil, edtFil, btpFilial, pgcCaixa, tshCaixas, dbgCaixa);
    applyRegisterRule(gerais);
    return true;
  }
  return false;
}

void pagCaixa::applyRegisterRule(bool gerais) {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) {
    pgcCaixa->setCurrentWidget(tshCaixas);
    EntraFiltroCaixa();
    if (gerais) dbgCaixa->setFocus();
  } else {
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), true);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), gerais);
    Toolbar().Button(TParGeralButton::EcpPar)->setEnabled(true);
    pgcCaixa->setCurrentWidget(tshParCaixa);
  }
}

void pagCaixa::StateChanged(TParGeralToolbarState& st) {
  EnablePanel(panCaixa, st.idle && !ModuFili());
  edtFil->setEnabled(false);  // the branch name is shown, never typed
}

bool pagCaixa::ButtonClick(TParGeralButton b) {
  if (b == TParGeralButton::EcpSel || b == TParGeralButton::CompConf) {
    if (!Tree().ShowsPage("Caixa") || !cdsCaixa.Active() || cdsCaixa.IsEmpty()) return false;
    const std::string caixa = cdsCaixa.FieldByName("CDCAIXA").AsString();
    const std::string filial = cdsCaixa.FieldByName("CDFILIAL").AsString();
    if (b == TParGeralButton::CompConf) {
      Cli_vnd08511::CriaCompConfig("caixa", filial, caixa);
    } else if (Cli_vnd08511::CriaCopiaSelecionada("caixa", filial, caixa)) {
      // The copy changed registers of the list: read it again, on the same register.
      EmptyWithoutLog(cdsCaixa);
      CarregaCaixas();
      if (!cdsCaixa.IsEmpty()) cdsCaixa.Locate("CDCAIXA", {Variant(caixa)});
    }
    return true;
  }
  if (b != TParGeralButton::EcpPar) return false;
  sbtEcpParClick();
  return true;
}

// After the export the list is read again (the export changed other registers) and shows the
// register that was current.
void pagCaixa::sbtEcpParClick() {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return;
  const std::string caixa = cdsCaixa.FieldByName("CDCAIXA").AsString();
  Cli_vnd08505::CriaExpConfCaixa("", caixa, cdsCaixa.FieldByName("CDFILIAL").AsString());
  const int posicao = cdsCaixa.RecNo();
  // Emptying the list deletes no register: a failed reload must leave nothing for SetCaixa.
  EmptyWithoutLog(cdsCaixa);
  CarregaCaixas();
  if (cdsCaixa.IsEmpty()) return;
  if (!cdsCaixa.Locate("CDCAIXA", {Variant(caixa)}) && posicao > 0)
    cdsCaixa.setRecNo(std::min(posicao, cdsCaixa.RecordCount()));
}

// ------------------------------------------------------------------ record events

void pagCaixa::cdsCaixaAfterScroll() {
  attachBoxes(false);
  try {
    const bool temLinha = cdsCaixa.Active() && !cdsCaixa.IsEmpty();
    for (const Box& b : boxes_) b.box->setChecked(temLinha && cdsCaixa.FieldByName(b.field).AsString() == b.checked);
  } catch (...) {
    attachBoxes(true);
    throw;
  }
  attachBoxes(true);
  ControlaTefDedicado(chbTefDedicado->isChecked());
  MontaCaixasAssociados();
}

void pagCaixa::cdsCaixaBeforePost() {
  VdTipOpera();
  VdConfTela();
  cdsCaixa.FieldByName("IDUTILTEF")
      .setAsString(chbTefDial->isChecked()       ? "S"
                   : chbTefDedicado->isChecked() ? "T"
                                                 : "N");
  for (const Box& b : boxes_) {
    if (!b.unchecked) continue;
    TField& f = cdsCaixa.FieldByName(b.field);
    // A register that never had the operator-change option gets it.
    if (b.box == chbPerTroca && EmptyString(f.AsString())) f.setAsString("S");
    else f.setAsString(b.box->isChecked() ? b.checked : b.unchecked);
  }
  // A listed register keeps the branch it was listed with: the header names what is listed, it
  // never moves a register to another branch.
  if (cdsCaixa.State() == TDataSetState::dsInsert) cdsCaixa.FieldByName("CDFILIAL").setAsString(medFil->Text());
}

// The register's change set, then the pending configuration change. A refused SetCaixa drops the
// local change (the shell reads the list again and says so). When the configuration call fails
// the register itself is already stored and its change log merged, so the screen shows what the
// server holds; the pending change stays for a later save.
// A pending change belongs to the register it was made on: another register's save neither sends
// it nor clears it (a refused call is sent again with that register's next save).
void pagCaixa::cdsCaixaAfterPost() {
  if (cdsCaixa.ChangeCount() == 0) return;
  TParGeralState& estado = State();
  const bool deste = estado.ConfCaixaPendente() && confDe_ == chaveCaixa();
  const int tipo = estado.TipoConfCaixa();
  const std::string filial = cdsCaixa.FieldByName("CDFILIAL").AsString();
  std::optional<RpcArgs> config;
  if (deste && tipo == 1) config = RpcArgs{filial, cdsCaixa.FieldByName("DSCAIXATAB").AsString(), 1};
  if (deste && tipo == 2) config = RpcArgs{filial, cdsCaixa.FieldByName("CDCAIXA").AsString(), 2};
  {
    BusyScope busy(1);
    salvaCaixa_(cdsCaixa);
    if (config) CheckResultServ(Tela().NetParGeral().Call("setConfigCaixa", *config), true, 0);
  }
  if (!deste) return;
  estado.LimpaConfCaixa();
  confDe_.clear();
}

void pagCaixa::cdsCaixaAfterCancel() {
  if (confDe_ == chaveCaixa()) {
    State().LimpaConfCaixa();
    confDe_.clear();
  }
  cdsCaixa.CancelUpdates();
  cdsCaixaAfterScroll();
}

std::string pagCaixa::chaveCaixa() const {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return {};
  return cdsCaixa.FieldByName("CDFILIAL").AsString() + "/" + cdsCaixa.FieldByName("CDCAIXA").AsString();
}

void pagCaixa::MarcaConfCaixa(int tipo) {
  State().PendeConfCaixa(tipo);
  confDe_ = chaveCaixa();
}

// ------------------------------------------------------------------ boxes and TEF

void pagCaixa::chbClick(QObject*) {
  if (cdsCaixa.Active() && !editando(cdsCaixa)) cdsCaixa.Edit();
}

void pagCaixa::chbTefDialClick() {
  chbClick(chbTefDial);
  if (chbTefDial->isChecked()) chbTefDedicado->setChecked(false);
  ControlaTefDedicado(false);
}

void pagCaixa::chbTefDedicadoClick() {
  chbClick(chbTefDedicado);
  if (chbTefDedicado->isChecked()) chbTefDial->setChecked(false);
  ControlaTefDedicado(true);
}

void pagCaixa::ControlaTefDedicado(bool boDedicado) {
  if (!boDedicado && editando(cdsCaixa))
    for (const char* f : {"CDLOJATEF", "DSENDIPSITEF", "CDTERTEF"}) cdsCaixa.FieldByName(f).Clear();
  for (QWidget* w : std::initializer_list<QWidget*>{dbeCDLOJATEF, dbeDSENDIPSITEF, dbeCDTERTEF, lblCDLOJATEF,
                                                    lblDSENDIPSITEF, lblCDTERTEF})
    w->setEnabled(boDedicado);
}

// ------------------------------------------------------------------ type of operation, layout

void pagCaixa::dbeCdTpOperChange() {
  if (editando(cdsCaixa)) parGeral::poeValor(dbeNmTpOper, "");
}

void pagCaixa::VdTipOpera() {
  try {
    if (EmptyString(dbeCdTpOper->Text()) || !editando(cdsCaixa)) return;
    const std::string codigo = Ajusta(dbeCdTpOper->Text(), 2);
    parGeral::poeValor(dbeCdTpOper, codigo);
    qryValTpOper.Close();
    qryValTpOper.ParamByName("P_CDTIPOOPER").setAsString(codigo);
    qryValTpOper.Open();
    if (qryValTpOper.IsEmpty()) MensErro(Tela().Messages().Msg("TPONCAD"), true);
    cdsCaixa.FieldByName("CDTIPOOPER").setAsString(qryValTpOper.FieldByName("CDTIPOOPER").AsString());
    parGeral::poeValor(dbeNmTpOper, qryValTpOper.FieldByName("NMTIPOOPER").AsString());
  } catch (...) {
    dbeCdTpOper->setFocus();
    throw;
  }
}

// Typing a layout (or writing another one from code) reports a layout change after the save.
void pagCaixa::dbeCdLayoutChange() {
  if (!editando(cdsCaixa)) return;
  limpa(dbeNmLayOut);
  limpa(dbeCdFiliConfte);
  MarcaConfCaixa(2);
}

// A cleared code, name or branch of the layout is no value (null), not an empty text.
void pagCaixa::limpa(TDBEdit* edit) {
  TField* f = edit->Field();
  if (f && editando(cdsCaixa)) f->Clear();
  else edit->SetText({});
}

void pagCaixa::VdConfTela() {
  try {
    if (EmptyString(dbeCdLayout->Text())) {
      // No layout: the register stores none (null), so that its layout change is accepted.
      for (TDBEdit* e : {dbeCdLayout, dbeNmLayOut, dbeCdFiliConfte}) limpa(e);
      return;
    }
    const std::string codigo = Ajusta(dbeCdLayout->Text(), 5);
    parGeral::poeValor(dbeCdLayout, codigo);
    // A layout typed by hand is the register's branch's (the branch it was listed with); a picked
    // one keeps its own branch.
    const std::string registrada =
        cdsCaixa.Active() && !cdsCaixa.IsEmpty() ? cdsCaixa.FieldByName("CDFILIAL").AsString() : "";
    const std::string filial = !EmptyString(dbeCdFiliConfte->Text()) ? dbeCdFiliConfte->Text()
                               : !EmptyString(registrada)            ? registrada
                                                                     : medFil->Text();
    qryValConfTela.Close();
    qryValConfTela.ParamByName("P_CDFILIAL").setAsString(filial);
    qryValConfTela.ParamByName("P_NRCONFTELA").setAsString(codigo);
    qryValConfTela.Open();
    if (qryValConfTela.IsEmpty())
      MensErro(FormatMsg(Tela().Messages().Msg("CONFNCAD"), {codigo, cdsCaixa.FieldByName("CDCAIXA").AsString()}),
               true);
    const std::string nr = qryValConfTela.FieldByName("NRCONFTELA").AsString();
    const std::string nm = qryValConfTela.FieldByName("NMCONFTELA").AsString();
    const std::string fil = qryValConfTela.FieldByName("CDFILIAL").AsString();
    parGeral::poeValor(dbeCdLayout, nr);
    parGeral::poeValor(dbeNmLayOut, nm);
    parGeral::poeValor(dbeCdFiliConfte, fil);
    if (editando(cdsCaixa)) {
      cdsCaixa.FieldByName("NRCONFTELA").setAsString(nr);
      cdsCaixa.FieldByName("NMCONFTELA").setAsString(nm);
      cdsCaixa.FieldByName("CDFILICONFTE").setAsString(fil);
    }
  } catch (...) {
    dbeCdLayout->setFocus();
    throw;
  }
}

// ------------------------------------------------------------------ associated registers

// One list: a leading separator, then each three-character code and a separator. Only codes
// that are registers of the header's branch are listed.
void pagCaixa::listaAssociada(TClientDataSet& lista, const std::string& stored) {
  lista.Close();
  if (EmptyString(stored)) return;
  lista.CreateDataSet();
  if (!adqCaixas.Active()) {
    adqCaixas.ParamByName("P_CDFILIAL").setAsString(medFil->Text());
    adqCaixas.Open();
  }
  for (std::size_t at = 1; at < stored.size(); at += 4) {
    const std::string codigo = stored.substr(at, 3);
    if (!adqCaixas.Locate("CDCAIXA", {Variant(codigo)})) continue;
    lista.Append();
    lista.FieldByName("CDCAIXA").setAsString(codigo);
    lista.FieldByName("NMCAIXA").setAsString(adqCaixas.FieldByName("NMCAIXA").AsString());
    lista.Post();
  }
  lista.First();
}

void pagCaixa::MontaCaixasAssociados() {
  const bool temLinha = cdsCaixa.Active() && !cdsCaixa.IsEmpty();
  listaAssociada(cdsCaixaVen, temLinha ? cdsCaixa.FieldByName("DSCAIXAVEN").AsString() : std::string());
  listaAssociada(cdsCaixaTab, temLinha ? cdsCaixa.FieldByName("DSCAIXATAB").AsString() : std::string());
}

void pagCaixa::sbtAdicionaCaixaClick() {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return;
  adqPesqCaixa.Close();
  adqPesqCaixa.ParamByName("P_CDFILIAL").setAsString(medFil->Text());
  adqPesqCaixa.ParamByName("P_CDCAIXA").setAsString(cdsCaixa.FieldByName("CDCAIXA").AsString());
  adqPesqCaixa.Open();
  const char* nome = pgcCaixaRel->currentWidget() == tshCxVenda ? "DSCAIXAVEN" : "DSCAIXATAB";
  // The dialog starts with the associated registers marked, so a tick adds to them.
  const std::vector<std::string> atuais = LeListaChaves(cdsCaixa.FieldByName(nome).AsString());
  std::string lista;
  if (!PesquisaLista(dtsCaixas, "CDCAIXA", Tela().Messages().Msg("Caixa"), false, lista, atuais)) return;
  if (!editando(cdsCaixa)) cdsCaixa.Edit();
  // What the dialog returns is the list, as the page shows it: a stored code it did not offer
  // (another branch's, a register gone) is not kept; none marked is no list.
  TField& campo = cdsCaixa.FieldByName(nome);
  if (lista.empty()) campo.Clear();
  else campo.setAsString(lista);
  MarcaConfCaixa(1);
  MontaCaixasAssociados();
}

void pagCaixa::pgcCaixaRelChange() {
  dtsCaixaRel.setEnabled(false);
  dtsCaixaRel.setDataSet(pgcCaixaRel->currentWidget() == tshCxVenda ? &cdsCaixaVen : &cdsCaixaTab);
  dtsCaixaRel.setEnabled(true);
}

// ------------------------------------------------------------------ directories, connection

void pagCaixa::EscolheDiretorio(TDBEdit* edit) {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return;
  if (!editando(cdsCaixa)) cdsCaixa.Edit();
  const std::string atual = edit->Text();
  if (!EmptyString(atual) && !QDir(QString::fromStdString(atual)).exists()) edit->setFocus();
  if (std::optional<std::string> dir = dialogs().directory("Selecione o diretório", {})) parGeral::poeValor(edit, *dir);
}

void pagCaixa::btnConstruirClick() {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return;
  if (!editando(cdsCaixa)) cdsCaixa.Edit();
  TField& campo = cdsCaixa.FieldByName("DSSTRINGCON");
  if (std::optional<std::string> s = dialogs().connectionString(campo.AsString())) campo.setAsString(*s);
}
