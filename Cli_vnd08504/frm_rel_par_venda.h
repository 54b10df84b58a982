// TfrmRelParVenda: the sales parameter report (code VND085) for all branches or a chosen list.
#pragma once

#include <string>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/ui/base_screens.h"

class QGroupBox;
class QRadioButton;
class QWidget;
class TBtnPesquisa;

namespace Ui {
class frmRelParVenda;
}

class TfrmRelParVenda : public TfrmDadosGerRel {
  Q_OBJECT
 public:
  explicit TfrmRelParVenda(QWidget* parent = nullptr);
  ~TfrmRelParVenda() override;

  QWidget* pnlParametros;
  QGroupBox* grbFilial;
  QRadioButton* rbtTodas;
  QRadioButton* rbtLista;
  TBtnPesquisa* btnFilial;

  TADOIBQuery qryFilial{"qryFilial"};
  TDataSource dtsFilial{&qryFilial.Query(), "dtsFilial"};

  void FormCreate() override;
  void FormActivate() override;
  void rbtTodasClick();
  void rbtListaClick();
  void btnFilialBeforePesq(QObject* sender, bool& continueSearch);
  void sbtPrintClick() override;
  void sbtPreviewClick() override;
  void rpddPadraoBeforeGetQueryParams(TReportParams& params) override;

 private:
  // "Lista" without branches refuses the command ("FILIDEVE").
  void CheckFilial();
  Ui::frmRelParVenda* ui_;
};
