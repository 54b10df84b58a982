// TfrmCopiaSel ("Exportar selecionados"): chosen groups of a register's (store's) parameters
// copied to chosen destinations. "Prévia" lists per destination what changes (old → new
// display text) and what stays; "Aplicar" sends that preview in one call, which the server
// refuses whole when any destination changed since.
#pragma once

#include <QDialog>
#include <string>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TDBGrid;

namespace Ui {
class frmCopiaSel;
}

class TfrmCopiaSel : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCopiaSel(QWidget* parent = nullptr);
  ~TfrmCopiaSel() override;

  QLabel *lblOrigem, *lblResumo;
  QListWidget *lstGrupos, *lstDestinos;
  QPushButton *btnPrevia, *btnAplicar, *btnFechar;
  QCheckBox* chbSoMudancas;
  TDBGrid* dbgPrevia;

  TNetConnection netConfig{"Vnd08500.rdmConfig"};
  TClientDataSet cdsPrevia{"cdsPrevia"};
  TDataSource dtsPrevia{&cdsPrevia, "dtsPrevia"};

  std::string stTipo, stCdFilial, stCodigo;
  bool aplicado = false;

  void Prepara(const std::string& tipo, const std::string& filial, const std::string& codigo);
  // Marks a group or a destination ("CODIGO_CDFILIAL_" form of the destination).
  void MarcaGrupo(const std::string& grupo, bool marcado);
  void MarcaDestino(const std::string& filial, const std::string& codigo, bool marcado);
  std::string Grupos() const;    // "TEF;Diretórios"
  std::string Destinos() const;  // "002_0001_003_0001_"
  void btnPreviaClick();
  void btnAplicarClick();
  void chbSoMudancasClick();

 protected:
  void showEvent(QShowEvent* e) override;  // the focus goes where the user types first

 private:
  QWidget* foco_ = nullptr;
  void escolhaChanged();  // a changed choice makes the preview stale
  Ui::frmCopiaSel* ui_;
  DataPacket previa_;
};
