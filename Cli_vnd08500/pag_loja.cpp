// Page "Loja": the list of the branch's stores, loaded for the page's branch filter, and the node
// rules of the store nodes. The store details are built on this page's own layout.
#include "Cli_vnd08500/pag_loja.h"

#include <QToolButton>

#include "frame/data/busy.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"

pagLoja::pagLoja(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagLoja") {
  Ui::pagLoja::setupUi(host);
  dbgLoja->SetReadOnly(true);
  dbgLoja->setRowSelect(true);
  medFili->setEditMask(std::string("9999;0; "));
}

void pagLoja::Prepare() {
  dbnLoja->bind(&dtsParLoja);
  medFili->OnExit = [this](QObject*) { CarregaLojas(); };
  dbgLoja->OnEnter = [this](QObject*) {
    if (!cdsParLoja.Active() && !EmptyString(medFili->Text())) CarregaLojas();
  };
}

void pagLoja::CarregaLojas() { LoadForBranch(medFili, cdsParLoja, "GetParLoja"); }

void pagLoja::ApplyProductMask(const std::string& mask) {
  PutMask(qryPesqProduto.Query(), "CDARVPROD", mask);
  for (const char* f : {"CDARVCONSUM", "CDARVCONSUF", "CDARVCOUVER", "CDARVPRODCOMVEN"}) PutMask(cdsParLoja, f, mask);
}

bool pagLoja::ShowNode(QTreeWidgetItem* no, int nivel) {
  TParGeralShell& s = Shell();
  const int detalhe = pgcLoja->indexOf(tshDadosLoja);
  if (s.EhNo(no, "Loja")) {
    s.ShowPage("Loja");
    SetActivePage(ntbLoja, "PadraoLoja");
    pgcLoja->setCurrentWidget(tshLojas);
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
    applyListOrDetail();
    return true;
  }
  const bool restaurante = s.EhNo(no, "Módulo Restaurante");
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
    dbgLoja->setFocus();
  } else {
    pgcLoja->setTabEnabled(detalhe, true);
    pgcLoja->setCurrentWidget(tshDadosLoja);
  }
}

// The apportionment client's registration number takes the mask of the client page's current
// client's person type.
void pagLoja::applyRegistrationMasks() {
  TClientDataSet* clientes = Shell().DataSetByName("cdsCliente");
  TField* tipo = clientes && clientes->Active() ? clientes->FindField("IDTPIJURCLIE") : nullptr;
  const std::string mask = PictPess(tipo ? tipo->AsString() : std::string());
  if (TField* f = cdsParLoja.FindField("NRINSJURRATE")) f->EditMask = mask;
}
