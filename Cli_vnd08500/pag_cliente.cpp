// Page "Cliente": the client list loaded by its node. The client details are built on this
// page's own layout.
#include "Cli_vnd08500/pag_cliente.h"

#include "frame/ui/grid.h"

pagCliente::pagCliente(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagCliente") {
  Ui::pagCliente::setupUi(host);
  dbgCliente->SetReadOnly(true);
  dbgCliente->setRowSelect(true);
}

void pagCliente::Prepare() { dbnCliente->bind(&dtsCliente); }

bool pagCliente::ShowNode(QTreeWidgetItem* no, int) {
  if (!Shell().EhNo(no, "Cliente")) return false;
  Shell().ShowPage("Cliente");
  pgcCliente->setCurrentWidget(tshCliente);
  Shell().SetDataSetPadrao(&cdsCliente);
  Shell().Load(cdsCliente, "GetCliente");
  return true;
}
