/*
 * Shows a help text modally, passing title and text through two globals that the screen reads in
 * its FormCreate, and serves as the viewer for field help while loaded.
 */
#include "Cli_vnd08501/unit.h"

#include "exibe_help.h"
#include "frame/ui/key_rules.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08501 {

TfrmExibeHelp* frmExibeHelp = nullptr;
bool boIdCriado = false;
std::string stTituloL, stTextoL;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
  // F1 on a field shows its help on this screen.
  setHelpViewer([](const std::string& titulo, const std::string& texto) { criaExibeHelp(titulo, texto); });
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  // Unhooked before the strings are released, so field help can no longer reach this unit.
  setHelpViewer(nullptr);
  vnd::unit::release(stTituloL);
  vnd::unit::release(stTextoL);
}

void criaExibeHelp(const std::string& stTitulo, const std::string& stTexto) {
  stTituloL = stTitulo;
  stTextoL = stTexto;
  vnd::unit::showModalSingle(frmExibeHelp, boIdCriado, [] { return CreateForm<TfrmExibeHelp>(mainWindow()); });
}

}  // namespace Cli_vnd08501
