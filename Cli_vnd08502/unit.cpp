/*
 * Opens the registration screen modally, but only once the parameter screen is found to offer a
 * branch and store to write.
 */
#include "Cli_vnd08502/unit.h"

#include "cad_aut_cons_min.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08502 {

TfrmCadAutConsMin* frmCadAutConsMin = nullptr;
bool boStCriado = false;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boStCriado = false;
}

void finalization() { vnd::unit::trace("fini", kUnitName); }

void CriaCadConsumaMin() {
  // AlvoParGeral tests the same two conditions again when the user confirms.
  if (const std::string recusa = TfrmCadAutConsMin::RecusaSemAlvo(); !recusa.empty()) {
    dialogs().message(recusa, TMsgDlgType::mtWarning, mbOK);
    return;
  }
  vnd::unit::showModalSingle(frmCadAutConsMin, boStCriado, [] { return CreateForm<TfrmCadAutConsMin>(mainWindow()); });
}

}  // namespace Cli_vnd08502
