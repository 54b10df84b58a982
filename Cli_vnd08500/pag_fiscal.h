// Page "Fiscal": the fiscal parameters (cdsParFiscal).
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "ui_pagFiscal.h"

class pagFiscal : public TParGeralPage, public Ui::pagFiscal {
  Q_OBJECT
 public:
  pagFiscal(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsParFiscal{"cdsParFiscal"};
  TDataSource dtsParFiscal{&cdsParFiscal, "dtsParFiscal"};

  std::vector<TClientDataSet*> DataSets() override { return {&cdsParFiscal}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsParFiscal}; }
  bool ShowNode(QTreeWidgetItem* node, int level) override;
};
