// What the four products-per-store touch screens share: their modal run, the big captions and
// displays, server loads with the busy animation and the touch result check, and the product
// list fields of the range and product choices.
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>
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

// Caption beside a display ("Filial :"); captions of one screen share a width so the displays align.
inline constexpr int kCaptionWidth = 340;
QLabel* makeCaption(QWidget* parent, const QString& text, int minWidth = 0);
// A read-only display of a chosen value: framed, large, at least a finger high.
QLabel* makeDisplay(QWidget* parent, const char* name);
// A touch button named `name`; `key` overrides the '&' letter of the caption.
TTouchButton* makeButton(QWidget* parent, const char* name, const QString& caption, QChar key = {},
                         const QString& hint = {});
// The frame of the registration and change screens: a grid whose first rows show the branch and
// the store chosen on the products-per-store screen (captions in column 0, values over columns
// 1 and 2); the caller adds its own rows from row 2 on. Returns the grid, already in `main`.
QGridLayout* addSelectionRows(QWidget* screen, QVBoxLayout* main, QLabel*& filial, QLabel*& loja);
// The bottom bar: the screen code, then the confirm and leave buttons.
void addConfirmBar(QWidget* screen, QVBoxLayout* main, const char* screenCode, TTouchButton*& confirm,
                   const char* confirmName, TTouchButton*& leave, const char* leaveName);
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

// CDPRODUTO (hidden), CDARVPROD "Código", NMPRODUTO "Nome": the product lists of the choices.
void declareProductList(TClientDataSet& cds);

}  // namespace prodLoja
