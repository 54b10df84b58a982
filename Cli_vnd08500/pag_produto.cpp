// Page "Produto": the product grid with its level filter, the bar-code check and the tare, and the
// percentage list of a branch with its product check. Every posted row goes to the server at once
// (save pattern); the product grid takes no new rows and deletes none.
#include "pag_produto.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Cli_vnd05510/unit.h"
#include "frame/data/number_text.h"
#include "frame/data/photo_name.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/messages.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"

namespace {

// Columns where typing has no effect (codes, name, activity and the combined type, which is
// chosen from its list).
bool semDigitacao(const std::string& campo) {
  for (const char* f : {"NMPRODUTO", "CDARVPROD", "IDPRODATIVPR", "IDPRODATIV", "IDTIPOPROD"})
    if (sameText(campo, f)) return true;
  return false;
}

// Numbers as the screen shows them: decimal comma, optionally the thousands dot.
std::string formata(double v, bool milhar) {
  QLocale br(QLocale::Portuguese, QLocale::Brazil);
  if (!milhar) br.setNumberOptions(QLocale::OmitGroupSeparator);
  return br.toString(v, 'f', 2).toStdString();
}

// A typed number as every number is read ("1.234,5"), two decimals; empty is null.
Variant leNumero(const std::string& texto) {
  const std::optional<double> v = parseUserNumber(texto, 2);
  return v ? Variant(*v) : Variant();
}

}  // namespace

pagProduto::pagProduto(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagProduto") {
  Ui::pagProduto::setupUi(host);
  medFilialAcr->setEditMask(std::string("9999;0; "));
  btnCadAutomatico->setIcon(StandardIcon(host, QStyle::SP_FileDialogDetailedView));
}

void pagProduto::Prepare() {
  TMessages& msg = Tela().Messages();
  // ---- product grid
  const std::vector<std::string> simNao = {msg.Msg("S"), msg.Msg("N")};
  std::vector<TColumn> cols;
  auto col = [&](const char* field, int width, bool readOnly = false, std::vector<std::string> pick = {},
                 const char* title = "") {
    TColumn c;
    c.FieldName = field;
    c.Width = width;
    c.ReadOnly = readOnly;
    c.PickList = std::move(pick);
    c.Title = title;
    cols.push_back(c);
  };
  col("IDPRODATIV", 80, true);  // wide enough for its title
  col("IDPRODATIVPR", 35, true);
  col("CDARVPROD", 94, true);
  col("NMPRODUTO", 242, true);
  col("IDPESAPROD", 45, false, simNao);
  col("QTTARAPROD", 53);
  col("CDBARPRODUTO", 115);
  col("NMPRODIMPFIS", 269);
  col("IDCOBTXSERV", 125, false, simNao, "Cobra Taxa de Serviço");
  col("NMFOTOPROD", 120, false, {}, "Foto");
  col("IDTIPOPROD", 110, false, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "Produto Combinado");
  // The activity columns and "Pesa" do not sort; every other title does.
  dbgProdCdBarra->SortOnTitleClick = true;
  for (TColumn& c : cols)
    for (const char* f : {"IDPRODATIV", "IDPRODATIVPR", "IDPESAPROD"})
      if (c.FieldName == f) c.Sortable = false;
  dbgProdCdBarra->setColumns(cols);
  // No title is cut: a column is at least as wide as its title needs.
  QHeaderView* titulos = dbgProdCdBarra->horizontalHeader();
  for (std::size_t i = 0; i < cols.size(); ++i)
    cols[i].Width = std::max(cols[i].Width, titulos->sectionSizeHint(int(i)));
  dbgProdCdBarra->setColumns(cols);
  // Products are neither created nor removed here.
  dbgProdCdBarra->AllowInsert = dbgProdCdBarra->AllowAppend = dbgProdCdBarra->AllowDelete = false;
  dbgProdCdBarra->OnKeyPress = [this](QObject*, QChar& k) { dbgProdCdBarraKeyPress(k); };
  for (const char* f : {"IDPESAPROD", "IDCOBTXSERV"}) {
    TField& campo = cdsCadProduto.FieldByName(f);
    campo.OnGetText = [this](TField& s, std::string& t, bool d) { SimNaoGetText(s, t, d); };
    campo.OnSetText = [this](TField& s, const std::string& t) { SimNaoSetText(s, t); };
  }
  TField& tara = cdsCadProduto.FieldByName("QTTARAPROD");
  tara.OnGetText = [](TField& s, std::string& t, bool) {
    t = s.IsNull() ? std::string() : formata(s.AsFloat(), false);
  };
  tara.OnSetText = [](TField& s, const std::string& t) { s.setValue(leNumero(t)); };
  // The photo follows the one rule of photo names (the automatic change and the server apply
  // it too): a refused name never reaches the record, a kept one is stored trimmed.
  cdsCadProduto.FieldByName("NMFOTOPROD").OnSetText = [](TField& s, const std::string& t) {
    if (const std::string porque = photoNameError(t); !porque.empty()) MensErro(porque);
    const std::string nome = photoNameStored(t);
    s.setValue(nome.empty() ? Variant() : Variant(nome));
  };
  cdsCadProduto.BeforeInsert = [this](TDataSet& ds) { cdsCadProdutoBeforeInsert(ds); };
  cdsCadProduto.BeforePost = [this](TDataSet& ds) { cdsCadProdutoBeforePost(ds); };
  Data().WireSave(cdsCadProduto, "CadProduto");
  salvaCadProduto_ = cdsCadProduto.AfterPost;
  cdsCadProduto.AfterPost = [this](TDataSet& ds) { cdsCadProdutoAfterPost(ds); };
  connect(rbtTodosProduto, &QRadioButton::clicked, this, [this] { guarded([this] { rbtTodosProdutoClick(); }); });
  connect(rbtNivel, &QRadioButton::clicked, this, [this] { guarded([this] { rbtNivelClick(); }); });
  connect(btnCadAutomatico, &QPushButton::clicked, this, [this] { guarded([this] { btnCadAutomaticoClick(); }); });
  watchPanel(
      panFiltro, [this] { panFiltroEnter(); }, [this] { panFiltroExit(); });

  // ---- percentages
  TColumn produto;
  produto.FieldName = "CDARVPROD";
  produto.ReadOnly = true;
  TColumn nome;
  nome.FieldName = "NMPRODUTO";
  nome.Width = 290;
  nome.ReadOnly = true;
  TColumn percentual;
  percentual.FieldName = "VRPERCPREPRO";
  dbgPERCACRPROD->setColumns({produto, nome, percentual});
  TField& perc = cdsPERCACRPROD.FieldByName("VRPERCPREPRO");
  perc.OnGetText = [](TField& s, std::string& t, bool) { t = s.IsNull() ? std::string() : formata(s.AsFloat(), true); };
  // The field accepts 0 to 999 only; anything else is refused as it is entered.
  perc.OnSetText = [](TField& s, const std::string& t) {
    const Variant v = leNumero(t);
    if (!v.isNull() && (v.toDouble() < 0 || v.toDouble() > 999)) MensErro("Percentual deve estar entre 0 e 999.");
    s.setValue(v);
  };
  cdsPERCACRPROD.AfterInsert = [this](TDataSet& ds) { cdsPERCACRPRODAfterInsert(ds); };
  cdsPERCACRPROD.BeforeEdit = [this](TDataSet& ds) { cdsPERCACRPRODBeforeEdit(ds); };
  cdsPERCACRPROD.BeforePost = [this](TDataSet& ds) { cdsPERCACRPRODBeforePost(ds); };
  Data().WireSave(cdsPERCACRPROD, "PERCACRPROD");
  dbgPERCACRPROD->OnEnter = [this](QObject*) { dbgPERCACRPRODEnter(); };
  dbgPERCACRPROD->OnEditButtonClick = [this](QObject*) { dbgPERCACRPRODEditButtonClick(); };
  dbgPERCACRPROD->OnColExit = [this](QObject*) { dbgPERCACRPRODColExit(); };
  dbgPERCACRPROD->OnColEnter = [this](QObject*) { colPercentual_ = dbgPERCACRPROD->SelectedIndex(); };
  // Rows go through the toolbar's delete, which asks first.
  dbgPERCACRPROD->AllowDelete = false;
  medFilialAcr->OnChange = [this](QObject*) { edtFilialAcr->clear(); };
  medFilialAcr->OnExit = [this](QObject*) { FilialProduto(); };
  btnFilialAcr->setAssociate(medFilialAcr);
  btnFilialAcr->Title = "Filial";
  btnFilialAcr->DataSource = &dtsFilialAcr;
  btnFilialAcr->EmptyError = "Não há filial cadastrado.";
  btnFilialAcr->OnBeforePesq = [this](QObject*, bool& c) { btnFilialAcrBeforePesq(c); };
  btnFilialAcr->OnAfterPesq = [this](QObject*) { btnFilialAcrAfterPesq(); };
  watchPanel(
      pnlFilialAcr, [this] { pnlFilialAcrEnter(); }, [this] { pnlFilialAcrExit(); });
}

void pagProduto::Detach() {
  for (TClientDataSet* c : {&cdsCadProduto, &cdsPERCACRPROD})
    c->BeforeInsert = c->AfterInsert = c->BeforeEdit = c->BeforePost = c->AfterPost = c->AfterDelete = c->AfterCancel =
        nullptr;
  salvaCadProduto_ = nullptr;
}

void pagProduto::watchPanel(QWidget* panel, std::function<void()> enter, std::function<void()> leave) {
  auto inside = std::make_shared<bool>(false);
  // The focus as it stands when the signal arrives: a control that refused its exit has taken
  // it back by then, and that is no move out of the panel.
  connect(qApp, &QApplication::focusChanged, this, [=](QWidget*, QWidget*) {
    QWidget* f = QApplication::focusWidget();
    if (!f || f->window() != panel->window()) return;
    const bool now = panel->isAncestorOf(f);
    if (now == *inside) return;
    *inside = now;
    guarded(now ? enter : leave);
  });
}

void pagProduto::ApplyProductMask(const std::string& mask) {
  mask_ = mask;
  PutMask(cdsCadProduto, "CDARVPROD", mask);
  PutMask(cdsPERCACRPROD, "CDARVPROD", mask);
  PutMask(qryProdutoAcr.Query(), "CDARVPROD", mask);
  // The code columns hold the longest code as masked ("01.01.001.0001"), not only its digits.
  std::size_t places = 0;
  const std::string picture = mask.substr(0, mask.find(';'));
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] == '\\') ++i;
    else if (std::string_view("09#LlAaCc").find(picture[i]) != std::string_view::npos) ++places;
  }
  const QString widest = QString::fromStdString(FormatMaskText(mask, std::string(places, '8')));
  for (TDBGrid* g : {dbgProdCdBarra, dbgPERCACRPROD}) g->FitColumnToText("CDARVPROD", widest);
}

bool pagProduto::ShowNode(QTreeWidgetItem* no, int) {
  TParGeralShell& s = Shell();
  const bool geraisProduto = s.EhNo(no, "Parâmetros Gerais Produto");
  if (geraisProduto || s.EhNo(no, "Produto")) {
    s.Button(TParGeralButton::ProdLoja)->setEnabled(true);
    s.ShowPage("Produto");
    SetActivePage(ntbProduto, "CodBarra");
    s.SetDataSetPadrao(&cdsCadProduto);
    if (geraisProduto) {
      Atualiza_SQL();
      btnCadAutomatico->setEnabled(true);
    }
    return true;
  }
  if (s.EhNo(no, "Percentual para Cálculo do Preço do Produto")) {
    s.ShowPage("Produto");
    SetActivePage(ntbProduto, "PrecoProduto");
    s.SetDataSetPadrao(&cdsPERCACRPROD);
    // A branch the user may change is chosen first (the list loads on leaving it); the login
    // branch of a bound module loads at once.
    s.BranchFilterRule(medFilialAcr, edtFilialAcr, btnFilialAcr, dbgPERCACRPROD, [this] {
      if (!medFilialAcr->isEnabled()) CarregaPercentuais();
    });
    return true;
  }
  return false;
}

void pagProduto::StateChanged(TParGeralToolbarState& st) {
  EnablePanel(pnlFilialAcr, st.idle && !ModuFili());
  CodeColumnWhileInserting(dbgPERCACRPROD, cdsPERCACRPROD, "CDARVPROD");
}

void pagProduto::VerifyClick() {
  if (Tree().ShowsPage("Produto") && ShowsPage(ntbProduto, "PrecoProduto")) CarregaPercentuais();
  Atualiza_SQL();
}

// ---------------------------------------------------------------- product grid

void pagProduto::Atualiza_SQL() {
  std::string nivel = rbtNivel->isChecked() ? speNivelProd->Text() : std::string();
  std::string todos = "T";
  Data().Load(cdsCadProduto, "GetCadProduto", {FiliProc(), std::to_string(GetTtNiveis()), nivel, todos});
}

void pagProduto::rbtTodosProdutoClick() {
  speNivelProd->setEnabled(false);
  speNivelProd->setValue(1);
}

void pagProduto::rbtNivelClick() { speNivelProd->setEnabled(true); }

// A record being edited is never thrown away: the focus can land in the filter when the tree
// it came from is locked by the edit.
void pagProduto::panFiltroEnter() {
  if (cdsCadProduto.Active() && !Editing(cdsCadProduto)) EmptyWithoutLog(cdsCadProduto);
}

void pagProduto::panFiltroExit() { Atualiza_SQL(); }

void pagProduto::dbgProdCdBarraKeyPress(QChar& key) {
  TField* f = dbgProdCdBarra->SelectedField();
  if (!f || !semDigitacao(f->FieldName())) return;
  const ushort c = key.unicode();
  if (c == 9 || c == 13 || (c >= 37 && c <= 40)) return;
  key = QChar();
}

void pagProduto::cdsCadProdutoBeforeInsert(TDataSet&) { Abort(); }

void pagProduto::cdsCadProdutoBeforePost(TDataSet& ds) {
  TField& barra = ds.FieldByName("CDBARPRODUTO");
  if (barra.OldValue() != barra.Value()) {
    qryCdBarra.Close();
    qryCdBarra.ParamByName("P_CDBARPRODUTO").setValue(barra.Value());
    qryCdBarra.Open();
    if (!qryCdBarra.IsEmpty()) MensErro(Tela().Messages().Msg("CDBAR_CAD"));
  }
  TField& tara = ds.FieldByName("QTTARAPROD");
  if (tara.AsFloat() == 0) tara.setAsFloat(0);
}

// The shell's save, then the local copy of the products is told (not after a refused save).
void pagProduto::cdsCadProdutoAfterPost(TDataSet& ds) {
  if (salvaCadProduto_) salvaCadProduto_(ds);
  AtualizaLocalCache({"PRODUTO"});
}

void pagProduto::btnCadAutomaticoClick() { Cli_vnd05510::CriaCadaAutoP(); }

void pagProduto::SimNaoGetText(TField& sender, std::string& text, bool) {
  if (sender.IsNull() || sender.AsString().empty()) text.clear();
  else text = Tela().Messages().Msg(sender.AsString() == "S" ? "S" : "N");
}

void pagProduto::SimNaoSetText(TField& sender, const std::string& text) {
  sender.setAsString(text == Tela().Messages().Msg("S") ? "S" : "N");
}

// ---------------------------------------------------------------- percentages

void pagProduto::CarregaPercentuais() {
  LoadForBranch(medFilialAcr, cdsPERCACRPROD, "getPERCACRPROD");
  if (!mask_.empty()) PutMask(cdsPERCACRPROD, "CDARVPROD", mask_);
}

void pagProduto::FilialProduto() { Branches().VdFilial(medFilialAcr, edtFilialAcr); }

void pagProduto::pnlFilialAcrEnter() { cdsPERCACRPROD.Close(); }

void pagProduto::pnlFilialAcrExit() { CarregaPercentuais(); }

void pagProduto::btnFilialAcrBeforePesq(bool&) {
  qryFilialAcr.Close();
  qryFilialAcr.ParamByName("P_CDFILIAL").setAsString("");
  qryFilialAcr.ParamByName("P_TCDFILIAL").setAsString("T");
  qryFilialAcr.Open();
}

void pagProduto::btnFilialAcrAfterPesq() {
  medFilialAcr->SetText(qryFilialAcr.FieldByName("CDFILIAL").AsString());
  edtFilialAcr->setText(QString::fromStdString(qryFilialAcr.FieldByName("NMFILIAL").AsString()));
}

void pagProduto::dbgPERCACRPRODEnter() {
  if (!EmptyString(medFilialAcr->Text())) return;
  medFilialAcr->setFocus();
  MensErro(Tela().Messages().Msg("FILINF"));
}

void pagProduto::dbgPERCACRPRODEditButtonClick() {
  TField* f = dbgPERCACRPROD->SelectedField();
  if (!f || !sameText(f->FieldName(), "CDARVPROD")) return;
  qryProdutoAcr.Close();
  qryProdutoAcr.ParamByName("TCDARVPROD").setAsString("T");
  qryProdutoAcr.ParamByName("CDARVPROD").setAsString("");
  qryProdutoAcr.Open();
  if (!mask_.empty()) PutMask(qryProdutoAcr.Query(), "CDARVPROD", mask_);
  if (!Pesquisar_Plus(dtsProdutoAcr, Tela().Messages().Msg("Produto"))) return;
  if (!Editing(cdsPERCACRPROD)) cdsPERCACRPROD.Edit();
  cdsPERCACRPROD.FieldByName("CDARVPROD").setAsString(qryProdutoAcr.FieldByName("CDARVPROD").AsString());
  cdsPERCACRPROD.FieldByName("NMPRODUTO").setAsString(qryProdutoAcr.FieldByName("NMPRODUTO").AsString());
}

// The grid reports the exit once the new column is current: the column left is the one last
// entered.
void pagProduto::dbgPERCACRPRODColExit() {
  const int deixada = colPercentual_;
  colPercentual_ = dbgPERCACRPROD->SelectedIndex();
  if (deixada < 0 || deixada >= int(dbgPERCACRPROD->Columns().size())) return;
  if (sameText(dbgPERCACRPROD->Columns()[std::size_t(deixada)].FieldName, "CDARVPROD") && Editing(cdsPERCACRPROD))
    Vd_ProdutoAcr(vpSaida);
}

void pagProduto::cdsPERCACRPRODAfterInsert(TDataSet& ds) {
  ds.FieldByName("CDFILIAL").setAsString(medFilialAcr->Text());
  dbgPERCACRPROD->setSelectedIndex(IndiceCol(dbgPERCACRPROD, "CDARVPROD"));
  colPercentual_ = dbgPERCACRPROD->SelectedIndex();
}

void pagProduto::cdsPERCACRPRODBeforeEdit(TDataSet&) {
  dbgPERCACRPROD->setSelectedIndex(IndiceCol(dbgPERCACRPROD, "VRPERCPREPRO"));
  colPercentual_ = dbgPERCACRPROD->SelectedIndex();
}

void pagProduto::Vd_ProdutoAcr(TModoProduto modo) {
  TMessages& msg = Tela().Messages();
  try {
    const std::string codigo = AllTrim(cdsPERCACRPROD.FieldByName("CDARVPROD").AsString());
    if (codigo.empty()) {
      if (modo == vpPost) MensErro(msg.Msg("PRODINF"));
      return;
    }
    qryProdutoAcr.Close();
    qryProdutoAcr.ParamByName("TCDARVPROD").setAsString("");
    qryProdutoAcr.ParamByName("CDARVPROD").setAsString(codigo);
    qryProdutoAcr.Open();
    if (qryProdutoAcr.IsEmpty()) MensErro(msg.Msg("PRODNCAD"));
    if (cdsPERCACRPROD.State() == TDataSetState::dsInsert) {
      cdsValPERCACRPROD.setData(CheckResultServ(
          Tela().NetParGeral().Call("getValPERCACRPROD",
                                    {medFilialAcr->Text(), qryProdutoAcr.FieldByName("CDARVPROD").AsString()}),
          true, 0));
      if (!cdsValPERCACRPROD.IsEmpty()) MensErro(msg.Msg("PRODUTOJCAD"));
    }
    for (const char* f : {"CDARVPROD", "CDPRODUTO", "NMPRODUTO"})
      cdsPERCACRPROD.FieldByName(f).setAsString(qryProdutoAcr.FieldByName(f).AsString());
  } catch (...) {
    dbgPERCACRPROD->setFocus();
    dbgPERCACRPROD->setSelectedIndex(IndiceCol(dbgPERCACRPROD, "CDARVPROD"));
    throw;
  }
}

void pagProduto::cdsPERCACRPRODBeforePost(TDataSet& ds) {
  Vd_ProdutoAcr(vpPost);
  if (ds.FieldByName("VRPERCPREPRO").AsFloat() == 0) {
    dbgPERCACRPROD->setSelectedIndex(IndiceCol(dbgPERCACRPROD, "VRPERCPREPRO"));
    MensErro(Tela().Messages().Msg("PERCENTUAL"));
  }
}
