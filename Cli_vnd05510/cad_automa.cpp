/*
 * Applies weighing, tare, service charge and photo changes to a range of products through one
 * server call. FormCreate loads the messages and the lookup SQL, then wires the controls; both
 * lookup buttons share cdsProduto, and Vd_Produto checks a typed code through qryValProduto.
 * sbtConfirmaClick validates the codes, the range order and the ticked values before it calls
 * AltAutProduto on the connection chosen by Conexao. The checks have no return after MensErro:
 * they rely on it to leave by an exception.
 */
#include "cad_automa.h"

#include <QApplication>
#include <QFile>
#include <sstream>

#include "Cli_vnd05510/unit.h"
#include "frame/data/busy.h"
#include "frame/data/photo_name.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"

namespace {

std::string resourceText(const char* path) {
  QFile f(QString::fromUtf8(path));
  // A resource that can't be opened stops FormCreate with an exception instead of leaving an empty
  // SQL text for the first code check.
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("resource not found: ") + path);
  return f.readAll().toStdString();
}

// The query file holds one statement after its comment lines.
std::string statementOf(const std::string& text) {
  std::string sql, line;
  std::istringstream in(text);
  // Only lines with -- in the first column are dropped. The newline put back after each kept line
  // stops a trailing comment from swallowing the next line.
  while (std::getline(in, line))
    if (line.rfind("--", 0) != 0) sql += line + '\n';
  return AllTrim(sql);
}

int tamanhoCodigo() { return TamAcNivel(GetTtNiveis()); }

// Trims first, so blanks around the code don't count toward the length. With a full length of 7,
// "0102" and 'z' give "0102zzz"; an empty code becomes seven fill characters.
std::string preenche(const std::string& codigo, char c) {
  const std::string s = AllTrim(codigo);
  return s + Replicate(c, tamanhoCodigo() - int(s.size()));
}

}  // namespace

TfrmCadAutoma::TfrmCadAutoma(QWidget* parent) : TfrmRotiGeral(parent) {
  setObjectName("frmCadAutoma");
  setWindowTitle(QString::fromUtf8(Cli_vnd05510::kCaption));
  setSizeGripEnabled(true);
  lblCodTela->setText(QStringLiteral("EST54100"));
  FillWithLayout(panPrincipal, [this](QWidget* w) { Ui::frmCadAutoma::setupUi(w); });
  resize(620, 300);
}

TfrmCadAutoma::~TfrmCadAutoma() {
  // CriaCadaAutoP makes a new screen per call, so the pointer is cleared only if it still names
  // this one.
  if (Cli_vnd05510::frmCadAutoma == this) Cli_vnd05510::frmCadAutoma = nullptr;
}

void TfrmCadAutoma::FormCreate() {
  TfrmRotiGeral::FormCreate();
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd05510/messages.txt"));
  qryValProduto.SQL = statementOf(resourceText(":/Cli_vnd05510/queries.sql"));
  qryValProduto.setUnit("Cli_vnd05510");

  const std::string mascara = DBPict(0);
  medCdProdIni->setEditMask(mascara);
  medCdProdFim->setEditMask(mascara);
  FieldSettings codigo;
  codigo.name = "CDARVPROD";
  codigo.displayLabel = "Código";
  codigo.editMask = mascara;
  cdsProduto.DeclareField(codigo);
  FieldSettings interno;
  interno.name = "CDPRODUTO";
  interno.displayLabel = "Código";
  interno.visible = false;
  cdsProduto.DeclareField(interno);
  FieldSettings nome;
  nome.name = "NMPRODUTO";
  nome.displayLabel = "Nome";
  cdsProduto.DeclareField(nome);

  cbbPesaProd->setItems({"Sim", "Não"});
  cbbPesaProd->SetText("Sim");
  cmbCobraTxServ->setItems({"NÃO", "SIM"});
  cmbCobraTxServ->SetText("NÃO");
  nedQtTara->setDecimals(5);

  for (TBtnPesquisa* b : {btpProdIni, btpProdFim}) {
    b->Title = msgPadrao.Msg("Produto");
    b->PesqType = ptArvore;
    b->FieldNivel = "CDNVPRODUTO";
    b->FieldCodigo = "CDPRODUTO";
    b->PesqChave = "CDARVPROD";  // the user picks by the code he types, not the internal one
    b->FieldNome = "NMPRODUTO";
    b->DataSource = &dtsProduto;
    b->EmptyError = msgPadrao.Msg("ProdVazio");
    b->OnBeforePesq = [this](QObject* s, bool& c) { btpProdIniBeforePesq(s, c); };
    b->OnAfterPesq = [this](QObject* s) { btpProdAfterPesq(s); };
  }
  btpProdIni->setAssociate(medCdProdIni);
  btpProdFim->setAssociate(medCdProdFim);

  chkPesaProd->OnClick = [this](QObject* s) { chkPesaProdClick(s); };
  chkCobraTxServ->OnClick = [this](QObject* s) { chkCobraTxServClick(s); };
  chkFotoProd->OnClick = [this](QObject* s) { chkFotoProdClick(s); };
  cbbPesaProd->OnChange = [this](QObject* s) { cbbPesaProdChange(s); };
  // A changed code blanks the name at once, so the old product's name doesn't stand beside a new
  // code; Vd_Produto fills it again on exit.
  medCdProdIni->OnChange = [this](QObject*) { edtNmProdIni->clear(); };
  medCdProdFim->OnChange = [this](QObject*) { edtNmProdFim->clear(); };
  medCdProdIni->OnExit = [this](QObject*) { Vd_Produto(vdSaida, medCdProdIni, edtNmProdIni); };
  medCdProdFim->OnExit = [this](QObject*) { Vd_Produto(vdSaida, medCdProdFim, edtNmProdFim); };
}

// Borrows the parameter screen's connection when that screen is open, opening it if needed but not
// closing it. Otherwise netPropria_ is opened on first use, with BeforeConnect set before Open so
// that the hook is already in place.
TNetConnection& TfrmCadAutoma::Conexao() {
  if (Cli_vnd05510::TParGeralProdutos* par = Cli_vnd05510::parGeralAberto()) {
    TNetConnection& net = par->NetParGeral();
    if (!net.Connected()) net.Open();
    return net;
  }
  if (!netPropria_.Connected()) {
    netPropria_.BeforeConnect = NetBeforeConnect;
    netPropria_.Open();
  }
  return netPropria_;
}

void TfrmCadAutoma::chkPesaProdClick(QObject*) {
  cbbPesaProd->setEnabled(chkPesaProd->Checked());
  nedQtTara->setEnabled(chkPesaProd->Checked());
}

void TfrmCadAutoma::chkCobraTxServClick(QObject*) { cmbCobraTxServ->setEnabled(chkCobraTxServ->Checked()); }

void TfrmCadAutoma::chkFotoProdClick(QObject*) { edtFotoProd->setEnabled(chkFotoProd->Checked()); }

void TfrmCadAutoma::cbbPesaProdChange(QObject*) {
  if (cbbPesaProd->Text() == "Sim" && nedQtTara->IsEmpty()) nedQtTara->setValue(0);
}

// Serves both buttons: an error text from the load replaces the empty-result message on both, and
// a later load without an error restores the ordinary one.
void TfrmCadAutoma::btpProdIniBeforePesq(QObject*, bool&) {
  // The tree search shows the groups with their level; a range may end at a group.
  Cli_vnd05510::stErro = SQL_Pesquisa_Produto_CDS(FiliProc(), cdsProduto, true);
  btpProdIni->EmptyError = btpProdFim->EmptyError =
      Cli_vnd05510::stErro.empty() ? msgPadrao.Msg("ProdVazio") : Cli_vnd05510::stErro;
}

void TfrmCadAutoma::btpProdAfterPesq(QObject* sender) {
  const bool inicial = sender == btpProdIni;
  TMaskEdit* codigo = inicial ? medCdProdIni : medCdProdFim;
  TEdit* nome = inicial ? edtNmProdIni : edtNmProdFim;
  // The code goes in before the name because a change of the code edit clears its name.
  codigo->SetText(cdsProduto.FieldByName("CDARVPROD").AsString());
  nome->setText(QString::fromStdString(cdsProduto.FieldByName("NMPRODUTO").AsString()));
}

// A failure in here, MensErro included, returns the focus to the code edit and goes on to the
// caller, so sbtConfirmaClick stops at the first bad code. An empty code passes on leaving the
// edit and is refused under vdObrigatorio.
void TfrmCadAutoma::Vd_Produto(TModoVd modo, TMaskEdit* medCodigo, QLineEdit* edtNome) {
  try {
    const std::string codigo = AllTrim(medCodigo->Text());
    if (codigo.empty()) {
      if (modo == vdObrigatorio) MensErro(msgPadrao.Msg(medCodigo->objectName().toStdString()));
      return;
    }
    // sbtConfirmaClick has already run vdSaida on both edits, so a filled code is queried again
    // only if its edit has the focus.
    if (modo == vdObrigatorio && QApplication::focusWidget() != medCodigo) return;
    qryValProduto.Close();
    qryValProduto.ParamByName("P_CDARVPROD").setAsString(codigo);
    qryValProduto.Open();
    if (qryValProduto.IsEmpty()) MensErro(msgPadrao.Msg("Prod_Cad"));
    edtNome->setText(QString::fromStdString(qryValProduto.FieldByName("NMPRODUTO").AsString()));
    try {
      Validacao_Produto(FiliProc(), qryValProduto.FieldByName("CDARVPROD").AsString(), "N");
    } catch (const EProdutoInvalido& e) {
      MensErro(e.what());
    }
  } catch (...) {
    medCodigo->setFocus();
    throw;
  }
}

std::string TfrmCadAutoma::InicioFaixa(const std::string& codigo) { return preenche(codigo, '0'); }
std::string TfrmCadAutoma::FimFaixa(const std::string& codigo) { return preenche(codigo, 'z'); }

std::string TfrmCadAutoma::Indicador(const std::string& texto) {
  const std::string t = AllTrim(texto);
  if (t.empty()) return {};
  // Only a lower-case s or n is raised; another first character is returned as it is, so "talvez"
  // gives "t" and the confirmation refuses it.
  return std::string(1, t[0] == 's' ? 'S' : t[0] == 'n' ? 'N' : t[0]);
}

void TfrmCadAutoma::sbtConfirmaClick() {
  Vd_Produto(vdSaida, medCdProdIni, edtNmProdIni);
  Vd_Produto(vdSaida, medCdProdFim, edtNmProdFim);
  Vd_Produto(vdObrigatorio, medCdProdIni, edtNmProdIni);
  Vd_Produto(vdObrigatorio, medCdProdFim, edtNmProdFim);
  // Compared as trimmed text before filling: "02" to "0105" is refused because '2' sorts after '1'
  // in the second position.
  if (AllTrim(medCdProdIni->Text()) > AllTrim(medCdProdFim->Text())) {
    medCdProdIni->setFocus();
    MensErro(msgPadrao.Msg("ProdFin_inf"));
  }
  // Every value is checked before anything is sent; then one call writes every ticked change,
  // so a refusal leaves every product as it was.
  const bool pesa = chkPesaProd->Checked(), cobra = chkCobraTxServ->Checked(), foto = chkFotoProd->Checked();
  const std::string idPesa = pesa ? Indicador(cbbPesaProd->Text()) : std::string();
  if (pesa && idPesa != "S" && idPesa != "N") {
    cbbPesaProd->setFocus();
    MensErro(msgPadrao.Msg("PesaInv"));
  }
  if (pesa && (!nedQtTara->IsValid() || nedQtTara->Value() < 0)) {
    nedQtTara->setFocus();
    MensErro(msgPadrao.Msg("TaraInv"));
  }
  const std::string idCobra = cobra ? Indicador(cmbCobraTxServ->Text()) : std::string();
  if (cobra && idCobra != "S" && idCobra != "N") {
    cmbCobraTxServ->setFocus();
    MensErro(msgPadrao.Msg("CobraInv"));
  }
  const std::string nomeFoto = edtFotoProd->text().toStdString();
  if (foto) {
    if (const std::string porque = photoNameError(nomeFoto); !porque.empty()) {
      edtFotoProd->setFocus();
      MensErro(porque);
    }
  }
  if (pesa || cobra || foto) {
    RpcReply r;
    {
      // The inner block ends the busy state before CheckResultServ deals with a refusal.
      BusyScope busy(1);
      // The arguments go by position. With only weighing ticked, "Sim" and tare 0.25, the last six
      // are the level count, "S", 0.25, an empty charge indicator, "N" and the photo name.
      r = Conexao().Call("AltAutProduto", {InicioFaixa(medCdProdIni->Text()), FimFaixa(medCdProdFim->Text()),
                                           std::to_string(GetTtNiveis()), idPesa, pesa ? nedQtTara->Value() : 0.0,
                                           idCobra, std::string(foto ? "S" : "N"), photoNameStored(nomeFoto)});
    }
    // The server refused the whole run: say that no product changed.
    if (!r.ok) r.error += "\n" + msgPadrao.Msg("NadaAlterado");
    CheckResultServ(std::move(r), true, 0);
  }
  msgPadrao.ShowMsg("CadSucess", TMsgDlgType::mtInformation, mbOK);
  // The run is done: the screen closes also when the refresh stops (a product still in edit
  // there is asked about first, and Cancelar keeps it and the grid as they are).
  if (Cli_vnd05510::TParGeralProdutos* par = Cli_vnd05510::parGeralAberto(); par && par->ProdutosCarregados()) {
    try {
      par->Verificar();
    } catch (...) {
      accept();
      throw;
    }
  }
  accept();
}
