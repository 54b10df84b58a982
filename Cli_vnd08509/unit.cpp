#include "Cli_vnd08509/unit.h"

#include "frame/ui/base_screens.h"
#include "frame/ui/unit_support.h"
#include "localizar.h"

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
  vnd::unit::showModalSingle(
      frmlocalizar, boIdCriado,
      [&] {
        auto* screen = CreateForm<Tfrmlocalizar>(parent);
        frmPadraoAux = frmPadrao;
        dbgPadraoAux = dbgPadrao;
        if (cdsPadrao) screen->IniciaPesquisa(*cdsPadrao);
        return screen;
      },
      false);
  // The run is over: the screen goes (its destructor clears the flag and the pointer). A nested
  // call only brought the showing screen to the front, and that one is not done yet.
  if (frmlocalizar && !frmlocalizar->isVisible()) delete frmlocalizar;
  return stRetorna;
}

}  // namespace Cli_vnd08509
