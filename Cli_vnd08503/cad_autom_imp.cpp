/*
 * Runs two jobs from one screen, chosen by the current notebook page: registering a tax and rate
 * on a range of products, and exporting from the origin branch to other branches. The registration
 * goes through the parameter screen's connection in one server call; the export uses the screen's
 * own connection, with one call per branch. The origin and the branch list come from parGeralLink.
 * cdsProduto and cdsImposto hold the latest lookups and are shared by the search buttons, the
 * field checks and the confirmation, so whether they are open, and on which row, matters to all of
 * these.
 */
#include "cad_autom_imp.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>

#include "Cli_vnd08503/unit.h"
#include "frame/data/busy.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/gauge.h"
#include "frame/ui/guard.h"
#include "frame/ui/long_work.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"
#include "ui_frmCadAutomImp.h"

namespace {

// Upper bound tested by Vd_Valor; the bound itself still passes.
constexpr double kMaxAliquota = 999999999999.0;

// The connection of the parameter screen, through which the registration calls run.
TNetConnection& netPargeral() {
  // Looked up on each use instead of being stored, so a cleared link is noticed and ends the
  // operation with a message rather than a null dereference.
  TNetConnection* n = Cli_vnd08503::parGeralLink().netPargeral;
  if (!n) throw std::runtime_error("A tela \"Parâmetros do CXA\" foi fechada.");
  return *n;
}

std::string filialParGeral() { return Cli_vnd08503::parGeralLink().Filial(); }

// Runs fn; when it fails, the control gets the focus back before the failure goes on.
template <class F>
void focoSeFalhar(QWidget* control, F&& fn) {
  try {
    fn();
  } catch (...) {
    control->setFocus();
    throw;
  }
}

}  // namespace

TfrmCadAutomImp::TfrmCadAutomImp(QWidget* parent) : TfrmRotiGeral(parent), ui_(new Ui::frmCadAutomImp) {
  setObjectName("frmCadAutomImp");
  setWindowTitle(QString::fromUtf8(Cli_vnd08503::kCaption));
  // Loaded ahead of the widgets' setup because the search buttons below take their titles and
  // empty-list texts from it.
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08503/messages.txt"));
  pnlCadAuto = FillWithLayout(panPrincipal, [this](QWidget* w) { ui_->setupUi(w); });
  ntbCadAuto = ui_->ntbCadAuto;
  medIniCdProduto = ui_->medIniCdProduto;
  btpIniCdProduto = ui_->btpIniCdProduto;
  edtIniNmProduto = ui_->edtIniNmProduto;
  medFinCdProduto = ui_->medFinCdProduto;
  btpFinCdProduto = ui_->btpFinCdProduto;
  edtFinNmProduto = ui_->edtFinNmProduto;
  medImposto = ui_->medImposto;
  btnImposto = ui_->btnImposto;
  dbeImposto = ui_->dbeImposto;
  lblAliquota = ui_->lblAliquota;
  nedAliquota = ui_->nedAliquota;
  gauProgresso = ui_->gauProgresso;
  gauProgresso->hide();  // shown by a run
  gauExportacao = ui_->gauExportacao;
  gauExportacao->hide();  // shown by an export
  lblExportando = ui_->lblExportando;
  edtFiliOrig = ui_->edtFiliOrig;
  grbFilial = ui_->grbFilial;
  rbtTodosFilial = ui_->rbtTodosFilial;
  rbtListaFilial = ui_->rbtListaFilial;
  btnFilial = ui_->btnFilial;
  resize(560, 230);

  // Field settings of the local data sets.
  auto declare = [](TDataSet& ds, const char* name, const char* label, std::string mask = {}, bool visible = true,
                    bool required = false) {
    FieldSettings f;
    f.name = name;
    f.displayLabel = label;
    f.editMask = std::move(mask);
    f.visible = visible;
    f.required = required;
    ds.DeclareField(f);
  };
  declare(cdsProduto, "CDARVPROD", "Código", DBPict(0));
  declare(cdsProduto, "NMPRODUTO", "Produto");
  declare(cdsProduto, "CDPRODUTO", "Código interno", {}, false);
  declare(cdsProduto, "CDNVPRODUTO", "Nível", {}, false);
  declare(cdsImposto, "CDIMPOSTO", "Código");
  declare(cdsImposto, "NMIMPOSTO", "Nome");
  declare(cdsImposto, "SGIMPOSTO", "Sigla");
  declare(cdsImposto, "IDTPIMPOSFIS", "Tipo", {}, false);
  declare(cdsPesqFili, "IDMARCADO", "Marcado", {}, false);
  declare(cdsPesqFili, "CDFILIAL", "Código", "9999;0; ", true, true);
  declare(cdsPesqFili, "NMFILIAL", "Nome");
  declare(qryGetFili.Query(), "CDFILIAL", "Código", "9999;0; ", true, true);
  declare(qryGetFili.Query(), "NMFILIAL", "Nome");
  // The branches whose code occurs inside the chosen-branch list.
  qryGetFili.SQL = "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE INSTR(:P_CDFILIAL, CDFILIAL) > 0 ORDER BY CDFILIAL";
  qryGetFili.SQL_ORACLE = qryGetFili.SQL;
  // CHARINDEX takes the sought text first, where INSTR takes it second; both look for the branch
  // code inside the list, not the reverse.
  qryGetFili.SQL_MSSQL =
      "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CHARINDEX(CDFILIAL, :P_CDFILIAL) > 0 ORDER BY CDFILIAL";
  qryGetFili.SQL_IB =
      "SELECT F.CDFILIAL, F.NMFILIAL FROM FILIAL F, PARAM(:P_CDFILIAL) P WHERE INSTR(P.PARAM, F.CDFILIAL) > 0 "
      "ORDER BY F.CDFILIAL";

  dbeImposto->bind(&dtsImposto, "NMIMPOSTO");
  nedAliquota->setDecimals(2);
  nedAliquota->installEventFilter(this);

  for (TBtnPesquisa* b : {btpIniCdProduto, btpFinCdProduto}) {
    b->Title = msgPadrao.Msg("PRODUTO");
    b->DataSource = &dtsProduto;
    b->EmptyError = msgPadrao.Msg("PRODNCAD");
    b->Columns = {{"CDARVPROD", "Código"}, {"NMPRODUTO", "Produto"}};
    b->OnBeforePesq = [this](QObject* s, bool& go) { btpCdProdutoBeforePesq(s, go); };
    b->OnAfterPesq = [this](QObject* s) { btpCdProdutoAfterPesq(s); };
  }
  btpIniCdProduto->setAssociate(medIniCdProduto);
  btpFinCdProduto->setAssociate(medFinCdProduto);
  btnImposto->Title = msgPadrao.Msg("IMPOSTO");
  btnImposto->DataSource = &dtsImposto;
  btnImposto->EmptyError = msgPadrao.Msg("IMPNCADLISTA");
  btnImposto->Columns = {{"CDIMPOSTO", "Código"}, {"SGIMPOSTO", "Sigla"}, {"NMIMPOSTO", "Nome"}};
  btnImposto->OnBeforePesq = [this](QObject* s, bool& go) { btnImpostoBeforePesq(s, go); };
  btnImposto->OnAfterPesq = [this](QObject* s) { btnImpostoAfterPesq(s); };
  btnImposto->setAssociate(medImposto);

  // The name shown belongs to the code last checked or picked, so a changed code wipes it until
  // the next check or search fills it again.
  medIniCdProduto->OnChange = [this](QObject*) { edtIniNmProduto->clear(); };
  medFinCdProduto->OnChange = [this](QObject*) { edtFinNmProduto->clear(); };
  medIniCdProduto->OnExit = [this](QObject* s) { medIniCdProdutoExit(s); };
  medFinCdProduto->OnExit = [this](QObject* s) { medFinCdProdutoExit(s); };
  // A closed cdsImposto means that the typed tax has not been looked up; confirmaCadastro relies
  // on this state to decide whether it must read it.
  medImposto->OnChange = [this](QObject*) { cdsImposto.Close(); };
  medImposto->OnExit = [this](QObject* s) { medImpostoExit(s); };
  connect(rbtTodosFilial, &QRadioButton::clicked, this, [this] { guarded([this] { rbtTodosFilialClick(); }); });
  connect(rbtListaFilial, &QRadioButton::clicked, this, [this] { guarded([this] { rbtListaFilialClick(); }); });
  connect(btnFilial, &QToolButton::clicked, this, [this] { guarded([this] { btnFilialClick(); }); });
}

TfrmCadAutomImp::~TfrmCadAutomImp() {
  delete ui_;
  // However the screen goes, the unit must not keep pointing at it.
  if (Cli_vnd08503::frmCadAutomImp == this) {
    Cli_vnd08503::frmCadAutomImp = nullptr;
    Cli_vnd08503::boIdCriado = false;
  }
}

void TfrmCadAutomImp::FormCreate() {
  TfrmRotiGeral::FormCreate();
  edtFiliOrig->setText(QString::fromStdString(filialParGeral()));
  // Every branch but the origin, each inserted before the previous one (descending code order).
  cdsPesqFili.FieldDefsForCreate() = {{"IDMARCADO", FieldType::String, 1},
                                      {"CDFILIAL", FieldType::String, 4},
                                      {"NMFILIAL", FieldType::String, 30}};
  cdsPesqFili.CreateDataSet();
  for (const auto& [codigo, nome] : Cli_vnd08503::parGeralLink().Filiais()) {
    cdsPesqFili.Insert();
    cdsPesqFili.FieldByName("CDFILIAL").setAsString(codigo);
    cdsPesqFili.FieldByName("NMFILIAL").setAsString(nome);
    cdsPesqFili.Post();
  }
  // The origin must not be offered as its own destination. confirmaExportacao compares the codes
  // again, which also covers branches that MontaLista reads from FILIAL.
  if (cdsPesqFili.Locate("CDFILIAL", {Variant(edtFiliOrig->text().toStdString())})) cdsPesqFili.Delete();
  // Makes the inserted and deleted rows the base data, so the data set starts with no pending
  // changes.
  cdsPesqFili.MergeChangeLog();
  cdsPesqFili.First();
  netCadAutomImp.ThrowException = false;
  netCadAutomImp.BeforeConnect = NetBeforeConnect;
  netCadAutomImp.Open();
}

void TfrmCadAutomImp::FormActivate() {
  TfrmRotiGeral::FormActivate();
  repaint();
  medIniCdProduto->setEditMask(DBPict(0));
  medFinCdProduto->setEditMask(DBPict(0));
}

void TfrmCadAutomImp::FormClose() {
  TfrmRotiGeral::FormClose();
  Cli_vnd08503::boIdCriado = false;
  while (netCadAutomImp.Connected()) netCadAutomImp.Close();
  if (Cli_vnd08503::frmCadAutomImp == this) Cli_vnd08503::frmCadAutomImp = nullptr;
}

// An index outside the notebook leaves the page as it is. The page also selects the job that
// sbtConfirmaClick runs: 1 is the export, any other the registration.
void TfrmCadAutomImp::MostraPagina(int inPagina) {
  if (inPagina == 1) setWindowTitle(QString::fromStdString(msgPadrao.Msg("TITULO")));
  if (inPagina >= 0 && inPagina < ntbCadAuto->count()) ntbCadAuto->setCurrentIndex(inPagina);
}

bool TfrmCadAutomImp::eventFilter(QObject* watched, QEvent* e) {
  // The rate is never negative: a typed minus sign is discarded.
  if (watched == nedAliquota && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Returning true ends the event here, before the edit sees it. Only typing is filtered, so
    // Vd_Valor still tests the sign for values that arrive another way, such as by pasting.
    if (k->text() == QLatin1String("-") || k->key() == Qt::Key_Minus) return true;
  }
  return TfrmRotiGeral::eventFilter(watched, e);
}

// ---- product range

void TfrmCadAutomImp::btpCdProdutoBeforePesq(QObject* sender, bool&) {
  // A range may start or end at a group, so the list offers the groups as well.
  Cli_vnd08503::stErro = SQL_Pesquisa_Produto_CDS(filialParGeral(), cdsProduto, true);
  // An error text left by the load replaces the button's usual empty-list message, so the user
  // learns why there is nothing to choose.
  if (auto* b = qobject_cast<TBtnPesquisa*>(sender); b && !Cli_vnd08503::stErro.empty())
    b->EmptyError = Cli_vnd08503::stErro;
}

void TfrmCadAutomImp::btpCdProdutoAfterPesq(QObject* sender) {
  const bool ini = sender == btpIniCdProduto;
  TMaskEdit* codigo = ini ? medIniCdProduto : medFinCdProduto;
  TEdit* nome = ini ? edtIniNmProduto : edtFinNmProduto;
  // The code goes in before the name: its OnChange clears the name edit, so the reverse order
  // would leave the name blank.
  codigo->SetText(cdsProduto.FieldByName("CDARVPROD").AsString());
  nome->setText(QString::fromStdString(cdsProduto.FieldByName("NMPRODUTO").AsString()));
}

void TfrmCadAutomImp::Vd_CdProdutoIni(bool boConfirma) {
  vdProduto(medIniCdProduto, edtIniNmProduto, "ProdIni_Inf", boConfirma);
}

void TfrmCadAutomImp::Vd_CdProdutoFin(bool boConfirma) {
  vdProduto(medFinCdProduto, edtFinNmProduto, "ProdFin_Inf", boConfirma);
}

// The code must be in the lookup list, which holds the groups too: a range may start or end at
// a group, whose sub-tree it then covers.
void TfrmCadAutomImp::vdProduto(TMaskEdit* codigo, TEdit* nome, const char* msgVazio, bool boConfirma) {
  focoSeFalhar(codigo, [&] {
    std::string cd = codigo->Text();
    // A blank code passes unless boConfirma is set, as the confirmation sets it; otherwise the
    // check ends here, with nothing looked up.
    if (EmptyString(cd)) {
      if (boConfirma) MensErro(msgPadrao.Msg(msgVazio));
      return;
    }
    // Loads the list only if no earlier search or check left it open.
    if (!cdsProduto.Active()) Cli_vnd08503::stErro = SQL_Pesquisa_Produto_CDS(filialParGeral(), cdsProduto, true);
    ValidEx(dtsProduto, 0, cd, veExiste, "", true);
    // Written back before the name is fetched, since a change to the code clears the name.
    codigo->SetText(cd);
    Validacao_Produto(filialParGeral(), cd, "N");
    BusyScope busy(1);
    cdsProdValid.setData(CheckResultServ(netPargeral().Call("GetProdValid", {cd}), true, 0));
    nome->setText(QString::fromStdString(cdsProdValid.IsEmpty() ? std::string()
                                                                : cdsProdValid.FieldByName("NMPRODUTO").AsString()));
  });
}

void TfrmCadAutomImp::Vd_Intervalo() {
  const std::string ini = medIniCdProduto->Text(), fim = medFinCdProduto->Text();
  // Codes compare as text, so a group "01" sorts before its product "0105". Equal ends pass,
  // giving a range of one product or group. A blank end is left to the two product checks.
  if (!EmptyString(ini) && !EmptyString(fim) && ini > fim)
    focoSeFalhar(medIniCdProduto, [&] { MensErro(msgPadrao.Msg("PRODINI>PRODFIM")); });
}

// ---- tax and rate

void TfrmCadAutomImp::btnImpostoBeforePesq(QObject*, bool&) {
  BusyScope busy(1);
  cdsImposto.setData(CheckResultServ(netPargeral().Call("GetImposto", {std::string()}), true, 0));
}

void TfrmCadAutomImp::btnImpostoAfterPesq(QObject*) {
  // The row stays current in cdsImposto: the edit takes its code without dropping it.
  auto onChange = std::move(medImposto->OnChange);
  medImposto->OnChange = nullptr;
  medImposto->SetText(cdsImposto.FieldByName("CDIMPOSTO").AsString());
  medImposto->OnChange = std::move(onChange);
}

void TfrmCadAutomImp::vd_Imposto(bool boConfirma) {
  focoSeFalhar(medImposto, [&] {
    std::string cd = medImposto->Text();
    if (EmptyString(cd)) {
      if (boConfirma) MensErro(msgPadrao.Msg("IMPOSTOINF"));
      return;
    }
    cd = Ajusta(cd, 2);
    // Must come before the lookup: SetText can close cdsImposto through OnChange, and the row just
    // read would be lost if the code were written afterwards.
    medImposto->SetText(cd);
    {
      BusyScope busy(1);
      cdsImposto.setData(CheckResultServ(netPargeral().Call("GetImposto", {cd}), true, 0));
    }
    if (cdsImposto.IsEmpty()) MensErro(msgPadrao.Msg("IMPOSTONCAD"));
    // Taxed types (and a tax not yet typed) take a rate; the others are registered with 0.
    const std::string tipo = AllTrim(cdsImposto.FieldByName("IDTPIMPOSFIS").AsString());
    // A blank type leaves the rate open here, but confirmaCadastro refuses it with IDENT_NULL.
    const bool tributado = tipo == "T" || tipo == "S" || tipo.empty();
    if (!tributado) nedAliquota->setValue(0);
    nedAliquota->setEnabled(tributado);
    lblAliquota->setEnabled(tributado);
  });
}

// The tests run from empty to negative to too large, and the first that fails picks the message.
// Zero passes, which the types registered without a rate depend on. A refused value is cleared
// before the message, so it cannot remain in the edit.
void TfrmCadAutomImp::Vd_Valor() {
  const char* erro = nullptr;
  if (nedAliquota->IsEmpty()) erro = "VR_INF";
  else if (nedAliquota->Value() < 0) erro = "VrMaior";
  else if (nedAliquota->Value() > kMaxAliquota) erro = "Aliq_Lim";
  if (!erro) return;
  nedAliquota->Clear();
  nedAliquota->setFocus();
  MensErro(msgPadrao.Msg(erro));
}

// ---- branches of the export

void TfrmCadAutomImp::rbtTodosFilialClick() {
  // An empty list stands for every branch in MontaLista, so a previous selection has to be dropped
  // when the user goes back to this option.
  stListaFilial.clear();
  btnFilial->setEnabled(false);
}

void TfrmCadAutomImp::rbtListaFilialClick() { btnFilial->setEnabled(true); }

void TfrmCadAutomImp::btnFilialClick() {
  PesquisaLista(dtsPesqFili, "CDFILIAL", msgPadrao.Msg("Filial"), false, stListaFilial);
}

void TfrmCadAutomImp::Vd_Filial() {
  // MontaLista reads an empty list as every branch. Without this test, choosing the list option
  // and picking nothing would export to all of them.
  if (rbtListaFilial->isChecked() && EmptyString(stListaFilial)) MensErro(msgPadrao.Msg("FILIAL_NULL"));
}

void TfrmCadAutomImp::MontaLista() {
  // Built anew on each run, so no destination of an earlier export remains.
  cdsExp.Close();
  cdsExp.FieldDefsForCreate() = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  cdsExp.CreateDataSet();
  auto copia = [this](TDataSet& origem) {
    for (origem.First(); !origem.Eof(); origem.Next()) {
      cdsExp.Append();
      cdsExp.FieldByName("CDFILIAL").setAsString(origem.FieldByName("CDFILIAL").AsString());
      cdsExp.FieldByName("NMFILIAL").setAsString(origem.FieldByName("NMFILIAL").AsString());
      cdsExp.Post();
    }
  };
  if (EmptyString(stListaFilial)) {
    copia(cdsPesqFili);
  } else {
    // Closed before the parameter changes, so that Open runs the query with the current list.
    qryGetFili.Close();
    qryGetFili.ParamByName("P_CDFILIAL").setAsString(stListaFilial);
    qryGetFili.Open();
    copia(qryGetFili.Query());
    qryGetFili.Close();
  }
  // Copying every branch leaves cdsPesqFili past its last row; this puts it back at the start for
  // the next selection.
  cdsPesqFili.First();
}

// ---- confirmation

void TfrmCadAutomImp::sbtConfirmaClick() {
  if (ntbCadAuto->currentIndex() == 1) confirmaExportacao();
  else confirmaCadastro();
}

void TfrmCadAutomImp::confirmaCadastro() {
  // Each check stops the run by exception. The interval comes third because it skips blank codes
  // and counts on the first two checks to have refused them.
  Vd_CdProdutoIni(true);
  Vd_CdProdutoFin(true);
  Vd_Intervalo();
  // The type test needs the typed tax read: a tax typed and not yet left, or never looked up.
  if (!cdsImposto.Active() || cdsImposto.IsEmpty() ||
      cdsImposto.FieldByName("CDIMPOSTO").AsString() != Ajusta(medImposto->Text(), 2))
    vd_Imposto(true);
  const std::string tipo = AllTrim(cdsImposto.FieldByName("IDTPIMPOSFIS").AsString());
  // Only "T" and "S" go straight on. A blank type is refused; any other gets rate 0 and a
  // question, and unless the answer is Yes the method returns before the registration call.
  if (tipo != "T" && tipo != "S") {
    if (tipo.empty()) focoSeFalhar(medImposto, [&] { MensErro(msgPadrao.Msg("IDENT_NULL")); });
    nedAliquota->setValue(0);
    if (msgPadrao.ShowMsg("SUBS_TRIB", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
      medImposto->setFocus();
      return;
    }
  }
  // Reads the tax again even when its row was already current, so the row and the state of the
  // rate edit match the code about to be sent.
  vd_Imposto(true);
  Vd_Valor();

  // The products of the range, for the gauge's total: the branch's list restricted to the range,
  // the last code filled with "z" so that its sub-tree is inside.
  const std::string ini = medIniCdProduto->Text();
  std::string fim = medFinCdProduto->Text();
  // With "0102" as the last code, fim becomes "0102" followed by sixteen "z". The product "010205"
  // then compares as lower and is inside, while "0103" stays outside. A code of 20 characters or
  // more is used as typed.
  if (fim.size() < 20) fim.append(20 - fim.size(), 'z');
  {
    BusyScope busy(1);
    Cli_vnd08503::stErro = SQL_Pesquisa_Produto_CDS(filialParGeral(), cdsProduto, true);
    // Switched off while data and filter are replaced, so the range of an earlier run is not
    // applied to the new rows.
    cdsPesqProduto.setFiltered(false);
    cdsPesqProduto.setData(cdsProduto.Data());
    // The groups of the list get no tax: only the sellable products count.
    const std::string ultimo = std::to_string(GetTtNiveis());
    // The strings are captured by value because the data set keeps this filter after the method
    // has returned.
    cdsPesqProduto.OnFilterRecord = [ini, fim, ultimo](TDataSet& ds) {
      const std::string cd = ds.FieldByName("CDARVPROD").AsString();
      return cd >= ini && cd <= fim && AllTrim(ds.FieldByName("CDNVPRODUTO").AsString()) == ultimo;
    };
    // Must be on before RecordCount is read, as the gauge's total is meant for the filtered rows
    // and not the whole list.
    cdsPesqProduto.setFiltered(true);
    gauProgresso->setMinValue(0);
    gauProgresso->setMaxValue(cdsPesqProduto.RecordCount());
    gauProgresso->setProgress(0);
    gauProgresso->show();

    // One call: every product of the branch in the range gets the tax and rate, or none does.
    const RpcValue feitos =
        CheckResultServ(netPargeral().Call("CadAutImposto", {filialParGeral(), ini, medFinCdProduto->Text(),
                                                             medImposto->Text(), nedAliquota->Value()}),
                        true, 0);
    // The reply is a count, shown against the total taken from the local list. The server received
    // the last code as typed; the "z" filling serves only the local count.
    gauProgresso->setProgress(int(feitos.scalar().toInt()));
    // The callback is optional: a link that has none set skips this step.
    if (Cli_vnd08503::parGeralLink().AtualizaAliqProd) Cli_vnd08503::parGeralLink().AtualizaAliqProd();
  }
  ApplicationMessageBox(msgPadrao.Msg("CADAUTO_OK"));
}

namespace {

// Joins the codes for the closing message: "0001" and "0002" give "0001, 0002", and no codes give
// an empty text.
std::string codeList(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& c : codes) out += (out.empty() ? "" : ", ") + c;
  return out;
}

}  // namespace

// Branch by branch, each in its own server transaction: the gauge and the line above it show
// where the export is, and the user may stop it between branches (the indicator's "Cancelar" or
// Esc). The closing message names the branches done, and those left when it stopped.
void TfrmCadAutomImp::confirmaExportacao() {
  Vd_Filial();
  const std::string origem = edtFiliOrig->text().toStdString();
  std::vector<std::pair<std::string, std::string>> destinos;  // code, name
  MontaLista();
  for (cdsExp.First(); !cdsExp.Eof(); cdsExp.Next()) {
    const std::string cd = cdsExp.FieldByName("CDFILIAL").AsString();
    if (cd != origem) destinos.emplace_back(cd, cdsExp.FieldByName("NMFILIAL").AsString());
  }
  // Pairs order by code first, so branches are exported in ascending code order whichever source
  // MontaLista used.
  std::sort(destinos.begin(), destinos.end());
  // Stops before the gauge appears when nothing is left to export to, for instance when the origin
  // was the only branch found.
  if (destinos.empty()) MensErro(msgPadrao.Msg("FILIAL_NULL"));

  std::vector<std::string> feitas;
  // falha keeps the error text of a failed call and emCurso the branch whose call was cancelled
  // midway. With falha empty and parou false, the loop ran to its end.
  std::string falha, emCurso;
  bool parou = false;
  gauExportacao->setMinValue(0);
  gauExportacao->setMaxValue(int(destinos.size()));
  gauExportacao->setProgress(0);
  gauExportacao->show();
  lblExportando->show();
  {
    BusyScope busy(1);
    TLoopCancel cancel;
    for (std::size_t i = 0; i < destinos.size(); ++i) {
      // Tested ahead of each branch, the first included, so a stop requested between calls starts
      // no further one.
      if (cancel.requested()) {
        parou = true;
        break;
      }
      const auto& [cd, nome] = destinos[i];
      lblExportando->setText(QString::fromStdString(msgPadrao.Msg("Exp_FILIAL") + " " + cd + " - " + nome + " (" +
                                                    std::to_string(i + 1) + " de " + std::to_string(destinos.size()) +
                                                    ")"));
      lblExportando->repaint();
      // A failed or cancelled call ends the loop but not the method: branches already exported
      // stay so, and the closing message has to name them.
      try {
        CheckResultServ(netCadAutomImp.Call("setExpAliqProdFilial", {origem, cd}), false, 0);
      } catch (const ECallCanceled&) {
        emCurso = cd;  // the server may still finish it: it is neither listed done nor untouched
        parou = true;
        break;
      } catch (const std::exception& e) {
        falha = e.what();
        break;
      }
      // The breaks above skip this point, so both the list and the gauge count completed branches
      // only.
      feitas.push_back(cd);
      gauExportacao->AddProgress(1);
    }
  }
  lblExportando->setText(QString());
  // With destinations 0001 to 0004 and a cancellation during 0002, feitas holds 0001, emCurso is
  // 0002 and faltam gets 0003 and 0004. Had 0002 failed instead, emCurso would be empty and faltam
  // would list 0002 as well.
  std::vector<std::string> faltam;
  for (const auto& d : destinos)
    if (std::find(feitas.begin(), feitas.end(), d.first) == feitas.end() && d.first != emCurso)
      faltam.push_back(d.first);
  const std::string feitasText = msgPadrao.Msg("Exp_FEITAS") + " (" + std::to_string(feitas.size()) +
                                 "): " + (feitas.empty() ? msgPadrao.Msg("Exp_NENHUMA") : codeList(feitas)) + ".";
  if (falha.empty() && !parou) {
    ApplicationMessageBox(msgPadrao.Msg("Exp_OK") + "\n" + feitasText);
    return;
  }
  // The + binds tighter than the ?:, so the error text is appended only to the failure message.
  std::string text = falha.empty() ? msgPadrao.Msg("Exp_CANCELADA") : msgPadrao.Msg("Exp_FALHA") + "\n" + falha;
  text += "\n" + feitasText;
  if (!emCurso.empty()) text += "\n" + msgPadrao.Msg("Exp_EMCURSO") + " " + emCurso + ".";
  if (!faltam.empty())
    text += "\n" + msgPadrao.Msg("Exp_FALTAM") + " (" + std::to_string(faltam.size()) + "): " + codeList(faltam) + ".";
  // A stop by the user is shown as a warning, a failed branch as an error.
  ApplicationMessageBox(text, falha.empty() ? TMsgDlgType::mtWarning : TMsgDlgType::mtError);
}
