// Page "Produto": the point-of-sale attributes of the login branch's products in one grid
// (cdsCadProduto, inner page CodBarra) and the price-calculation percentages of a branch
// (cdsPERCACRPROD, inner page PrecoProduto). Products are neither created nor removed here; the
// automatic product change (Cli_vnd05510) changes them over a range.
#pragma once

#include "frame/db/lookup_query.h"
#include "par_geral_page.h"
#include "ui_pagProduto.h"

class pagProduto : public TParGeralPage, public Ui::pagProduto {
  Q_OBJECT
 public:
  pagProduto(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsCadProduto{"cdsCadProduto"};
  TClientDataSet cdsPERCACRPROD{"cdsPERCACRPROD"};
  TClientDataSet cdsValPERCACRPROD{"cdsValPERCACRPROD"};
  TADOIBQuery qryCdBarra{"qryCdBarra"};
  TADOIBQuery qryFilialAcr{"qryFilialAcr"};
  TADOIBQuery qryProdutoAcr{"qryProdutoAcr"};
  TDataSource dtsCadProduto{&cdsCadProduto, "dtsCadProduto"};
  TDataSource dtsPERCACRPROD{&cdsPERCACRPROD, "dtsPERCACRPROD"};
  TDataSource dtsFilialAcr{&qryFilialAcr.Query(), "dtsFilialAcr"};
  TDataSource dtsProdutoAcr{&qryProdutoAcr.Query(), "dtsProdutoAcr"};

  enum TModoProduto { vpSaida, vpPost };  // column exit (empty passes) / post (required)

  // ---- product grid
  void Atualiza_SQL();  // GetCadProduto for the level filter
  void rbtTodosProdutoClick();
  void rbtNivelClick();
  void panFiltroEnter();
  void panFiltroExit();
  void dbgProdCdBarraKeyPress(QChar& key);
  void cdsCadProdutoBeforeInsert(TDataSet& ds);
  void cdsCadProdutoBeforePost(TDataSet& ds);
  void cdsCadProdutoAfterPost(TDataSet& ds);
  void btnCadAutomaticoClick();

  // ---- percentages
  void CarregaPercentuais();  // getPERCACRPROD for the branch of medFilialAcr
  void FilialProduto();
  void pnlFilialAcrEnter();
  void pnlFilialAcrExit();
  void btnFilialAcrBeforePesq(bool& continua);
  void btnFilialAcrAfterPesq();
  void dbgPERCACRPRODEnter();
  void dbgPERCACRPRODEditButtonClick();
  void dbgPERCACRPRODColExit();
  void cdsPERCACRPRODAfterInsert(TDataSet& ds);
  void cdsPERCACRPRODBeforeEdit(TDataSet& ds);
  void cdsPERCACRPRODBeforePost(TDataSet& ds);
  void Vd_ProdutoAcr(TModoProduto modo);

  // Yes/no fields shown through the message table: "S" "Sim", anything else "Não", empty empty;
  // "Sim" stores "S", any other text "N".
  void SimNaoGetText(TField& sender, std::string& text, bool displayText);
  void SimNaoSetText(TField& sender, const std::string& text);

  std::vector<TClientDataSet*> DataSets() override { return {&cdsCadProduto, &cdsPERCACRPROD, &cdsValPERCACRPROD}; }
  std::vector<TADOIBQuery*> Queries() override { return {&qryCdBarra, &qryFilialAcr, &qryProdutoAcr}; }
  std::vector<TDataSource*> DataSources() override {
    return {&dtsCadProduto, &dtsPERCACRPROD, &dtsFilialAcr, &dtsProdutoAcr};
  }
  void Prepare() override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void StateChanged(TParGeralToolbarState& st) override;
  bool TakesRows(const TDataSet* ds) const override { return ds == &cdsPERCACRPROD; }
  void VerifyClick() override;
  // The percentage list's branch filter is a header like the other pages' branch filters.
  std::vector<TParGeralHeader> Headers() override {
    return {{pnlFilialAcr, &cdsPERCACRPROD, dbgPERCACRPROD, [this] { pnlFilialAcrEnter(); },
             [this] {
               FilialProduto();
               pnlFilialAcrExit();
             }}};
  }
  void Detach() override;

 private:
  // Runs enter/leave of a panel when the focus moves into it or out of it.
  void watchPanel(QWidget* panel, std::function<void()> enter, std::function<void()> leave);
  std::string mask_;              // the product code picture
  int colPercentual_ = -1;        // column of the percentage grid last entered
  DataSetEvent salvaCadProduto_;  // the shell's save of cdsCadProduto
};
