#include "Cli_vnd05510/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd05510 {

TfrmCadAutoma* frmCadAutoma = nullptr;
std::string stErro;

void initialization() {
  vnd::unit::trace("init", kUnitName);
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stErro);
}

int CriaCadaAutoP() {
  vnd::unit::refuseUnavailable(kCaption);
  return mrNone;
}

}  // namespace Cli_vnd05510
