#include "Cli_vnd08507/unit.h"

#include "frame/ui/unit_support.h"

namespace Cli_vnd08507 {

TfrmCadAutoProdLoja* frmCadAutoProdLoja = nullptr;
bool boIdCriado = false;
bool boRetorno = false;
std::string stFigCadAuto;
std::string stCodProdIni;
std::string stCodProdFin;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFigCadAuto);
  vnd::unit::release(stCodProdIni);
  vnd::unit::release(stCodProdFin);
}

bool CriaCadAutoProdutoLoja(const std::string& stFigura) {
  // Modal, no window-state change; stores the picture in stFigCadAuto first.
  (void)stFigura;
  vnd::unit::refuseUnavailable(kCaption);
  return false;
}

}  // namespace Cli_vnd08507
