#include "Cli_vnd08505/unit.h"

#include <memory>
#include <stdexcept>

#include <QLineEdit>

#include "exp_conf_caix.h"
#include "frame/net/net_connection.h"
#include "frame/ui/unit_support.h"

namespace Cli_vnd08505 {

TfrmExpConfCaix* frmExpConfCaix = nullptr;

void initialization() { vnd::unit::trace("init", kUnitName); }

void finalization() { vnd::unit::trace("fini", kUnitName); }

namespace {

// A value inside a quoted filter literal: quotes doubled, so a code cannot end the literal.
std::string filterLiteral(const std::string& v) {
  std::string out;
  for (char c : v) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace

void CriaExpConfCaixa(const std::string& stParam, const std::string& stCdCaixa, const std::string& stCdFilial) {
  // Keeps no flag: the screen lives only for this call and is released on every path.
  struct Release {
    ~Release() {
      delete frmExpConfCaix;
      frmExpConfCaix = nullptr;
    }
  } release;
  {
    vnd::unit::WaitCursor cursor;
    if (!frmExpConfCaix) frmExpConfCaix = new TfrmExpConfCaix(nullptr);
    TfrmExpConfCaix& f = *frmExpConfCaix;
    f.stFigura = stParam;
    f.stCdCaixa = stCdCaixa;
    f.stCdFilial = stCdFilial;
    f.cdsCaixaOrig.setData(CheckResultServ(f.netExpConfCaixa.Call("GetCaixa"), true, 0));
    // The source cannot be its own destination: it leaves the available list.
    f.cdsCaixaOrig.setFiltered(false);
    f.cdsCaixaOrig.setFilter("CDCAIXA = '" + filterLiteral(stCdCaixa) + "' AND CDFILIAL = '" +
                             filterLiteral(stCdFilial) + "'");
    f.cdsCaixaOrig.setFiltered(true);
    f.cdsCaixaOrig.First();
    if (f.cdsCaixaOrig.IsEmpty())
      throw std::runtime_error("Caixa de origem " + stCdCaixa + " da filial " + stCdFilial +
                               " não encontrado entre os caixas cadastrados.");
    f.lblCaixa->setText(QString::fromStdString(f.cdsCaixaOrig.FieldByName("CDCAIXA").AsString() + " - " +
                                               f.cdsCaixaOrig.FieldByName("NMCAIXA").AsString()));
    f.cdsCaixaOrig.Delete();
    f.cdsCaixaOrig.setFiltered(false);
    f.cdsCaixaOrig.First();
  }
  frmExpConfCaix->exec();
}

}  // namespace Cli_vnd08505
