// Unit Cli_vnd08504: the sales parameter report screen TfrmRelParVenda and its entry point.
#pragma once

#include <string>

class TfrmRelParVenda;

namespace Cli_vnd08504 {

inline constexpr const char* kUnitName = "Cli_vnd08504";
inline constexpr const char* kCaption = "Relatório Parâmetros de Vendas";
inline constexpr bool screenAvailable = true;

extern TfrmRelParVenda* frmRelParVenda;
extern bool boPrimVez;
extern std::string stFilial;

// Package load/unload.
void initialization();
void finalization();

// A new screen on every call; returns its modal result.
int CriaRelParVenda();

}  // namespace Cli_vnd08504
