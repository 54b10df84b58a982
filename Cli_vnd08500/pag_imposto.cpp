// Page "Imposto": the node rules, the toolbar rules of the tax-rate lists and the delete and
// find buttons on them. The tax details are built on this page's own layout.
#include "Cli_vnd08500/pag_imposto.h"

#include <QStackedWidget>
#include <QToolButton>

#include "Cli_vnd08500/unit.h"
#include "frame/ui/grid.h"
#include "frame/ui/messages.h"
#include "frame/ui/platform.h"
#include "frame/ui/search.h"

pagImposto::pagImposto(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagImposto") {
  Ui::pagImposto::setupUi(host);
  for (TDBGrid* g : {dbgParaImpo, dbgProdutos}) g->SetReadOnly(true);
  dbgProdutos->setRowSelect(true);
  medFilImp->setEditMask(std::string("9999;0; "));
}

void pagImposto::Prepare() { dbnImposto->bind(&dtsParaImpo); }

void pagImposto::ApplyProductMask(const std::string& mask) {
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
    s.ShowPage("Imposto");
    SetActivePage(ntbImposto, "ImpProd");
    s.SetDataSetPadrao(&cdsAliqProd);
    s.BranchFilterRule(medFilImp, edtNmFilImp, btpFilImp, dbgProdutos, [] { Cli_vnd08500::boPrVez = true; });
    return true;
  }
  return false;
}

void pagImposto::StateChanged(TParGeralToolbarState& st) {
  const bool impProd = ShowsPage(ntbImposto, "ImpProd");
  // No tax rate without a product to give it to.
  if (impProd && st.dataSet == &cdsAliqProd && (!cdsProdutos.Active() || cdsProdutos.IsEmpty())) st.insert = false;
  if (impProd && st.dataSet == &cdsProdutos && dbgProdutos->hasFocus()) st.edit = false;
  EnablePanel(pnlFilImp, st.idle && !ModuFili());
  dbgProdutos->setEnabled(!Editing(cdsAliqProd));
  dbgAliqProd->setEnabled(cdsProdutos.Active() && !cdsProdutos.IsEmpty());
  CodeColumnWhileInserting(dbgAliqProd, cdsAliqProd, "CDIMPOSTO");
}

bool pagImposto::DeleteClick() {
  if (!Shell().EhNo(Shell().CurrentNode(), "Imposto do Produto")) return false;
  if (Shell().StandardMessages().ShowMsg("Excl", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes &&
      cdsAliqProd.Active() && !cdsAliqProd.IsEmpty())
    cdsAliqProd.Delete();
  return true;
}

bool pagImposto::FindClick(TDataSet* padrao) {
  if (padrao != &cdsAliqProd) return false;
  if (cdsProdutos.Active()) Procura(cdsProdutos);
  return true;
}
