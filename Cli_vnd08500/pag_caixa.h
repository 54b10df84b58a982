// Page "Caixa": the registers of a branch (cdsCaixa) with their parameter tabs.
#pragma once

#include "Cli_vnd08500/par_geral_page.h"
#include "ui_pagCaixa.h"

class pagCaixa : public TParGeralPage, public Ui::pagCaixa {
  Q_OBJECT
 public:
  pagCaixa(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsCaixa{"cdsCaixa"};
  TDataSource dtsCaixa{&cdsCaixa, "dtsCaixa"};

  void CarregaCaixas();     // GetCaixa for the branch filter
  void EntraFiltroCaixa();  // the filter panel is entered
  void sbtEcpParClick();    // the shell's export button

  std::vector<TClientDataSet*> DataSets() override { return {&cdsCaixa}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsCaixa}; }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void StateChanged(TParGeralToolbarState& st) override;
  bool ButtonClick(TParGeralButton b) override;
  std::vector<QWidget*> FilterEdits() override { return {medFil}; }

 private:
  void applyRegisterRule(bool gerais);
};
