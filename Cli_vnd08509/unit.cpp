#include "Cli_vnd08509/unit.h"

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
  // Modal, no window-state change; stores stImagem and stMensagem, then the caller in
  // frmPadraoAux and dbgPadraoAux.
  (void)frmPadrao; (void)dbgPadrao; (void)cdsPadrao; (void)stFigura; (void)stMsg;
  vnd::unit::refuseUnavailable(kCaption);
  return {};
}

}  // namespace Cli_vnd08509
