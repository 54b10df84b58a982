// Unit Cli_vnd08506: the products-per-store screen (touch) screen TfrmProdutoLoja and its entry point.
#pragma once

#include <string>

class TfrmProdutoLoja;

namespace Cli_vnd08506 {

inline constexpr const char* kUnitName = "Cli_vnd08506";
inline constexpr const char* kCaption = "Cadastro de Produtos por Loja";
inline constexpr bool screenAvailable = true;

extern TfrmProdutoLoja* frmProdutoLoja;
extern bool boIdCriado;
extern std::string stFigura;

// Package load/unload.
void initialization();
void finalization();

// Background picture file, stored in stFigura.
void CriaProdutoLoja(const std::string& stFigura);

}  // namespace Cli_vnd08506
