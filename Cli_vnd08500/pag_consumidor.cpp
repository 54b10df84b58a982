// Page "Consumidor": the node rules, the client filter and the rule columns. The consumer
// details are built on this page's own layout.
#include "Cli_vnd08500/pag_consumidor.h"

#include <QStackedWidget>
#include <QToolButton>

#include "frame/ui/consist.h"
#include "frame/ui/grid.h"

pagConsumidor::pagConsumidor(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagConsumidor") {
  Ui::pagConsumidor::setupUi(host);
  dbgConsumidor->SetReadOnly(true);
  dbgConsumidor->setRowSelect(true);
}

void pagConsumidor::Prepare() { dbnConsumidor->bind(&dtsConsumidor); }

bool pagConsumidor::ShowNode(QTreeWidgetItem* no, int nivel) {
  TParGeralShell& s = Shell();
  if (s.EhNo(no, "Consumidor") && nivel == 0) {
    s.ShowPage("Consumidor");
    pgcConsumidor->setCurrentWidget(tshConsumidor);
    s.SetDataSetPadrao(&cdsConsumidor);
    // Emptying the client list is no deletion of clients: nothing may reach SetCliente.
    if (TClientDataSet* clientes = s.DataSetByName("cdsCliente"); clientes && clientes->Active())
      EmptyWithoutLog(*clientes);
    EntraFiltroCliente();
    s.Button(TParGeralButton::Alterar)->setEnabled(false);
    return true;
  }
  const bool regra = s.EhNo(no, "Regra Consumo");
  if (regra || s.EhNo(no, "Saldo")) {
    s.ShowPage("Consumidor");
    SetActivePage(ntbConsumidor, regra ? "RegraConsumo" : "Saldo");
    s.SetDataSetPadrao(&cdsConsumidor);
    applyConsumerRule();
    if (regra) ControlaItens();
    return true;
  }
  return false;
}

// After the client page loads its clients, the client filter takes the current client's mask.
void pagConsumidor::DataLoaded(TClientDataSet& cds) {
  if (cds.Name() != "cdsCliente") return;
  if (TField* t = cds.FindField("IDTPIJURCLIE")) medCdCliente->setEditMask(PictPess(t->AsString()));
}

void pagConsumidor::StateChanged(TParGeralToolbarState& st) { pnlClieCons->setEnabled(st.idle); }

void pagConsumidor::applyConsumerRule() {
  if (!cdsConsumidor.Active() || cdsConsumidor.IsEmpty()) {
    pgcConsumidor->setCurrentWidget(tshConsumidor);
    EntraFiltroCliente();
  } else {
    pgcConsumidor->setTabEnabled(pgcConsumidor->indexOf(tshParConsumo), true);
    pgcConsumidor->setCurrentWidget(tshParConsumo);
  }
}

void pagConsumidor::EntraFiltroCliente() {
  if (medCdCliente->isEnabled()) medCdCliente->setFocus();
}

// Only the columns of the current rule's type are shown in the rule-items grid.
void pagConsumidor::ControlaItens() {
  if (!Shell().ShowsPage("Consumidor") || !ShowsPage(ntbConsumidor, "RegraConsumo")) return;
  std::string regra;
  if (cdsConsumidor.Active() && !cdsConsumidor.IsEmpty())
    if (TField* f = cdsConsumidor.FindField("CDREGRACONS")) regra = f->AsString();
  Shell().Load(cdsPesqConsumo, "GetPesqConsumo", {regra});
  for (const char* c : {"IDDIASEITREG", "NRTURNO", "DSTURNO", "HRINIITREG", "HRFIMITREG", "QTLIMITREG", "VRLIMITREG",
                        "IDLIEXTITREG"})
    dbgItRegraCons->setColumnVisible(c, false);
  TField* tipo = cdsPesqConsumo.IsEmpty() ? nullptr : cdsPesqConsumo.FindField("IDTIPREGCONS");
  const std::string t = tipo ? tipo->AsString() : std::string();
  std::vector<const char*> mostra;
  if (t == "1") mostra = {"IDDIASEITREG", "QTLIMITREG", "VRLIMITREG"};
  else if (t == "2") mostra = {"HRINIITREG", "HRFIMITREG", "VRLIMITREG", "IDLIEXTITREG"};
  else if (t == "3") mostra = {"NRTURNO", "DSTURNO", "QTLIMITREG", "VRLIMITREG"};
  for (const char* c : mostra) dbgItRegraCons->setColumnVisible(c, true);
}
