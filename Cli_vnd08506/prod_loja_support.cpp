#include "Cli_vnd08506/prod_loja_support.h"

namespace prodLoja {

QLabel* makeCaption(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPointSize(16);
  f.setBold(true);
  l->setFont(f);
  return l;
}

QLabel* makeDisplay(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setFrameShape(QFrame::StyledPanel);
  l->setFrameShadow(QFrame::Sunken);
  l->setAutoFillBackground(true);
  l->setBackgroundRole(QPalette::Base);
  l->setMinimumHeight(kTouchMinKey);
  l->setMinimumWidth(260);
  l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont f = l->font();
  f.setPointSize(15);
  l->setFont(f);
  l->setContentsMargins(8, 0, 8, 0);
  return l;
}

TTouchButton* makeButton(QWidget* parent, const char* name, const QString& caption, QChar key, const QString& hint) {
  auto* b = new TTouchButton(caption, parent);
  b->setObjectName(name);
  if (!key.isNull()) b->setKey(key);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

QString codeName(const std::string& code, const std::string& name) {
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

void declareProductList(TClientDataSet& cds) {
  cds.DeclareField(FieldSettings{"CDPRODUTO", "Código", "", false});
  cds.DeclareField(FieldSettings{"CDARVPROD", "Código"});
  cds.DeclareField(FieldSettings{"NMPRODUTO", "Nome"});
}

}  // namespace prodLoja
