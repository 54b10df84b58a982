// Unit Cli_vnd08510: the automatic consumer change screen TfrmCadAutCons and its entry point.
#pragma once

#include <string>

class TfrmCadAutCons;

namespace Cli_vnd08510 {

inline constexpr const char* kUnitName = "Cli_vnd08510";
inline constexpr const char* kCaption = "Alteração Automática do Consumidor";
// False while the screen class is not built: the entry point then only says so.
inline constexpr bool screenAvailable = false;

extern TfrmCadAutCons* frmCadAutCons;
extern bool boIdCriado;
extern bool boPrimVez;
extern std::string stCliente;
extern std::string stConsumidor;

// Package load/unload.
void initialization();
void finalization();

void CriaCadAutoCons();

}  // namespace Cli_vnd08510
