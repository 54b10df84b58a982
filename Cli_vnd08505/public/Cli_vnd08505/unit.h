// Unit Cli_vnd08505: the cash-register parameter export screen TfrmExpConfCaix and its entry point.
#pragma once

#include <string>

class TfrmExpConfCaix;

namespace Cli_vnd08505 {

inline constexpr const char* kUnitName = "Cli_vnd08505";
inline constexpr const char* kCaption = "Exportação de parametrização de caixa";
inline constexpr bool screenAvailable = true;

extern TfrmExpConfCaix* frmExpConfCaix;

// Package load/unload.
void initialization();
void finalization();

// stParam (the parameter screen passes it empty), the origin register and its branch. Loads the
// registers of every branch less the origin, shows the screen modally and destroys it on every
// path; an error while loading (the origin not among the registers included) reaches the caller.
void CriaExpConfCaixa(const std::string& stParam, const std::string& stCdCaixa, const std::string& stCdFilial);

}  // namespace Cli_vnd08505
