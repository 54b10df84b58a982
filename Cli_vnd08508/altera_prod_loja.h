// TfrmAlteraProdLoja: includes one product into the store chosen on the products-per-store
// screen (mode 1) or changes the print settings of one registered there (mode 2).
#pragma once

#include "Cli_vnd08507/print_settings.h"
#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/messages.h"
#include "frame/ui/touch.h"

namespace prodLoja {
class TListaProdLoja;
}

class QLabel;
namespace Ui {
class frmAlteraProdLoja;
}

class TfrmAlteraProdLoja : public TfrmTouch {
  Q_OBJECT
 public:
  explicit TfrmAlteraProdLoja(QWidget* parent = nullptr);
  ~TfrmAlteraProdLoja() override;

  TNetConnection netProdLoja;
  TClientDataSet cdsIncluiProd{"cdsIncluiProd"};
  TClientDataSet cdsEditaProd{"cdsEditaProd"};
  TClientDataSet cdsValProdloja{"cdsValProdloja"};
  TMessages msgPadrao;

  QLabel* lblMostraFilial = nullptr;
  QLabel* lblMostraLoja = nullptr;
  TTouchButton* tcbProdCad = nullptr;
  QLabel* lblMostraProdCad = nullptr;
  TPrintSettings* pnlImpressao = nullptr;
  TTouchButton* sbtconfirma = nullptr;
  TTouchButton* sbtCancela = nullptr;

  void FormCreate() override;
  void FormActivate() override;
  void FormClose() override;
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void TouchLeave() override { sbtCancelaClick(); }

  void tcbProdCadClick();
  void sbtconfirmaClick();
  void sbtCancelaClick();

 private:
  Ui::frmAlteraProdLoja* ui_;  // the layout: Cli_vnd08508/frmAlteraProdLoja.ui
  // Shows the product of the current row of `ds` and keeps its code.
  void MostraProduto(TDataSet& ds);
  void LimpaProduto();
  // The print settings of the current row of `ds`.
  void TomaImpressao(TDataSet& ds);
  prodLoja::TListaProdLoja* owner() const;
};
