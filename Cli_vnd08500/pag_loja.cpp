// Page "Loja": the stores of the header's branch, each store's parameters (directory, credit
// vouchers, delivery, warehouse and location, price table, cost centre) and its restaurant
// options. Coded fields show their texts from the message table; every code typed is checked
// when it is left and again when the store is posted.
#include "pag_loja.h"

#include "Cli_vnd08511/unit.h"

#include <QFileInfo>
#include <QPalette>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidgetItem>

#include "frame/ui/consist.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/platform.h"

namespace {

bool editando(const TDataSet& ds) { return TParGeralPage::Editing(ds); }

void abre(TADOIBQuery& q, std::initializer_list<std::pair<const char*, std::string>> params) {
  TParGeralPage::OpenQuery(q, params);
}

// Runs one field check on behalf of edit. The checks report a bad value through MensErro and go on
// to read the query's row on the next line, so they rely on MensErro leaving by exception.
template <class F>
void validando(QWidget* edit, F&& body) {
  TParGeralPage::RefocusOnFailure(edit, body);
}

// Required inputs take the information-background colour, the others the normal window colour.
void pintaObrigatorio(QWidget* edit, bool obrigatorio) {
  // The colours come from the style's standard palette and not from the widget's own, so calling
  // this again with the other flag restores the normal colour whatever was painted before.
  QPalette p = edit->palette();
  const QPalette base = edit->style() ? edit->style()->standardPalette() : QPalette();
  p.setColor(QPalette::Base, obrigatorio ? base.color(QPalette::ToolTipBase) : base.color(QPalette::Base));
  edit->setPalette(p);
}

// Display text <-> stored code of a coded option field.
struct Codigo {
  // The value kept in the field.
  const char* valor;
  // The key of the message whose text is shown, not the text itself; mapeia and textos both look
  // it up through TMessages.
  const char* chave;
};

const std::vector<Codigo> kContraVale = {{"S", "S"}, {"N", "N"}};
// The codes are not consecutive: a stored 3 matches no entry and so is displayed as blank.
const std::vector<Codigo> kImpressao = {{"1", "V1"}, {"2", "V2"}, {"4", "V4"}};
// The stored code is one character, so after 9 the list goes on with A. A COM port's code is one
// above its number: COM1 is stored as 2, COM8 as 9, and COM9 as A.
const std::vector<Codigo> kPorta = {{"1", "LPT1"}, {"2", "COM1"}, {"3", "COM2"}, {"4", "COM3"}, {"5", "COM4"},
                                    {"6", "COM5"}, {"7", "COM6"}, {"8", "COM7"}, {"9", "COM8"}, {"A", "COM9"}};

// Installs both directions of the translation on a field; a null field, as when FindField finds
// none, is skipped. The code table is copied into the handlers, but msg is held by reference and
// must outlive them.
void mapeia(TField* f, const TMessages& msg, const std::vector<Codigo>& codigos) {
  if (!f) return;
  // The text is cleared before the search, so an empty or unlisted stored value shows as blank
  // instead of as the raw code.
  f->OnGetText = [&msg, codigos](TField& s, std::string& text, bool) {
    text.clear();
    const std::string v = s.AsString();
    for (const Codigo& c : codigos)
      if (v == c.valor) text = msg.Msg(c.chave);
  };
  // Compares the chosen text with the message texts exactly. The first entry that matches wins, so
  // two codes of one table need different texts to be told apart.
  f->OnSetText = [&msg, codigos](TField& s, const std::string& text) {
    for (const Codigo& c : codigos)
      if (text == msg.Msg(c.chave)) {
        s.setAsString(c.valor);
        return;
      }
    // A text of no code leaves the field as it was.
  };
}

// Builds the choices of a combo from the same messages that mapeia's OnSetText compares with, in
// table order, so a text picked from the list finds its code.
std::vector<std::string> textos(const TMessages& msg, const std::vector<Codigo>& codigos) {
  std::vector<std::string> t;
  for (const Codigo& c : codigos) t.push_back(msg.Msg(c.chave));
  return t;
}

}  // namespace

// setupUi creates the widgets, so it has to run before the lines that configure them. The event
// handlers are attached later, in Prepare.
pagLoja::pagLoja(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagLoja") {
  Ui::pagLoja::setupUi(host);
  dbgLoja->SetReadOnly(true);
  dbgLoja->setRowSelect(true);
  // Takes up to four digits, the width that cdsParLojaAfterOpen gives the branch code through
  // Ajusta.
  medFili->setEditMask(std::string("9999;0; "));
}

// The handlers set in Prepare capture this page; clearing them stops data set events from reaching
// it during teardown. After this the page reacts to no scroll, post or cancel until it is wired
// again.
void pagLoja::Detach() {
  cdsParLoja.AfterOpen = cdsParLoja.AfterScroll = cdsParLoja.BeforePost = cdsParLoja.AfterPost = nullptr;
  cdsParLoja.AfterCancel = cdsParLoja.AfterDelete = nullptr;
}

// ------------------------------------------------------------------ header and loading

void pagLoja::CarregaLojas() {
  // A load that opens cdsParLoja runs cdsParLojaAfterOpen, which fetches the branch parameters and
  // refreshes the controls that are not bound to a field.
  LoadForBranch(medFili, cdsParLoja, "GetParLoja");
  // The detail tab follows the result only at a detail node. At the "Loja" node ShowNode has
  // disabled it, and a load made there must leave it disabled.
  if (showsDetailNode())
    pgcLoja->setTabEnabled(pgcLoja->indexOf(tshDadosLoja), cdsParLoja.Active() && !cdsParLoja.IsEmpty());
}

// "Geral" counts only when its parent is "Módulo Restaurante", because the caption alone does not
// tell which branch of the tree it is in. Without a current node the answer is false.
bool pagLoja::showsDetailNode() const {
  const TParGeralShell& s = Shell();
  const QTreeWidgetItem* no = s.CurrentNode();
  if (!no) return false;
  return s.EhNo(no, "Padrão Loja") ||
         (s.EhNo(no, "Geral") && no->parent() && s.EhNo(no->parent(), "Módulo Restaurante"));
}

// Merely entering the field empties the list, even if the code is then left unchanged; medFiliExit
// loads it again when a branch is filled in.
void pagLoja::medFiliEnter(QObject*) {
  // Another branch is about to be chosen: the list of the previous one goes (nothing to save).
  if (cdsParLoja.Active()) EmptyWithoutLog(cdsParLoja);
}

// The stores are loaded before VdFilial runs, so its callback into dbgLojaEnter finds the rows
// already there and returns without a second load. If the branch gave no store, that callback
// loads once more.
void pagLoja::medFiliExit(QObject*) {
  if (!EmptyString(medFili->Text())) CarregaLojas();
  Branches().VdFilial(
      medFili, edtNmFili, [this] { dbgLojaEnter(dbgLoja); },
      [this] {
        Tree().ShowPage("Loja");
        pgcLoja->setCurrentWidget(tshLojas);
      });
  Toolbar().Button(TParGeralButton::Alterar)->setEnabled(false);
}

// Without a branch the focus goes back to the header before the message is raised, since MensErro
// is expected not to return.
void pagLoja::dbgLojaEnter(QObject*) {
  if (EmptyString(medFili->Text())) {
    medFili->setFocus();
    MensErro(msg().Msg("FILINF"));
  }
  // A list that has rows is kept, and with it the current store. An open but empty list is loaded
  // again, so stores registered in the meantime can appear.
  if (cdsParLoja.Active() && !cdsParLoja.IsEmpty()) return;
  CarregaLojas();
}

// Handles just the two copy and compare buttons, and these only with this page showing and a store
// in the list. In the other cases it returns false, having done nothing.
bool pagLoja::ButtonClick(TParGeralButton b) {
  if (b != TParGeralButton::EcpSel && b != TParGeralButton::CompConf) return false;
  if (!Tree().ShowsPage("Loja") || !cdsParLoja.Active() || cdsParLoja.IsEmpty()) return false;
  // Both keys are copied into strings first: the copy branch empties cdsParLoja and still needs
  // the store code afterwards to find its row again.
  const std::string loja = cdsParLoja.FieldByName("CDLOJA").AsString();
  const std::string filial = cdsParLoja.FieldByName("CDFILIAL").AsString();
  if (b == TParGeralButton::CompConf) {
    Cli_vnd08511::CriaCompConfig("loja", filial, loja);
  } else if (Cli_vnd08511::CriaCopiaSelecionada("loja", filial, loja)) {
    // After a copy the list is read anew so that it shows the stored data, and the cursor goes
    // back to the store it was on. A cancelled copy, where the call gives false, leaves list and
    // cursor alone.
    EmptyWithoutLog(cdsParLoja);
    CarregaLojas();
    if (!cdsParLoja.IsEmpty()) cdsParLoja.Locate("CDLOJA", {Variant(loja)});
  }
  return true;
}

// Entering the header lets the list go: while a store is edited the header is closed, so that
// no typed change is lost that way.
void pagLoja::StateChanged(TParGeralToolbarState&) {
  EnablePanel(panFilLoja, !Editing(cdsParLoja) && !ModuFili());
  edtNmFili->setEnabled(false);  // the branch name is only shown
}

// Tells whether the branch demands a field. Only an "S" counts; with the branch parameters not
// loaded or empty nothing is demanded, so neither the colours nor the checks treat the field as
// required.
bool pagLoja::ExigeFilial(const char* campo) const {
  return cdsParamFilial.Active() && !cdsParamFilial.IsEmpty() && cdsParamFilial.FieldByName(campo).AsString() == "S";
}

// The branch parameters must be loaded before the scroll handler is called, because it colours the
// warehouse and location fields by them. In the reverse order the colours would follow the
// previous branch.
void pagLoja::cdsParLojaAfterOpen(TDataSet& ds) {
  Data().Load(cdsParamFilial, "GetParamFilial", {Ajusta(medFili->Text(), 4)});
  cdsParLojaAfterScroll(ds);
}

// Brings the parts that the data set does not refresh by itself in line with the current store:
// colours, table name and enabled state. It is also called directly after an open and after a
// cancel.
void pagLoja::cdsParLojaAfterScroll(TDataSet&) {
  pintaObrigatorio(dbeCdAlmox, ExigeFilial("IDUTILALMOX"));
  pintaObrigatorio(dbeCdLocal, ExigeFilial("IDUTILLCESTQ"));
  const bool temLoja = cdsParLoja.Active() && !cdsParLoja.IsEmpty();
  // edtNmMesa is filled by hand here and blanked when there is no store, so that the name of the
  // previous one does not stay on screen.
  edtNmMesa->setText(temLoja ? QString::fromStdString(cdsParLoja.FieldByName("NMMESA").AsString()) : QString());
  ControlaRestaurante();
}

// CancelUpdates drops the whole pending change log, not just the edit being cancelled, so rows
// posted locally but not yet applied go back too. The scroll handler then redraws the controls
// from the restored values.
void pagLoja::cdsParLojaAfterCancel(TDataSet& ds) {
  cdsParLoja.CancelUpdates();
  cdsParLojaAfterScroll(ds);
}

// Last gate before a store is saved: a refused question calls Abort and a failed check throws, and
// either one stops the post. The order matters where one check uses another's field, as the
// location does with the warehouse.
void pagLoja::cdsParLojaBeforePost(TDataSet&) {
  const std::string dir = AllTrim(dbeDsDirExpArq->Text());
  // A directory that does not exist is allowed after confirmation. An empty one, or one that
  // exists, raises no question because the conditions are tested from left to right.
  if (!dir.empty() && !QFileInfo(QString::fromStdString(dir)).isDir() &&
      msg().ShowMsg("EXCVAL", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
    Abort();
  // A changed directory is confirmed only when an existing store is edited; a new store has no
  // former value to protect.
  if (cdsParLoja.State() == TDataSetState::dsEdit) {
    TField& f = cdsParLoja.FieldByName("DSDIRUNIARQ");
    // A null old value and an empty new text count as unchanged. Null to "" therefore asks
    // nothing, while a filled directory changed to "" asks for confirmation.
    if (!(f.OldValue() == f.Value()) && !(f.OldValue().isNull() && f.AsString().empty()) &&
        msg().ShowMsg("CONF", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
      Abort();
  }
  // Here true makes an empty code an error where the branch demands one; on leaving the field the
  // same check lets it pass. The warehouse goes first because VdLocEstoq searches within it.
  VdAlmox(true);
  Branches().VdTabePreco(dbeLjCdTabPr, dbeLjNmTabPr, medFili->Text(), &cdsParLoja);
  VdLocEstoq(true);
  VdCentCustLoja();
  // The restaurant checks run only while that page is the one showing in both notebooks; a post
  // from page "PadraoLoja" skips them.
  if (ShowsPage(ntbLoja, "Restaurante") && ShowsPage(ntbRest, "Restaurante")) ValidaRestaurante();
  TField& minutos = cdsParLoja.FieldByName("NRMINSEMCONS");
  // The minutes are brought to two characters; an empty value stays empty and is not filled up.
  if (!EmptyString(minutos.AsString())) minutos.setAsString(Ajusta(minutos.AsString(), 2));
  // Each store posted from this page gets this value, whatever the field held before.
  cdsParLoja.FieldByName("IDCOMANDAVEN").setAsString("2");
}

// ------------------------------------------------------------------ page "PadraoLoja"

void pagLoja::btnDirExpArqClick(QObject*) {
  // The record must be in edit mode before the chosen directory can be written. It stays in edit
  // mode even if the dialog is then cancelled.
  if (!editando(cdsParLoja)) cdsParLoja.Edit();
  const std::string atual = AllTrim(dbeDsDirExpArq->Text());
  if (!atual.empty() && !QFileInfo(QString::fromStdString(atual)).isDir()) dbeDsDirExpArq->setFocus();
  // A cancelled dialog yields no value, and the field keeps its directory.
  if (auto dir = dialogs().directory("Diretório Único", {})) cdsParLoja.FieldByName("DSDIRUNIARQ").setAsString(*dir);
}

// Checks the warehouse code and shows its description. With boObrigatorio false an empty code is
// accepted, so the user can leave the field and come back; with true it is refused if the branch
// uses warehouses.
void pagLoja::VdAlmox(bool boObrigatorio) {
  // A post can start from the restaurant page, where dbeCdAlmox is not in view and is no use as a
  // focus target; dbeNRMINSEMCONS then takes the focus on failure.
  QWidget* foco = ShowsPage(ntbLoja, "PadraoLoja") ? static_cast<QWidget*>(dbeCdAlmox) : dbeNRMINSEMCONS;
  validando(foco, [&] {
    const std::string codigo = dbeCdAlmox->Text();
    if (EmptyString(codigo)) {
      if (ExigeFilial("IDUTILALMOX") && boObrigatorio) MensErro(msg().Msg("ALMINF"));
      return;
    }
    // The branch is part of the search, so a warehouse code known only in another branch is
    // refused.
    abre(qryValAlmoxa, {{"P_CDFILIAL", medFili->Text()}, {"P_CODIGO", codigo}});
    if (qryValAlmoxa.IsEmpty()) MensErro(msg().Msg("ALMNCAD"));
    parGeral::poeValor(dbeNmAlmox, qryValAlmoxa.FieldByName("DSALMOXARIFE").AsString());
  });
}

// Works like VdAlmox, but handles the failure itself: the store's detail tab has to be brought up
// before the focus can go to the location field.
void pagLoja::VdLocEstoq(bool boObrigatorio) {
  try {
    const std::string codigo = dbeCdLocal->Text();
    if (EmptyString(codigo)) {
      if (ExigeFilial("IDUTILLCESTQ") && boObrigatorio) MensErro(msg().Msg("LOCINF"));
      return;
    }
    // A location is identified by branch, warehouse and its own code. The same location code under
    // another warehouse does not count.
    abre(qryValLocEstq,
         {{"P_CDFILIAL", medFili->Text()}, {"P_CDALMOXARIFE", dbeCdAlmox->Text()}, {"P_CDLOCALESTOQ", codigo}});
    if (qryValLocEstq.IsEmpty()) MensErro(msg().Msg("LOCNCAD"));
    parGeral::poeValor(dbeNmLocal, qryValLocEstq.FieldByName("DSLOCALESTOQ").AsString());
  } catch (...) {
    // The steps go from the outside in: page, tab enabled, tab selected, then focus. The exception
    // is thrown on so that a running post is still stopped.
    Tree().ShowPage("Loja");
    pgcLoja->setTabEnabled(pgcLoja->indexOf(tshDadosLoja), true);
    pgcLoja->setCurrentWidget(tshDadosLoja);
    dbeCdLocal->setFocus();
    throw;
  }
}

// The store's cost centre (PARLOJA.CDCENTCUST): a typed code is brought to its width and must be
// one of the list; its name is shown beside it.
void pagLoja::VdCentCustLoja() {
  // An empty cost centre is accepted and ends the check. Otherwise the full list is opened and the
  // code searched in it, which gives separate messages for an empty list and for an unknown code.
  std::string codigo = dbeCentroCusto->Text();
  if (EmptyString(codigo)) return;
  validando(dbeCentroCusto, [&] {
    abre(qryPesqCentCust, {});
    if (qryPesqCentCust.IsEmpty()) MensErro(msg().Msg("CC_NCAD"));
    // Blanks are trimmed before the code is brought to four characters, so they do not count
    // towards its width.
    codigo = Ajusta(AllTrim(codigo), 4);
    // Written back only when it differs, so leaving the field with an unchanged code does not
    // touch the record.
    if (editando(cdsParLoja) && cdsParLoja.FieldByName("CDCENTCUST").AsString() != codigo)
      cdsParLoja.FieldByName("CDCENTCUST").setAsString(codigo);
    if (!qryPesqCentCust.Locate("CDCENTCUST", {Variant(codigo)})) MensErro(msg().Msg("CC_NAOCAD"));
    // The name is set last, because a change of the code edit while editing clears NMCENTCUST (see
    // its OnChange in Prepare).
    parGeral::poeValor(dbeNmCCentroCusto, qryPesqCentCust.FieldByName("NMCENTCUST").AsString());
  });
}

// ------------------------------------------------------------------ page "Restaurante"

void pagLoja::ControlaRestaurante() {
  // Ties fields to a check box: the dependents are enabled with it, and the code field, if given,
  // takes the required colour while it is checked.
  auto segue = [](TDBCheckBox* caixa, std::initializer_list<QWidget*> dependentes, QWidget* codigo) {
    const bool on = caixa->isChecked();
    for (QWidget* w : dependentes) w->setEnabled(on);
    if (codigo) pintaObrigatorio(codigo, on);
  };
  segue(dbcIdComisVenda, {lblVrComisVenda, dbeVrComisVenda, dbcRateioComi}, dbeVrComisVenda);
  segue(dbcRateioComi, {lblClienteRat, dbeClienteRat, btpClienRat}, dbeClienteRat);
  segue(dbcIdCouverArt, {lblCdArvCouver, dbeCdArvCouver, btpProdCouver}, dbeCdArvCouver);
  segue(dbcUtiVendPad, {lblCdVendPad, dbeCdVendPad, btpVendPad}, dbeCdVendPad);
  segue(dbcIdConsumaMin,
        {lblCdProdConsuM, dbeCdProdConsuM, btpProdConsumaMinM, lblCdProdConsuF, dbeCdProdConsuF, btpProdConsumaMinF},
        dbeCdProdConsuM);
  // segue colours a single field, but minimum consumption needs two products, so the second one is
  // coloured separately.
  pintaObrigatorio(dbeCdProdConsuF, dbcIdConsumaMin->isChecked());
  segue(dbcObsPedido, {lblGrupoPedido, dbeGrupoPedido, btnPesqGrPedido}, dbeGrupoPedido);
  segue(dbcObsCancelamento, {lblGrupoCancelamento, dbeGrupoCancelamento, btnPesqGrCancelamento}, dbeGrupoCancelamento);
}

// Brings the restaurant fields into view so that a failed check can put the focus on one of them.
// The tab may be disabled at the time, so it is enabled before it is selected.
void pagLoja::MostraRestaurante() {
  Tree().ShowPage("Loja");
  pgcLoja->setTabEnabled(pgcLoja->indexOf(tshDadosLoja), true);
  pgcLoja->setCurrentWidget(tshDadosLoja);
  SetActivePage(ntbLoja, "Restaurante");
  SetActivePage(ntbRest, "Restaurante");
}

void pagLoja::VdClienRatei() {
  // The check writes several fields of the store, which needs edit mode; while browsing there is
  // nothing to verify.
  if (!editando(cdsParLoja)) return;
  validando(dbeClienteRat, [&] {
    const std::string nr = dbeClienteRat->Text();
    if (EmptyString(nr)) MensErro(msg().Msg("CLIENINF"));
    abre(qryValClienRat, {{"P_NRINSCRICAO", nr}});
    if (qryValClienRat.IsEmpty()) MensErro(msg().Msg("CLIENCAD"));
    cdsParLoja.FieldByName("NMRAZSOCRATE").setAsString(qryValClienRat.FieldByName("NMRAZSOCCLIE").AsString());
    // The registration number is formatted by the person type of the client just found, replacing
    // the mask that applyRegistrationMasks gave for another client.
    cdsParLoja.FieldByName("NRINSJURRATE").EditMask = PictPess(qryValClienRat.FieldByName("IDTPIJURCLIE").AsString());
    // The typed registration number only serves to find the client; the client's own code is
    // stored along with it.
    cdsParLoja.FieldByName("CDCLIENTERAT").setAsString(qryValClienRat.FieldByName("CDCLIENTE").AsString());
  });
}

// The three product checks: one query, one shape; a failure shows the restaurant page.
void pagLoja::VdProdutoRest(TDBEdit* edit, const char* msgVazio, TDBEdit* nome, const char* cdCampo,
                            const char* nmCampo) {
  // An empty code is refused here without a flag, so callers run this only when the product is
  // really needed.
  try {
    const std::string codigo = edit->Text();
    if (EmptyString(codigo)) MensErro(msg().Msg(msgVazio));
    // The search goes by CDARVPROD, the code the user types, while the record also receives the
    // CDPRODUTO of the row found.
    abre(qryValProdCouver, {{"P_CDARVPROD", codigo}});
    if (qryValProdCouver.IsEmpty()) MensErro(msg().Msg("PRODNCAD"));
    const std::string nm = qryValProdCouver.FieldByName("NMPRODUTO").AsString();
    parGeral::poeValor(nome, nm);
    if (editando(cdsParLoja)) {
      cdsParLoja.FieldByName(cdCampo).setAsString(qryValProdCouver.FieldByName("CDPRODUTO").AsString());
      cdsParLoja.FieldByName(nmCampo).setAsString(nm);
    }
  } catch (...) {
    // The page must be showing before the focus is set, and the exception goes on so that a post
    // in progress stops.
    MostraRestaurante();
    edit->setFocus();
    throw;
  }
}

void pagLoja::VdProdCouver(bool boObrigatorio) {
  if (boObrigatorio) VdProdutoRest(dbeCdArvCouver, "PRODINF", dbeNmProdCouver, "CDPRODCOUVER", "NMPRODCOUVER");
}

void pagLoja::VdProdConsuM() {
  VdProdutoRest(dbeCdProdConsuM, "PRODINFCONM", dbeNmProdConsuM, "CDPRODCONSUM", "NMPRODCONSUM");
}

void pagLoja::VdProdConsuF() {
  VdProdutoRest(dbeCdProdConsuF, "PRODINFCONF", dbeNmProdConsuF, "CDPRODCONSUF", "NMPRODCONSUF");
}

void pagLoja::VdVendedor(bool boObrigatorio) {
  validando(dbeCdVendPad, [&] {
    std::string codigo = dbeCdVendPad->Text();
    if (EmptyString(codigo)) {
      if (boObrigatorio) MensErro(msg().Msg("VENDINF"));
      return;
    }
    // The code is brought to four characters before the search, and the edit shows that form, so
    // the user sees the code that was actually looked up.
    codigo = Ajusta(codigo, 4);
    parGeral::poeValor(dbeCdVendPad, codigo);
    abre(qryValVendedor, {{"P_CDVENDEDOR", codigo}});
    if (qryValVendedor.IsEmpty()) MensErro(msg().Msg("VENDCAD"));
    parGeral::poeValor(dbeNmVendedor, qryValVendedor.FieldByName("NMRAZSOCVEN").AsString());
    if (editando(cdsParLoja))
      cdsParLoja.FieldByName("CDVENDPADRAO").setAsString(qryValVendedor.FieldByName("CDVENDEDOR").AsString());
  });
}

// The default table is optional: empty passes. A filled code is brought to four characters in any
// state, but is searched only while the store is edited.
void pagLoja::VdMesa() {
  validando(dbeNrMesaPadrao, [&] {
    std::string codigo = dbeNrMesaPadrao->Text();
    if (EmptyString(codigo)) return;
    codigo = Ajusta(codigo, 4);
    parGeral::poeValor(dbeNrMesaPadrao, codigo);
    if (!editando(cdsParLoja)) return;
    // Table numbers are looked up within the current store of the current branch, so the same
    // number in another store is not accepted.
    abre(qryValMesa, {{"P_CDFILIAL", cdsParLoja.FieldByName("CDFILIAL").AsString()},
                      {"P_CDLOJA", cdsParLoja.FieldByName("CDLOJA").AsString()},
                      {"P_NRMESA", codigo}});
    if (qryValMesa.IsEmpty()) MensErro(msg().Msg("MESA_NCAD"));
    const std::string nome = qryValMesa.FieldByName("NMMESA").AsString();
    edtNmMesa->setText(QString::fromStdString(nome));
    // The name field follows, so that the next scroll shows this table's name.
    cdsParLoja.FieldByName("NMMESA").setAsString(nome);
  });
}

// The two remark-group checks: two digits, then the group list.
void pagLoja::VdGrupoObs(TDBEdit* edit, TDBEdit* nome, const char* msgVazio, const char* cdCampo, bool boObrigatorio) {
  // The caller supplies the message for an empty code and the field to fill, so both groups share
  // one query and one "not found" message.
  validando(edit, [&] {
    std::string codigo = edit->Text();
    if (EmptyString(codigo)) {
      if (boObrigatorio) MensErro(msg().Msg(msgVazio));
      return;
    }
    codigo = Ajusta(codigo, 2);
    parGeral::poeValor(edit, codigo);
    abre(qryValObs, {{"P_CDGRPOCOR", codigo}});
    if (qryValObs.IsEmpty()) MensErro(msg().Msg("GRUPONCAD"));
    if (editando(cdsParLoja))
      cdsParLoja.FieldByName(cdCampo).setAsString(qryValObs.FieldByName("CDGRPOCOR").AsString());
    // The name comes after the code, because a change of the code edit while editing clears the
    // name field (the nomes loop in Prepare).
    parGeral::poeValor(nome, qryValObs.FieldByName("DSGRPOCOR").AsString());
  });
}

void pagLoja::VdObsPedido(bool boObrigatorio) {
  VdGrupoObs(dbeGrupoPedido, dbeNmGrupoPedido, "OBSPEDDEV", "CDGRPOCORPED", boObrigatorio);
}

void pagLoja::VdObsCancelamento(bool boObrigatorio) {
  VdGrupoObs(dbeGrupoCancelamento, dbeNmGrupoCancelamento, "OBSCANDEV", "CDGRPOCORCAN", boObrigatorio);
}

// Each option's fields are demanded only while its box is checked. The first failure throws, so
// the user gets one message at a time and the later checks do not run.
void pagLoja::ValidaRestaurante() {
  // The commission value has no list to be checked against, only its presence matters. The focus
  // is set before MensErro because nothing after it would run.
  if (dbcIdComisVenda->isChecked() && EmptyString(dbeVrComisVenda->Text())) {
    dbeVrComisVenda->setFocus();
    MensErro(msg().Msg("VRINF"));
  }
  if (dbcRateioComi->isChecked()) VdClienRatei();
  if (dbcIdCouverArt->isChecked()) VdProdCouver(true);
  // Minimum consumption needs both products; filling just one of them stops the post.
  if (dbcIdConsumaMin->isChecked()) {
    VdProdConsuM();
    VdProdConsuF();
  }
  if (dbcUtiVendPad->isChecked()) VdVendedor(true);
  if (dbcObsPedido->isChecked()) VdObsPedido(true);
  if (dbcObsCancelamento->isChecked()) VdObsCancelamento(true);
}

// ------------------------------------------------------------------ wiring

void pagLoja::Prepare() {
  dbnLoja->bind(&dtsParLoja);
  // Header.
  medFili->setFocusPolicy(Qt::ClickFocus);  // skipped by the tab key
  medFili->setMaxLength(4);
  btpFili->setAssociate(medFili);
  btpFili->Title = "Filial";
  btpFili->EmptyError = "Não há filial cadastrada.";
  btpFili->DataSource = &Branches().DtsPFilial();
  btpFili->Columns = {{"CDFILIAL", "Código"}, {"NMFILIAL", "Nome"}};
  btpFili->OnBeforePesq = [this](QObject*, bool&) { abre(Branches().QryPFilial(), {}); };
  btpFili->OnAfterPesq = [this](QObject*) {
    medFili->SetText(Branches().QryPFilial().FieldByName("CDFILIAL").AsString());
    edtNmFili->setText(QString::fromStdString(Branches().QryPFilial().FieldByName("NMFILIAL").AsString()));
  };
  // The name is cleared only while the field has the focus, that is, when the user types; a code
  // set by the program leaves it alone.
  medFili->OnChange = [this](QObject*) {
    if (medFili->hasFocus()) edtNmFili->clear();
  };
  medFili->OnEnter = [this](QObject* s) { medFiliEnter(s); };
  medFili->OnExit = [this](QObject* s) { medFiliExit(s); };
  dbgLoja->OnEnter = [this](QObject* s) { dbgLojaEnter(s); };
  dbgLoja->setColumns({{"CDLOJA", "Código", 100}, {"NMLOJA", "Nome", 360}});

  // Data set.
  cdsParLoja.AfterOpen = [this](TDataSet& ds) { cdsParLojaAfterOpen(ds); };
  cdsParLoja.AfterScroll = [this](TDataSet& ds) { cdsParLojaAfterScroll(ds); };
  cdsParLoja.BeforePost = [this](TDataSet& ds) { cdsParLojaBeforePost(ds); };
  Data().WireSave(cdsParLoja, "ParLoja");
  // Assigned after WireSave, so this page's cancel handler is the one that stays, whatever that
  // call attached.
  cdsParLoja.AfterCancel = [this](TDataSet& ds) { cdsParLojaAfterCancel(ds); };
  mapeia(cdsParLoja.FindField("IDCONTCVALE"), msg(), kContraVale);
  mapeia(cdsParLoja.FindField("IDTIPOIMPDEL"), msg(), kImpressao);
  mapeia(cdsParLoja.FindField("IDPORTIMPDEL"), msg(), kPorta);
  if (TField* f = cdsParLoja.FindField("IDEXPORTCDS")) {
    // "N" is "Gerar Venda"; anything else, empty included, reads "Exportar CDS".
    f->OnGetText = [this](TField& s, std::string& text, bool) {
      text = msg().Msg(s.AsString() == "N" ? "GER" : "EXP");
    };
    // Texts other than that of "GER" are stored as "S". An empty field already reads as "EXP", but
    // becomes "S" only when a text is actually set.
    f->OnSetText = [this](TField& s, const std::string& text) { s.setAsString(text == msg().Msg("GER") ? "N" : "S"); };
  }
  dbcIdContCVale->setItems(textos(msg(), kContraVale));
  dbcVenda->setItems(textos(msg(), kImpressao));
  dbcPorta->setItems(textos(msg(), kPorta));
  dbcExpCds->setItems({msg().Msg("EXP"), msg().Msg("GER")});

  // Page "PadraoLoja".
  btnDirExpArq->setToolTip(QStringLiteral("Abrir"));
  connect(btnDirExpArq, &QToolButton::clicked, this, [this] { guarded([this] { btnDirExpArqClick(btnDirExpArq); }); });
  dbeCdAlmox->OnChange = [this](QObject*) {
    // Outside edit mode the text also changes when the cursor moves to another store; clearing
    // fields then would be wrong, and needs edit mode anyway.
    if (!editando(cdsParLoja)) return;
    // A location belongs to its warehouse.
    for (const char* f : {"DSALMOXARIFE", "CDLOCALESTOQ", "DSLOCALESTOQ"}) cdsParLoja.FieldByName(f).Clear();
  };
  dbeCdLocal->OnChange = [this](QObject*) {
    // Without this the old description would stand beside a new code until the code is checked.
    if (editando(cdsParLoja)) cdsParLoja.FieldByName("DSLOCALESTOQ").Clear();
  };
  dbeLjCdTabPr->OnChange = [this](QObject*) {
    if (editando(cdsParLoja)) cdsParLoja.FieldByName("NMTABEPREC").Clear();
  };
  // Passing false lets the user leave the field empty; cdsParLojaBeforePost repeats the check with
  // true.
  dbeCdAlmox->OnExit = [this](QObject*) { VdAlmox(false); };
  dbeCdLocal->OnExit = [this](QObject*) { VdLocEstoq(false); };
  dbeLjCdTabPr->OnExit = [this](QObject*) {
    Branches().VdTabePreco(dbeLjCdTabPr, dbeLjNmTabPr, medFili->Text(), &cdsParLoja);
  };
  dbeCentroCusto->OnExit = [this](QObject*) { VdCentCustLoja(); };
  dbeCentroCusto->OnChange = [this](QObject*) {
    if (editando(cdsParLoja)) cdsParLoja.FieldByName("NMCENTCUST").Clear();
  };

  // Page "Restaurante".
  for (TDBCheckBox* c : {dbcIdComisVenda, dbcRateioComi, dbcIdCouverArt, dbcIdConsumaMin, dbcUtiVendPad,
                         dbcIdControNTroProd, dbcIdLugarMesa, dbcObsPedido, dbcObsCancelamento})
    c->setValues("S", "N");
  // This box chooses between two codes, C and M, where the others store S or N.
  dbcIdTipCobra->setValues("C", "M");
  // These are the boxes that ControlaRestaurante reads. A new option with dependent fields has to
  // be added both there and here, or clicking it will not enable them.
  for (TDBCheckBox* c : {dbcIdComisVenda, dbcRateioComi, dbcIdCouverArt, dbcIdConsumaMin, dbcUtiVendPad, dbcObsPedido,
                         dbcObsCancelamento})
    c->OnClick = [this](QObject*) { ControlaRestaurante(); };
  for (QWidget* w :
       std::initializer_list<QWidget*>{dbeNmClienRat, dbeNmProdCouver, dbeNmVendedor, edtNmMesa, dbeNmProdConsuM,
                                       dbeNmProdConsuF, dbeNmGrupoPedido, dbeNmGrupoCancelamento})
    w->setEnabled(false);
  // Sets the enabled state and colours once at the start, before any store has been loaded.
  ControlaRestaurante();
  const std::pair<TDBEdit*, const char*> nomes[] = {{dbeCdVendPad, "NMRAZSOCVEN"},
                                                    {dbeGrupoPedido, "NMOBSARVPED"},
                                                    {dbeGrupoCancelamento, "NMOBSARVCAN"}};
  // Each handler copies its field name, as the loop variables are gone by the time the edit
  // changes.
  for (auto [codigo, campo] : nomes)
    codigo->OnChange = [this, campo = campo](QObject*) {
      if (editando(cdsParLoja)) cdsParLoja.FieldByName(campo).Clear();
    };
  dbeNrMesaPadrao->OnChange = [this](QObject*) {
    if (dbeNrMesaPadrao->hasFocus()) edtNmMesa->clear();
  };
  // Wraps a check so that it runs on leaving a field only if its option is checked and the store
  // is being edited. The returned handler copies what it needs, because it outlives Prepare.
  auto seEditando = [this](TDBCheckBox* caixa, std::function<void()> check) {
    return [this, caixa, check](QObject*) {
      if (caixa->isChecked() && editando(cdsParLoja)) check();
    };
  };
  dbeCdArvCouver->OnExit = seEditando(dbcIdCouverArt, [this] { VdProdCouver(false); });
  dbeCdProdConsuM->OnExit = seEditando(dbcIdConsumaMin, [this] { VdProdConsuM(); });
  dbeCdProdConsuF->OnExit = seEditando(dbcIdConsumaMin, [this] { VdProdConsuF(); });
  dbeCdVendPad->OnExit = seEditando(dbcUtiVendPad, [this] { VdVendedor(false); });
  dbeGrupoPedido->OnExit = seEditando(dbcObsPedido, [this] { VdObsPedido(false); });
  dbeGrupoCancelamento->OnExit = seEditando(dbcObsCancelamento, [this] { VdObsCancelamento(false); });
  // The table has no option box, so it needs no wrapper; VdMesa tests the edit state itself.
  dbeNrMesaPadrao->OnExit = [this](QObject*) { VdMesa(); };

  // Lookup buttons: each list is opened again before it shows; a pick edits the store.
  auto edita = [this] {
    // Must come before poe in each pick handler, since a field can be written only in edit mode.
    if (!editando(cdsParLoja)) cdsParLoja.Edit();
  };
  auto poe = [this](const char* campo, TADOIBQuery& q, const char* origem) {
    cdsParLoja.FieldByName(campo).setAsString(q.FieldByName(origem).AsString());
  };
  // Each row gives the button, the edit it serves, the window title, the message for an empty
  // list, the data source and the columns. Some rows share a source, which works because the query
  // is opened again before each list is shown.
  SetupLookups({
      {btpAlmoxarife,
       dbeCdAlmox,
       "Almoxarifado",
       "Não há almoxarifado cadastrado para a filial informada.",
       &dtsAlmoxa,
       {{"CDALMOXARIFE", "Código"}, {"DSALMOXARIFE", "Descrição"}}},
      {btpLocalEstoq,
       dbeCdLocal,
       "Localização",
       "Não há localização cadastrada para o almoxarifado informado.",
       &dtsLocEstq,
       {{"CDLOCALESTOQ", "Código"}, {"DSLOCALESTOQ", "Descrição"}}},
      {btpTabPreco,
       dbeLjCdTabPr,
       "Tabela de preço",
       "Não há tabela de preço cadastrada para a filial informada.",
       &Branches().DtsTabePreco(),
       {{"CDTABEPREC", "Código"}, {"NMTABEPREC", "Nome"}}},
      {btpPesqCentCust,
       dbeCentroCusto,
       "Centro de Custo",
       "Não há centro de Custo cadastrado.",
       &dtsPesqCentCust,
       {{"CDCENTCUST", "Código"}, {"NMCENTCUST", "Nome"}}},
      {btpClienRat,
       dbeClienteRat,
       "Cliente",
       "Não há cliente cadastrado.",
       &dtsClienRat,
       {{"NRINSJURCLIE", "Inscrição Jurídica"}, {"NMRAZSOCCLIE", "Razão Social"}}},
      {btpProdCouver,
       dbeCdArvCouver,
       "Produto",
       "Não há produto cadastrado.",
       &dtsPesqProduto,
       {{"CDARVPROD", "Código"}, {"NMPRODUTO", "Nome"}}},
      {btpProdConsumaMinM,
       dbeCdProdConsuM,
       "Produto",
       "Não há produto cadastrado.",
       &dtsPesqProduto,
       {{"CDARVPROD", "Código"}, {"NMPRODUTO", "Nome"}}},
      {btpProdConsumaMinF,
       dbeCdProdConsuF,
       "Produto",
       "Não há produto cadastrado.",
       &dtsPesqProduto,
       {{"CDARVPROD", "Código"}, {"NMPRODUTO", "Nome"}}},
      {btpVendPad,
       dbeCdVendPad,
       "Garçom",
       "Não há vendedor cadastrado.",
       &dtsVendedor,
       {{"CDVENDEDOR", "Código"}, {"NMRAZSOCVEN", "Nome"}}},
      {btpPesqMesa,
       dbeNrMesaPadrao,
       "Mesa",
       "Não há mesa cadastrada para esta Filial/Loja.",
       &dtsPesqMesa,
       {{"CDFILIAL", "Filial"}, {"CDLOJA", "Loja"}, {"NRMESA", "Mesa"}, {"NMMESA", "Nome Mesa"}}},
      {btnPesqGrPedido,
       dbeGrupoPedido,
       "Grupo de Observação do Pedido",
       "Não há grupo cadastrado.",
       &dtsPesqObs,
       {{"CDGRPOCOR", "Código"}, {"DSGRPOCOR", "Descrição"}}},
      {btnPesqGrCancelamento,
       dbeGrupoCancelamento,
       "Grupo de Observação do Cancelamento",
       "Não há grupo cadastrado.",
       &dtsPesqObs,
       {{"CDGRPOCOR", "Código"}, {"DSGRPOCOR", "Descrição"}}},
  });
  ShowRegistrationByPersonType(qryClienRat.Query());
  btpAlmoxarife->OnBeforePesq = [this](QObject*, bool&) { abre(qryAlmoxa, {{"P_CDFILIAL", medFili->Text()}}); };
  // edita and poe are locals of Prepare and are captured by copy; references to them would dangle
  // when the button is used later.
  btpAlmoxarife->OnAfterPesq = [=, this](QObject*) {
    edita();
    // The code is written before the description: its change clears DSALMOXARIFE and the location
    // fields, and would wipe a description written first.
    poe("CDALMOXARIFE", qryAlmoxa, "CDALMOXARIFE");
    poe("DSALMOXARIFE", qryAlmoxa, "DSALMOXARIFE");
  };
  btpLocalEstoq->OnBeforePesq = [this](QObject*, bool&) {
    // The list is limited to the warehouse now in the edit, so picking another warehouse changes
    // which locations are offered.
    abre(qryLocEstq, {{"P_CDFILIAL", medFili->Text()}, {"P_CDALMOXARIFE", dbeCdAlmox->Text()}});
  };
  btpLocalEstoq->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("CDLOCALESTOQ", qryLocEstq, "CDLOCALESTOQ");
    poe("DSLOCALESTOQ", qryLocEstq, "DSLOCALESTOQ");
  };
  btpTabPreco->OnBeforePesq = [this](QObject*, bool&) {
    abre(Branches().QryTabePreco(), {{"P_CDFILIAL", medFili->Text()}});
  };
  btpTabPreco->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("CDTABEPREC", Branches().QryTabePreco(), "CDTABEPREC");
    poe("NMTABEPREC", Branches().QryTabePreco(), "NMTABEPREC");
  };
  btpPesqCentCust->OnBeforePesq = [this](QObject*, bool&) { abre(qryPesqCentCust, {}); };
  btpPesqCentCust->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("CDCENTCUST", qryPesqCentCust, "CDCENTCUST");
    poe("NMCENTCUST", qryPesqCentCust, "NMCENTCUST");
  };
  btpClienRat->OnBeforePesq = [this](QObject*, bool&) { abre(qryClienRat, {}); };
  // Fills the same client data as VdClienRatei, so a picked client and a typed one leave the
  // number, name and code in step.
  btpClienRat->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("NRINSJURRATE", qryClienRat, "NRINSJURCLIE");
    poe("NMRAZSOCRATE", qryClienRat, "NMRAZSOCCLIE");
    poe("CDCLIENTERAT", qryClienRat, "CDCLIENTE");
  };
  // Each row holds the button and the store fields for the typed code, the name and the CDPRODUTO.
  // All three products use qryPesqProduto, and the tuple only decides where the pick goes.
  const std::tuple<TBtnPesquisa*, const char*, const char*, const char*> produtos[] = {
      {btpProdCouver, "CDARVCOUVER", "NMPRODCOUVER", "CDPRODCOUVER"},
      {btpProdConsumaMinM, "CDARVCONSUM", "NMPRODCONSUM", "CDPRODCONSUM"},
      {btpProdConsumaMinF, "CDARVCONSUF", "NMPRODCONSUF", "CDPRODCONSUF"}};
  for (auto [btn, arv, nome, cd] : produtos) {
    btn->OnBeforePesq = [this](QObject*, bool&) { abre(qryPesqProduto, {}); };
    btn->OnAfterPesq = [=, this, arv = arv, nome = nome, cd = cd](QObject*) {
      edita();
      poe(arv, qryPesqProduto, "CDARVPROD");
      poe(nome, qryPesqProduto, "NMPRODUTO");
      poe(cd, qryPesqProduto, "CDPRODUTO");
    };
  }
  btpVendPad->OnBeforePesq = [this](QObject*, bool&) { abre(qryVendedor, {}); };
  btpVendPad->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("CDVENDPADRAO", qryVendedor, "CDVENDEDOR");
    poe("NMRAZSOCVEN", qryVendedor, "NMRAZSOCVEN");
  };
  btpPesqMesa->OnBeforePesq = [this](QObject*, bool&) {
    // The search uses the keys of the current store, not the header's branch. With the data set
    // closed both keys go as empty text, since its fields cannot be relied on then.
    abre(qryPesqMesa, {{"P_CDFILIAL", cdsParLoja.Active() ? cdsParLoja.FieldByName("CDFILIAL").AsString() : ""},
                       {"P_CDLOJA", cdsParLoja.Active() ? cdsParLoja.FieldByName("CDLOJA").AsString() : ""}});
  };
  btpPesqMesa->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("NRMESAPADRAO", qryPesqMesa, "NRMESA");
    poe("NMMESA", qryPesqMesa, "NMMESA");
    // The visible name is not refreshed by writing NMMESA, so it is set here as well.
    edtNmMesa->setText(QString::fromStdString(qryPesqMesa.FieldByName("NMMESA").AsString()));
  };
  btnPesqGrPedido->OnBeforePesq = [this](QObject*, bool&) { abre(qryPesqObs, {}); };
  btnPesqGrPedido->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("CDGRPOCORPED", qryPesqObs, "CDGRPOCOR");
    poe("NMOBSARVPED", qryPesqObs, "DSGRPOCOR");
  };
  btnPesqGrCancelamento->OnBeforePesq = [this](QObject*, bool&) { abre(qryPesqObs, {}); };
  btnPesqGrCancelamento->OnAfterPesq = [=, this](QObject*) {
    edita();
    poe("CDGRPOCORCAN", qryPesqObs, "CDGRPOCOR");
    poe("NMOBSARVCAN", qryPesqObs, "DSGRPOCOR");
  };
}

void pagLoja::ApplyProductMask(const std::string& mask) {
  // The lookup column and the store's product fields get the same mask, so a code looks alike in
  // the list and in the edits.
  PutMask(qryPesqProduto.Query(), "CDARVPROD", mask);
  for (const char* f : {"CDARVCONSUM", "CDARVCONSUF", "CDARVCOUVER", "CDARVPRODCOMVEN"}) PutMask(cdsParLoja, f, mask);
}

// Sets up the page for a tree node and returns true, or returns false and changes nothing if the
// node is not one of its own.
bool pagLoja::ShowNode(QTreeWidgetItem* no, int nivel) {
  TParGeralShell& s = Shell();
  const int detalhe = pgcLoja->indexOf(tshDadosLoja);
  if (s.EhNo(no, "Loja")) {
    s.ShowPage("Loja");
    SetActivePage(ntbLoja, "PadraoLoja");
    pgcLoja->setCurrentWidget(tshLojas);
    // The "Loja" node offers only the list: the detail tab stays disabled here even when stores
    // are loaded.
    pgcLoja->setTabEnabled(detalhe, false);
    s.SetDataSetPadrao(&cdsParLoja);
    s.Button(TParGeralButton::Alterar)->setEnabled(false);
    s.BranchFilterRule(medFili, edtNmFili, btpFili, dbgLoja);
    return true;
  }
  if (s.EhNo(no, "Padrão Loja")) {
    s.ShowPage("Loja");
    SetActivePage(ntbLoja, "PadraoLoja");
    s.SetDataSetPadrao(&cdsParLoja);
    s.ChildFilterRule(medFili, edtNmFili, btpFili, pgcLoja, tshLojas, dbgLoja);
    // Comes after ChildFilterRule so that the choice between list and detail, made from the rows
    // now present, has the last word.
    applyListOrDetail();
    return true;
  }
  const bool restaurante = s.EhNo(no, "Módulo Restaurante");
  // "Geral" is accepted only at level 2, which keeps nodes of the same caption at other levels out
  // of this page.
  if (restaurante || (s.EhNo(no, "Geral") && nivel == 2)) {
    s.ShowPage("Loja");
    SetActivePage(ntbLoja, "Restaurante");
    SetActivePage(ntbRest, "Restaurante");
    s.SetDataSetPadrao(&cdsParLoja);
    if (restaurante) {
      pgcLoja->setCurrentWidget(tshLojas);
      pgcLoja->setTabEnabled(detalhe, false);
    }
    s.ChildFilterRule(medFili, edtNmFili, btpFili, pgcLoja, tshLojas, dbgLoja);
    applyListOrDetail();
    applyRegistrationMasks();
    return true;
  }
  return false;
}

// Store child nodes: the detail tab only with a store to show.
void pagLoja::applyListOrDetail() {
  const int detalhe = pgcLoja->indexOf(tshDadosLoja);
  if (!cdsParLoja.Active() || cdsParLoja.IsEmpty()) {
    pgcLoja->setTabEnabled(detalhe, false);
    pgcLoja->setCurrentWidget(tshLojas);
    // Entering the grid runs dbgLojaEnter, which loads the branch's stores or, with no branch
    // given, sends the user to the header. A load that finds stores then enables the detail tab
    // through CarregaLojas.
    dbgLoja->setFocus();
  } else {
    pgcLoja->setTabEnabled(detalhe, true);
    pgcLoja->setCurrentWidget(tshDadosLoja);
  }
}

// The apportionment client's registration number takes the mask of the client page's current
// client's person type.
void pagLoja::applyRegistrationMasks() {
  // This is only the starting format: once VdClienRatei finds the store's own client, the mask
  // follows that client's person type.
  const std::string mask = PictPess(State().TipoPessoaCliente());
  if (TField* f = cdsParLoja.FindField("NRINSJURRATE")) f->EditMask = mask;
}
