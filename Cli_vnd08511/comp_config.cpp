/*
 * Compares the parameters of two registers, stores or branches side by side and prints the result.
 * Prepara can fill in the first side; btnCompararClick then checks the input, calls GetComparacao,
 * marks the differing rows and loads cdsComparacao. The grid, the filter box and Relatorio all
 * work from that data set, so filter and print do nothing until a comparison has loaded it. The
 * titles kept in tituloA_ and tituloB_ describe the last comparison, not what is typed now.
 */
#include "comp_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>

#include "Cli_vnd08511/unit.h"
#include "frame/data/config_params.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/platform.h"
#include "ui_frmCompConfig.h"

namespace {

// The kinds in the order of the combo box.
const char* const kTipos[] = {"caixa", "loja", "filial"};
// Same order as kTipos: the combo index stands for a place in both arrays, so a new kind goes at
// the same place in each, and the loop in Prepara counts three.
const char* const kTiposTexto[] = {"Dois caixas", "Duas lojas", "Parâmetros de venda de duas filiais"};

// A typed branch code in its stored form ("1" → "0001"); digits only.
std::string filialDigitada(const QLineEdit* e, const char* lado) {
  // Spaces around the code are ignored: " 12 " gives "0012", while an empty text, "12345" or "1a"
  // is refused. The size limit also keeps 4 - f.size() from wrapping around, as it is unsigned.
  std::string f = e->text().trimmed().toStdString();
  if (f.empty() || f.size() > 4 || f.find_first_not_of("0123456789") != std::string::npos)
    MensErro(std::string("Informe a filial ") + lado + " (até 4 dígitos).");
  return std::string(4 - f.size(), '0') + f;
}

}  // namespace

TfrmCompConfig::TfrmCompConfig(QWidget* parent) : QDialog(parent), ui_(new Ui::frmCompConfig) {
  setObjectName("frmCompConfig");
  setWindowTitle(QString::fromUtf8(Cli_vnd08511::kCaptionComp));
  FillWithLayout(this, [this](QWidget* w) { ui_->setupUi(w); });
  cbbTipo = ui_->cbbTipo;
  edtFilialA = ui_->edtFilialA;
  edtCodigoA = ui_->edtCodigoA;
  edtFilialB = ui_->edtFilialB;
  edtCodigoB = ui_->edtCodigoB;
  btnComparar = ui_->btnComparar;
  btnImprimir = ui_->btnImprimir;
  btnFechar = ui_->btnFechar;
  chbSoDiferencas = ui_->chbSoDiferencas;
  dbgComparacao = ui_->dbgComparacao;
  lblResumo = ui_->lblResumo;
  resize(900, 600);

  for (const char* t : kTiposTexto) cbbTipo->addItem(QString::fromUtf8(t));
  for (const auto& [name, label] : {std::pair{"GRUPO", "Grupo"},
                                    {"PARAMETRO", "Parâmetro"},
                                    {"VALORA", "A"},
                                    {"VALORB", "B"},
                                    {"MARCA", "Diferente"}}) {
    FieldSettings fs;
    fs.name = name;
    fs.displayLabel = label;
    cdsComparacao.DeclareField(fs);
  }
  dbgComparacao->bind(&dtsComparacao);
  dbgComparacao->SetReadOnly(true);
  dbgComparacao->setRowSelect(true);
  dbgComparacao->AllowInsert = dbgComparacao->AllowAppend = dbgComparacao->AllowDelete = false;
  dbgComparacao->setColumns({{"GRUPO", "Grupo", 130},
                             {"PARAMETRO", "Parâmetro", 260},
                             {"VALORA", "A", 200},
                             {"VALORB", "B", 200},
                             {"MARCA", "Diferente", 70}});
  // A differing parameter is drawn on a marked background, so it stands out without the column.
  dbgComparacao->OnDrawColumnCell = [this](QObject*, QPainter& canvas, const TGridCell& cell) {
    // An empty MARCA means both sides are equal. Those cells and selected ones are left without
    // the marked background.
    if (cell.Selected || !cell.Field || dbgComparacao->CellText(cell.Row, "MARCA").empty()) return;
    canvas.fillRect(cell.Rect, QColor(255, 236, 160));
    canvas.setPen(palette().color(QPalette::Text));
    canvas.drawText(cell.Rect.adjusted(3, 0, -3, 0), int(Qt::AlignVCenter | Qt::AlignLeft),
                    QString::fromStdString(dbgComparacao->CellText(cell.Row, cell.Field->FieldName())));
  };

  connect(btnComparar, &QPushButton::clicked, this, [this] { guarded([this] { btnCompararClick(); }); });
  connect(chbSoDiferencas, &QCheckBox::toggled, this, [this] { guarded([this] { chbSoDiferencasClick(); }); });
  connect(btnImprimir, &QPushButton::clicked, this, [this] { guarded([this] { btnImprimirClick(); }); });
  connect(btnFechar, &QPushButton::clicked, this, [this] { guarded([this] { reject(); }); });
  connect(cbbTipo, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { tipoChanged(); }); });
  btnImprimir->setEnabled(false);
  btnComparar->setDefault(true);
  netConfig.BeforeConnect = NetBeforeConnect;
  netConfig.Open();
}

TfrmCompConfig::~TfrmCompConfig() { delete ui_; }

// currentIndex is -1 when nothing is selected; max turns that into the first kind, "caixa".
std::string TfrmCompConfig::Tipo() const { return kTipos[std::max(0, cbbTipo->currentIndex())]; }

void TfrmCompConfig::tipoChanged() {
  // A branch has one row of sales parameters: no code to type.
  const bool codigo = Tipo() != "filial";
  edtCodigoA->setEnabled(codigo);
  edtCodigoB->setEnabled(codigo);
  // Cleared as well as disabled, because btnCompararClick sends the code texts as they stand and
  // builds the titles from them.
  if (!codigo) {
    edtCodigoA->clear();
    edtCodigoB->clear();
  }
}

void TfrmCompConfig::Prepara(const std::string& tipo, const std::string& filial, const std::string& codigo) {
  for (int i = 0; i < 3; ++i)
    if (tipo == kTipos[i]) cbbTipo->setCurrentIndex(i);
  // Called directly, because the combo box sends no signal when the index stays the same. It comes
  // before the texts are set, since it may clear the codes.
  tipoChanged();
  edtFilialA->setText(QString::fromStdString(filial));
  edtCodigoA->setText(QString::fromStdString(codigo));
  edtFilialB->setText(QString::fromStdString(filial));
  // Focus where the user types next: the other side.
  foco_ = Tipo() == "filial" ? edtFilialB : edtCodigoB;
}

void TfrmCompConfig::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (foco_) foco_->setFocus();
}

void TfrmCompConfig::btnCompararClick() {
  const std::string tipo = Tipo();
  const std::string fa = filialDigitada(edtFilialA, "A"), fb = filialDigitada(edtFilialB, "B");
  const std::string ca = edtCodigoA->text().trimmed().toStdString(), cb = edtCodigoB->text().trimmed().toStdString();
  // Branches are compared without codes; for the other kinds both sides need one.
  if (tipo != "filial" && (ca.empty() || cb.empty())) MensErro("Informe o código dos dois lados.");
  DataPacket p = CheckResultServ(netConfig.Call("GetComparacao", {tipo, fa, ca, fb, cb}), true, 0).packet();
  // The marked column says "≠" where the two differ.
  const int dif = p.fieldIndex("DIFERENTE");
  // MARCA is added as the last field and each row gets its value at the end, so fields and values
  // stay aligned and the index in dif remains right.
  p.fields.push_back({"MARCA", FieldType::String, 1});
  diferencas_ = 0;
  for (Row& r : p.rows) {
    const bool d = r[dif].toString() == "S";
    diferencas_ += d;
    r.push_back(d ? Variant("≠") : Variant(""));
  }
  cdsComparacao.setData(std::move(p));
  const std::string nome = configTable(configKindFromName(tipo)).nameText;
  // With code "12" and branch "0001" the title ends in "12 da filial 0001"; without a code it ends
  // in "0001".
  tituloA_ = nome + " " + (ca.empty() ? fa : ca + " da filial " + fa);
  tituloB_ = nome + " " + (cb.empty() ? fb : cb + " da filial " + fb);
  // Columns 2 and 3 are VALORA and VALORB, by the order given to setColumns in the constructor.
  dbgComparacao->Column(2).Title = "A: " + tituloA_;
  dbgComparacao->Column(3).Title = "B: " + tituloB_;
  dbgComparacao->updateColumns();
  // Applies the current state of the filter box to the new rows and moves to the first one.
  chbSoDiferencasClick();
  lblResumo->setText(QString::fromStdString(std::to_string(diferencas_) + " parâmetro(s) diferente(s) de " +
                                            std::to_string(cdsComparacao.Data().rows.size())));
  btnImprimir->setEnabled(true);
}

void TfrmCompConfig::chbSoDiferencasClick() {
  if (!cdsComparacao.Active()) return;
  // The filter is switched off first, so unchecking the box brings all rows back.
  cdsComparacao.setFiltered(false);
  if (chbSoDiferencas->isChecked()) {
    cdsComparacao.setFilter("DIFERENTE = 'S'");
    cdsComparacao.setFiltered(true);
  }
  cdsComparacao.First();
}

TReportRun TfrmCompConfig::Relatorio() const {
  TReportRun run;
  run.definition.code = "VND08511";
  run.definition.title = std::string("Comparação de parâmetros: ") + tituloA_ + " × " + tituloB_ +
                         (chbSoDiferencas->isChecked() ? " (só diferenças)" : "");
  run.definition.landscape = true;
  run.definition.columns = {{"GRUPO", "Grupo", 14},
                            {"PARAMETRO", "Parâmetro", 30},
                            {"VALORA", "A", 26},
                            {"VALORB", "B", 26},
                            {"MARCA", "Dif.", 4, 'C'}};
  // The report works on its own copy, so removing the equal rows below leaves the grid's data
  // unchanged.
  run.data = cdsComparacao.Data();
  if (chbSoDiferencas->isChecked()) {
    const int dif = run.data.fieldIndex("DIFERENTE");
    std::erase_if(run.data.rows, [&](const Row& r) { return r[dif].toString() != "S"; });
  }
  return run;
}

void TfrmCompConfig::btnImprimirClick() {
  if (!cdsComparacao.Active()) return;
  const TReportRun run = Relatorio();
  QPrinter printer(QPrinter::HighResolution);
  // run is captured by reference and lives only in this function, so the preview must not keep the
  // callback after it returns.
  dialogs().preview(printer, run.definition.title, [&run](QPrinter& p) { renderReport(p, run); });
}
