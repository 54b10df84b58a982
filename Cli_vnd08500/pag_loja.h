// Page "Loja": the store parameters of a branch (cdsParLoja) with the restaurant inner pages.
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "frame/db/lookup_query.h"
#include "ui_pagLoja.h"

class pagLoja : public TParGeralPage, public Ui::pagLoja {
  Q_OBJECT
 public:
  pagLoja(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsParLoja{"cdsParLoja"};
  // Product search of the page; takes the product-code mask at the first activation.
  TADOIBQuery qryPesqProduto{"qryPesqProduto"};
  TDataSource dtsParLoja{&cdsParLoja, "dtsParLoja"};

  // GetParLoja for the branch filter.
  void CarregaLojas();

  std::vector<TClientDataSet*> DataSets() override { return {&cdsParLoja}; }
  std::vector<TADOIBQuery*> Queries() override { return {&qryPesqProduto}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsParLoja}; }
  void Prepare() override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  std::vector<QWidget*> FilterEdits() override { return {medFili}; }

 private:
  void applyListOrDetail();
  void applyRegistrationMasks();
};
