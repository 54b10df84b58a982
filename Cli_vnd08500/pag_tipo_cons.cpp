// Page "Tipo de Consumidor": the list loaded by its node. The details are built on this page's
// own layout.
#include "Cli_vnd08500/pag_tipo_cons.h"

#include "frame/ui/grid.h"

pagTipoCons::pagTipoCons(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagTipoCons") {
  Ui::pagTipoCons::setupUi(host);
  dbgTipoCons->SetReadOnly(true);
  dbgTipoCons->setRowSelect(true);
}

bool pagTipoCons::ShowNode(QTreeWidgetItem* no, int) {
  if (!Shell().EhNo(no, "Tipo de Consumidor")) return false;
  Shell().ShowPage("Tipo de Consumidor");
  Shell().SetDataSetPadrao(&cdsTipoCons);
  Shell().Load(cdsTipoCons, "GetTipoCons");
  return true;
}
