/*
 * Runs the report form as a modal dialog and returns its result.
 */
#include "Cli_vnd08504/unit.h"

#include "frame/ui/unit_support.h"
#include "frm_rel_par_venda.h"

namespace Cli_vnd08504 {

TfrmRelParVenda* frmRelParVenda = nullptr;
bool boPrimVez = false;
std::string stFilial;

void initialization() { vnd::unit::trace("init", kUnitName); }

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFilial);
}

int CriaRelParVenda() {
  // A new screen at every call; it frees itself when closed.
  QPointer<TfrmRelParVenda> screen;
  {
    vnd::unit::WaitCursor cursor;
    screen = frmRelParVenda = CreateForm<TfrmRelParVenda>(mainWindow());
  }
  vnd::unit::setWindowStateNormal(screen);
  const int result = screen->exec();
  // The QPointer turns null if the form was deleted during exec, so its address is compared only
  // while it exists; in the other case the form's destructor has already reset the global.
  if (screen && frmRelParVenda == screen) frmRelParVenda = nullptr;
  return result;
}

}  // namespace Cli_vnd08504
