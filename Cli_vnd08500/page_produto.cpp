// Page "Produto": the product list refresh and the price-percentage list the shell drives. The
// product and percentage details are built on this page's own layout.
#include "Cli_vnd08500/frm_par_geral.h"
#include "frame/data/busy.h"
#include "frame/ui/consist.h"
#include "frame/ui/platform.h"

// All levels of the product tree for the login branch.
void TfrmParGeral::Atualiza_SQL() {
  std::string nivel, todos = "T";
  BusyScope busy(1);
  cdsCadProduto.setData(CheckResultServ(
      netPargeral.Call("GetCadProduto", {FiliProc(), std::to_string(GetTtNiveis()), nivel, todos}), true, 0));
}

void TfrmParGeral::CarregaPercentuais() {
  const std::string filial = Ajusta(medFilPerc->Text(), 4);
  if (EmptyString(filial)) return;
  medFilPerc->SetText(filial);
  BusyScope busy(1);
  cdsPERCACRPROD.setData(CheckResultServ(netPargeral.Call("getPERCACRPROD", {filial}), true, 0));
}

void TfrmParGeral::medFilPercExit(QObject*) { CarregaPercentuais(); }
