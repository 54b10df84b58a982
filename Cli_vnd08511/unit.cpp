/*
 * Opens the two dialogs modally, each built, prepared and shown within one call and destroyed when
 * it returns.
 */
#include "Cli_vnd08511/unit.h"

#include <memory>

#include "comp_config.h"
#include "copia_sel.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08511 {

void initialization() { vnd::unit::trace("init", kUnitName); }
void finalization() { vnd::unit::trace("fini", kUnitName); }

void CriaCompConfig(const std::string& stTipo, const std::string& stCdFilial, const std::string& stCodigo) {
  std::unique_ptr<TfrmCompConfig> f;
  {
    // The inner block ends the wait cursor before exec, so it covers construction and loading but
    // not the time the user works in the dialog.
    vnd::unit::WaitCursor cursor;
    f = std::make_unique<TfrmCompConfig>(nullptr);
    f->Prepara(stTipo, stCdFilial, stCodigo);
  }
  f->exec();
}

bool CriaCopiaSelecionada(const std::string& stTipo, const std::string& stCdFilial, const std::string& stCodigo) {
  std::unique_ptr<TfrmCopiaSel> f;
  {
    vnd::unit::WaitCursor cursor;
    f = std::make_unique<TfrmCopiaSel>(nullptr);
    f->Prepara(stTipo, stCdFilial, stCodigo);
  }
  f->exec();
  return f->aplicado;
}

}  // namespace Cli_vnd08511
