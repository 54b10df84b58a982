// Unit Cli_vnd08503: the automatic tax registration and tax export screen TfrmCadAutomImp and its entry point.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TfrmCadAutomImp;
class TNetConnection;

namespace Cli_vnd08503 {

inline constexpr const char* kUnitName = "Cli_vnd08503";
inline constexpr const char* kCaption = "Cadastramento Automático";
inline constexpr bool screenAvailable = true;

extern TfrmCadAutomImp* frmCadAutomImp;
extern bool boIdCriado;
extern std::string stErro;

// What the screen borrows from the open parameter screen's tax page: its connection to
// "Vnd08500.rdmParGeral", the branch of its branch filter, its branch list and the reload of the
// current product's tax rows. The page fills it while the parameter screen is open and clears
// it on close; without it the screen refuses to open.
struct TParGeralLink {
  TNetConnection* netPargeral = nullptr;
  std::function<std::string()> Filial;  // text of the branch filter
  // Every branch (code, name) ordered by code, from the page's branch list query reopened.
  std::function<std::vector<std::pair<std::string, std::string>>()> Filiais;
  std::function<void()> AtualizaAliqProd;  // GetAliqProd of the current product into its grid
  bool ligado() const { return netPargeral && Filial && Filiais; }
};
TParGeralLink& parGeralLink();

// Package load/unload.
void initialization();
void finalization();

// Page index 0: automatic registration; 1: tax export (caption from message "TITULO"). Modal,
// no window-state change; created when boIdCriado is false.
void CriaCadAutImp(int inPagina);

}  // namespace Cli_vnd08503
