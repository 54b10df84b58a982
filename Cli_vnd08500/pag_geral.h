// Page "Geral": the single record of general parameters (cdsParGeral).
#pragma once

#include "frame/db/lookup_query.h"
#include "par_geral_page.h"
#include "ui_pagGeral.h"

// Holds the record, its lookup queries and the handlers that tie them to the controls of the page.
// The base class drives it through the overrides, while the handlers run from the events that
// Prepare assigns and Detach clears.
class pagGeral : public TParGeralPage, public Ui::pagGeral {
  Q_OBJECT
 public:
  pagGeral(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsParGeral{"cdsParGeral"};
  TADOIBQuery qryGrOper{"qryGrOper"}, qryValGrOper{"qryValGrOper"};
  TDataSource dtsParGeral{&cdsParGeral, "dtsParGeral"};
  // Takes its dataset from qryGrOper, so it must stay declared after it: members are built in the
  // order of declaration.
  TDataSource dtsGrOper{&qryGrOper.Query(), "dtsGrOper"};

  void cdsParGeralAfterScroll(TDataSet& ds);
  void cdsParGeralBeforePost(TDataSet& ds);
  void cdsParGeralAfterCancel(TDataSet& ds);
  void chkIdCadProdCmpClick(QObject* sender);
  void dbeCdGrOperChange(QObject* sender);
  void dbeCdGrOperExit(QObject* sender);
  void btpGrOperBeforePesq(QObject* sender, bool& go);
  void btpGrOperAfterPesq(QObject* sender);
  void VdGrupOper(bool boObrigatorio);

  std::vector<TClientDataSet*> DataSets() override { return {&cdsParGeral}; }
  std::vector<TADOIBQuery*> Queries() override { return {&qryGrOper, &qryValGrOper}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsParGeral}; }
  void Prepare() override;
  void FirstActivation(TParGeralPhase phase) override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void Detach() override;
};
