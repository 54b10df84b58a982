// TfrmCompConfig: two registers, stores or branches' sales parameters side by side in the
// page's display texts, differences marked, "Só diferenças" and a printable comparison.
#pragma once

#include <QDialog>
#include <string>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/report.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDBGrid;

namespace Ui {
class frmCompConfig;
}

class TfrmCompConfig : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCompConfig(QWidget* parent = nullptr);
  ~TfrmCompConfig() override;

  QComboBox* cbbTipo;
  QLineEdit *edtFilialA, *edtCodigoA, *edtFilialB, *edtCodigoB;
  QPushButton *btnComparar, *btnImprimir, *btnFechar;
  QCheckBox* chbSoDiferencas;
  TDBGrid* dbgComparacao;
  QLabel* lblResumo;

  TNetConnection netConfig{"Vnd08500.rdmConfig"};
  TClientDataSet cdsComparacao{"cdsComparacao"};
  TDataSource dtsComparacao{&cdsComparacao, "dtsComparacao"};

  void Prepara(const std::string& tipo, const std::string& filial, const std::string& codigo);
  std::string Tipo() const;  // "caixa", "loja", "filial"
  void btnCompararClick();
  void chbSoDiferencasClick();
  void btnImprimirClick();
  // The comparison as the report base prints it (title, columns, the rows shown).
  TReportRun Relatorio() const;
  int Diferencas() const { return diferencas_; }

 protected:
  void showEvent(QShowEvent* e) override;  // the focus goes where the user types first

 private:
  QWidget* foco_ = nullptr;
  void tipoChanged();
  Ui::frmCompConfig* ui_;
  int diferencas_ = 0;
  std::string tituloA_, tituloB_;
};
