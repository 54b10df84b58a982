// Page "Loja": the store parameters of a branch (cdsParLoja) with the restaurant inner pages.
#pragma once

#include "frame/db/lookup_query.h"
#include "frame/ui/messages.h"
#include "par_geral_page.h"
#include "ui_pagLoja.h"

class pagLoja : public TParGeralPage, public Ui::pagLoja {
  Q_OBJECT
 public:
  pagLoja(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsParLoja{"cdsParLoja"};
  TClientDataSet cdsParamFilial{"cdsParamFilial"};  // the branch's stock rules (IDUTILALMOX, IDUTILLCESTQ)
  // Product search of the page; takes the product-code mask at the first activation.
  TADOIBQuery qryPesqProduto{"qryPesqProduto"};
  TADOIBQuery qryAlmoxa{"qryAlmoxa"}, qryValAlmoxa{"qryValAlmoxa"};
  TADOIBQuery qryLocEstq{"qryLocEstq"}, qryValLocEstq{"qryValLocEstq"};
  TADOIBQuery qryPesqCentCust{"qryPesqCentCust"};
  TADOIBQuery qryValProdCouver{"qryValProdCouver"};
  TADOIBQuery qryClienRat{"qryClienRat"}, qryValClienRat{"qryValClienRat"};
  TADOIBQuery qryVendedor{"qryVendedor"}, qryValVendedor{"qryValVendedor"};
  TADOIBQuery qryPesqMesa{"qryPesqMesa"}, qryValMesa{"qryValMesa"};
  TADOIBQuery qryPesqObs{"qryPesqObs"}, qryValObs{"qryValObs"};
  TDataSource dtsParLoja{&cdsParLoja, "dtsParLoja"};
  TDataSource dtsPesqProduto{&qryPesqProduto.Query(), "dtsPesqProduto"};
  TDataSource dtsAlmoxa{&qryAlmoxa.Query(), "dtsAlmoxa"};
  TDataSource dtsLocEstq{&qryLocEstq.Query(), "dtsLocEstq"};
  TDataSource dtsPesqCentCust{&qryPesqCentCust.Query(), "dtsPesqCentCust"};
  TDataSource dtsClienRat{&qryClienRat.Query(), "dtsClienRat"};
  TDataSource dtsVendedor{&qryVendedor.Query(), "dtsVendedor"};
  TDataSource dtsPesqMesa{&qryPesqMesa.Query(), "dtsPesqMesa"};
  TDataSource dtsPesqObs{&qryPesqObs.Query(), "dtsPesqObs"};

  // ---- header and loading
  void CarregaLojas();  // GetParLoja for the branch filter
  void medFiliEnter(QObject* sender);
  void medFiliExit(QObject* sender);
  void dbgLojaEnter(QObject* sender);
  void cdsParLojaAfterOpen(TDataSet& ds);
  void cdsParLojaAfterScroll(TDataSet& ds);
  void cdsParLojaBeforePost(TDataSet& ds);
  void cdsParLojaAfterCancel(TDataSet& ds);

  // ---- page "PadraoLoja"
  void btnDirExpArqClick(QObject* sender);
  void VdAlmox(bool boObrigatorio);
  void VdLocEstoq(bool boObrigatorio);
  void VdCentCustLoja();

  // ---- page "Restaurante"
  void ControlaRestaurante();  // option boxes enable and colour their inputs
  void VdClienRatei();
  void VdProdCouver(bool boObrigatorio);
  void VdProdConsuM();
  void VdProdConsuF();
  void VdVendedor(bool boObrigatorio);
  void VdMesa();
  void VdObsPedido(bool boObrigatorio);
  void VdObsCancelamento(bool boObrigatorio);
  void ValidaRestaurante();  // the restaurant part of the store's BeforePost
  void MostraRestaurante();  // page "Loja", tab "Parametrização da Loja", inner page "Restaurante"

  std::vector<TClientDataSet*> DataSets() override { return {&cdsParLoja, &cdsParamFilial}; }
  std::vector<TADOIBQuery*> Queries() override {
    return {&qryPesqProduto,  &qryAlmoxa,        &qryValAlmoxa, &qryLocEstq,     &qryValLocEstq,
            &qryPesqCentCust, &qryValProdCouver, &qryClienRat,  &qryValClienRat, &qryVendedor,
            &qryValVendedor,  &qryPesqMesa,      &qryValMesa,   &qryPesqObs,     &qryValObs};
  }
  std::vector<TDataSource*> DataSources() override {
    return {&dtsParLoja,  &dtsPesqProduto, &dtsAlmoxa,   &dtsLocEstq, &dtsPesqCentCust,
            &dtsClienRat, &dtsVendedor,    &dtsPesqMesa, &dtsPesqObs};
  }
  void Prepare() override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  std::vector<QWidget*> FilterEdits() override { return {medFili}; }
  std::vector<TParGeralHeader> Headers() override {
    return {{panFilLoja, &cdsParLoja, dbgLoja, [this] { medFiliEnter(medFili); }, [this] { medFiliExit(medFili); }}};
  }
  void StateChanged(TParGeralToolbarState& st) override;
  bool ButtonClick(TParGeralButton b) override;  // "Exportar selecionados", "Comparar parâmetros"
  void Detach() override;

 private:
  TMessages& msg() { return Shell().Messages(); }
  // The branch's stock rule `campo` ("IDUTILALMOX", "IDUTILLCESTQ") asks for the code.
  bool ExigeFilial(const char* campo) const;
  void VdProdutoRest(TDBEdit* edit, const char* msgVazio, TDBEdit* nome, const char* cdCampo, const char* nmCampo);
  void VdGrupoObs(TDBEdit* edit, TDBEdit* nome, const char* msgVazio, const char* cdCampo, bool boObrigatorio);
  void applyListOrDetail();
  // "Padrão Loja" or the restaurant's "Geral" is the node shown: there the detail tab opens as
  // soon as the list has a store, also when the list arrives after the node (the first visit).
  bool showsDetailNode() const;
  void applyRegistrationMasks();
};
