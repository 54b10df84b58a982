#include "Cli_vnd08503/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08503 {

TfrmCadAutomImp* frmCadAutomImp = nullptr;
bool boIdCriado = false;
std::string stErro;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stErro);
}

void CriaCadAutImp(int inPagina) {
  // Modal, no window-state change; created when boIdCriado is false.
  (void)inPagina;
  vnd::unit::refuseUnavailable(kCaption);
}

}  // namespace Cli_vnd08503
