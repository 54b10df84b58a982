#include "Cli_vnd08500/unit.h"

#include "Cli_vnd08500/frm_par_geral.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08500 {

TfrmParGeral* frmParGeral = nullptr;
bool boIdCriado = false;
bool boPrimVez = false;
bool boPrVez = false;
std::string stFilial, stTFilial;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFilial);
  vnd::unit::release(stTFilial);
}

void criaParGeral() {
  vnd::unit::showChildSingle(frmParGeral, boIdCriado, [] { return CreateForm<TfrmParGeral>(); });
}

void IniProc() { criaParGeral(); }

}  // namespace Cli_vnd08500
