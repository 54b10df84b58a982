// Page "Imposto": the tax parameters of the fiscal printer (cdsParaImpo) and the tax rates of
// the branch's products (cdsProdutos, cdsAliqProd).
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "frame/db/lookup_query.h"
#include "ui_pagImposto.h"

class pagImposto : public TParGeralPage, public Ui::pagImposto {
  Q_OBJECT
 public:
  pagImposto(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsParaImpo{"cdsParaImpo"};
  TClientDataSet cdsAliqProd{"cdsAliqProd"};
  TClientDataSet cdsProdutos{"cdsProdutos"};
  // Product-rate lookup; takes the product-code mask at the first activation.
  TADOIBQuery qryPesqProdTaxa{"qryPesqProdTaxa"};
  TDataSource dtsParaImpo{&cdsParaImpo, "dtsParaImpo"};
  TDataSource dtsAliqProd{&cdsAliqProd, "dtsAliqProd"};
  TDataSource dtsProdutos{&cdsProdutos, "dtsProdutos"};

  std::vector<TClientDataSet*> DataSets() override { return {&cdsParaImpo, &cdsAliqProd, &cdsProdutos}; }
  std::vector<TADOIBQuery*> Queries() override { return {&qryPesqProdTaxa}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsParaImpo, &dtsAliqProd, &dtsProdutos}; }
  void Prepare() override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void StateChanged(TParGeralToolbarState& st) override;
  bool TakesRows(const TDataSet* ds) const override { return ds == &cdsAliqProd; }
  bool DeleteClick() override;
  bool FindClick(TDataSet* padrao) override;
};
