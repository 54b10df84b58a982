// Page "Consumidor": the consumers of one client (cdsConsumidor), their balance, limits and
// consumption rule, with the items of that rule by rule type (cdsPesqConsumo, cdsItRegraCons).
#pragma once

#include "frame/db/lookup_query.h"
#include "par_geral_page.h"
#include "ui_pagConsumidor.h"

class TNumberEdit;

class pagConsumidor : public TParGeralPage, public Ui::pagConsumidor {
  Q_OBJECT
 public:
  pagConsumidor(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsConsumidor{"cdsConsumidor"};
  TClientDataSet cdsPesqConsumo{"cdsPesqConsumo"};
  TClientDataSet cdsItRegraCons{"cdsItRegraCons"};
  TClientDataSet cdsRegraCons{"cdsRegraCons"};
  TClientDataSet cdsValRegraCons{"cdsValRegraCons"};
  TADOIBQuery qryPesqCliente{"qryPesqCliente"};
  TADOIBQuery qryVdCliente{"qryVdCliente"};
  TDataSource dtsConsumidor{&cdsConsumidor, "dtsConsumidor"};
  TDataSource dtsItRegraCons{&cdsItRegraCons, "dtsItRegraCons"};
  TDataSource dtsRegraCons{&cdsRegraCons, "dtsRegraCons"};
  TDataSource dtsPesqCliente{&qryPesqCliente.Query(), "dtsPesqCliente"};

  void ControlaItens();       // rule columns
  void EntraFiltroCliente();  // the client filter panel is entered

  std::vector<TClientDataSet*> DataSets() override {
    return {&cdsConsumidor, &cdsPesqConsumo, &cdsItRegraCons, &cdsRegraCons, &cdsValRegraCons};
  }
  std::vector<TADOIBQuery*> Queries() override { return {&qryPesqCliente, &qryVdCliente}; }
  std::vector<TDataSource*> DataSources() override {
    return {&dtsConsumidor, &dtsItRegraCons, &dtsRegraCons, &dtsPesqCliente};
  }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void DataLoaded(TClientDataSet& cds) override;
  void StateChanged(TParGeralToolbarState& st) override;
  std::vector<QWidget*> FilterEdits() override { return {medCdCliente}; }
  std::vector<TParGeralHeader> Headers() override {
    return {{pnlClieCons, &cdsConsumidor, dbgConsumidor, [this] { panClienteEnter(); }, [this] { VdClienCons(); }}};
  }
  void Detach() override;

  // ---- handlers
  void panClienteEnter();
  void VdClienCons();
  void btpClienteAfterPesq(QObject* sender);
  void dbgConsumidorEnter();  // loads the consumers of the selected client into an empty list
  void btfAutomaticoClick();
  void cdsConsumidorAfterScroll(TDataSet& ds);
  void cbbLiberaClick(QObject* sender);
  void nedChange(QObject* sender);  // the four number edits
  void btpPesqConsumoBeforePesq(QObject* sender, bool& go);
  void btpPesqConsumoAfterPesq(QObject* sender);
  void dbeRegraConsChange(QObject* sender);
  void VdRegraCons();
  void cdsConsumidorBeforePost(TDataSet& ds);
  void cdsConsumidorAfterPost(TDataSet& ds);
  void cdsConsumidorAfterCancel(TDataSet& ds);

 private:
  void applyConsumerRule();
  void ligaEdicao(bool liga);
  void mostraLimites();
  void carregaItens(const std::string& regra);
  bool abaParametrosHabilitada() const;
  [[noreturn]] void recusa(QWidget* campo, const char* mensagem);
  std::function<void(TDataSet&)> salva_;  // the shell's save of cdsConsumidor
};
