// Page "Tipo de Consumidor": the consumer types (cdsTipoCons) with their duplicate-marking flag.
// Types are changed and deleted here, never added.
#pragma once

#include "par_geral_page.h"
#include "ui_pagTipoCons.h"

class pagTipoCons : public TParGeralPage, public Ui::pagTipoCons {
  Q_OBJECT
 public:
  pagTipoCons(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsTipoCons{"cdsTipoCons"};
  TDataSource dtsTipoCons{&cdsTipoCons, "dtsTipoCons"};

  std::vector<TClientDataSet*> DataSets() override { return {&cdsTipoCons}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsTipoCons}; }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void Detach() override;

  void cdsTipoConsBeforeInsert(TDataSet& ds);
  void dbgTipoConsKeyPress(QObject* sender, QChar& key);
  // A click on a column title orders the list by that column (again: the other way round).
  void dbgTipoConsTitleClick(int column);

 private:
  std::string ordem_;  // field the list is ordered by
  bool crescente_ = true;
};
