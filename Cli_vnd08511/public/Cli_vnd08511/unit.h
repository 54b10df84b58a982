// Unit Cli_vnd08511: compares the parameters of two registers, stores or branches
// (TfrmCompConfig) and copies chosen groups of parameters after a preview (TfrmCopiaSel).
#pragma once

#include <string>

namespace Cli_vnd08511 {

inline constexpr const char* kUnitName = "Cli_vnd08511";
inline constexpr const char* kCaptionComp = "Comparação de parâmetros";
inline constexpr const char* kCaptionCopia = "Exportar selecionados";
inline constexpr bool screenAvailable = true;

void initialization();
void finalization();

// stTipo: "caixa", "loja" or "filial"; the record shown as A (the other side starts empty).
void CriaCompConfig(const std::string& stTipo, const std::string& stCdFilial, const std::string& stCodigo);
// The source record; shows the screen modally. True when a copy was applied.
bool CriaCopiaSelecionada(const std::string& stTipo, const std::string& stCdFilial, const std::string& stCodigo);

}  // namespace Cli_vnd08511
