/*
 * Runs the automatic registration screen for one branch and store and hands back its result
 * through boRetorno. CriaCadAutoProdutoLoja takes the pair from the registered list screen when a
 * store is chosen there; otherwise PedeFilialLoja asks for it with two pick lists. The pair and
 * the picture are namespace variables, so they are filled before the screen is created.
 */
#include "Cli_vnd08507/unit.h"

#include "Cli_vnd08507/prod_loja.h"
#include "cad_auto_prod_loja.h"
#include "frame/ui/guard.h"
#include "frame/ui/messages.h"
#include "frame/ui/search.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08507 {

TfrmCadAutoProdLoja* frmCadAutoProdLoja = nullptr;
bool boIdCriado = false;
bool boRetorno = false;
std::string stFigCadAuto;
std::string stCodProdIni;
std::string stCodProdFin;
std::string stCdFilial, stNmFilial, stCdLoja, stNmLoja;

void initialization() {
  vnd::unit::trace("init", kUnitName);
  boIdCriado = false;
}

void finalization() {
  vnd::unit::trace("fini", kUnitName);
  vnd::unit::release(stFigCadAuto);
  vnd::unit::release(stCodProdIni);
  vnd::unit::release(stCodProdFin);
  for (std::string* s : {&stCdFilial, &stNmFilial, &stCdLoja, &stNmLoja}) vnd::unit::release(*s);
}

namespace {
// The branch and then the store, picked from the server's lists as on the products-per-store
// screen. True when both were chosen.
bool PedeFilialLoja() {
  TMessages msg;
  msg.LoadFromResource(QStringLiteral(":/Cli_vnd08507/messages.txt"));
  TNetConnection net;
  TClientDataSet cdsFilial("cdsFilial"), cdsLoja("cdsLoja");
  // Set as the last step below, so a cancelled list, a branch without stores or a failed load
  // leaves it false.
  bool chosen = false;
  guarded([&] {
    prodLoja::openConnection(net, "Vnd08500.rdmProdutoLoja");
    prodLoja::loadTouch(cdsFilial, net, "getFilial");
    cdsFilial.FieldByName("CDFILIAL").DisplayLabel = "Código";
    cdsFilial.FieldByName("NMFILIAL").DisplayLabel = "Nome";
    if (!Pesquisa(cdsFilial, stFigCadAuto, msg.Msg("Fili"))) return;
    const std::string filial = cdsFilial.FieldByName("CDFILIAL").AsString();
    prodLoja::loadTouch(cdsLoja, net, "getLoja", {filial});
    if (cdsLoja.IsEmpty()) {
      TouchMessageDlg(msg.Msg("Lojas_NCad"), TMsgDlgType::mtInformation, mbOK);
      return;
    }
    cdsLoja.FieldByName("CDLOJA").DisplayLabel = "Código";
    cdsLoja.FieldByName("NMLOJA").DisplayLabel = "Nome";
    if (!Pesquisa(cdsLoja, stFigCadAuto, msg.Msg("loj"))) return;
    // The four strings are written together once both picks are made, so cancelling the store list
    // leaves them empty, as the caller cleared them.
    stCdFilial = filial;
    stNmFilial = cdsFilial.FieldByName("NMFILIAL").AsString();
    stCdLoja = cdsLoja.FieldByName("CDLOJA").AsString();
    stNmLoja = cdsLoja.FieldByName("NMLOJA").AsString();
    chosen = true;
  });
  // The early returns above leave only the lambda, so the connection is closed after a cancelled
  // pick too.
  prodLoja::closeConnection(net);
  return chosen;
}
}  // namespace

bool CriaCadAutoProdutoLoja(const std::string& stFigura) {
  stFigCadAuto = stFigura;
  boRetorno = false;
  // Drops the pair of the previous run, so a cancelled pick does not leave the old store in place.
  for (std::string* s : {&stCdFilial, &stNmFilial, &stCdLoja, &stNmLoja}) s->clear();
  const prodLoja::TListaProdLoja* lista = prodLoja::lista();
  // A list screen with no store chosen counts as none: its branch is not taken over and both are
  // asked for.
  if (lista && !lista->CdLoja().empty()) {
    stCdFilial = lista->CdFilial();
    stNmFilial = lista->NmFilial();
    stCdLoja = lista->CdLoja();
    stNmLoja = lista->NmLoja();
  } else if (!PedeFilialLoja()) {
    // Opened on its own and no store chosen: a screen whose store cannot be filled is not shown.
    return false;
  }
  prodLoja::runTouchModal(frmCadAutoProdLoja, boIdCriado, [] { return CreateForm<TfrmCadAutoProdLoja>(mainWindow()); });
  return boRetorno;
}

}  // namespace Cli_vnd08507
