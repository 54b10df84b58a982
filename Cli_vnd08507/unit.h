// Unit Cli_vnd08507: the automatic products-per-store registration (touch) screen TfrmCadAutoProdLoja and its entry point.
#pragma once

#include <array>
#include <string>
#include <string_view>

class TfrmCadAutoProdLoja;

namespace Cli_vnd08507 {

inline constexpr const char* kUnitName = "Cli_vnd08507";
inline constexpr const char* kCaption = "Cadastro Automático de Produtos por Loja";
// False while the screen class is not built: the entry point then only says so.
inline constexpr bool screenAvailable = false;

extern TfrmCadAutoProdLoja* frmCadAutoProdLoja;
extern bool boIdCriado;
extern bool boRetorno;
extern std::string stFigCadAuto;
extern std::string stCodProdIni;
extern std::string stCodProdFin;

// Printer-port names offered for a product's order ticket.
inline constexpr std::array<std::string_view, 16> TipoPorta = {
    "Nenhuma", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "COM1",    "COM2", "COM3", "COM4", "COM5", "COM6"};

// Package load/unload.
void initialization();
void finalization();

// Background picture file; returns boRetorno.
bool CriaCadAutoProdutoLoja(const std::string& stFigura);

}  // namespace Cli_vnd08507
