// What the four products-per-store touch screens share: their modal run, the branch and store
// shown on the registration screens, and server loads with the busy animation and the touch
// result check.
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
