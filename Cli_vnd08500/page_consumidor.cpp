// Page "Consumidor": the client filter and the rule columns the shell drives. The consumer
// details are built on this page's own layout.
#include <QStackedWidget>

#include "Cli_vnd08500/frm_par_geral.h"
#include "frame/data/busy.h"

void TfrmParGeral::EntraFiltroCliente() {
  if (medCdCliente->isEnabled()) medCdCliente->setFocus();
}

// Only the columns of the current rule's type are shown in the rule-items grid.
void TfrmParGeral::ControlaItens() {
  if (!ShowsPage(ntbParGeral, "Consumidor") || !ShowsPage(ntbConsumidor, "RegraConsumo")) return;
  std::string regra;
  if (cdsConsumidor.Active() && !cdsConsumidor.IsEmpty())
    if (TField* f = cdsConsumidor.FindField("CDREGRACONS")) regra = f->AsString();
  {
    BusyScope busy(1);
    cdsPesqConsumo.setData(CheckResultServ(netPargeral.Call("GetPesqConsumo", {regra}), true, 0));
  }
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
