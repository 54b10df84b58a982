/*
 * Runs the change screen modally and returns whether it saved. The mode, the picture and the
 * result pass through namespace variables, which are set before the screen is created because its
 * handlers read them.
 */
#include "Cli_vnd08508/unit.h"

#include "Cli_vnd08507/prod_loja.h"
#include "altera_prod_loja.h"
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
  inTipoAlter = inTipo;
  stFigFundo = stFigura;
  // Stays false unless sbtconfirmaClick gets through its save.
  boRetorno = false;
  prodLoja::runTouchModal(frmAlteraProdLoja, boCriado, [] { return CreateForm<TfrmAlteraProdLoja>(mainWindow()); });
  return boRetorno;
}

}  // namespace Cli_vnd08508
