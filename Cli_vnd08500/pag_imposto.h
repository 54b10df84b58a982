// Page "Imposto": the fiscal type of each tax (cdsParaImpo, inner page ParImpos) and the tax of
// each product of a branch with its rate (cdsProdutos, cdsAliqProd, inner page ImpProd), with
// the automatic registration and export of product taxes opened from there.
#pragma once

#include <string>

#include "frame/db/lookup_query.h"
#include "par_geral_page.h"
#include "ui_pagImposto.h"

class TNetConnection;

class pagImposto : public TParGeralPage, public Ui::pagImposto {
  Q_OBJECT
 public:
  pagImposto(TParGeralShell& shell, QWidget* host);
  ~pagImposto() override;

  TClientDataSet cdsParaImpo{"cdsParaImpo"};
  TClientDataSet cdsAliqProd{"cdsAliqProd"};
  TClientDataSet cdsProdutos{"cdsProdutos"};
  TClientDataSet cdsValidImpos{"cdsValidImpos"};
  // Product-rate lookup; takes the product-code mask at the first activation.
  TADOIBQuery qryPesqProdTaxa{"qryPesqProdTaxa"};
  TADOIBQuery qryPesqImpos{"qryPesqImpos"}, qryValPesqImpo{"qryValPesqImpo"};
  TDataSource dtsParaImpo{&cdsParaImpo, "dtsParaImpo"};
  TDataSource dtsAliqProd{&cdsAliqProd, "dtsAliqProd"};
  TDataSource dtsProdutos{&cdsProdutos, "dtsProdutos"};
  TDataSource dtsPesqImpos{&qryPesqImpos.Query(), "dtsPesqImpos"};

  std::vector<TClientDataSet*> DataSets() override {
    return {&cdsParaImpo, &cdsAliqProd, &cdsProdutos, &cdsValidImpos};
  }
  std::vector<TADOIBQuery*> Queries() override { return {&qryPesqProdTaxa, &qryPesqImpos, &qryValPesqImpo}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsParaImpo, &dtsAliqProd, &dtsProdutos, &dtsPesqImpos}; }
  void Prepare() override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void StateChanged(TParGeralToolbarState& st) override;
  bool TakesRows(const TDataSet* ds) const override { return ds == &cdsAliqProd; }
  bool DeleteClick() override;
  bool FindClick(TDataSet* padrao) override;
  // The products follow the branch filter; the tax rows are those of the current product.
  std::vector<TParGeralHeader> Headers() override {
    return {
        {panFiltroImposto, &cdsAliqProd, dbgProdutos, [this] { panFiltroImpostoEnter(); }, [this] { VdFiliImp(); }}};
  }
  void Detach() override;

  // ---- taxes (ParImpos)
  void cdsParaImpoIDTPIMPOSFISGetText(TField& sender, std::string& text, bool displayText);
  void cdsParaImpoIDTPIMPOSFISSetText(TField& sender, const std::string& text);
  void cdsParaImpoBeforePost(TDataSet& ds);

  // ---- branch filter and products (ImpProd)
  void panFiltroImpostoEnter();
  void btnFilialBeforePesq(QObject* sender, bool& go);
  void btnFilialAfterPesq(QObject* sender);
  void VdFiliImp();
  void dbgProdutosEnter(QObject* sender);
  void cdsProdutosAfterScroll(TDataSet& ds);
  void dtsProdutosDataChange();

  // ---- the product's tax rows
  void cdsAliqProdNewRecord(TDataSet& ds);
  void cdsAliqProdBeforePost(TDataSet& ds);
  void cdsAliqProdAfterPost(TDataSet& ds);
  void cdsAliqProdAfterDelete(TDataSet& ds);
  void cdsAliqProdAfterCancel(TDataSet& ds);
  void dbgAliqProdEditButtonClick(QObject* sender);
  void dbgAliqProdColExit(QObject* sender);
  void dbgAliqProdKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
  // boPost: run before a post, where a tax is required; otherwise on leaving the column.
  void VdImposto(bool boPost);
  void VdAliquota();
  // Reloads the current product's tax rows (also after the automatic registration).
  void CarregaAliqProd();

  void sbtAutomaticoClick();
  void sbtExportaImpostoClick();

 private:
  std::string colunaAnterior_;           // the dbgAliqProd column being left
  std::string filialProdutos_;           // the branch cdsProdutos was listed for
  TNetConnection* netLigada_ = nullptr;  // the connection lent to the automatic tax screen
};
