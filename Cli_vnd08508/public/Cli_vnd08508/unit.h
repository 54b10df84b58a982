// Unit Cli_vnd08508: the products-per-store change (touch) screen TfrmAlteraProdLoja and its entry point.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "frame/ui/tipo_porta.h"

class TfrmAlteraProdLoja;

namespace Cli_vnd08508 {

inline constexpr const char* kUnitName = "Cli_vnd08508";
inline constexpr const char* kCaption = "Produtos por Loja";
inline constexpr bool screenAvailable = true;

extern TfrmAlteraProdLoja* frmAlteraProdLoja;
extern bool boCriado;
extern bool boRetorno;
extern int inTipoAlter;
extern std::string stFigFundo;
extern std::string stAuxCdProduto;

// Printer-port names offered for a product's order ticket.
inline constexpr const auto& TipoPorta = kTipoPortaNames;

// Package load/unload.
void initialization();
void finalization();

// Kind of change and background picture file; returns boRetorno.
bool CriaCadProdutoLoja(int inTipo, const std::string& stFigura);

}  // namespace Cli_vnd08508
