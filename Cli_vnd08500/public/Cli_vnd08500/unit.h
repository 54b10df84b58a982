// Unit Cli_vnd08500: the point-of-sale parameter screen TfrmParGeral and its entry points.
#pragma once

#include <string>

class TfrmParGeral;
class TClientDataSet;
class TNetConnection;

namespace Cli_vnd08500 {

inline constexpr const char* kUnitName = "Cli_vnd08500";
inline constexpr const char* kCaption = "Parâmetros do CXA";
inline constexpr bool screenAvailable = true;

extern TfrmParGeral* frmParGeral;
extern bool boIdCriado;
extern bool boPrimVez;                   // the first activation has not loaded the data yet
extern bool boPrVez;                     // the tax page's product list reloads when its grid is next entered
extern std::string stFilial, stTFilial;  // branch filter of the branch sales parameters

// The open parameter screen as the tools that work on its current branch record see it (the
// automatic minimum-consumption registration).
class TParGeralAberta {
 public:
  virtual ~TParGeralAberta() = default;
  virtual TNetConnection& NetParGeral() = 0;       // "Vnd08500.rdmParGeral"
  virtual TClientDataSet& ParametrosFilial() = 0;  // cdsParaVend: the branch sales parameters
};
// The screen while it exists (boIdCriado), nullptr otherwise.
TParGeralAberta* parGeralAberta();

// Package load/unload.
void initialization();
void finalization();

// Non-modal child window of the host's main window; a second call brings it to the front and
// back to the normal window state, without reloading.
void criaParGeral();
// The host's start procedure: opens the parameter screen.
void IniProc();

}  // namespace Cli_vnd08500
