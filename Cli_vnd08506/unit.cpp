/*
 * Holds the products-per-store screen's shared pointer, created flag and background picture, and
 * runs the screen modally.
 */
#include "Cli_vnd08506/unit.h"

#include "frame/ui/unit_support.h"
#include "produto_loja.h"

namespace Cli_vnd08506 {

TfrmProdutoLoja* frmProdutoLoja = nullptr;
bool boIdCriado = false;
std::string stFigura;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFigura);
}

void CriaProdutoLoja(const std::string& stFiguraArg) {
  // Stored before the screen is created, because its FormCreate reads the picture from here.
  stFigura = stFiguraArg;
  prodLoja::runTouchModal(frmProdutoLoja, boIdCriado, [] {
    auto* screen = CreateForm<TfrmProdutoLoja>(mainWindow());
    prodLoja::registraLista(screen);
    return screen;
  });
}

}  // namespace Cli_vnd08506
