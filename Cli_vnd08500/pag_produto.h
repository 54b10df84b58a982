// Page "Produto": the product parameters (cdsCadProduto) and the price-calculation percentages
// of a branch (cdsPERCACRPROD).
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "ui_pagProduto.h"

class pagProduto : public TParGeralPage, public Ui::pagProduto {
  Q_OBJECT
 public:
  pagProduto(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsCadProduto{"cdsCadProduto"};
  TClientDataSet cdsPERCACRPROD{"cdsPERCACRPROD"};
  TDataSource dtsCadProduto{&cdsCadProduto, "dtsCadProduto"};
  TDataSource dtsPERCACRPROD{&cdsPERCACRPROD, "dtsPERCACRPROD"};

  void Atualiza_SQL();        // GetCadProduto
  void CarregaPercentuais();  // getPERCACRPROD for the percentage filter
  void medFilPercExit(QObject* sender);

  std::vector<TClientDataSet*> DataSets() override { return {&cdsCadProduto, &cdsPERCACRPROD}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsCadProduto, &dtsPERCACRPROD}; }
  void Prepare() override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void StateChanged(TParGeralToolbarState& st) override;
  bool TakesRows(const TDataSet* ds) const override { return ds == &cdsPERCACRPROD; }
  void VerifyClick() override;
};
