#include "Cli_vnd08505/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08505 {

TfrmExpConfCaix* frmExpConfCaix = nullptr;

void initialization() {
  vnd::unit::trace("init", kUnitName);
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
}

void CriaExpConfCaixa(const std::string& stParam, const std::string& stCdCaixa, const std::string& stCdFilial) {
  // Keeps no flag: the screen lives only for this call and is released on every path.
  (void)stParam; (void)stCdCaixa; (void)stCdFilial;
  vnd::unit::refuseUnavailable(kCaption);
}

}  // namespace Cli_vnd08505
