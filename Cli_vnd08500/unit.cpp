/*
 * Opens the parameter screen as a single child window and offers the open instance to other units,
 * through one pointer and one flag kept here.
 */
#include "Cli_vnd08500/unit.h"

#include "frame/ui/unit_support.h"
#include "frm_par_geral.h"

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

// Both the flag and the pointer must be set, so a caller gets nullptr and never a half-known
// screen.
TParGeralAberta* parGeralAberta() { return boIdCriado && frmParGeral ? &frmParGeral->Aberta() : nullptr; }

void criaParGeral() {
  vnd::unit::showChildSingle(frmParGeral, boIdCriado, [] {
    auto* screen = CreateForm<TfrmParGeral>();
    // The automatic product change works with the open screen.
    Cli_vnd05510::registraParGeral(&screen->ParaAlteracaoAutomatica());
    return screen;
  });
}

void IniProc() { criaParGeral(); }

}  // namespace Cli_vnd08500
