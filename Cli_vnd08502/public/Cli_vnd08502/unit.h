// Unit Cli_vnd08502: the automatic minimum-consumption registration screen TfrmCadAutConsMin and its entry point.
#pragma once

#include <string>

class TfrmCadAutConsMin;

namespace Cli_vnd08502 {

inline constexpr const char* kUnitName = "Cli_vnd08502";
inline constexpr const char* kCaption = "Cadastro Automático (Consumação mínima)";
inline constexpr bool screenAvailable = true;

extern TfrmCadAutConsMin* frmCadAutConsMin;
extern bool boStCriado;

// Package load/unload.
void initialization();
void finalization();

// Modal, one instance; it works on the open parameter screen's current branch record.
void CriaCadConsumaMin();

}  // namespace Cli_vnd08502
