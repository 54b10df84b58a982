// TfrmProdutoLoja: on a touch screen, the products a store sells with where each one's order
// ticket is printed; from here a product is found, included, changed or deleted and a range of
// products is registered at once.
#pragma once

#include <string>

#include "Cli_vnd08507/prod_loja.h"
#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/grid.h"
#include "frame/ui/messages.h"
#include "frame/ui/touch.h"

class QLabel;
namespace Ui {
class frmProdutoLoja;
}

// The registration and change screens see it as prodLoja::TListaProdLoja (registered while it
// exists).
class TfrmProdutoLoja : public TfrmTouch, public prodLoja::TListaProdLoja {
  Q_OBJECT
 public:
  explicit TfrmProdutoLoja(QWidget* parent = nullptr);
  ~TfrmProdutoLoja() override;

  TNetConnection netProdLoja;
  TNetConnection netPesqProduto;  // "Vnd08500.rdmParametrosImposto": product lists of the registration screens
  TClientDataSet cdsFilial{"cdsFilial"};
  TClientDataSet cdsLoja{"cdsLoja"};
  TClientDataSet cdsProdLoja{"cdsProdLoja"};
  TDataSource dtsProdLoja{&cdsProdLoja, "dtsProdLoja"};
  TMessages msgPadrao;

  // Selection, read by the registration and change screens.
  std::string stCdFilial, stNmFilial, stCdLoja, stNmLoja;

  QLabel* lblFilial = nullptr;
  QLabel* lblMostraFilial = nullptr;
  QLabel* lblLoja = nullptr;
  QLabel* lblMostraLoja = nullptr;
  TTouchButton* tcbFilial = nullptr;
  TTouchButton* tcbLoja = nullptr;
  TDBGrid* dbgProdutos = nullptr;
  TTouchButton* sbtPesquisar = nullptr;
  TTouchButton* tcbAtualizar = nullptr;
  TTouchButton* sbtIncluir = nullptr;
  TTouchButton* sbtEditar = nullptr;
  TTouchButton* sbtExcluir = nullptr;
  TTouchButton* sbtAutomatico = nullptr;
  TTouchButton* sbtPrimeiro = nullptr;
  TTouchButton* sbtAnterior = nullptr;
  TTouchButton* sbtProximo = nullptr;
  TTouchButton* sbtUltimo = nullptr;
  TTouchButton* sbtSair = nullptr;
  TTouchButton* tcbImprimir = nullptr;
  TTouchButton* tcbAjuda = nullptr;

  void FormCreate() override;
  void FormActivate() override;
  void FormClose() override;

  void tcbFilialClick();
  void tcbLojaClick();
  void tcbAtualizarClick();
  void sbtIncluirClick();
  void sbtEditarClick();
  void sbtExcluirClick();
  void sbtAutomaticoClick();
  void sbtPesquisarClick();
  void sbtSairClick();
  // Enables or disables the product buttons together.
  void PesqFilial(bool enabled);
  void Controlabutton();
  // Reloads the list of the selected store.
  void CarregaProdutos();

  // ---- prodLoja::TListaProdLoja
  const std::string& CdFilial() const override { return stCdFilial; }
  const std::string& NmFilial() const override { return stNmFilial; }
  const std::string& CdLoja() const override { return stCdLoja; }
  const std::string& NmLoja() const override { return stNmLoja; }
  TNetConnection& NetPesqProduto() override { return netPesqProduto; }
  TClientDataSet& ProdutosDaLoja() override { return cdsProdLoja; }

 private:
  Ui::frmProdutoLoja* ui_;  // the layout: Cli_vnd08506/frmProdutoLoja.ui
  void EsqueceLoja();
  void CDPORIMPPRODGetText(TField& sender, std::string& text, bool displayText);
  void IDIMPCANITEMGetText(TField& sender, std::string& text, bool displayText);
};
