/*
 * Opens the tax registration and export form as a modal screen on the requested page.
 * CriaCadAutImp first checks the link that the parameter screen fills, and shows a message instead
 * when it is incomplete.
 */
#include "Cli_vnd08503/unit.h"

#include "cad_autom_imp.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08503 {

TfrmCadAutomImp* frmCadAutomImp = nullptr;
bool boIdCriado = false;
std::string stErro;

TParGeralLink& parGeralLink() {
  static TParGeralLink link;
  return link;
}

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stErro);
}

void CriaCadAutImp(int inPagina) {
  if (!parGeralLink().ligado()) {
    TMessages msg;
    msg.LoadFromResource(QStringLiteral(":/Cli_vnd08503/messages.txt"));
    dialogs().message(msg.Msg("PARGERAL_FECHADA"), TMsgDlgType::mtInformation, mbOK);
    return;
  }
  vnd::unit::showModalSingle(
      frmCadAutomImp, boIdCriado,
      [inPagina] {
        auto* s = CreateForm<TfrmCadAutomImp>(mainWindow());
        // The page is chosen inside the creation callback, so it is set before the form appears.
        s->MostraPagina(inPagina);
        return s;
      },
      false);
}

}  // namespace Cli_vnd08503
