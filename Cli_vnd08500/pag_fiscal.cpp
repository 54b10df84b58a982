// Page "Fiscal": the record loaded by its node. The fields are built on this page's own layout.
#include "Cli_vnd08500/pag_fiscal.h"

pagFiscal::pagFiscal(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagFiscal") {
  Ui::pagFiscal::setupUi(host);
}

bool pagFiscal::ShowNode(QTreeWidgetItem* no, int) {
  if (!Shell().EhNo(no, "Fiscal")) return false;
  Shell().ShowPage("Fiscal");
  Shell().SetDataSetPadrao(&cdsParFiscal);
  Shell().Load(cdsParFiscal, "GetParFiscal");
  return true;
}
