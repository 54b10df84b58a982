// TfrmCadAutomImp: the automatic tax registration of a product range (page 0) and the export of
// a branch's product tax rates to other branches (page 1), both for the branch of the parameter
// screen's tax page. The registration is one server call: every product of the range ends with
// the chosen tax and rate, or none changes.
#pragma once

#include <string>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/base_screens.h"

class QGroupBox;
class QLabel;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TBtnPesquisa;
class TDBEdit;
class TEdit;
class TGauge;
class TMaskEdit;
class TNumberEdit;

namespace Ui {
class frmCadAutomImp;
}

class TfrmCadAutomImp : public TfrmRotiGeral {
  Q_OBJECT
 public:
  explicit TfrmCadAutomImp(QWidget* parent = nullptr);
  ~TfrmCadAutomImp() override;

  // ---- layout
  QWidget* pnlCadAuto = nullptr;
  QStackedWidget* ntbCadAuto = nullptr;
  TMaskEdit* medIniCdProduto = nullptr;
  TBtnPesquisa* btpIniCdProduto = nullptr;
  TEdit* edtIniNmProduto = nullptr;
  TMaskEdit* medFinCdProduto = nullptr;
  TBtnPesquisa* btpFinCdProduto = nullptr;
  TEdit* edtFinNmProduto = nullptr;
  TMaskEdit* medImposto = nullptr;
  TBtnPesquisa* btnImposto = nullptr;
  TDBEdit* dbeImposto = nullptr;
  QLabel* lblAliquota = nullptr;
  TNumberEdit* nedAliquota = nullptr;
  TGauge* gauProgresso = nullptr;  // products of the range registered, of their total
  TEdit* edtFiliOrig = nullptr;
  QGroupBox* grbFilial = nullptr;
  QRadioButton* rbtTodosFilial = nullptr;
  QRadioButton* rbtListaFilial = nullptr;
  QToolButton* btnFilial = nullptr;
  TGauge* gauExportacao = nullptr;  // branches of the export done, of their total
  QLabel* lblExportando = nullptr;  // the branch being exported

  // ---- data
  TNetConnection netCadAutomImp{"Vnd08500.rdmParametrosImposto"};
  TClientDataSet cdsProduto{"cdsProduto"};
  TClientDataSet cdsPesqProduto{"cdsPesqProduto"};  // the branch's products inside the range
  TClientDataSet cdsImposto{"cdsImposto"};
  TClientDataSet cdsProdValid{"cdsProdValid"};
  TClientDataSet cdsPesqFili{"cdsPesqFili"};
  TClientDataSet cdsExp{"cdsExp"};
  TADOIBQuery qryGetFili{"qryGetFili"};
  TDataSource dtsProduto{&cdsProduto, "dtsProduto"};
  TDataSource dtsImposto{&cdsImposto, "dtsImposto"};
  TDataSource dtsPesqFili{&cdsPesqFili, "dtsPesqFili"};

  std::string stListaFilial;  // the branches chosen in the list ("" = none)

  // ---- handlers
  void FormCreate() override;
  void FormActivate() override;
  void FormClose() override;
  void sbtConfirmaClick() override;
  // Page of the notebook and, for the export, the caption "TITULO".
  void MostraPagina(int inPagina);

  void btpCdProdutoBeforePesq(QObject* sender, bool& go);
  void btpCdProdutoAfterPesq(QObject* sender);
  void medIniCdProdutoExit(QObject* sender) { Vd_CdProdutoIni(false); }
  void medFinCdProdutoExit(QObject* sender) { Vd_CdProdutoFin(false); }
  void btnImpostoBeforePesq(QObject* sender, bool& go);
  void btnImpostoAfterPesq(QObject* sender);
  void medImpostoExit(QObject* sender) { vd_Imposto(false); }
  void rbtTodosFilialClick();
  void rbtListaFilialClick();
  void btnFilialClick();

  // ---- validations (boConfirma: run at confirmation, where the value is required)
  void Vd_CdProdutoIni(bool boConfirma);
  void Vd_CdProdutoFin(bool boConfirma);
  void Vd_Intervalo();
  void vd_Imposto(bool boConfirma);
  void Vd_Valor();
  void Vd_Filial();
  void MontaLista();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void vdProduto(TMaskEdit* codigo, TEdit* nome, const char* msgVazio, bool boConfirma);
  void confirmaCadastro();
  void confirmaExportacao();
  Ui::frmCadAutomImp* ui_;
};
