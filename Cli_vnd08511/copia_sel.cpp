/*
 * Copies parameter groups from one source record to several destinations in two steps, preview and
 * apply. Prepara stores the source and fills both lists over netConfig, which the constructor has
 * opened; it appends to the lists, so it runs once per dialog, before the dialog is shown. A
 * preview keeps the server's packet in previa_ and puts a widened copy of it into cdsPrevia for
 * the grid. Applying sends previa_ itself, so what goes out is what the user saw, not a new
 * reading of the lists. A changed tick discards the preview.
 */
#include "copia_sel.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include "Cli_vnd08511/unit.h"
#include "frame/data/config_params.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/platform.h"
#include "ui_frmCopiaSel.h"

namespace {

constexpr int kChave = Qt::UserRole;  // a destination item's "CODIGO_CDFILIAL_"

// The code comes first although the branch is the first argument: chave("0001", "002") gives
// "002_0001_". The closing underscore lets Destinos join keys without a separator of its own.
std::string chave(const std::string& filial, const std::string& codigo) { return codigo + "_" + filial + "_"; }

}  // namespace

TfrmCopiaSel::TfrmCopiaSel(QWidget* parent) : QDialog(parent), ui_(new Ui::frmCopiaSel) {
  setObjectName("frmCopiaSel");
  setWindowTitle(QString::fromUtf8(Cli_vnd08511::kCaptionCopia));
  FillWithLayout(this, [this](QWidget* w) { ui_->setupUi(w); });
  lblOrigem = ui_->lblOrigem;
  lblResumo = ui_->lblResumo;
  lstGrupos = ui_->lstGrupos;
  lstDestinos = ui_->lstDestinos;
  btnPrevia = ui_->btnPrevia;
  btnAplicar = ui_->btnAplicar;
  btnFechar = ui_->btnFechar;
  chbSoMudancas = ui_->chbSoMudancas;
  dbgPrevia = ui_->dbgPrevia;
  resize(1000, 680);

  for (const auto& [name, label] : {std::pair{"DESTINO", "Destino"},
                                    {"GRUPO", "Grupo"},
                                    {"PARAMETRO", "Parâmetro"},
                                    {"ATUAL", "Atual"},
                                    {"NOVO", "Novo"},
                                    {"SITUACAO", "Situação"}}) {
    FieldSettings fs;
    fs.name = name;
    fs.displayLabel = label;
    cdsPrevia.DeclareField(fs);
  }
  dbgPrevia->bind(&dtsPrevia);
  dbgPrevia->SetReadOnly(true);
  dbgPrevia->setRowSelect(true);
  dbgPrevia->AllowInsert = dbgPrevia->AllowAppend = dbgPrevia->AllowDelete = false;
  dbgPrevia->setColumns({{"DESTINO", "Destino", 150},
                         {"GRUPO", "Grupo", 110},
                         {"PARAMETRO", "Parâmetro", 220},
                         {"ATUAL", "Atual", 190},
                         {"NOVO", "Novo", 190},
                         {"SITUACAO", "Situação", 70}});
  dbgPrevia->OnDrawColumnCell = [this](QObject*, QPainter& canvas, const TGridCell& cell) {
    // ALTERA is looked up by name for the row, although no column shows it. The fill below covers
    // the whole cell, so the text has to be drawn again on top of it.
    if (cell.Selected || !cell.Field || dbgPrevia->CellText(cell.Row, "ALTERA") != "S") return;
    canvas.fillRect(cell.Rect, QColor(255, 236, 160));
    canvas.setPen(palette().color(QPalette::Text));
    canvas.drawText(cell.Rect.adjusted(3, 0, -3, 0), int(Qt::AlignVCenter | Qt::AlignLeft),
                    QString::fromStdString(dbgPrevia->CellText(cell.Row, cell.Field->FieldName())));
  };

  // Each handler runs inside guarded, so an exception ends in a message or a silent stop instead
  // of passing through Qt's signal dispatch.
  connect(btnPrevia, &QPushButton::clicked, this, [this] { guarded([this] { btnPreviaClick(); }); });
  connect(btnAplicar, &QPushButton::clicked, this, [this] { guarded([this] { btnAplicarClick(); }); });
  connect(btnFechar, &QPushButton::clicked, this, [this] { guarded([this] { reject(); }); });
  connect(chbSoMudancas, &QCheckBox::toggled, this, [this] { guarded([this] { chbSoMudancasClick(); }); });
  connect(lstGrupos, &QListWidget::itemChanged, this, [this] { guarded([this] { escolhaChanged(); }); });
  connect(lstDestinos, &QListWidget::itemChanged, this, [this] { guarded([this] { escolhaChanged(); }); });
  btnAplicar->setEnabled(false);

  // The handler has to be set before Open to be in place for this connection. This runs outside
  // guarded, so a failure here reaches whoever constructs the dialog.
  netConfig.BeforeConnect = NetBeforeConnect;
  netConfig.Open();
}

// The Ui object only holds pointers; the widgets themselves are freed by Qt's parent tree.
TfrmCopiaSel::~TfrmCopiaSel() { delete ui_; }

void TfrmCopiaSel::Prepara(const std::string& tipo, const std::string& filial, const std::string& codigo) {
  stTipo = tipo;
  stCdFilial = filial;
  stCodigo = codigo;
  const ConfigTable& t = configTable(configKindFromName(tipo));
  lblOrigem->setText(
      QString::fromStdString(std::string("Origem: ") + t.nameText + " " + codigo + " da filial " + filial));
  // Items are created inside their list, so setting flags, data and check state would emit
  // itemChanged for each one. The blockers hold those signals back until the method returns.
  const QSignalBlocker g(lstGrupos), d(lstDestinos);
  const DataPacket grupos = CheckResultServ(netConfig.Call("GetGrupos", {tipo}), true, 0).packet();
  for (const Row& r : grupos.rows) {
    auto* item = new QListWidgetItem(QString::fromStdString(r[0].toString()), lstGrupos);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  const DataPacket destinos = CheckResultServ(netConfig.Call("GetDestinos", {tipo}), true, 0).packet();
  for (const Row& r : destinos.rows) {
    const std::string f = r[0].toString(), c = r[1].toString();
    if (f == filial && c == codigo) continue;  // the source is never its own destination
    auto* item =
        new QListWidgetItem(QString::fromStdString("Filial " + f + " · " + c + " - " + r[2].toString()), lstDestinos);
    // The key is kept apart from the visible text, so the label can change without affecting
    // MarcaDestino or Destinos.
    item->setData(kChave, QString::fromStdString(chave(f, c)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  foco_ = lstGrupos;
  if (lstGrupos->count() > 0) lstGrupos->setCurrentRow(0);
}

void TfrmCopiaSel::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (foco_) foco_->setFocus();
}

// Needs the exact text of the item; an unknown name changes nothing. A tick that really changes
// emits itemChanged, so escolhaChanged drops the current preview just as a click would.
void TfrmCopiaSel::MarcaGrupo(const std::string& grupo, bool marcado) {
  for (int i = 0; i < lstGrupos->count(); ++i)
    if (lstGrupos->item(i)->text().toStdString() == grupo)
      lstGrupos->item(i)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
}

void TfrmCopiaSel::MarcaDestino(const std::string& filial, const std::string& codigo, bool marcado) {
  const QString k = QString::fromStdString(chave(filial, codigo));
  for (int i = 0; i < lstDestinos->count(); ++i)
    if (lstDestinos->item(i)->data(kChave).toString() == k)
      lstDestinos->item(i)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
}

// Every ticked name is followed by a semicolon, the last one too: TEF and Diretórios give
// "TEF;Diretórios;". With nothing ticked the result is empty, which btnPreviaClick tests.
std::string TfrmCopiaSel::Grupos() const {
  std::string s;
  for (int i = 0; i < lstGrupos->count(); ++i)
    if (lstGrupos->item(i)->checkState() == Qt::Checked) s += lstGrupos->item(i)->text().toStdString() + ";";
  return s;
}

std::string TfrmCopiaSel::Destinos() const {
  std::string s;
  for (int i = 0; i < lstDestinos->count(); ++i)
    if (lstDestinos->item(i)->checkState() == Qt::Checked)
      s += lstDestinos->item(i)->data(kChave).toString().toStdString();
  return s;
}

void TfrmCopiaSel::escolhaChanged() {
  // What was previewed is no longer what is chosen: preview again before applying.
  btnAplicar->setEnabled(false);
  // Clearing the packet as well as the button matters because btnAplicarClick is public and can be
  // called without the button.
  previa_ = {};
  if (cdsPrevia.Active()) cdsPrevia.EmptyDataSet();
  lblResumo->clear();
}

void TfrmCopiaSel::btnPreviaClick() {
  if (Grupos().empty()) MensErro("Escolha ao menos um grupo de parâmetros.");
  if (Destinos().empty()) MensErro("Escolha ao menos um destino.");
  previa_ =
      CheckResultServ(netConfig.Call("GetPreviaCopia", {stTipo, stCdFilial, stCodigo, Grupos(), Destinos()}), true, 0)
          .packet();
  const ConfigTable& t = configTable(configKindFromName(stTipo));
  DataPacket shown = previa_;
  // The positions are taken before the two display fields are added. Those go at the end, so the
  // positions stay valid for every row.
  const int fil = shown.fieldIndex("CDFILIAL"), cod = shown.fieldIndex("CODIGO"), alt = shown.fieldIndex("ALTERA");
  shown.fields.push_back({"DESTINO", FieldType::String, 60});
  shown.fields.push_back({"SITUACAO", FieldType::String, 10});
  int muda = 0;
  for (Row& r : shown.rows) {
    const bool altera = r[alt].toString() == "S";
    muda += altera;
    // Values are appended in the order the fields were added above, DESTINO and then SITUACAO;
    // swapping one pair without the other would put the texts under the wrong columns.
    r.push_back(std::string(t.nameText) + " " + r[cod].toString() + " da filial " + r[fil].toString());
    r.push_back(altera ? "muda" : "mantém");
  }
  cdsPrevia.setData(std::move(shown));
  // Applies the current state of the check box to the newly loaded rows.
  chbSoMudancasClick();
  // Counts come from the whole packet, not from the filtered grid: 10 rows with 3 marked "S" read
  // as 3 changing and 7 staying, even when the grid lists only the 3.
  lblResumo->setText(QString::fromStdString(std::to_string(muda) + " parâmetro(s) mudam, " +
                                            std::to_string(previa_.rows.size() - muda) + " ficam como estão"));
  btnAplicar->setEnabled(muda > 0);
}

void TfrmCopiaSel::chbSoMudancasClick() {
  if (!cdsPrevia.Active()) return;
  // The old filter is switched off first, so an unticked box ends with all rows visible.
  cdsPrevia.setFiltered(false);
  if (chbSoMudancas->isChecked()) {
    cdsPrevia.setFilter("ALTERA = 'S'");
    cdsPrevia.setFiltered(true);
  }
  cdsPrevia.First();
}

void TfrmCopiaSel::btnAplicarClick() {
  if (previa_.empty()) MensErro("Faça a prévia antes de aplicar.");
  if (dialogs().message("Aplicar a cópia mostrada na prévia a todos os destinos escolhidos?",
                        TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  const std::int64_t n =
      CheckResultServ(netConfig.Call("SetCopiaSelecionada", {stTipo, RpcValue(previa_)}), true, 0).scalar().toInt();
  // Set only after the reply has been turned into a number, so an exception on the way leaves the
  // flag as it was. CriaCopiaSelecionada returns it once the dialog closes.
  aplicado = true;
  // Keeps the same packet from being sent twice; only a new preview that still finds changes
  // enables the button again.
  btnAplicar->setEnabled(false);
  dialogs().message(std::to_string(n) + " registro(s) alterado(s).", TMsgDlgType::mtInformation, mbOK);
  // The preview now shows the old state; a new preview shows what is stored.
  btnPreviaClick();
}
