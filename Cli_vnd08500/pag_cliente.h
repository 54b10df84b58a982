// Page "Cliente": the client credit parameters (cdsCliente): subsidy, price formation, badge
// check digit, the three balance options and the price table the client buys by.
#pragma once

#include "par_geral_page.h"
#include "ui_pagCliente.h"

class pagCliente : public TParGeralPage, public Ui::pagCliente {
  Q_OBJECT
 public:
  pagCliente(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsCliente{"cdsCliente"};
  TDataSource dtsCliente{&cdsCliente, "dtsCliente"};

  std::vector<TClientDataSet*> DataSets() override { return {&cdsCliente}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsCliente}; }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void Detach() override;

  void cdsClienteAfterScroll(TDataSet& ds);
  void cdsClienteBeforePost(TDataSet& ds);
  void cdsClienteAfterSave(TDataSet& ds);  // after a post and after a delete
  void cdsClienteAfterCancel(TDataSet& ds);
  void cbbSaldoClick(QObject* sender);  // the three balance check boxes
  void dbeFilialClieChange(QObject* sender);
  void btnFilialClieAfterPesq(QObject* sender);
  void dbeTabPrecClieChange(QObject* sender);
  void btnTabelaClieBeforePesq(QObject* sender, bool& go);
  void btnTabelaClieAfterPesq(QObject* sender);
  void VdFilialClie();
  void VdTabePreco();

 private:
  void ligaCaixas(bool liga);
  std::function<void(TDataSet&)> salva_;  // the shell's save of cdsCliente
};
