// Page "Cliente": the client credit parameters (cdsCliente).
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "ui_pagCliente.h"

class pagCliente : public TParGeralPage, public Ui::pagCliente {
  Q_OBJECT
 public:
  pagCliente(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsCliente{"cdsCliente"};
  TDataSource dtsCliente{&cdsCliente, "dtsCliente"};
  // The price-table branch edit of the client details (set when the page builds them).
  QLineEdit* dbeFilialClie = nullptr;

  std::vector<TClientDataSet*> DataSets() override { return {&cdsCliente}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsCliente}; }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
};
