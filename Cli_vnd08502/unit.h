// Unit Cli_vnd08502: the automatic minimum-consumption registration screen TfrmCadAutConsMin and its entry point.
#pragma once

#include <string>

class TfrmCadAutConsMin;

namespace Cli_vnd08502 {

inline constexpr const char* kUnitName = "Cli_vnd08502";
inline constexpr const char* kCaption = "Cadastro Automático (Consumação mínima)";
// False while the screen class is not built: the entry point then only says so.
inline constexpr bool screenAvailable = false;

extern TfrmCadAutConsMin* frmCadAutConsMin;
extern bool boStCriado;

// Package load/unload.
void initialization();
void finalization();

void CriaCadConsumaMin();

}  // namespace Cli_vnd08502
