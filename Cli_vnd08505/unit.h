// Unit Cli_vnd08505: the cash-register parameter export screen TfrmExpConfCaix and its entry point.
#pragma once

#include <string>

class TfrmExpConfCaix;

namespace Cli_vnd08505 {

inline constexpr const char* kUnitName = "Cli_vnd08505";
inline constexpr const char* kCaption = "Exportação de parametrização de caixa";
// False while the screen class is not built: the entry point then only says so.
inline constexpr bool screenAvailable = false;

extern TfrmExpConfCaix* frmExpConfCaix;

// Package load/unload.
void initialization();
void finalization();

// stParam (the parameter screen passes it empty), the origin register and its branch.
void CriaExpConfCaixa(const std::string& stParam, const std::string& stCdCaixa, const std::string& stCdFilial);

}  // namespace Cli_vnd08505
