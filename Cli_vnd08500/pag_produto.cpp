// Page "Produto": the node rules, the product list refresh and the price-percentage list. The
// product and percentage details are built on this page's own layout.
#include "Cli_vnd08500/pag_produto.h"

#include <QStackedWidget>
#include <QToolButton>

#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/platform.h"

pagProduto::pagProduto(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagProduto") {
  Ui::pagProduto::setupUi(host);
  dbgCadProduto->SetReadOnly(true);
  dbgCadProduto->setRowSelect(true);
  medFilPerc->setEditMask(std::string("9999;0; "));
  btnCadAutomatico->setEnabled(false);
}

void pagProduto::Prepare() {
  medFilPerc->OnExit = [this](QObject* s) { medFilPercExit(s); };
}

void pagProduto::ApplyProductMask(const std::string& mask) { PutMask(cdsCadProduto, "CDARVPROD", mask); }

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
    s.BranchFilterRule(medFilPerc, edtNmFilPerc, btpFilPerc, dbgPERCACRPROD, [this] { medFilPercExit(medFilPerc); });
    return true;
  }
  return false;
}

void pagProduto::StateChanged(TParGeralToolbarState& st) {
  EnablePanel(pnlFilPerc, st.idle && !ModuFili());
  CodeColumnWhileInserting(dbgPERCACRPROD, cdsPERCACRPROD, "CDARVPROD");
}

void pagProduto::VerifyClick() {
  if (Shell().ShowsPage("Produto") && ShowsPage(ntbProduto, "PrecoProduto")) medFilPercExit(medFilPerc);
  Atualiza_SQL();
}

// All levels of the product tree for the login branch.
void pagProduto::Atualiza_SQL() {
  std::string nivel, todos = "T";
  Shell().Load(cdsCadProduto, "GetCadProduto", {FiliProc(), std::to_string(GetTtNiveis()), nivel, todos});
}

void pagProduto::CarregaPercentuais() { LoadForBranch(medFilPerc, cdsPERCACRPROD, "getPERCACRPROD"); }

void pagProduto::medFilPercExit(QObject*) { CarregaPercentuais(); }
