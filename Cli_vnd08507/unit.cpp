#include "Cli_vnd08507/unit.h"

#include "Cli_vnd08506/prod_loja_support.h"
#include "Cli_vnd08507/cad_auto_prod_loja.h"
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
  stFigCadAuto = stFigura;
  boRetorno = false;
  prodLoja::runTouchModal(frmCadAutoProdLoja, boIdCriado, [] { return CreateForm<TfrmCadAutoProdLoja>(mainWindow()); });
  return boRetorno;
}

}  // namespace Cli_vnd08507
