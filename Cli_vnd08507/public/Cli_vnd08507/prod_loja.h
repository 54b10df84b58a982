// What the products-per-store touch screens share: their modal run, the products-per-store screen
// as the registration and change screens see it, the branch and store shown on those screens, and
// server loads with the busy animation and the touch result check. The products-per-store screen
// (Cli_vnd08506) opens this unit's screens, so what they need of it is declared here and
// registered by that screen while it exists.
#pragma once

#include <QLabel>
#include <string>

#include "frame/data/busy.h"
#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/platform.h"
#include "frame/ui/touch.h"
#include "frame/ui/unit_support.h"

namespace prodLoja {

// Modal run of a touch screen, one instance while `exists` holds: created (under the hourglass)
// when missing, shown modally, then freed; the screen's destructor clears the unit's flag and
// pointer. A nested call while it shows brings it to the front. Returns the modal result.
template <class Screen, class Make>
int runTouchModal(Screen*& instance, bool& exists, Make make) {
  const int result = vnd::unit::showModalSingle(instance, exists, make, false);
  // A nested call only brought the showing screen to the front: that one is not done yet.
  if (instance && !instance->isVisible()) delete instance;
  return result;
}

// The products-per-store screen beneath the registration and change screens: the branch and the
// store chosen there, the connection its product lists come from, and its list of the store's
// products (the change screen starts on its current row and reloads it after a save).
class TListaProdLoja {
 public:
  virtual ~TListaProdLoja() = default;
  virtual const std::string& CdFilial() const = 0;
  virtual const std::string& NmFilial() const = 0;
  virtual const std::string& CdLoja() const = 0;
  virtual const std::string& NmLoja() const = 0;
  virtual TNetConnection& NetPesqProduto() = 0;  // "Vnd08500.rdmParametrosImposto"
  virtual TClientDataSet& ProdutosDaLoja() = 0;  // cdsProdLoja
};

// The products-per-store screen that exists now (nullptr when none): it registers itself when
// it is created and leaves when it is freed.
TListaProdLoja* lista();
void registraLista(TListaProdLoja* tela);

// Shows the branch and the store chosen on the products-per-store screen (nothing without it).
void showSelection(QLabel* filial, QLabel* loja);

// code + " - " + name, or empty when there is no code.
QString codeName(const std::string& code, const std::string& name);

// Opens a connection to `serverName` with the platform's address (busy animation kind 0).
void openConnection(TNetConnection& net, const char* serverName);
void closeConnection(TNetConnection& net);
// Loads the reply of `method` into `cds` (busy animation kind 1; a refused reply is shown in
// touch size and raised).
void loadTouch(TClientDataSet& cds, TNetConnection& net, const char* method, RpcArgs args = {});
// A status call: the reply is checked, nothing else.
void callTouch(TNetConnection& net, const char* method, RpcArgs args);

}  // namespace prodLoja
