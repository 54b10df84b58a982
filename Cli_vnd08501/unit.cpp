#include "Cli_vnd08501/unit.h"

#include "Cli_vnd08501/exibe_help.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08501 {

TfrmExibeHelp* frmExibeHelp = nullptr;
bool boIdCriado = false;
std::string stTituloL, stTextoL;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stTituloL);
  vnd::unit::release(stTextoL);
}

void criaExibeHelp(const std::string& stTitulo, const std::string& stTexto) {
  stTituloL = stTitulo;
  stTextoL = stTexto;
  vnd::unit::showModalSingle(frmExibeHelp, boIdCriado, [] { return CreateForm<TfrmExibeHelp>(mainWindow()); });
}

}  // namespace Cli_vnd08501
