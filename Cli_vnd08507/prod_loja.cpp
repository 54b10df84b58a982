/*
 * Keeps one pointer to the products-per-store screen that exists now and gives the other touch
 * screens its branch and store, along with helpers for their server connections. A load passes
 * through the busy animation, the server call and the touch result check before its data reaches
 * the dataset.
 */
#include "Cli_vnd08507/prod_loja.h"

namespace prodLoja {

namespace {
TListaProdLoja* aberta = nullptr;
}

TListaProdLoja* lista() { return aberta; }

void registraLista(TListaProdLoja* tela) { aberta = tela; }

void showSelection(QLabel* filial, QLabel* loja) {
  const TListaProdLoja* p = lista();
  if (!p) return;
  filial->setText(codeName(p->CdFilial(), p->NmFilial()));
  loja->setText(codeName(p->CdLoja(), p->NmLoja()));
}

QString codeName(const std::string& code, const std::string& name) {
  // An empty code gives an empty label even when there is a name; "01" with "Centro" gives "01 -
  // Centro".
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
  // The check runs before setData, so a reply it raises on leaves the rows of cds as they were.
  cds.setData(TouchCheckResultServ(net.Call(method, std::move(args)), true, 0));
}

void callTouch(TNetConnection& net, const char* method, RpcArgs args) {
  BusyScope busy(1);
  TouchCheckResultServ(net.Call(method, std::move(args)), true, 0);
}

}  // namespace prodLoja
