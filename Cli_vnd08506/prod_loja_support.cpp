/*
 * Lets the products-per-store screens show the chosen branch and store, open and close their
 * server connections, and make server calls whose replies pass through the touch result check.
 */
#include "Cli_vnd08506/prod_loja_support.h"

#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08506/unit.h"

namespace prodLoja {

void showSelection(QLabel* filial, QLabel* loja) {
  const TfrmProdutoLoja* p = Cli_vnd08506::frmProdutoLoja;
  if (!p) return;
  filial->setText(codeName(p->stCdFilial, p->stNmFilial));
  loja->setText(codeName(p->stCdLoja, p->stNmLoja));
}

QString codeName(const std::string& code, const std::string& name) {
  // A missing code gives an empty text even if there is a name; TfrmProdutoLoja::Controlabutton
  // reads an empty store label as no store chosen.
  if (code.empty()) return {};
  return QString::fromStdString(code + " - " + name);
}

void openConnection(TNetConnection& net, const char* serverName) {
  net.ServerName = serverName;
  net.ThrowException = false;
  net.BeforeConnect = NetBeforeConnect;
  BusyScope busy(0);
  net.Open();
}

void closeConnection(TNetConnection& net) {
  if (net.Connected()) net.Close();
}

void loadTouch(TClientDataSet& cds, TNetConnection& net, const char* method, RpcArgs args) {
  BusyScope busy(1);
  cds.setData(TouchCheckResultServ(net.Call(method, std::move(args)), true, 0));
}

void callTouch(TNetConnection& net, const char* method, RpcArgs args) {
  BusyScope busy(1);
  TouchCheckResultServ(net.Call(method, std::move(args)), true, 0);
}

}  // namespace prodLoja
