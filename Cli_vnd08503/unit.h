// Unit Cli_vnd08503: the automatic tax registration and tax export screen TfrmCadAutomImp and its entry point.
#pragma once

#include <string>

class TfrmCadAutomImp;

namespace Cli_vnd08503 {

inline constexpr const char* kUnitName = "Cli_vnd08503";
inline constexpr const char* kCaption = "Cadastramento Automático";
// False while the screen class is not built: the entry point then only says so.
inline constexpr bool screenAvailable = false;

extern TfrmCadAutomImp* frmCadAutomImp;
extern bool boIdCriado;
extern std::string stErro;

// Package load/unload.
void initialization();
void finalization();

// Page index 0: automatic registration; 1: tax export (caption from message "TITULO").
void CriaCadAutImp(int inPagina);

}  // namespace Cli_vnd08503
