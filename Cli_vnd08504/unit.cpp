#include "Cli_vnd08504/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08504 {

TfrmRelParVenda* frmRelParVenda = nullptr;
bool boPrimVez = false;
std::string stFilial;

void initialization() {
  vnd::unit::trace("init", kUnitName);
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFilial);
}

int CriaRelParVenda() {
  vnd::unit::refuseUnavailable(kCaption);
  return mrNone;
}

}  // namespace Cli_vnd08504
