// TfrmCadAutoma: changes, in one run, the weighing, tare, service-charge flag or photo file name
// of every product whose tree code lies in a range. Each kind of change is sent only when its box
// is ticked. It calls the server through the open parameter screen's connection (its own when no
// parameter screen is open) and refreshes that screen's product grid when it is done.
#pragma once

#include <string>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/base_screens.h"

#include "ui_frmCadAutoma.h"

class QLineEdit;

// The layout's controls are members under their layout names (Ui::frmCadAutoma).
class TfrmCadAutoma : public TfrmRotiGeral, public Ui::frmCadAutoma {
  Q_OBJECT
 public:
  explicit TfrmCadAutoma(QWidget* parent = nullptr);
  ~TfrmCadAutoma() override;

  enum TModoVd { vdSaida, vdObrigatorio };  // on leaving the edit / at confirmation

  TClientDataSet cdsProduto{"cdsProduto"};
  TDataSource dtsProduto{&cdsProduto, "dtsProduto"};
  TADOIBQuery qryValProduto{"qryValProduto"};

  void FormCreate() override;
  void sbtConfirmaClick() override;

  void chkPesaProdClick(QObject* sender);
  void chkCobraTxServClick(QObject* sender);
  void chkFotoProdClick(QObject* sender);
  void cbbPesaProdChange(QObject* sender);
  void btpProdIniBeforePesq(QObject* sender, bool& continua);
  void btpProdAfterPesq(QObject* sender);
  void Vd_Produto(TModoVd modo, TMaskEdit* medCodigo, QLineEdit* edtNome);

  // The range bounds sent to the server: the code trimmed and filled to a full product code with
  // "0" (start) or "z" (end), so that the end covers the sub-tree below it.
  static std::string InicioFaixa(const std::string& codigo);
  static std::string FimFaixa(const std::string& codigo);
  // "S" or "N": the first letter of a list text ("Sim", "SIM" -> "S"); empty for no text.
  static std::string Indicador(const std::string& texto);

  // The connection the run calls: the parameter screen's, or this screen's own.
  TNetConnection& Conexao();

 private:
  TNetConnection netPropria_{"Vnd08500.rdmParGeral"};
};
