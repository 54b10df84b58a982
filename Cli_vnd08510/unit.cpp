#include "Cli_vnd08510/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08510 {

TfrmCadAutCons* frmCadAutCons = nullptr;
bool boIdCriado = false;
bool boPrimVez = false;
std::string stCliente;
std::string stConsumidor;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stCliente);
  vnd::unit::release(stConsumidor);
}

void CriaCadAutoCons() {
  // Modal; created when boIdCriado is false.
  vnd::unit::refuseUnavailable(kCaption);
}

}  // namespace Cli_vnd08510
