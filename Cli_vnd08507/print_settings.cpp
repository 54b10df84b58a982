#include "Cli_vnd08507/print_settings.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "Cli_vnd08506/prod_loja_support.h"
#include "frame/ui/tipo_porta.h"

int GetText(const std::string& port) {
  for (int i = 1; i < int(kTipoPortaNames.size()); ++i)
    if (port == kTipoPortaNames[std::size_t(i)]) return i;
  return 0;
}

std::string PortaValor(int index) {
  if (index <= 0 || index >= int(kTipoPortaNames.size())) return "0";
  return std::string(kTipoPortaNames[std::size_t(index)]);
}

namespace {
// The toggle's two pictures: a box, with a check mark when checked.
QIcon checkPicture(bool checked) {
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 3));
  p.setBrush(Qt::white);
  p.drawRoundedRect(3, 3, 34, 34, 5, 5);
  if (checked) {
    p.setPen(QPen(QColor(0, 130, 40), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygon({QPoint(10, 21), QPoint(17, 29), QPoint(31, 11)}));
  }
  return QIcon(pm);
}
}  // namespace

TPrintSettings::TPrintSettings(TfrmTouch* screen, QWidget* parent) : QWidget(parent) {
  setObjectName("pnlImpressao");
  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(12);
  g->setVerticalSpacing(10);

  g->addWidget(prodLoja::makeCaption(this, QStringLiteral("Porta de Impressão"), prodLoja::kCaptionWidth), 0, 0);
  auto* tipo = new QWidget(this);
  auto* row = new QHBoxLayout(tipo);
  row->setContentsMargins(0, 0, 0, 0);
  tcbAntValTipoPorta = prodLoja::makeButton(tipo, "tcbAntValTipoPorta", QString(), {}, QStringLiteral("Porta anterior."));
  tcbAntValTipoPorta->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  lblValTipoPorta = prodLoja::makeDisplay(tipo, "lblValTipoPorta");
  lblValTipoPorta->setAlignment(Qt::AlignCenter);
  lblValTipoPorta->setMinimumWidth(180);
  lblValTipoPorta->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  tcbPrxValTipoPorta = prodLoja::makeButton(tipo, "tcbPrxValTipoPorta", QString(), {}, QStringLiteral("Próxima porta."));
  tcbPrxValTipoPorta->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  for (TTouchButton* b : {tcbAntValTipoPorta, tcbPrxValTipoPorta}) {
    b->setIconSize(QSize(32, 32));
    b->setMinimumSize(80, 64);
  }
  row->addWidget(prodLoja::makeCaption(tipo, QStringLiteral("Tipo Porta")));
  row->addWidget(tcbAntValTipoPorta);
  row->addWidget(lblValTipoPorta);
  row->addWidget(tcbPrxValTipoPorta);
  row->addStretch(1);
  g->addWidget(tipo, 0, 1);

  g->addWidget(prodLoja::makeCaption(this, QStringLiteral("Endereço(IP) para produção"), prodLoja::kCaptionWidth), 1, 0);
  auto* end = new QWidget(this);
  auto* erow = new QHBoxLayout(end);
  erow->setContentsMargins(0, 0, 0, 0);
  lblEndereco = prodLoja::makeDisplay(end, "lblEndereco");
  tcbTeclado = prodLoja::makeButton(end, "tcbTeclado", QStringLiteral("Teclado"), 'T',
                                    QStringLiteral("Digitar o endereço no teclado da tela."));
  erow->addWidget(lblEndereco, 1);
  erow->addWidget(tcbTeclado);
  g->addWidget(end, 1, 1);

  g->addWidget(prodLoja::makeCaption(this, QStringLiteral("Imprime Cancelamento"), prodLoja::kCaptionWidth), 2, 0);
  tcbImpCan = prodLoja::makeButton(this, "tcbImpCan", QString(), {}, QStringLiteral("Imprime o cancelamento do item."));
  tcbImpCan->setIconSize(QSize(40, 40));
  tcbImpCan->setMinimumSize(140, 64);
  g->addWidget(tcbImpCan, 2, 1, Qt::AlignLeft);
  g->setColumnStretch(1, 1);

  screen->onClick(tcbAntValTipoPorta, [this] { AntPorta(); });
  screen->onClick(tcbPrxValTipoPorta, [this] { PrxPorta(); });
  screen->onClick(tcbTeclado, [this] { Teclado(); });
  screen->onClick(tcbImpCan, [this] { TrocaImpCan(); });
  setImpCan("N");
}

void TPrintSettings::AntPorta() {
  index_ = index_ <= 0 ? int(kTipoPortaNames.size()) - 1 : index_ - 1;
  MostraIndice();
}

void TPrintSettings::PrxPorta() {
  index_ = index_ >= int(kTipoPortaNames.size()) - 1 ? 0 : index_ + 1;
  MostraIndice();
}

bool TPrintSettings::PortKey(int& key) {
  if (key != Qt::Key_Left && key != Qt::Key_Right) return false;
  if (key == Qt::Key_Left) AntPorta();
  else PrxPorta();
  key = 0;
  return true;
}

void TPrintSettings::MostraPorta(const std::string& port) {
  index_ = GetText(port);
  MostraIndice();
}

void TPrintSettings::MostraIndice() {
  const std::string_view name = kTipoPortaNames[std::size_t(index_)];
  lblValTipoPorta->setText(QString::fromUtf8(name.data(), int(name.size())));
}

bool TPrintSettings::PortaVazia() const { return lblValTipoPorta->text().isEmpty(); }

std::string TPrintSettings::PortaMostrada() const { return lblValTipoPorta->text().toStdString(); }

void TPrintSettings::setEndereco(const std::string& address) {
  address_ = address;
  lblEndereco->setText(QString::fromStdString(address));
}

void TPrintSettings::Teclado() {
  const std::string typed = TecladoAlfanumerico(address_, KeyboardCaption);
  if (typed == "@") setEndereco({});
  else if (!typed.empty()) setEndereco(typed);
}

void TPrintSettings::setImpCan(const std::string& flag) {
  // Only "N" is off: a stored flag that is empty or anything else counts (and is shown) as "Sim".
  cancel_ = flag == "N" ? "N" : "S";
  const bool on = cancel_ == "S";
  tcbImpCan->setIcon(checkPicture(on));
  tcbImpCan->setText(on ? QStringLiteral("Sim") : QStringLiteral("Não"));
}

void TPrintSettings::TrocaImpCan() { setImpCan(cancel_ == "S" ? "N" : "S"); }
