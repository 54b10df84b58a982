// Unit Cli_vnd05510: the automatic product change screen TfrmCadAutoma and its entry point.
#pragma once

#include <string>

class TfrmCadAutoma;
class TNetConnection;

namespace Cli_vnd05510 {

inline constexpr const char* kUnitName = "Cli_vnd05510";
inline constexpr const char* kCaption = "Alteração Automática";
inline constexpr bool screenAvailable = true;

extern TfrmCadAutoma* frmCadAutoma;
extern std::string stErro;

// Package load/unload.
void initialization();
void finalization();

// What the run uses of the open parameter screen: its connection, and its product grid, which
// the screen's "Verificar" reads again when the run is done. The parameter screen (Cli_vnd08500),
// which opens this one, registers itself while it is the open one.
class TParGeralProdutos {
 public:
  virtual ~TParGeralProdutos() = default;
  virtual TNetConnection& NetParGeral() = 0;    // "Vnd08500.rdmParGeral"
  virtual bool ProdutosCarregados() const = 0;  // the product grid holds a list
  virtual void Verificar() = 0;                 // the screen's "Verificar"
};
// nullptr while no parameter screen is open.
TParGeralProdutos* parGeralAberto();
void registraParGeral(TParGeralProdutos* tela);

// A new screen on every call (no existence flag, no cursor change), shown modally; returns its
// modal result. frmCadAutoma points at the screen while it exists.
int CriaCadaAutoP();

}  // namespace Cli_vnd05510
