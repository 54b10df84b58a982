// Unit Cli_vnd05510: the automatic product change screen TfrmCadAutoma and its entry point.
#pragma once

#include <string>

class TfrmCadAutoma;

namespace Cli_vnd05510 {

inline constexpr const char* kUnitName = "Cli_vnd05510";
inline constexpr const char* kCaption = "Alteração Automática";
inline constexpr bool screenAvailable = true;

extern TfrmCadAutoma* frmCadAutoma;
extern std::string stErro;

// Package load/unload.
void initialization();
void finalization();

// A new screen on every call (no existence flag, no cursor change), shown modally; returns its
// modal result. frmCadAutoma points at the screen while it exists.
int CriaCadaAutoP();

}  // namespace Cli_vnd05510
