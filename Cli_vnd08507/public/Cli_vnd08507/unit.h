// Unit Cli_vnd08507: the automatic products-per-store registration (touch) screen TfrmCadAutoProdLoja and its entry
// point.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "frame/ui/tipo_porta.h"

class TfrmCadAutoProdLoja;

namespace Cli_vnd08507 {

inline constexpr const char* kUnitName = "Cli_vnd08507";
inline constexpr const char* kCaption = "Cadastro Automático de Produtos por Loja";
inline constexpr bool screenAvailable = true;

extern TfrmCadAutoProdLoja* frmCadAutoProdLoja;
extern bool boIdCriado;
extern bool boRetorno;
extern std::string stFigCadAuto;
extern std::string stCodProdIni;
extern std::string stCodProdFin;
// The branch and store the registration is for: those chosen on the products-per-store screen
// beneath it, or, when it is opened on its own (the host's menu), those it asked for first.
extern std::string stCdFilial, stNmFilial, stCdLoja, stNmLoja;

// Printer-port names offered for a product's order ticket.
inline constexpr const auto& TipoPorta = kTipoPortaNames;

// Package load/unload.
void initialization();
void finalization();

// Background picture file; returns boRetorno. Without a store chosen on the products-per-store
// screen (opened from the host's menu) it first asks for the branch and the store with the touch
// pick list; cancelling either ends it (false) without showing the screen.
bool CriaCadAutoProdutoLoja(const std::string& stFigura);

}  // namespace Cli_vnd08507
