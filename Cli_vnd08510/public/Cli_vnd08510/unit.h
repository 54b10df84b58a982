// Unit Cli_vnd08510: the automatic consumer change screen TfrmCadAutCons and its entry point.
#pragma once

#include <functional>
#include <string>

class TfrmCadAutCons;

namespace Cli_vnd08510 {

inline constexpr const char* kUnitName = "Cli_vnd08510";
inline constexpr const char* kCaption = "Alteração Automática do Consumidor";
inline constexpr bool screenAvailable = true;

extern TfrmCadAutCons* frmCadAutCons;
extern bool boIdCriado;
extern bool boPrimVez;
// Selections: the key list of the multi-select list, or "T" (all).
extern std::string stCliente;
extern std::string stConsumidor;
// Run when the screen closes (after a change or a cancel): the parameter screen sets it to
// reload its consumer list; empty when the host opened the screen on its own.
extern std::function<void()> AoFechar;

// Package load/unload.
void initialization();
void finalization();

// Modal; creates the screen when none exists, then sets the window state back to normal.
void CriaCadAutoCons();

}  // namespace Cli_vnd08510
