// Unit Cli_vnd08501: the help text display TfrmExibeHelp and its entry point.
#pragma once

#include <string>

class TfrmExibeHelp;

namespace Cli_vnd08501 {

inline constexpr const char* kUnitName = "Cli_vnd08501";
inline constexpr const char* kCaption = "Parâmetros de Vendas";
inline constexpr bool screenAvailable = true;

extern TfrmExibeHelp* frmExibeHelp;
extern bool boIdCriado;
extern std::string stTituloL, stTextoL;  // title and text shown by the next screen created

// Package load/unload.
void initialization();
void finalization();

// Modal; the title and text are stored before the screen is looked for, so they reach a screen
// created by this call.
void criaExibeHelp(const std::string& stTitulo, const std::string& stTexto);

}  // namespace Cli_vnd08501
