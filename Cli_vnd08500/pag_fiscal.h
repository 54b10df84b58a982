// Page "Fiscal": the single fiscal parameter record (key "1"), which holds the directory where
// the fiscal magnetic-media files are generated. The record is created by its first edit.
#pragma once

#include "par_geral_page.h"
#include "ui_pagFiscal.h"

class pagFiscal : public TParGeralPage, public Ui::pagFiscal {
  Q_OBJECT
 public:
  pagFiscal(TParGeralShell& shell, QWidget* host);

  TClientDataSet cdsParFiscal{"cdsParFiscal"};
  TDataSource dtsParFiscal{&cdsParFiscal, "dtsParFiscal"};

  void btnDirArqMagClick();
  void cdsParFiscalAfterInsert(TDataSet& ds);
  void cdsParFiscalBeforePost(TDataSet& ds);
  void Vd_DirArqMaq();

  std::vector<TClientDataSet*> DataSets() override { return {&cdsParFiscal}; }
  std::vector<TDataSource*> DataSources() override { return {&dtsParFiscal}; }
  void Prepare() override;
  bool ShowNode(QTreeWidgetItem* node, int level) override;
  void Detach() override;
};
