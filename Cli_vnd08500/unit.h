// Unit Cli_vnd08500: the point-of-sale parameter screen TfrmParGeral and its entry points.
#pragma once

#include <string>

class TfrmParGeral;

namespace Cli_vnd08500 {

inline constexpr const char* kUnitName = "Cli_vnd08500";
inline constexpr const char* kCaption = "Parâmetros do CXA";
inline constexpr bool screenAvailable = true;

extern TfrmParGeral* frmParGeral;
extern bool boIdCriado;
extern bool boPrimVez;  // the first activation has not loaded the data yet
extern bool boPrVez;    // the tax page's product list reloads when its grid is next entered
extern std::string stFilial, stTFilial;  // branch filter of the branch sales parameters

// Package load/unload.
void initialization();
void finalization();

// Non-modal child window of the host's main window; a second call brings it to the front and
// back to the normal window state, without reloading.
void criaParGeral();
// The host's start procedure: opens the parameter screen.
void IniProc();

}  // namespace Cli_vnd08500
