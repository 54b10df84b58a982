/*
 * Edits the print settings of a product: port, address and whether cancellations are printed. The
 * port is held as an index into kTipoPortaNames and shown on a label; GetText and PortaValor
 * convert between that index and the stored value. A host screen calls attach to wire the buttons
 * and may pass its keys to PortKey. Changes go through MostraIndice, setEndereco and setImpCan,
 * which keep what is shown in step with what is held.
 */
#include "Cli_vnd08507/print_settings.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "frame/ui/tipo_porta.h"
#include "ui_pnlImpressao.h"

int GetText(const std::string& port) {
  // The search starts at 1, so an empty or unknown port, or a stored "0", falls through to index
  // 0.
  for (int i = 1; i < int(kTipoPortaNames.size()); ++i)
    if (port == kTipoPortaNames[std::size_t(i)]) return i;
  return 0;
}

std::string PortaValor(int index) {
  // Index 0 is stored as "0", not by its name, and an index outside the table gives the same
  // value.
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

TPrintSettings::TPrintSettings(QWidget* parent) : QWidget(parent), ui_(new Ui::pnlImpressao) {
  ui_->setupUi(this);
  tcbAntValTipoPorta = ui_->tcbAntValTipoPorta;
  lblValTipoPorta = ui_->lblValTipoPorta;
  tcbPrxValTipoPorta = ui_->tcbPrxValTipoPorta;
  lblEndereco = ui_->lblEndereco;
  tcbTeclado = ui_->tcbTeclado;
  tcbImpCan = ui_->tcbImpCan;
  // Starts with cancellation printing off, and gives the button its first picture and text.
  setImpCan("N");
}

TPrintSettings::~TPrintSettings() = default;

void TPrintSettings::attach(TfrmTouch* screen) {
  screen->onClick(tcbAntValTipoPorta, [this] { AntPorta(); });
  screen->onClick(tcbPrxValTipoPorta, [this] { PrxPorta(); });
  screen->onClick(tcbTeclado, [this] { Teclado(); });
  screen->onClick(tcbImpCan, [this] { TrocaImpCan(); });
}

void TPrintSettings::AntPorta() {
  // Steps back and wraps around: with five names, index 0 goes to 4 and 4 goes to 3. PrxPorta does
  // the reverse, going from 4 to 0.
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
  // The zeroed key marks the arrow as used, and the true result tells the caller not to hand it
  // on.
  key = 0;
  return true;
}

void TPrintSettings::MostraPorta(const std::string& port) {
  // A port missing from the table is shown as entry 0, so the original text is not kept.
  index_ = GetText(port);
  MostraIndice();
}

void TPrintSettings::MostraIndice() {
  const std::string_view name = kTipoPortaNames[std::size_t(index_)];
  lblValTipoPorta->setText(QString::fromUtf8(name.data(), int(name.size())));
}

// Looks at the label and not at index_, because index 0 is itself an entry that can be chosen.
bool TPrintSettings::PortaVazia() const { return lblValTipoPorta->text().isEmpty(); }

std::string TPrintSettings::PortaMostrada() const { return lblValTipoPorta->text().toStdString(); }

void TPrintSettings::setEndereco(const std::string& address) {
  address_ = address;
  lblEndereco->setText(QString::fromStdString(address));
}

void TPrintSettings::Teclado() {
  const std::string typed = TecladoAlfanumerico(address_, KeyboardCaption);
  // A single "@" erases the address. An empty result keeps the current one, so it cannot be used
  // for clearing.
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

// Goes through setImpCan so that the flag, the picture and the text change together.
void TPrintSettings::TrocaImpCan() { setImpCan(cancel_ == "S" ? "N" : "S"); }
