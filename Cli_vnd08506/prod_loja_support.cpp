#include "Cli_vnd08506/prod_loja_support.h"

#include <QHBoxLayout>

#include "Cli_vnd08506/produto_loja.h"
#include "Cli_vnd08506/unit.h"

namespace prodLoja {

QLabel* makeCaption(QWidget* parent, const QString& text, int minWidth) {
  auto* l = new QLabel(text, parent);
  l->setMinimumWidth(minWidth);
  QFont f = l->font();
  f.setPointSize(16);
  f.setBold(true);
  l->setFont(f);
  return l;
}

QLabel* makeDisplay(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  // A white field with a plain border reads as a value over any background picture.
  l->setStyleSheet(QStringLiteral("QLabel { background: white; color: black; border: 1px solid #7f93aa; "
                                  "border-radius: 4px; padding-left: 8px; padding-right: 8px; }"));
  l->setMinimumHeight(kTouchMinKey);
  l->setMinimumWidth(260);
  l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont f = l->font();
  f.setPointSize(15);
  l->setFont(f);
  return l;
}

TTouchButton* makeButton(QWidget* parent, const char* name, const QString& caption, QChar key, const QString& hint) {
  auto* b = new TTouchButton(caption, parent);
  b->setObjectName(name);
  if (!key.isNull()) b->setKey(key);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

QGridLayout* addSelectionRows(QWidget* screen, QVBoxLayout* main, QLabel*& filial, QLabel*& loja) {
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(12);
  g->setVerticalSpacing(10);
  filial = makeDisplay(screen, "lblMostraFilial");
  loja = makeDisplay(screen, "lblMostraLoja");
  g->addWidget(makeCaption(screen, QStringLiteral("Filial :"), kCaptionWidth), 0, 0);
  g->addWidget(filial, 0, 1, 1, 2);
  g->addWidget(makeCaption(screen, QStringLiteral("Loja :"), kCaptionWidth), 1, 0);
  g->addWidget(loja, 1, 1, 1, 2);
  g->setColumnStretch(2, 1);
  main->addLayout(g);
  return g;
}

void addConfirmBar(QWidget* screen, QVBoxLayout* main, const char* screenCode, TTouchButton*& confirm,
                   const char* confirmName, TTouchButton*& leave, const char* leaveName) {
  auto* bar = new QHBoxLayout;
  auto* code = new QLabel(QString::fromUtf8(screenCode), screen);
  code->setObjectName("lblCodTela");
  bar->addWidget(code, 0, Qt::AlignBottom);
  bar->addStretch(1);
  confirm = makeButton(screen, confirmName, QStringLiteral("&Confirmar"));
  leave = makeButton(screen, leaveName, QStringLiteral("&Sair"));
  bar->addWidget(confirm);
  bar->addWidget(leave);
  main->addLayout(bar);
}

void showSelection(QLabel* filial, QLabel* loja) {
  const TfrmProdutoLoja* p = Cli_vnd08506::frmProdutoLoja;
  if (!p) return;
  filial->setText(codeName(p->stCdFilial, p->stNmFilial));
  loja->setText(codeName(p->stCdLoja, p->stNmLoja));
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
