#include "Cli_vnd08509/unit.h"

#include "Cli_vnd08506/prod_loja_support.h"
#include "Cli_vnd08509/localizar.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08509 {

Tfrmlocalizar* frmlocalizar = nullptr;
bool boIdCriado = false;
QWidget* frmPadraoAux = nullptr;
QWidget* dbgPadraoAux = nullptr;
std::string stCampo;
std::string stConteudo;
std::string stImagem;
std::string stMensagem;
std::string stRetorna;
int InPosicao = 0;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stCampo);
  vnd::unit::release(stConteudo);
  vnd::unit::release(stImagem);
  vnd::unit::release(stMensagem);
  vnd::unit::release(stRetorna);
}

std::string CriaLocalizar(QWidget* frmPadrao, QWidget* dbgPadrao, TClientDataSet* cdsPadrao,
                          const std::string& stFigura, const std::string& stMsg) {
  stImagem = stFigura;
  stMensagem = stMsg;
  stRetorna.clear();
  QWidget* parent = frmPadrao ? frmPadrao : mainWindow();
  prodLoja::runTouchModal(frmlocalizar, boIdCriado, [&] {
    auto* screen = CreateForm<Tfrmlocalizar>(parent);
    frmPadraoAux = frmPadrao;
    dbgPadraoAux = dbgPadrao;
    if (cdsPadrao) screen->IniciaPesquisa(*cdsPadrao);
    return screen;
  });
  return stRetorna;
}

}  // namespace Cli_vnd08509
