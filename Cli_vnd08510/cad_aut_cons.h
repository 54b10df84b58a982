// TfrmCadAutCons: changes at once, for the consumers of chosen clients, up to four consumer
// parameters (balance with subsidy, consumption rule, turnstile accesses, balance check at sale),
// in one server call that writes every checked group or none.
#pragma once

#include <string>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/base_screens.h"

class QLabel;
class QRadioButton;
class TBtnPesquisa;
class TCheckBox;
class TEdit;
class TMaskEdit;
class TNumberEdit;

namespace Ui {
class frmCadAutCons;
}

class TfrmCadAutCons : public TfrmRotiGeral {
  Q_OBJECT
 public:
  explicit TfrmCadAutCons(QWidget* parent = nullptr);
  ~TfrmCadAutCons() override;

  TNetConnection netCadAutCons{"Vnd42203.rdmCadAutCons"};
  TADOIBQuery qryCliente{"qryCliente"};
  TClientDataSet cdsConsumidor{"cdsConsumidor"};
  TClientDataSet cdsPesqConsumo{"cdsPesqConsumo"};
  TDataSource dtsCliente{&qryCliente.Query(), "dtsCliente"};
  TDataSource dtsConsumidor{&cdsConsumidor, "dtsConsumidor"};
  TDataSource dtsPesqConsumo{&cdsPesqConsumo, "dtsPesqConsumo"};

  QWidget* pnlCadAutCons;
  QRadioButton* rbtListaCliente;
  QRadioButton* rbtTodosCliente;
  TBtnPesquisa* btpCliente;
  QLabel* lblSelCliente;
  QRadioButton* rbtListaConsumidor;
  QRadioButton* rbtTodosConsumidor;
  TBtnPesquisa* btpConsumidor;
  QLabel* lblSelConsumidor;
  TCheckBox* chkSaldo;
  QLabel* lblSubsMensal;
  TNumberEdit* nedSubsMensal;
  QLabel* lblDescFolha;
  TNumberEdit* nedDescFolha;
  TCheckBox* chkRegra;
  TMaskEdit* medRegraConsumo;
  TBtnPesquisa* btpRegraConsumo;
  TEdit* edtRegraConsumo;
  TCheckBox* chkCatraca;
  QLabel* lblQtAcessCat;
  TNumberEdit* edtQtAcessCat;
  TCheckBox* chkVerSaldo;
  QLabel* lblVerSaldo;
  QRadioButton* rbtSim;
  QRadioButton* rbtNao;
  QWidget* panAlteracao;  // shown while the change runs, saying what is written
  QLabel* lblEtapa;

  void FormCreate() override;
  void FormActivate() override;
  void FormClose() override;
  void sbtConfirmaClick() override;

  void rbtListaClienteClick();
  void rbtTodosClienteClick();
  void rbtListaConsumidorClick();
  void rbtTodosConsumidorClick();
  void btpClienteClick();
  void btpConsumidorClick();
  void chkSaldoClick(QObject* sender);
  void chkRegraClick(QObject* sender);
  void chkVerSaldoClick(QObject* sender);
  void btpRegraConsumoBeforePesq(QObject* sender, bool& go);
  void btpRegraConsumoAfterPesq(QObject* sender);
  void medRegraConsumoChange(QObject* sender);
  void medRegraConsumoExit(QObject* sender);
  void Vd_RegraConsumo();

 private:
  // The four set texts the server takes: client keys, client all-flag, consumer keys, consumer
  // all-flag ("Todos": empty keys and "T"; "Lista": the keys and an empty flag).
  RpcArgs Conjunto() const;
  void MostraSelecao();
  void Seleciona(TBtnPesquisa* botao, std::string& selecao, bool todos);
  void Conecta(QRadioButton* radio, void (TfrmCadAutCons::*handler)());
  Ui::frmCadAutCons* ui_;
};
