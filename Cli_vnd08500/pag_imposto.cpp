// Page "Imposto": the fiscal type of each tax, and the tax and rate of each product of a branch,
// checked for a second tax, a tax the product already has, unknown codes and the rate's range.
#include "pag_imposto.h"

#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08503/unit.h"
#include "frame/data/busy.h"
#include "frame/net/lib_functions.h"
#include "frame/net/net_connection.h"
#include "frame/net/save_pattern.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/messages.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"

namespace {

// Runs two views of one notebook: the fiscal type of each tax, and the tax and rate of a branch's
// products. In the second, entering the product grid lists the products of the typed branch, each
// scroll loads the current product's rates, and a posted or deleted rate is sent to the server at
// once. The flag boPrVez says that the product list must be fetched again, and filialProdutos_
// keeps the branch it was fetched for, which later loads, checks and inserts use instead of the
// edit. This constant is the highest rate accepted.
constexpr double kMaxAliquota = 999999999999.0;

// Stored letter and message key of each fiscal type, in the order the stored letter is read.
struct TipoImposto {
  const char* letra;
  const char* chave;
};
constexpr TipoImposto kLeitura[] = {{"T", "ICMS"}, {"F", "SUBTRIB"}, {"N", "NINCID"}, {"S", "ISS"}, {"I", "ISENTO"}};
// The order a typed text is compared in.
constexpr TipoImposto kEscrita[] = {{"T", "ICMS"}, {"F", "SUBTRIB"}, {"N", "NINCID"}, {"S", "ISS"}, {"I", "ISENTO"}};
// The order of the grid's pick list.
constexpr const char* kLista[] = {"ICMS", "ISS", "SUBTRIB", "NINCID", "ISENTO"};

}  // namespace

pagImposto::pagImposto(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagImposto") {
  Ui::pagImposto::setupUi(host);
  dbgProdutos->SetReadOnly(true);
  dbgProdutos->setRowSelect(true);
  // Up to four digits, none of them required, with a space as the blank.
  medCdFilial->setEditMask(std::string("9999;0; "));
}

pagImposto::~pagImposto() = default;

void pagImposto::Prepare() {
  TMessages& msg = Tela().Messages();
  dbnParaImpo->bind(&dtsParaImpo);

  // ---- taxes: only the fiscal type changes; no row is added or removed, by no key either.
  std::vector<std::string> tipos;
  // The pick list takes its texts from the same messages that the field's get and set handlers
  // use, so a picked text matches exactly when it is turned back into a letter.
  for (const char* k : kLista) tipos.push_back(msg.Msg(k));
  dbgParImpos->setColumns({{"CDIMPOSTO", "Código", 47, true, true},
                           {"SGIMPOSTO", "Sigla", 81, true, true},
                           {"NMIMPOSTO", "Nome", 207, true, true},
                           // wide enough for "Substituição Tributária" in the screens' font
                           {"IDTPIMPOSFIS", "Tipo", 170, true, false, TColumnButtonStyle::cbsAuto, tipos}});
  dbgParImpos->AllowInsert = false;
  dbgParImpos->AllowAppend = false;
  dbgParImpos->AllowDelete = false;
  // The grid flags cover only the grid; these two refuse an insert or delete that reaches the
  // dataset by another way.
  cdsParaImpo.BeforeInsert = [](TDataSet&) { Abort(); };
  cdsParaImpo.BeforeDelete = [](TDataSet&) { Abort(); };
  cdsParaImpo.BeforePost = [this](TDataSet& ds) { cdsParaImpoBeforePost(ds); };
  // The field handlers are attached once the dataset is open, when its fields can be found, and
  // again at each later opening.
  cdsParaImpo.AfterOpen = [this](TDataSet& ds) {
    if (TField* f = ds.FindField("IDTPIMPOSFIS")) {
      f->OnGetText = [this](TField& s, std::string& t, bool d) { cdsParaImpoIDTPIMPOSFISGetText(s, t, d); };
      f->OnSetText = [this](TField& s, const std::string& t) { cdsParaImpoIDTPIMPOSFISSetText(s, t); };
    }
  };
  Data().WireSave(cdsParaImpo, "ParaImpo");

  // ---- branch filter
  btnFilial->Title = "Filial";
  btnFilial->DataSource = &Branches().DtsPFilial();
  btnFilial->EmptyError = "Não há filial cadastrada.";
  btnFilial->setAssociate(medCdFilial);
  btnFilial->OnBeforePesq = [this](QObject* s, bool& go) { btnFilialBeforePesq(s, go); };
  btnFilial->OnAfterPesq = [this](QObject* s) { btnFilialAfterPesq(s); };
  medCdFilial->OnEnter = [this](QObject*) { panFiltroImpostoEnter(); };
  // A changed code no longer belongs to the name shown, so the name is cleared until VdFiliImp
  // checks the code on exit.
  medCdFilial->OnChange = [this](QObject*) { edtNmFilial->clear(); };
  medCdFilial->OnExit = [this](QObject*) { VdFiliImp(); };

  // ---- products of the branch
  // Titles of their own: the grids show them before the first list has loaded its fields.
  dbgProdutos->setColumns({{"CDARVPROD", "Código", 130}, {"NMPRODUTO", "Nome", 380}});
  dbgProdutos->OnEnter = [this](QObject* s) { dbgProdutosEnter(s); };
  cdsProdutos.AfterScroll = [this](TDataSet& ds) { cdsProdutosAfterScroll(ds); };
  // Both events lead to the same handler, so the two buttons follow changes of the rows as well as
  // the opening and closing of the list.
  dtsProdutos.OnDataChange = [this](TDataSource&, TField*) { dtsProdutosDataChange(); };
  dtsProdutos.OnStateChange = [this](TDataSource&) { dtsProdutosDataChange(); };

  // ---- the product's tax rows
  dbgAliqProd->setColumns({{"CDIMPOSTO", "Imposto", 98}, {"VRPEALIMPFIS", "Alíquota", 100}});
  dbgAliqProd->AllowDelete = false;  // Ctrl+Delete is swallowed; the toolbar deletes
  dbgAliqProd->OnEnter = [this](QObject*) {
    // The column is remembered on entry because dbgAliqProdColExit needs to know which one is
    // being left.
    colunaAnterior_ = dbgAliqProd->SelectedField() ? dbgAliqProd->SelectedField()->FieldName() : std::string();
    Toolbar().SetDataSetPadrao(&cdsAliqProd);
  };
  dbgAliqProd->OnColEnter = [this](QObject*) {
    colunaAnterior_ = dbgAliqProd->SelectedField() ? dbgAliqProd->SelectedField()->FieldName() : std::string();
  };
  dbgAliqProd->OnColExit = [this](QObject* s) { dbgAliqProdColExit(s); };
  dbgAliqProd->OnEditButtonClick = [this](QObject* s) { dbgAliqProdEditButtonClick(s); };
  dbgAliqProd->OnKeyDown = [this](QObject* s, int& k, Qt::KeyboardModifiers m) { dbgAliqProdKeyDown(s, k, m); };
  // The tax's abbreviation over its code, except in the cell being edited.
  dbgAliqProd->OnDrawColumnCell = [this](QObject*, QPainter& canvas, const TGridCell& cell) {
    if (!sameText(cell.Column->FieldName, "CDIMPOSTO")) return;
    if (AllTrim(dbgAliqProd->CellText(cell.Row, "CDIMPOSTO")).empty()) return;
    // The cell being edited must show the code that is typed; the others show SGIMPOSTO.
    const bool codigo = cell.Selected && cell.Editing;
    const std::string text = dbgAliqProd->CellText(cell.Row, codigo ? "CDIMPOSTO" : "SGIMPOSTO");
    dbgAliqProd->DrawCellText(canvas, cell, QString::fromStdString(text), 3, 3, !codigo);
  };
  cdsAliqProd.OnNewRecord = [this](TDataSet& ds) { cdsAliqProdNewRecord(ds); };
  cdsAliqProd.BeforePost = [this](TDataSet& ds) { cdsAliqProdBeforePost(ds); };
  cdsAliqProd.AfterPost = [this](TDataSet& ds) { cdsAliqProdAfterPost(ds); };
  cdsAliqProd.AfterDelete = [this](TDataSet& ds) { cdsAliqProdAfterDelete(ds); };
  cdsAliqProd.AfterCancel = [this](TDataSet& ds) { cdsAliqProdAfterCancel(ds); };
  cdsAliqProd.AfterOpen = [](TDataSet& ds) {
    if (TField* f = ds.FindField("VRPEALIMPFIS")) {
      // A typed rate is read as every number is ("1.234,5"), rounded to two decimals.
      f->Decimals = 2;
      f->OnGetText = [](TField& s, std::string& t, bool) { t = s.IsNull() ? std::string() : DuasCasas(s.AsFloat()); };
    }
  };

  sbtAutomatico->setEnabled(false);
  sbtExportaImposto->setEnabled(false);
  connect(sbtAutomatico, &QToolButton::clicked, this, [this] { guarded([this] { sbtAutomaticoClick(); }); });
  connect(sbtExportaImposto, &QToolButton::clicked, this, [this] { guarded([this] { sbtExportaImpostoClick(); }); });

  // What the automatic registration screen borrows while this screen is open.
  Cli_vnd08503::TParGeralLink& link = Cli_vnd08503::parGeralLink();
  // The connection is also kept in netLigada_, by which Detach later recognises the link as this
  // page's own.
  link.netPargeral = netLigada_ = &Tela().NetParGeral();
  link.Filial = [this] { return medCdFilial->Text(); };
  link.Filiais = [this] {
    TADOIBQuery& q = Branches().QryPFilial();
    q.Close();
    q.Open();
    std::vector<std::pair<std::string, std::string>> out;
    for (q.First(); !q.Eof(); q.Next())
      out.emplace_back(q.FieldByName("CDFILIAL").AsString(), q.FieldByName("NMFILIAL").AsString());
    return out;
  };
  // Lets the other screen have the current product's rates reloaded here.
  link.AtualizaAliqProd = [this] { CarregaAliqProd(); };
}

void pagImposto::Detach() {
  Cli_vnd08503::TParGeralLink& link = Cli_vnd08503::parGeralLink();
  // The link is cleared only while it still holds the connection set by this page; one that has
  // since been given another connection is left alone.
  if (netLigada_ && link.netPargeral == netLigada_) link = {};
  netLigada_ = nullptr;
  // The handlers capture this page, so they are removed before the datasets can call them on a
  // page that is going away.
  for (TClientDataSet* c : {&cdsParaImpo, &cdsAliqProd, &cdsProdutos}) {
    c->BeforeInsert = nullptr;
    c->BeforeDelete = nullptr;
    c->BeforePost = nullptr;
    c->AfterPost = nullptr;
    c->AfterDelete = nullptr;
    c->AfterCancel = nullptr;
    c->AfterScroll = nullptr;
    c->OnNewRecord = nullptr;
    c->AfterOpen = nullptr;
  }
  dtsProdutos.OnDataChange = nullptr;
  dtsProdutos.OnStateChange = nullptr;
}

void pagImposto::ApplyProductMask(const std::string& mask) {
  // The search query and the product list take the same mask, so a product code looks alike in
  // both.
  PutMask(qryPesqProdTaxa.Query(), "CDARVPROD", mask);
  PutMask(cdsProdutos, "CDARVPROD", mask);
}

bool pagImposto::ShowNode(QTreeWidgetItem* no, int) {
  TParGeralShell& s = Shell();
  if (s.EhNo(no, "Imposto Imp. Fiscal") || s.EhNo(no, "Parâmetro Imposto")) {
    s.ShowPage("Imposto");
    SetActivePage(ntbImposto, "ParImpos");
    s.SetDataSetPadrao(&cdsParaImpo);
    s.Load(cdsParaImpo, "GetParaImpo");
    return true;
  }
  if (s.EhNo(no, "Imposto do Produto")) {
    SetActivePage(ntbImposto, "ImpProd");
    s.ShowPage("Imposto");
    s.SetDataSetPadrao(&cdsAliqProd);
    // A disabled branch edit cannot take the focus, so its enter handler cannot ask for a new
    // product list. The flag is set here instead, and the next entry into the grid fetches the
    // products.
    s.BranchFilterRule(medCdFilial, edtNmFilial, btnFilial, dbgProdutos, [this] {
      if (!medCdFilial->isEnabled()) Cli_vnd08500::boPrVez = true;
    });
    return true;
  }
  return false;
}

void pagImposto::StateChanged(TParGeralToolbarState& st) {
  const bool impProd = ShowsPage(ntbImposto, "ImpProd");
  // No tax rate without a product to give it to.
  if (impProd && st.dataSet == &cdsAliqProd && (!cdsProdutos.Active() || cdsProdutos.IsEmpty())) st.insert = false;
  // The product list is never edited.
  if (st.dataSet == &cdsProdutos) {
    st.edit = false;
    st.insert = false;
    st.remove = false;
  }
  dbnParaImpo->setEnabled(!st.editing);
  // The branch can be changed only when the toolbar state is idle and ModuFili() is false.
  EnablePanel(panFiltroImposto, st.idle && !ModuFili());
  edtNmFilial->setEnabled(false);
  // Locked while a rate is being edited: moving to another product would load that product's rates
  // over the unfinished row.
  dbgProdutos->setEnabled(!Editing(cdsAliqProd));
  dbgAliqProd->setEnabled(cdsProdutos.Active() && !cdsProdutos.IsEmpty());
  CodeColumnWhileInserting(dbgAliqProd, cdsAliqProd, "CDIMPOSTO");
}

bool pagImposto::DeleteClick() {
  // False leaves the click to others. Under the product tax node the result is true even if the
  // user answers no or there is no row, so the click counts as dealt with.
  if (!Tree().EhNo(Tree().CurrentNode(), "Imposto do Produto")) return false;
  if (Tela().StandardMessages().ShowMsg("Excl", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes &&
      cdsAliqProd.Active() && !cdsAliqProd.IsEmpty())
    cdsAliqProd.Delete();
  return true;
}

bool pagImposto::FindClick(TDataSet* padrao) {
  if (padrao != &cdsAliqProd) return false;
  // The toolbar may point at the rates, but the search runs over the products; the scroll then
  // brings the rates of the product found.
  if (cdsProdutos.Active()) Procura(cdsProdutos, Tela().Screen());
  return true;
}

// ---- taxes

void pagImposto::cdsParaImpoIDTPIMPOSFISGetText(TField& sender, std::string& text, bool) {
  // Cleared first, so a letter that is not in the table shows as empty. A stored "F", for example,
  // shows the text of message SUBTRIB.
  text.clear();
  const std::string v = sender.AsString();
  for (const TipoImposto& t : kLeitura)
    if (v == t.letra) {
      text = Tela().Messages().Msg(t.chave);
      return;
    }
}

void pagImposto::cdsParaImpoIDTPIMPOSFISSetText(TField& sender, const std::string& text) {
  // The reverse of the get handler: the text of SUBTRIB stores "F". A text that matches no message
  // leaves the stored letter unchanged.
  for (const TipoImposto& t : kEscrita)
    if (text == Tela().Messages().Msg(t.chave)) {
      sender.setAsString(t.letra);
      return;
    }
}

void pagImposto::cdsParaImpoBeforePost(TDataSet& ds) {
  if (EmptyString(ds.FieldByName("IDTPIMPOSFIS").AsString())) {
    ds.FieldByName("IDTPIMPOSFIS").FocusControl();
    MensErro(Tela().Messages().Msg("SITTRINF"));
  }
}

// ---- branch filter

void pagImposto::panFiltroImpostoEnter() {
  // Going back to the filter drops the old branch's products and rates, so they are not shown
  // beside a new code, and asks for a new list.
  if (cdsProdutos.Active()) EmptyWithoutLog(cdsProdutos);
  if (cdsAliqProd.Active()) EmptyWithoutLog(cdsAliqProd);
  Cli_vnd08500::boPrVez = true;
}

void pagImposto::btnFilialBeforePesq(QObject*, bool&) {
  Branches().QryPFilial().Close();
  Branches().QryPFilial().Open();
}

void pagImposto::btnFilialAfterPesq(QObject*) {
  TADOIBQuery& q = Branches().QryPFilial();
  medCdFilial->SetText(q.FieldByName("CDFILIAL").AsString());
  edtNmFilial->setText(QString::fromStdString(q.FieldByName("NMFILIAL").AsString()));
}

void pagImposto::VdFiliImp() { Branches().VdFilial(medCdFilial, edtNmFilial); }

// ---- products

void pagImposto::dbgProdutosEnter(QObject*) {
  if (EmptyString(medCdFilial->Text())) {
    medCdFilial->setFocus();
    MensErro(Tela().Messages().Msg("FILINF"));
  }
  // The list is fetched only after the filter was entered or the page asked for it; returning from
  // the rates grid keeps the list and its current product.
  if (Cli_vnd08500::boPrVez) {
    // Set first: filling the list loads the first product's rates.
    filialProdutos_ = medCdFilial->Text();
    SQL_Pesquisa_Produto_CDS(filialProdutos_, cdsProdutos);
    Cli_vnd08500::boPrVez = false;
  }
  Toolbar().SetDataSetPadrao(&cdsProdutos);
}

void pagImposto::cdsProdutosAfterScroll(TDataSet&) { CarregaAliqProd(); }

void pagImposto::CarregaAliqProd() {
  if (!cdsProdutos.Active() || cdsProdutos.IsEmpty()) return;
  // Uses the branch of the listed products, since the edit may already hold another one.
  Data().Load(cdsAliqProd, "GetAliqProd", {filialProdutos_, cdsProdutos.FieldByName("CDPRODUTO").AsString()});
}

void pagImposto::dtsProdutosDataChange() {
  const bool tem = cdsProdutos.Active() && !cdsProdutos.IsEmpty();
  sbtAutomatico->setEnabled(tem);
  sbtExportaImposto->setEnabled(tem);
}

// ---- the product's tax rows

void pagImposto::cdsAliqProdNewRecord(TDataSet& ds) {
  // The row being inserted is not among the records yet: any record is a tax already there.
  if (ds.RecordCount() > 0) MensErro(Tela().Messages().Msg("IMPOS_NCAD"));
  ds.FieldByName("CDIMPOSTO").FocusControl();
}

void pagImposto::dbgAliqProdEditButtonClick(QObject*) {
  TField* f = dbgAliqProd->SelectedField();
  // Only the tax column has a lookup; the rate column ignores the button.
  if (!f || !sameText(f->FieldName(), "CDIMPOSTO")) return;
  qryPesqImpos.Close();
  qryPesqImpos.Open();
  if (!Pesquisar_Plus(dtsPesqImpos, Tela().Messages().Msg("IMP"))) return;
  // The abbreviation is copied along with the code because the grid draws it in place of the code.
  for (const char* campo : {"CDIMPOSTO", "SGIMPOSTO", "NMIMPOSTO"})
    cdsAliqProd.FieldByName(campo).setAsString(qryPesqImpos.FieldByName(campo).AsString());
}

void pagImposto::dbgAliqProdColExit(QObject*) {
  // The column being left comes from the remembered name, since the selected field may already be
  // the new one.
  const std::string saindo = colunaAnterior_;
  colunaAnterior_ = dbgAliqProd->SelectedField() ? dbgAliqProd->SelectedField()->FieldName() : std::string();
  if (sameText(saindo, "CDIMPOSTO") && Editing(cdsAliqProd)) VdImposto(false);
  else if (sameText(saindo, "VRPEALIMPFIS")) VdAliquota();
}

void pagImposto::dbgAliqProdKeyDown(QObject*, int& key, Qt::KeyboardModifiers shift) {
  // A zero key tells the grid there is nothing to handle; Delete without Ctrl passes through.
  if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) key = 0;
}

// Checks the tax in three steps: a code is given, it is registered, and the product does not have
// it yet. On leaving the column an empty code is let through, so the user can move around the row;
// at the post it is an error.
void pagImposto::VdImposto(bool boPost) {
  TMessages& msg = Tela().Messages();
  TField& cd = cdsAliqProd.FieldByName("CDIMPOSTO");
  if (EmptyString(cd.AsString())) {
    if (boPost) {
      cd.FocusControl();
      MensErro(msg.Msg("IMPINF"));
    }
    return;
  }
  // Adjusted before the query, so the lookup, the server call and the stored field all use one
  // form of the code.
  cd.setAsString(Ajusta(cd.AsString(), 2));
  qryValPesqImpo.Close();
  qryValPesqImpo.ParamByName("P_CDIMPOSTO").setAsString(cd.AsString());
  qryValPesqImpo.Open();
  if (qryValPesqImpo.IsEmpty()) {
    cd.FocusControl();
    MensErro(msg.Msg("IMPNCAD"));
  }
  {
    BusyScope busy(1);
    cdsValidImpos.setData(CheckResultServ(
        Tela().NetParGeral().Call("GetValidImpos",
                                  {filialProdutos_, cdsProdutos.FieldByName("CDPRODUTO").AsString(), cd.AsString()}),
        true, 0));
  }
  // A tax found for this product is an error only for a new row. When a listed row is edited, the
  // server may well find that row itself. On success the code, name and abbreviation are all taken
  // from the registered tax.
  if (cdsValidImpos.IsEmpty() || cdsAliqProd.State() != TDataSetState::dsInsert) {
    for (const char* campo : {"CDIMPOSTO", "NMIMPOSTO", "SGIMPOSTO"})
      cdsAliqProd.FieldByName(campo).setAsString(qryValPesqImpo.FieldByName(campo).AsString());
  } else {
    cd.FocusControl();
    MensErro(msg.Msg("IMPJCADPROD"));
  }
  // An empty rate is stored as 0.
  if (boPost && cdsAliqProd.FieldByName("VRPEALIMPFIS").AsFloat() == 0)
    cdsAliqProd.FieldByName("VRPEALIMPFIS").setAsFloat(0);
}

void pagImposto::VdAliquota() {
  TField& f = cdsAliqProd.FieldByName("VRPEALIMPFIS");
  // An empty rate is no error here. On a post VdImposto(true) has already turned it into 0, but on
  // leaving the column it may still be empty.
  if (f.IsNull()) return;
  const double v = f.AsFloat();
  if (v < 0) MensErro(Tela().Messages().Msg("Aliq_Neg"));
  // The limit itself is accepted. NaN fails both comparisons, so only the isfinite test catches
  // it: 12.5 passes, -1 stops at the line above, and NaN stops here.
  if (v > kMaxAliquota || !std::isfinite(v)) MensErro(Tela().Messages().Msg("Aliq_Lim"));
}

void pagImposto::cdsAliqProdBeforePost(TDataSet& ds) {
  // The tax comes before the rate, because VdImposto also fills an empty rate; the key fields are
  // written once both checks are done.
  VdImposto(true);
  VdAliquota();
  // A listed rate keeps its key; a new one is the current product's in the branch the products
  // were listed for, whatever the filter shows meanwhile.
  if (ds.State() != TDataSetState::dsInsert) return;
  ds.FieldByName("CDFILIAL").setAsString(filialProdutos_);
  ds.FieldByName("CDPRODUTO").setAsString(cdsProdutos.FieldByName("CDPRODUTO").AsString());
}

// Each post goes to the server at once, without waiting for a separate save.
void pagImposto::cdsAliqProdAfterPost(TDataSet&) { SaveChanges(cdsAliqProd, Tela().NetParGeral(), "AliqProd"); }

void pagImposto::cdsAliqProdAfterDelete(TDataSet&) {
  SaveChanges(cdsAliqProd, Tela().NetParGeral(), "AliqProd");
  Toolbar().SetDataSetPadrao(&cdsAliqProd);  // the toolbar follows the emptier list
}

void pagImposto::cdsAliqProdAfterCancel(TDataSet&) {
  // Drops the changes still pending in the dataset, so a cancelled row is not sent with a later
  // save.
  cdsAliqProd.CancelUpdates();
  Toolbar().SetDataSetPadrao(&cdsAliqProd);
}

// Both buttons open the same screen and differ only in the argument: 0 here, 1 for the export.
void pagImposto::sbtAutomaticoClick() { Cli_vnd08503::CriaCadAutImp(0); }

void pagImposto::sbtExportaImpostoClick() { Cli_vnd08503::CriaCadAutImp(1); }
