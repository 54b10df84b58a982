// Page "Caixa": the registers of the branch chosen in the page header (cdsCaixa), their
// parameters on two inner pages and a third tab (screen layout, connection string, associated
// registers), the checks and lookups of the codes typed there, and the register export.
#pragma once

#include <string>
#include <vector>

#include "frame/db/lookup_query.h"
#include "par_geral_page.h"
#include "ui_pagCaixa.h"

class pagCaixa : public TParGeralPage, public Ui::pagCaixa {
  Q_OBJECT
 public:
  pagCaixa(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsCaixa{"cdsCaixa"};
  TClientDataSet cdsCaixaVen{"cdsCaixaVen"};  // registers of DSCAIXAVEN (sales export)
  TClientDataSet cdsCaixaTab{"cdsCaixaTab"};  // registers of DSCAIXATAB (table import)
  TADOIBQuery qryTpOper{"qryTpOper"}, qryValTpOper{"qryValTpOper"};
  TADOIBQuery qryConfTela{"qryConfTela"}, qryValConfTela{"qryValConfTela"};
  TADOIBQuery adqCaixas{"adqCaixas"};        // registers of the branch: names of the lists
  TADOIBQuery adqPesqCaixa{"adqPesqCaixa"};  // registers offered for association
  TDataSource dtsCaixa{&cdsCaixa, "dtsCaixa"};
  TDataSource dtsCaixaRel{&cdsCaixaVen, "dtsCaixaRel"};  // follows the tab of pgcCaixaRel
  TDataSource dtsTpOper{&qryTpOper.Query(), "dtsTpOper"};
  TDataSource dtsConfTela{&qryConfTela.Query(), "dtsConfTela"};
  TDataSource dtsCaixas{&adqPesqCaixa.Query(), "dtsCaixas"};

  // ---- header and list
  void CarregaCaixas();     // adqCaixas and GetCaixa for the header branch, inside the busy animation
  void EntraFiltroCaixa();  // the filter panel gets the focus
  void medFilEnter();
  void medFilExit();
  void dbgCaixaEnter();
  void sbtEcpParClick();  // the toolbar's export button

  // ---- record events
  void cdsCaixaAfterScroll();
  void cdsCaixaBeforePost();
  void cdsCaixaAfterPost();
  void cdsCaixaAfterCancel();

  // ---- unbound boxes and TEF
  void chbClick(QObject* sender);
  void chbTefDialClick();
  void chbTefDedicadoClick();
  void ControlaTefDedicado(bool boDedicado);

  // ---- codes typed on the page
  void VdTipOpera();
  void VdConfTela();
  void dbeCdTpOperChange();
  void dbeCdLayoutChange();

  // ---- associated registers, directories, connection string
  void MontaCaixasAssociados();
  void sbtAdicionaCaixaClick();
  void pgcCaixaRelChange();
  void EscolheDiretorio(TDBEdit* edit);
  void btnConstruirClick();

  std::vector<TClientDataSet*> DataSets() override { return {&cdsCaixa, &cdsCaixaVen, &cdsCaixaTab}; }
  std::vector<TADOIBQuery*> Queries() override {
    return {&qryTpOper, &qryValTpOper, &qryConfTela, &qryValConfTela, &adqCaixas, &adqPesqCaixa};
  }
  std::vector<TDataSource*> DataSources() override {
    return {&dtsCaixa, &dtsCaixaRel, &dtsTpOper, &dtsConfTela, &dtsCaixas};
  }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void StateChanged(TParGeralToolbarState& st) override;
  bool ButtonClick(TParGeralButton b) override;
  std::vector<QWidget*> FilterEdits() override { return {medFil}; }
  std::vector<TParGeralHeader> Headers() override {
    return {{panCaixa, &cdsCaixa, dbgCaixa, [this] { medFilEnter(); }, [this] { medFilExit(); }}};
  }
  void Detach() override;

 private:
  struct Box {
    TCheckBox* box;
    const char* field;
    const char* checked;    // the stored value that shows the box checked
    const char* unchecked;  // written on post when unchecked (nullptr: the TEF boxes, written together)
  };
  std::vector<Box> boxes_;
  void wireDataSet();
  void wireControls();
  void wireCodeMappings();
  void attachBoxes(bool attach);
  void preparaBotao(TBtnPesquisa* botao, QWidget* edit, const char* titulo, TADOIBQuery& query, TDataSource& source,
                    const char* semLinhas);
  void listaAssociada(TClientDataSet& lista, const std::string& stored);
  void applyRegisterRule(bool gerais);
  bool carregou_ = false;    // the list was loaded during the current header check
  DataSetEvent salvaCaixa_;  // the shell's save of cdsCaixa
  // The pending configuration change (the shell's ConfCaixaPendente/TipoConfCaixa) and the register it
  // was made on ("CDFILIAL/CDCAIXA").
  std::string confDe_;
  std::string chaveCaixa() const;  // the current register's key, "" without one
  void MarcaConfCaixa(int tipo);
  void limpa(TDBEdit* edit);
};
