// Page "Filial": one record of branch sales parameters per branch (cdsParaVend). Bound controls
// write their fields; the unbound ones are loaded on scroll/open and written back before post.
#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08501/unit.h"
#include "frame/net/lib_functions.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "frame/ui/guard.h"
#include "frame/ui/messages.h"
#include "pag_filial.h"

namespace {

bool editando(const TDataSet& ds) { return TParGeralPage::Editing(ds); }

// Puts a field's text into a spin edit, the counterpart of tiraSpin. The loader sends "" for a
// null field, which leaves the edit empty rather than at zero, so null and 0 stay apart on screen.
void poeSpin(TSpinEdit* spe, const std::string& texto) {
  spe->SetText(texto);  // blank empties the edit
}

// An empty spin edit leaves its field null.
void tiraSpin(TField& f, const TSpinEdit* spe) {
  if (spe->IsEmpty()) f.Clear();
  else f.setAsString(spe->Text());
}

// Whole-number text of a field value ("5" for 5.0), "" for null.
std::string textoInteiro(const TField& f) {
  if (f.IsNull()) return {};
  // The cast cuts toward zero, so 5.7 shows as "5". Without it std::to_string of the double would
  // give "5.000000", which is no use in a whole-number edit.
  if (f.DataType() == FieldType::Float) return std::to_string(static_cast<long long>(f.AsFloat()));
  return AllTrim(f.AsString());
}

// Reaches the user twice: as the tooltip of the stock-update group, and through that tooltip as
// the text of the help window. Its numbers 1 and 2 match the values set for the group's items.
const char* kHintAtuEst =
    "Tipo de atualização do estoque na consolidação das vendas:\n"
    "1 - Atualiza Estoque da Composição do Produto: a venda de um produto composto baixa o estoque de cada "
    "produto da sua composição.\n"
    "2 - Atualiza Estoque do Produto Principal: a venda baixa o estoque do próprio produto vendido.\n"
    "O tipo 1 é o padrão.";
const char* kHintSeqECF =
    "Sequencial impresso no Mapa Resumo ECF:\n"
    "- um sequencial para cada emissão do mapa;\n"
    "- um sequencial por dia para cada filial;\n"
    "- um sequencial por dia para cada filial, somente nos dias com vendas.";

}  // namespace

// Only builds the widgets and shapes the branch grid. The data set hooks and the controls'
// handlers come later, in Prepare.
pagFilial::pagFilial(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagFilial") {
  Ui::pagFilial::setupUi(host);
  dbgFilial->setColumns({{"CDFILIAL", "Código", 70}, {"NMFILIAL", "Nome", 260}});
  dbgFilial->SetReadOnly(true);
  dbgFilial->setRowSelect(true);
}

// The price-table query is not listed, because the page borrows it from Branches() instead of
// owning it.
std::vector<TADOIBQuery*> pagFilial::Queries() {
  return {&qryProduto,  &qryValProd,  &qryPCliente,  &qryValClie,  &qryLoja,
          &qryValLoja,  &qryTpCons,   &qryValTpCons, &qryFilial,   &qrySerie,
          &qryValSerie, &qryGrupProd, &qryValGrProd, &qryPesqOper, &qryValOperPadrao};
}

// The control wiring comes last, and it ends by attaching the change handlers. The items, values
// and masks it sets before that cannot put the record in edit.
void pagFilial::Prepare() {
  dbnFilial->bind(&dtsParaVend);
  wireDataSet();
  PrepareLookups();
  LigaValidacoesFilial();
}

void pagFilial::wireDataSet() {
  cdsParaVend.AfterOpen = [this](TDataSet& ds) { cdsParaVendAfterOpen(ds); };
  cdsParaVend.AfterScroll = [this](TDataSet& ds) { cdsParaVendAfterScroll(ds); };
  cdsParaVend.BeforeInsert = [this](TDataSet& ds) { cdsParaVendBeforeInsert(ds); };
  cdsParaVend.BeforePost = [this](TDataSet& ds) { cdsParaVendBeforePost(ds); };
  Data().WireSave(cdsParaVend, "ParaVend");
  // Assigned after WireSave, so this page's cancel handler is the one in force whatever WireSave
  // attaches.
  cdsParaVend.AfterCancel = [this](TDataSet& ds) { cdsParaVendAfterCancel(ds); };
  // The field stores a code but shows a message text, so both directions need a hook. When the
  // field is not found the hooks are left out without an error.
  if (TField* f = cdsParaVend.FindField("IDFORMAPRECO")) {
    f->OnGetText = [this](TField& s, std::string& t, bool d) { IDFORMAPRECOGetText(s, t, d); };
    f->OnSetText = [this](TField& s, const std::string& t) { IDFORMAPRECOSetText(s, t); };
  }
  // The toolbar follows the branch source too (its unbound controls start edits of their own).
  Toolbar().ListenStateOf(dtsParaVend);
}

// The handlers capture this page, so they are dropped to keep later data set events from running
// page code. AfterPost and AfterDelete are cleared too, although wireDataSet assigns neither of
// them directly.
void pagFilial::Detach() {
  cdsParaVend.AfterOpen = cdsParaVend.AfterScroll = cdsParaVend.BeforePost = cdsParaVend.AfterPost = nullptr;
  cdsParaVend.AfterCancel = cdsParaVend.AfterDelete = cdsParaVend.BeforeInsert = nullptr;
}

// Does the page's share of each start-up phase: the cost-type list, the InsParaVend call on the
// server, then the load of the branch records. The last phase has nothing to do here.
void pagFilial::FirstActivation(TParGeralPhase phase) {
  switch (phase) {
    case TParGeralPhase::Prepare:
      // Filling the list and resetting its index may fire the change handler, which would put the
      // record in edit without the user touching anything.
      cbbCusFormPreco->OnChange = nullptr;
      try {
        cbbCusFormPreco->setItems(ListaTipoCusto(Tela().NetCustProd(), nullptr));
        cbbCusFormPreco->setItemIndex(-1);
      } catch (...) {
        // The handler is put back before the error goes on. Otherwise a failed list call would
        // leave the combo unable to start an edit.
        cbbCusFormPreco->OnChange = [this](QObject* s) { EditaSeNaoEditando(s); };
        throw;
      }
      cbbCusFormPreco->OnChange = [this](QObject* s) { EditaSeNaoEditando(s); };
      break;
    case TParGeralPhase::Server: CheckResultServ(Tela().NetParGeral().Call("InsParaVend"), true, 0); break;
    case TParGeralPhase::Branches:
      Data().Load(cdsParaVend, "GetParaVend", {Cli_vnd08500::stFilial, Cli_vnd08500::stTFilial});
      break;
    case TParGeralPhase::Load: break;
  }
}

// The same mask goes on the record's product code and on the code column of the lookup list, so
// both read alike.
void pagFilial::ApplyProductMask(const std::string& mask) {
  PutMask(cdsParaVend, "CDARVPROD", mask);
  PutMask(qryProduto.Query(), "CDARVPROD", mask);
}

// Turns a tree node into a view of this page. The "Filial" node shows the branch list, the inner
// captions open the details tab on their own inner page, and false says that the node is not one
// of this page's.
bool pagFilial::ShowNode(QTreeWidgetItem* no, int nivel) {
  TParGeralShell& s = Shell();
  // Opens the details tab on one inner page. The tab has to be enabled again first, because the
  // list view disables it.
  auto detalhe = [&](const char* inner) {
    s.ShowPage("Filial");
    tshDadosFilial->setEnabled(true);
    pgcFilial->setTabEnabled(pgcFilial->indexOf(tshDadosFilial), true);
    pgcFilial->setCurrentWidget(tshDadosFilial);
    SetActivePage(ntbFilial, inner);
    s.SetDataSetPadrao(&cdsParaVend);
  };
  if (s.EhNo(no, "Filial")) {
    s.ShowPage("Filial");
    pgcFilial->setCurrentWidget(tshFilial);
    pgcFilial->setTabEnabled(pgcFilial->indexOf(tshDadosFilial), false);
    s.SetDataSetPadrao(&cdsParaVend);
    // The list view offers no change button: the record is edited on the details tab, which is
    // disabled here.
    s.Button(TParGeralButton::Alterar)->setEnabled(false);
    return true;
  }
  // Node caption and inner page name. cdsParaVendBeforePost compares the same page names to choose
  // its checks, so a renamed page has to be changed there too, or its checks are skipped.
  static const std::pair<const char*, const char*> inner[] = {{"Tabela Preço", "TabPreco"},
                                                              {"Definição de Padrões", "Padrao"},
                                                              {"Grupo de Produto", "GrupoProd"},
                                                              {"Consolidação das Vendas", "Consolidacao"},
                                                              {"Segurança via DLL", "Seguranca"},
                                                              {"Controle de Caixa (Cxa)", "CtrlCaixa"},
                                                              {"Outros", "outros"}};
  for (const auto& [caption, page] : inner)
    if (s.EhNo(no, caption)) {
      detalhe(page);
      return true;
    }
  // The level-0 "Consumidor" is the consumer page's.
  if (s.EhNo(no, "Consumidor") && nivel == 1) {
    detalhe("consumidor");
    return true;
  }
  return false;
}

// Attaches or removes the handlers that let the unbound controls start an edit. Loading a record
// sets these same controls from code, and with the handlers on that would look like typing and put
// the record in edit. Text other than kDesliga attaches them.
void pagFilial::ControlaEventos(const std::string& stAcao) {
  const bool liga = stAcao != parGeral::kDesliga;
  // Gives an empty handler when switching off, otherwise one that calls the given method on this
  // page. One list of assignments thus serves both directions and the two cannot drift apart.
  auto h = [&](void (pagFilial::*fn)(QObject*)) -> TNotifyEvent {
    if (!liga) return nullptr;
    return [this, fn](QObject* s) { (this->*fn)(s); };
  };
  cbbCusFormPreco->OnChange = h(&pagFilial::EditaSeNaoEditando);
  chbIdPrecDifCom->OnClick = h(&pagFilial::EditaEmBrowse);
  chbIdManuVenda->OnClick = h(&pagFilial::EditaEmBrowse);
  rdgSeqECF->OnClick = h(&pagFilial::EditaEmBrowse);
  chbDLL->OnClick = h(&pagFilial::chbDLLClick);
  speDia->OnChange = h(&pagFilial::EditaSempre);
  speNrDiasVenda->OnChange = h(&pagFilial::EditaSempre);
  speNrDigCmd->OnChange = h(&pagFilial::EditaSempre);
  speQuantVer->OnChange = h(&pagFilial::EditaSeNaoEditando);
  medCdClie->OnChange = h(&pagFilial::medCdClieChange);
  medPerTrocTckt->OnChange = h(&pagFilial::EditaSempre);
  // The radio buttons stay connected for good. Their slot tests this variable, so emptying it is
  // what silences them during a load.
  rdbChequeClick = h(&pagFilial::EditaEmBrowse);
  depDtIniCons->OnChange = h(&pagFilial::EditaEmBrowse);
}

// Changes the enabled state only. Emptying the identifiers is left to the callers: the loader
// blanks the edits, the click handler clears the fields.
void pagFilial::HabilitaDLL(bool boHabilita) {
  for (QWidget* w : std::initializer_list<QWidget*>{lblDLLPdv, lblDLLPoo, lblDLLCxa, dbeDLLPdv, dbeDLLPoo, dbeDLLCxa})
    w->setEnabled(boHabilita);
}

// Loads the unbound controls from the current record; the open-time load leaves out the client,
// the change percentage and the cheque options, which the scroll that follows brings.
void pagFilial::CarregaControlesFilial(bool boCompleto) {
  TDataSet& ds = cdsParaVend;
  // With the data set closed or empty the controls are put in their blank state and no field is
  // read.
  const bool vazio = !ds.Active() || ds.IsEmpty();
  auto txt = [&](const char* f) { return vazio ? std::string() : ds.FieldByName(f).AsString(); };

  const std::string custo = txt("IDCUSFOPRECO");
  int idx = -1;
  if (!EmptyString(custo)) {
    try {
      // The field counts from one and the combo from zero, so "03" selects index 2. Text that is
      // no number, "00" and a number past the end of the list all end as -1, no choice.
      idx = std::stoi(custo) - 1;
    } catch (const std::exception&) {
      idx = -1;
    }
  }
  cbbCusFormPreco->setItemIndex(idx >= 0 && idx < cbbCusFormPreco->count() ? idx : -1);
  chbIdPrecDifCom->setCheckedValue(txt("IDPRECDIFCOM") == "S");
  chbIdManuVenda->setCheckedValue(txt("IDALTPRECO") == "1");
  const std::string seq = txt("IDTIPMAPRESU");
  // "1" and "2" select the first two options, and any other value, blank included, the third. The
  // post writes "3" for that one, so a record that came with a blank value leaves with "3".
  rdgSeqECF->setItemIndex(seq == "1" ? 0 : seq == "2" ? 1 : 2);
  // While the library is off its identifiers are shown empty (the post stores them empty).
  chbDLL->setCheckedValue(txt("IDUTDLLEXSEG") == "2");
  HabilitaDLL(chbDLL->Checked());
  if (!chbDLL->Checked())
    for (TDBEdit* e : {dbeDLLPdv, dbeDLLPoo, dbeDLLCxa}) e->SetText({});

  if (boCompleto) {
    const std::string inscricao = txt("NRINSJURCLIE");
    std::string tipo;
    if (!vazio && !EmptyString(inscricao)) {
      // The mask depends on the person type, which is read from the client found by branch and
      // number. When no client is found the type stays blank and PictPess is asked with that.
      qryValClie.Close();
      qryValClie.ParamByName("P_CDFILIAL").setAsString(txt("CDFILIAL"));
      qryValClie.ParamByName("P_NRINSCRICAO").setAsString(inscricao);
      qryValClie.Open();
      if (!qryValClie.IsEmpty()) tipo = qryValClie.FieldByName("IDTPIJURCLIE").AsString();
    }
    // The mask goes in before the text, so that the number is shown under the mask of its own
    // person type and not under the previous client's.
    medCdClie->setEditMask(PictPess(tipo));
    medCdClie->SetText(inscricao);
  }
  poeSpin(speDia, vazio ? std::string() : textoInteiro(ds.FieldByName("NRDIAFATVEND")));
  poeSpin(speNrDiasVenda, vazio ? std::string() : textoInteiro(ds.FieldByName("NRDIASVENDA")));
  poeSpin(speNrDigCmd, vazio ? std::string() : textoInteiro(ds.FieldByName("QTDIGICOMAND")));
  poeSpin(speQuantVer, vazio ? std::string() : textoInteiro(ds.FieldByName("QTDIGCDIDCON")));
  if (boCompleto) medPerTrocTckt->SetText(vazio ? std::string() : textoInteiro(ds.FieldByName("VRPEEMITROCO")));
  if (vazio || ds.FieldByName("DTINICONSTOT").IsNull()) depDtIniCons->Clear();
  else depDtIniCons->setDate(ds.FieldByName("DTINICONSTOT").AsDateTime());
  if (boCompleto) {
    // Values other than "1" and "2" select rdbNSolicita, which the post stores as null. The three
    // buttons and the field therefore agree in both directions.
    const std::string cheque = txt("IDIMPCUPFIS");
    (cheque == "1" ? rdbSolNImp : cheque == "2" ? rdbSolImp : rdbNSolicita)->setChecked(true);
  }
}

// Handlers are off during the load and come back on both ways out. Without the catch, a failed
// load would leave the unbound controls unable to start an edit.
void pagFilial::cdsParaVendAfterOpen(TDataSet&) {
  ControlaEventos(parGeral::kDesliga);
  try {
    CarregaControlesFilial(false);
  } catch (...) {
    ControlaEventos(parGeral::kLiga);
    throw;
  }
  ControlaEventos(parGeral::kLiga);
}

void pagFilial::cdsParaVendAfterScroll(TDataSet& ds) {
  ControlaEventos(parGeral::kDesliga);
  try {
    // An edit still open when the scroll arrives is cancelled, not posted.
    if (editando(ds)) ds.Cancel();
    CarregaControlesFilial(true);
  } catch (...) {
    ControlaEventos(parGeral::kLiga);
    throw;
  }
  ControlaEventos(parGeral::kLiga);
}

// Branch rows come from the branch register; this screen never creates one.
void pagFilial::cdsParaVendBeforeInsert(TDataSet&) { Abort(); }

// First come the checks of the inner page in view, then the unbound controls are copied into the
// record. A check that throws stops the post before any of that copying. Codes on the other inner
// pages are not checked again here, but the unbound controls are copied from every page.
void pagFilial::cdsParaVendBeforePost(TDataSet& ds) {
  const std::string pagina = ActivePage(ntbFilial);
  if (sameText(pagina, "TabPreco")) {
    if (dcbFormPreco->currentText().isEmpty()) {
      // The focus moves before the message, so the user is back on the empty price form however
      // MensErro ends.
      dcbFormPreco->setFocus();
      MensErro(Tela().Messages().Msg("FORPRECINF"), true);
    }
    VdTabePreco(dbeCdTabePrec, dbeNmTabePrec, true);
  }
  if (sameText(pagina, "Padrao")) {
    VdProduto(true);
    // The client goes before the cost centre: VdCentCust searches with the CDCLIENTE that
    // VdCliente writes.
    VdCliente(true);
    VdCentCust(true);
    VdTpCons(true);
    VdSerie(true);
    VdLoja(true);
    VdOperador(true);
  }
  if (sameText(pagina, "GrupoProd")) VdGrupProd(true);
  if (sameText(pagina, "outros")) VdDtIniCons(true);

  // The reverse of the load: index 2 becomes 3, brought to two positions by Ajusta. With nothing
  // chosen the field keeps its value, so a cost type missing from the list is not wiped out.
  if (cbbCusFormPreco->ItemIndex() >= 0)
    ds.FieldByName("IDCUSFOPRECO").setAsString(Ajusta(std::to_string(cbbCusFormPreco->ItemIndex() + 1), 2));
  ds.FieldByName("IDALTPRECO").setAsString(chbIdManuVenda->Checked() ? "1" : "2");
  ds.FieldByName("IDPRECDIFCOM").setAsString(chbIdPrecDifCom->Checked() ? "S" : "N");
  const int seq = rdgSeqECF->ItemIndex();
  ds.FieldByName("IDTIPMAPRESU").setAsString(seq == 0 ? "1" : seq == 1 ? "2" : "3");
  // Here "2" stands for the checked box and "1" for the unchecked one, the opposite of IDALTPRECO
  // above.
  ds.FieldByName("IDUTDLLEXSEG").setAsString(chbDLL->Checked() ? "2" : "1");
  // Identifiers left from an older release must not outlive the library being off.
  if (!chbDLL->Checked())
    for (const char* f : {"CDPDVDLLSEG", "CDPOODLLSEG", "CDCXADLLSEG"}) ds.FieldByName(f).Clear();
  tiraSpin(ds.FieldByName("NRDIAFATVEND"), speDia);
  tiraSpin(ds.FieldByName("NRDIASVENDA"), speNrDiasVenda);
  tiraSpin(ds.FieldByName("QTDIGICOMAND"), speNrDigCmd);
  tiraSpin(ds.FieldByName("QTDIGCDIDCON"), speQuantVer);
  ds.FieldByName("VRPEEMITROCO").setAsString(Ajusta(medPerTrocTckt->Text(), 3));
  if (auto d = depDtIniCons->Date()) ds.FieldByName("DTINICONSTOT").setAsDateTime(*d);
  else ds.FieldByName("DTINICONSTOT").Clear();
  // Null stands for rdbNSolicita. With that button ruled out, "1" means rdbSolNImp and "2"
  // rdbSolImp, as in the load.
  if (rdbNSolicita->isChecked()) ds.FieldByName("IDIMPCUPFIS").Clear();
  else ds.FieldByName("IDIMPCUPFIS").setAsString(rdbSolNImp->isChecked() ? "1" : "2");
}

// Cancelling gives the fields their old values but does not touch the unbound controls, so the
// scroll handler is run by hand to load them from the record again.
void pagFilial::cdsParaVendAfterCancel(TDataSet& ds) {
  cdsParaVend.CancelUpdates();
  cdsParaVendAfterScroll(ds);
}

// Shows the stored code as a message text: "2" gives FORM2, any other value FORM1.
void pagFilial::IDFORMAPRECOGetText(TField& sender, std::string& text, bool) {
  text = Tela().Messages().Msg(sender.AsString() == "2" ? "FORM2" : "FORM1");
}

// Turns the shown text back into its code by comparing it with the same messages
// IDFORMAPRECOGetText uses. Text that matches neither leaves the field as it was.
void pagFilial::IDFORMAPRECOSetText(TField& sender, const std::string& text) {
  if (text == Tela().Messages().Msg("FORM2")) sender.setAsString("2");
  else if (text == Tela().Messages().Msg("FORM1")) sender.setAsString("1");
}

// ---- starting to edit from the unbound controls

void pagFilial::EditaEmBrowse(QObject*) {
  // Acts only on a record at rest; a closed data set or one already in edit is left alone.
  if (cdsParaVend.State() == TDataSetState::dsBrowse) cdsParaVend.Edit();
}

void pagFilial::EditaSeNaoEditando(QObject*) {
  // Asks for an open data set that is not being edited, where EditaEmBrowse asks for the browse
  // state itself.
  if (cdsParaVend.Active() && !editando(cdsParaVend)) cdsParaVend.Edit();
}

void pagFilial::EditaSempre(QObject*) {
  // Asks only that the data set is open, and calls Edit() on each change, also when an edit is
  // already under way.
  if (cdsParaVend.Active()) cdsParaVend.Edit();
}

// Unchecking empties the three identifier fields themselves, so that the post stores them empty.
void pagFilial::chbDLLClick(QObject*) {
  // The edits follow the check box even with the data set closed; only the steps below need a
  // record.
  HabilitaDLL(chbDLL->Checked());
  if (!cdsParaVend.Active()) return;
  cdsParaVend.Edit();
  if (!chbDLL->Checked() && editando(cdsParaVend))
    for (const char* f : {"CDPDVDLLSEG", "CDPOODLLSEG", "CDCXADLLSEG"}) cdsParaVend.FieldByName(f).Clear();
}

// Runs on typing and also when the client lookup sets the number, which is why the lookup writes
// the name after it. VdCliente detaches this handler while it puts a new mask on the same number.
void pagFilial::medCdClieChange(QObject*) {
  if (cdsParaVend.State() == TDataSetState::dsBrowse) cdsParaVend.Edit();
  if (editando(cdsParaVend)) {
    // Another client: its name is to be looked up again and the cost centre belonged to the old one.
    cdsParaVend.FieldByName("NMRAZSOCCLIE").Clear();
    cdsParaVend.FieldByName("CDCCUSCLIE").Clear();
    cdsParaVend.FieldByName("NMCCUSCLIE").Clear();
  }
}

// A code changed while editing: the name beside it is no longer known.
void pagFilial::LimpaNomeAoEditar(QLineEdit* nome) {
  // Only a data-bound edit has a field to clear; with another kind of edit, or outside an edit of
  // the record, nothing happens.
  auto* dbe = dynamic_cast<TDBEdit*>(nome);
  if (!dbe || !editando(cdsParaVend)) return;
  if (TField* f = dbe->Field()) f->Clear();
}

// During an edit the name field itself is cleared. Outside one only the shown name is emptied, and
// only while the user is in the code edit, so a code that changes because the record changed does
// not wipe the name.
void pagFilial::dbeCdProdChange(QObject*) {
  if (editando(cdsParaVend)) cdsParaVend.FieldByName("NMPRODUTO").Clear();
  else if (dbeCdProd->hasFocus()) dbeNmProd->SetText({});
}

void pagFilial::depDtIniConsExit(QObject*) { VdDtIniCons(false); }

// ---- stock-update help

void pagFilial::rdgIdAtuEstContextMenu(const QPoint& pos) { pmnAtuEst->popup(rdgIdAtuEst->mapToGlobal(pos)); }

// Takes title and text from the group itself, so the help window and the tooltip cannot differ.
void pagFilial::mniAtuEstClick() {
  Cli_vnd08501::criaExibeHelp(rdgIdAtuEst->title().toStdString(), rdgIdAtuEst->toolTip().toStdString());
}

// ---- wiring of the branch page (called once when the screen is built)

void pagFilial::LigaValidacoesFilial() {
  // Items and values go together by position: the first choice stores "1", the second "2".
  rdgIdAtuEst->setItems({"Atualiza Estoque da Composição do Produto", "Atualiza Estoque do Produto Principal"});
  rdgIdAtuEst->setValues({"1", "2"});
  rdgIdAtuEst->setToolTip(QString::fromUtf8(kHintAtuEst));
  // The host is the menu's parent, so Qt deletes the menu with it and the page must not.
  pmnAtuEst = new QMenu(Host());
  pmnAtuEst->setObjectName("pmnAtuEst");
  mniAtuEst = pmnAtuEst->addAction(QString::fromUtf8("Tipo Atualização do Estoque"));
  mniAtuEst->setObjectName("mniAtuEst");
  // Runs through guarded because Qt does not support exceptions that leave a slot.
  connect(mniAtuEst, &QAction::triggered, this, [this] { guarded([this] { mniAtuEstClick(); }); });
  // Qt emits this signal only while the widget's context menu policy is CustomContextMenu.
  connect(rdgIdAtuEst, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { guarded([&] { rdgIdAtuEstContextMenu(p); }); });
  // The order matters: the load and the post turn the index into the stored "1", "2" or "3".
  rdgSeqECF->setItems({"Gera um sequencial para cada emissão do mapa", "Gera um sequencial por dia para cada filial",
                       "Gera um sequencial por dia para cada filial (somente dias com vendas)"});
  rdgSeqECF->setToolTip(QString::fromUtf8(kHintSeqECF));

  // The pairs differ from field to field (1/2, I/S, S/N, 1/0), so a new box has to take the pair
  // its own field stores, not that of its neighbour.
  dbcIdConsumiObr->setValues("1", "2");
  dbcIdOrigVenda->setValues("I", "S");
  dbcIDACRIMPOSTO->setValues("S", "N");
  dbcIdPerDigCons->setValues("S", "N");
  dbcUtSubTC->setValues("S", "N");
  dbcIdCriptoCons->setValues("1", "0");
  dbcPerMarcDup->setValues("S", "N");
  // A plain digit mask to start with; loading or validating a client replaces it with the one for
  // the person type.
  medCdClie->setEditMask(std::string("99999999999999999999;0; "));
  medPerTrocTckt->setEditMask(std::string("999;0; "));
  speNrDigCmd->setMaximumWidth(60);

  for (QRadioButton* r : {rdbNSolicita, rdbSolNImp, rdbSolImp})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      // Choosing one button also toggles another off, so testing "on" runs the handler once per
      // choice. The second test skips it while a record is being loaded.
      if (on && rdbChequeClick) guarded([&] { rdbChequeClick(r); });
    });

  // Exits validate, code changes forget the name beside the code.
  dbeCdTabePrec->OnExit = [this](QObject*) { VdTabePreco(dbeCdTabePrec, dbeNmTabePrec, false); };
  dbeCdProd->OnExit = [this](QObject*) { VdProduto(false); };
  medCdClie->OnExit = [this](QObject*) { VdCliente(false); };
  dbeCCusto->OnExit = [this](QObject*) { VdCentCust(false); };
  dbeCdTpCons->OnExit = [this](QObject*) { VdTpCons(false); };
  dbeSerie->OnExit = [this](QObject*) { VdSerie(false); };
  dbeCdLoja->OnExit = [this](QObject*) { VdLoja(false); };
  dbeCdGrProd->OnExit = [this](QObject*) { VdGrupProd(false); };
  dbeCdOperPadrao->OnExit = [this](QObject*) { VdOperador(false); };
  depDtIniCons->OnExit = [this](QObject* s) { depDtIniConsExit(s); };
  // The product has its own change handler, which also empties the shown name outside an edit;
  // this is why it is missing from the pairs below.
  dbeCdProd->OnChange = [this](QObject* s) { dbeCdProdChange(s); };
  const std::pair<TDBEdit*, TDBEdit*> pares[] = {
      {dbeCdTabePrec, dbeNmTabePrec},    {dbeCdLoja, dbeNmLoja}, {dbeCCusto, dbeNmCCusto},
      {dbeCdTpCons, dbeNmTpCons},        {dbeSerie, dbeDsSerie}, {dbeCdGrProd, dbeNmGrProd},
      {dbeCdOperPadrao, dbeNmOperPadrao}};
  // Copies the name pointer into the handler, which lives on after the loop variables are gone.
  for (auto [codigo, nome] : pares) codigo->OnChange = [this, nome = nome](QObject*) { LimpaNomeAoEditar(nome); };

  ControlaEventos(parGeral::kLiga);
}
