// Page "Consumidor": the consumers of a client (cdsConsumidor), their balance and consumption
// rule (cdsPesqConsumo, cdsItRegraCons).
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "ui_pagConsumidor.h"

class pagConsumidor : public TParGeralPage, public Ui::pagConsumidor {
  Q_OBJECT
 public:
  pagConsumidor(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsConsumidor{"cdsConsumidor"};
  TClientDataSet cdsPesqConsumo{"cdsPesqConsumo"};
  TClientDataSet cdsItRegraCons{"cdsItRegraCons"};
  TDataSource dtsConsumidor{&cdsConsumidor, "dtsConsumidor"};
  TDataSource dtsItRegraCons{&cdsItRegraCons, "dtsItRegraCons"};

  void ControlaItens();       // rule columns
  void EntraFiltroCliente();  // the client filter panel is entered

  std::vector<TClientDataSet*> DataSets() override { return {&cdsConsumidor, &cdsPesqConsumo, &cdsItRegraCons}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsConsumidor, &dtsItRegraCons}; }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void DataLoaded(TClientDataSet& cds) override;
  void StateChanged(TParGeralToolbarState& st) override;
  std::vector<QWidget*> FilterEdits() override { return {medCdCliente}; }

 private:
  void applyConsumerRule();
};
