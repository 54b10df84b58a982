// Unit Cli_vnd05510: the automatic product change screen TfrmCadAutoma and its entry point.
#pragma once

#include <string>

class TfrmCadAutoma;

namespace Cli_vnd05510 {

inline constexpr const char* kUnitName = "Cli_vnd05510";
inline constexpr const char* kCaption = "Alteração Automática";
// False while the screen class is not built: the entry point then only says so.
inline constexpr bool screenAvailable = false;

extern TfrmCadAutoma* frmCadAutoma;
extern std::string stErro;

// Package load/unload.
void initialization();
void finalization();

// A new screen on every call; returns its modal result.
int CriaCadaAutoP();

}  // namespace Cli_vnd05510
