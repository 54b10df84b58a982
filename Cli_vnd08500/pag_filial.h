// Page "Filial": one record of branch sales parameters per branch (cdsParaVend), its inner pages
// (price table, defaults, product group, consolidation, security library, consumer, register
// control, others), their validation routines and lookup buttons.
#pragma once

#include "frame/db/lookup_query.h"
#include "frame/ui/controls.h"
#include "par_geral_page.h"
#include "ui_pagFilial.h"

class QAction;
class QMenu;

class pagFilial : public TParGeralPage, public Ui::pagFilial {
  Q_OBJECT
 public:
  pagFilial(TParGeralShell& shell, QWidget* host);

  // ---- data sets (declared before their sources)
  TClientDataSet cdsParaVend{"cdsParaVend"};
  TClientDataSet cdsCentCus{"cdsCentCus"};
  TClientDataSet cdsValCCust{"cdsValCCust"};

  // ---- lookup queries (on dtmDBGeral); the price-table ones are the shell's
  TADOIBQuery qryProduto{"qryProduto"}, qryValProd{"qryValProd"};
  TADOIBQuery qryPCliente{"qryPCliente"}, qryValClie{"qryValClie"};
  TADOIBQuery qryLoja{"qryLoja"}, qryValLoja{"qryValLoja"};
  TADOIBQuery qryTpCons{"qryTpCons"}, qryValTpCons{"qryValTpCons"};
  TADOIBQuery qryFilial{"qryFilial"}, qrySerie{"qrySerie"}, qryValSerie{"qryValSerie"};
  TADOIBQuery qryGrupProd{"qryGrupProd"}, qryValGrProd{"qryValGrProd"};
  TADOIBQuery qryPesqOper{"qryPesqOper"}, qryValOperPadrao{"qryValOperPadrao"};

  // ---- data sources
  TDataSource dtsParaVend{&cdsParaVend, "dtsParaVend"};
  TDataSource dtsCentCus{&cdsCentCus, "dtsCentCus"};
  TDataSource dtsProduto{&qryProduto.Query(), "dtsProduto"};
  TDataSource dtsPCliente{&qryPCliente.Query(), "dtsPCliente"};
  TDataSource dtsLoja{&qryLoja.Query(), "dtsLoja"};
  TDataSource dtsTpCons{&qryTpCons.Query(), "dtsTpCons"};
  TDataSource dtsSerie{&qrySerie.Query(), "dtsSerie"};
  TDataSource dtsGrupProd{&qryGrupProd.Query(), "dtsGrupProd"};
  TDataSource dtsPesqOper{&qryPesqOper.Query(), "dtsPesqOper"};

  QMenu* pmnAtuEst = nullptr;  // context menu of the stock-update choice
  QAction* mniAtuEst = nullptr;
  // Click handler shared by the three cheque option buttons (detached while loading).
  TNotifyEvent rdbChequeClick;

  // ---- page (pag_filial.cpp)
  void ControlaEventos(const std::string& stAcao);
  void CarregaControlesFilial(bool boCompleto);
  void cdsParaVendAfterOpen(TDataSet& ds);
  void cdsParaVendAfterScroll(TDataSet& ds);
  void cdsParaVendBeforeInsert(TDataSet& ds);
  void cdsParaVendBeforePost(TDataSet& ds);
  void cdsParaVendAfterCancel(TDataSet& ds);
  void IDFORMAPRECOGetText(TField& sender, std::string& text, bool displayText);
  void IDFORMAPRECOSetText(TField& sender, const std::string& text);
  void EditaEmBrowse(QObject* sender);       // checks, sequence, cheque options, kiosk date
  void EditaSeNaoEditando(QObject* sender);  // cost type, check digits
  void EditaSempre(QObject* sender);         // day, sale days, order digits, change percentage
  void chbDLLClick(QObject* sender);
  void medCdClieChange(QObject* sender);
  void LimpaNomeAoEditar(QLineEdit* nome);
  void dbeCdProdChange(QObject* sender);
  void depDtIniConsExit(QObject* sender);
  void rdgIdAtuEstContextMenu(const QPoint& pos);
  void mniAtuEstClick();
  void HabilitaDLL(bool boHabilita);

  // ---- validations and lookups (pag_filial_valid.cpp)
  void VdTabePreco(TDBEdit* dbeCodigo, QLineEdit* edtNome, bool boObrigatorio);
  void VdProduto(bool boObrigatorio);
  void VdCliente(bool boObrigatorio);
  void VdCentCust(bool boObrigatorio);
  void VdTpCons(bool boObrigatorio);
  void VdSerie(bool boObrigatorio);
  void VdLoja(bool boObrigatorio);
  void VdGrupProd(bool boObrigatorio);
  void VdOperador(bool boObrigatorio);
  void VdDtIniCons(bool boObrigatorio);
  void LigaValidacoesFilial();
  void PrepareLookups();

  // ---- page hooks
  std::vector<TClientDataSet*> DataSets() override { return {&cdsParaVend, &cdsCentCus, &cdsValCCust}; }
  std::vector<TADOIBQuery*> Queries() override;
  std::vector<TDataSource*> DataSources() override { return {&dtsParaVend}; }
  void Prepare() override;
  void FirstActivation(TParGeralPhase phase) override;
  void ApplyProductMask(const std::string& mask) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void Detach() override;

 private:
  void wireDataSet();
};
