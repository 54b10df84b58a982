// Unit Cli_vnd08509: the product find (touch) screen Tfrmlocalizar and its entry point.
#pragma once

#include <string>

class Tfrmlocalizar;
class QWidget;
class TClientDataSet;

namespace Cli_vnd08509 {

inline constexpr const char* kUnitName = "Cli_vnd08509";
inline constexpr const char* kCaption = "Pesquisa Produto";
inline constexpr bool screenAvailable = true;

// The result when the user left with "Sair".
inline constexpr const char* kSair = "SAIR";

extern Tfrmlocalizar* frmlocalizar;
extern bool boIdCriado;
extern QWidget* frmPadraoAux;
extern QWidget* dbgPadraoAux;
extern std::string stCampo;
extern std::string stConteudo;
extern std::string stImagem;
extern std::string stMensagem;
extern std::string stRetorna;
extern int InPosicao;

// Package load/unload.
void initialization();
void finalization();

// The calling screen, its grid and client data set, a picture file and a message; returns stRetorna.
std::string CriaLocalizar(QWidget* frmPadrao, QWidget* dbgPadrao, TClientDataSet* cdsPadrao,
                          const std::string& stFigura, const std::string& stMsg);

}  // namespace Cli_vnd08509
