/*
 * Keeps the open-screen pointer, the lookup error text and the registered parameter screen, which
 * it doesn't own, and opens TfrmCadAutoma modally.
 */
#include "Cli_vnd05510/unit.h"

#include <QPointer>

#include "cad_automa.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd05510 {

TfrmCadAutoma* frmCadAutoma = nullptr;
std::string stErro;

namespace {
TParGeralProdutos* parGeral = nullptr;
}

TParGeralProdutos* parGeralAberto() { return parGeral; }

void registraParGeral(TParGeralProdutos* tela) { parGeral = tela; }

void initialization() { vnd::unit::trace("init", kUnitName); }

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stErro);
}

int CriaCadaAutoP() {
  // QPointer turns null when the screen is deleted, so the check after exec can tell that it is
  // gone.
  QPointer<TfrmCadAutoma> screen = CreateForm<TfrmCadAutoma>(mainWindow());
  frmCadAutoma = screen;
  const int result = screen->exec();
  // The screen frees itself on close.
  if (frmCadAutoma == screen.data() || !screen) frmCadAutoma = screen.data();
  return result;
}

}  // namespace Cli_vnd05510
