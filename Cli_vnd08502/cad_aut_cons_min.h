// TfrmCadAutConsMin: registers one minimum-consumption value and time window for every day of a
// period, for the branch and store of the parameter screen's current branch record, through that
// screen's connection. The period is replaced as a whole: a run that fails changes nothing.
#pragma once

#include <string>

#include "frame/ui/base_screens.h"

class QLabel;
class TDateEditPlus;
class TGauge;
class TMaskEdit;
class TNetConnection;
class TNumberEdit;

namespace Ui {
class frmCadAutConsMin;
}

class TfrmCadAutConsMin : public TfrmRotiGeral {
  Q_OBJECT
 public:
  explicit TfrmCadAutConsMin(QWidget* parent = nullptr);
  ~TfrmCadAutConsMin() override;

  TDateEditPlus* depDtIni;
  TDateEditPlus* depDtFin;
  TMaskEdit* medHrIni;
  TMaskEdit* medHrFin;
  TNumberEdit* numVal;
  QWidget* panTrans;  // "Atualizando os registros", hidden until the run starts
  TGauge* gagTrans;   // days written of the period
  QLabel* lblLoja;    // the branch and store the run writes

  void FormCreate() override;
  void FormClose() override;
  void sbtConfirmaClick() override;

  // The branch, store and connection of the open parameter screen; refuses (MensErro) when that
  // screen is not open or its branch record names no store.
  struct Alvo {
    TNetConnection* net;
    std::string cdFilial, cdLoja;
  };
  Alvo AlvoParGeral() const;
  // Why a run could not start now (the refusal AlvoParGeral would give); "" when it could. The
  // entry point says it before the screen opens, so nobody fills a form that cannot be saved.
  static std::string RecusaSemAlvo();

  // A time typed under "!90:00" as four digits "HHMM" (" 9:00", "9 :00" and "0900" give "0900");
  // "" when the text is blank; throws std::invalid_argument when it is no clock time.
  static std::string HoraDigitada(const TMaskEdit& edit);

 private:
  Ui::frmCadAutConsMin* ui_;
  void VdHora(TMaskEdit* edit, const char* blankKey, const char* invalidKey, std::string& hora) const;
};
