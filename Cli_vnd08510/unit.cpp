/*
 * Holds the screen's shared state and opens it: CriaCadAutoCons gives showModalSingle the pointer,
 * the flag and a function that builds the form.
 */
#include "Cli_vnd08510/unit.h"

#include "cad_aut_cons.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08510 {

TfrmCadAutCons* frmCadAutCons = nullptr;
bool boIdCriado = false;
bool boPrimVez = false;
std::string stCliente;
std::string stConsumidor;
std::function<void()> AoFechar;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stCliente);
  vnd::unit::release(stConsumidor);
  AoFechar = nullptr;
}

void CriaCadAutoCons() {
  vnd::unit::showModalSingle(frmCadAutCons, boIdCriado, [] {
    // Set before the form exists, so its first FormActivate empties the selections.
    boPrimVez = true;
    return CreateForm<TfrmCadAutCons>(mainWindow());
  });
}

}  // namespace Cli_vnd08510
