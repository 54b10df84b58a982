// What the four products-per-store touch screens share: their modal run, the big captions and
// displays, server loads with the busy animation and the touch result check, and the product
// list fields of the range and product choices.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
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
  QPointer<Screen> screen;
  {
    vnd::unit::WaitCursor cursor;
    if (!exists || !instance) {
      instance = make();
      exists = true;
    }
    screen = instance;
  }
  if (screen->isVisible()) {
    screen->raise();
    screen->activateWindow();
    return 0;
  }
  const int result = screen->exec();
  delete screen.data();
  return result;
}

// Caption beside a display ("Filial :").
QLabel* makeCaption(QWidget* parent, const QString& text);
// A read-only display of a chosen value: framed, large, at least a finger high.
QLabel* makeDisplay(QWidget* parent, const char* name);
// A touch button named `name`; `key` overrides the '&' letter of the caption.
TTouchButton* makeButton(QWidget* parent, const char* name, const QString& caption, QChar key = {},
                         const QString& hint = {});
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

// CDPRODUTO (hidden), CDARVPROD "Código", NMPRODUTO "Nome": the product lists of the choices.
void declareProductList(TClientDataSet& cds);

}  // namespace prodLoja
