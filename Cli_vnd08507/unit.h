// Unit Cli_vnd08507: the automatic products-per-store registration (touch) screen TfrmCadAutoProdLoja and its entry point.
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

// Printer-port names offered for a product's order ticket.
inline constexpr const auto& TipoPorta = kTipoPortaNames;

// Package load/unload.
void initialization();
void finalization();

// Background picture file; returns boRetorno.
bool CriaCadAutoProdutoLoja(const std::string& stFigura);

}  // namespace Cli_vnd08507
