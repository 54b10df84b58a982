// Page "Caixa": the list of the branch's registers, loaded for the register page's branch filter.
// The register details are built on this page's own layout.
#include "Cli_vnd08500/frm_par_geral.h"
#include "frame/data/busy.h"
#include "frame/ui/consist.h"

void TfrmParGeral::CarregaCaixas() {
  const std::string filial = Ajusta(medFil->Text(), 4);
  if (EmptyString(filial)) return;
  medFil->SetText(filial);
  BusyScope busy(1);
  cdsCaixa.setData(CheckResultServ(netPargeral.Call("GetCaixa", {filial}), true, 0));
}

// The register page's filter panel gets the focus (its branch edit when it may be changed).
void TfrmParGeral::EntraFiltroCaixa() {
  if (medFil->isEnabled()) medFil->setFocus();
}
