// Page "Loja": the list of the branch's stores, loaded for the store page's branch filter.
// The store details are built on this page's own layout.
#include "Cli_vnd08500/frm_par_geral.h"
#include "frame/data/busy.h"
#include "frame/ui/consist.h"

void TfrmParGeral::CarregaLojas() {
  const std::string filial = Ajusta(medFili->Text(), 4);
  if (EmptyString(filial)) return;
  medFili->SetText(filial);
  BusyScope busy(1);
  cdsParLoja.setData(CheckResultServ(netPargeral.Call("GetParLoja", {filial}), true, 0));
}
