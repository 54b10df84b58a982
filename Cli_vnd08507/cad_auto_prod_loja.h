// TfrmCadAutoProdLoja: registers every product of a range for the store chosen on the
// products-per-store screen (or asked for by the entry point when opened on its own), all with
// the same print settings, in one server call.
#pragma once

#include <string>

#include "Cli_vnd08507/print_settings.h"
#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/messages.h"
#include "frame/ui/touch.h"

class QLabel;
namespace Ui {
class frmCadAutoProdLoja;
}

class TfrmCadAutoProdLoja : public TfrmTouch {
  Q_OBJECT
 public:
  explicit TfrmCadAutoProdLoja(QWidget* parent = nullptr);
  ~TfrmCadAutoProdLoja() override;

  TNetConnection netProdLoja;
  TNetConnection netPesqProduto;  // opened only when the products-per-store screen is not beneath
  TClientDataSet cdsListaProduto{"cdsListaProduto"};
  TMessages msgPadrao;

  QLabel* lblMostraFilial = nullptr;
  QLabel* lblMostraLoja = nullptr;
  TTouchButton* tcbProdutoInicial = nullptr;
  QLabel* lblProdutoInicial = nullptr;
  TTouchButton* tcbProdutoFinal = nullptr;
  QLabel* lblProdutoFinal = nullptr;
  TPrintSettings* pnlImpressao = nullptr;  // tcbAntValTipoPorta, lblValTipoPorta, tcbPrxValTipoPorta, ...
  TTouchButton* tcbConfirma = nullptr;
  TTouchButton* tcbSair = nullptr;

  void FormCreate() override;
  void FormActivate() override;
  void FormClose() override;
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void TouchLeave() override { tcbSairClick(); }

  void tcbProdutoInicialClick();
  void tcbProdutoFinalClick();
  void tcbConfirmaClick();
  void tcbSairClick();

 private:
  Ui::frmCadAutoProdLoja* ui_;  // the layout: Cli_vnd08507/frmCadAutoProdLoja.ui
  // Picks a product of the branch's list; true (with code and display) when one was picked.
  bool EscolheProduto(std::string& code, QLabel* display, const char* title);
  std::string cdFilial() const;
  std::string cdLoja() const;
};
