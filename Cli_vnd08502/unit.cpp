#include "Cli_vnd08502/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08502 {

TfrmCadAutConsMin* frmCadAutConsMin = nullptr;
bool boStCriado = false;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boStCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
}

void CriaCadConsumaMin() {
  // Modal; created when boStCriado is false.
  vnd::unit::refuseUnavailable(kCaption);
}

}  // namespace Cli_vnd08502
