#include "Cli_vnd08508/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08508 {

TfrmAlteraProdLoja* frmAlteraProdLoja = nullptr;
bool boCriado = false;
bool boRetorno = false;
int inTipoAlter = 0;
std::string stFigFundo;
std::string stAuxCdProduto;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFigFundo);
  vnd::unit::release(stAuxCdProduto);
}

bool CriaCadProdutoLoja(int inTipo, const std::string& stFigura) {
  // Modal, no window-state change; stores inTipoAlter and stFigFundo first.
  (void)inTipo; (void)stFigura;
  vnd::unit::refuseUnavailable(kCaption);
  return false;
}

}  // namespace Cli_vnd08508
