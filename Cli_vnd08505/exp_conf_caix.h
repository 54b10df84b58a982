// TfrmExpConfCaix: copies one cash register's parameterisation to chosen registers of any branch.
// The user moves registers from the available list to the destination list; the export sends
// the source and the whole destination list to the server in one call, which does the copying.
#pragma once

#include <QDialog>
#include <string>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/messages.h"

class QLabel;
class QLineEdit;
class TDBGrid;
class TTouchButton;

namespace Ui {
class frmExpConfCaix;
}

// The four moves between the lists.
enum class TAcao { TDest, TDestT, TOrig, TOrigT };

class TfrmExpConfCaix : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmExpConfCaix(QWidget* parent = nullptr);
  ~TfrmExpConfCaix() override;

  // ---- layout members
  QLineEdit* lblCaixa;  // "code - name" of the source register, read-only
  TDBGrid* dbgOrigem;
  TDBGrid* dbgDestino;
  TTouchButton *tcbDAbaixo, *tcbDAcima, *tcbOAbaixo, *tcbOAcima;
  TTouchButton *tcbTDest, *tcbDest, *tcbOrig, *tcbTOrig;
  TTouchButton *tcbSair, *tcbConfirma;
  QLabel* pnlStatus;
  QLabel* lblCodTela;

  TNetConnection netExpConfCaixa{"Vnd08500.rdmExpConfCaixa"};
  TClientDataSet cdsCaixaOrig{"cdsCaixaOrig"};  // available registers
  TClientDataSet cdsCaixaDest{"cdsCaixaDest"};  // destination registers
  TDataSource dtsCaixaOrig{&cdsCaixaOrig, "dtsCaixaOrig"};
  TDataSource dtsCaixaDest{&cdsCaixaDest, "dtsCaixaDest"};
  TMessages msgPadrao;

  // Set by the entry point: background picture (not used), source register and its branch.
  std::string stFigura, stCdCaixa, stCdFilial;

  void FormCreate();
  void FormClose();
  void TransacaoCaixa(TAcao acao);
  void SetaCampo(TClientDataSet& origem, TClientDataSet& destino, bool todos);
  void tcbConfirmaClick();
  void dtsCaixaDestDataChange();
  // The destination list as the export sends it: "CDCAIXA_CDFILIAL_" per row, in order.
  std::string MontaDestinos();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;  // the letter keys of the touch buttons
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  Ui::frmExpConfCaix* ui_;
  bool closed_ = false;
};
