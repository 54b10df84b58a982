// Page "Tipo de Consumidor": the consumer types (cdsTipoCons).
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "ui_pagTipoCons.h"

class pagTipoCons : public TParGeralPage, public Ui::pagTipoCons {
  Q_OBJECT
 public:
  pagTipoCons(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsTipoCons{"cdsTipoCons"};
  TDataSource dtsTipoCons{&cdsTipoCons, "dtsTipoCons"};

  std::vector<TClientDataSet*> DataSets() override { return {&cdsTipoCons}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsTipoCons}; }
  bool ShowNode(QTreeWidgetItem* node, int level) override;
};
