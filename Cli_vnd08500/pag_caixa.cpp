// Page "Caixa": the list of the branch's registers, loaded for the page's branch filter, the node
// rules of the register nodes and the export button. The register details are built on this
// page's own layout.
#include "Cli_vnd08500/pag_caixa.h"

#include <QToolButton>
#include <algorithm>

#include "Cli_vnd08505/unit.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/platform.h"

pagCaixa::pagCaixa(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagCaixa") {
  Ui::pagCaixa::setupUi(host);
  dbgCaixa->SetReadOnly(true);
  dbgCaixa->setRowSelect(true);
  medFil->setEditMask(std::string("9999;0; "));
}

void pagCaixa::Prepare() {
  dbnCaixa->bind(&dtsCaixa);
  medFil->OnExit = [this](QObject*) { CarregaCaixas(); };
  dbgCaixa->OnEnter = [this](QObject*) {
    if (!cdsCaixa.Active() && !EmptyString(medFil->Text())) CarregaCaixas();
  };
}

void pagCaixa::CarregaCaixas() { LoadForBranch(medFil, cdsCaixa, "GetCaixa"); }

// The filter panel gets the focus (its branch edit when it may be changed).
void pagCaixa::EntraFiltroCaixa() {
  if (medFil->isEnabled()) medFil->setFocus();
}

bool pagCaixa::ShowNode(QTreeWidgetItem* no, int) {
  TParGeralShell& s = Shell();
  QToolButton* exporta = s.Button(TParGeralButton::EcpPar);
  if (s.EhNo(no, "Caixa")) {
    s.ShowPage("Caixa");
    pgcCaixa->setCurrentWidget(tshCaixas);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), false);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), false);
    exporta->setEnabled(false);
    s.SetDataSetPadrao(&cdsCaixa);
    s.BranchFilterRule(medFil, edtNmFil, btpFil, dbgCaixa);
    s.Button(TParGeralButton::Alterar)->setEnabled(false);
    return true;
  }
  const bool gerais = s.EhNo(no, "Gerais");
  if (gerais || s.EhNo(no, "Config.Diretórios")) {
    exporta->setEnabled(true);
    s.ShowPage("Caixa");
    SetActivePage(ntbCaixa, gerais ? "PadraoCaixa" : "Diretorio");
    s.SetDataSetPadrao(&cdsCaixa);
    s.ChildFilterRule(medFil, edtNmFil, btpFil, pgcCaixa, tshCaixas, dbgCaixa);
    applyRegisterRule(gerais);
    return true;
  }
  return false;
}

void pagCaixa::applyRegisterRule(bool gerais) {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) {
    pgcCaixa->setCurrentWidget(tshCaixas);
    EntraFiltroCaixa();
    if (gerais) dbgCaixa->setFocus();
  } else {
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa), true);
    pgcCaixa->setTabEnabled(pgcCaixa->indexOf(tshParCaixa2), gerais);
    Shell().Button(TParGeralButton::EcpPar)->setEnabled(true);
    pgcCaixa->setCurrentWidget(tshParCaixa);
  }
}

void pagCaixa::StateChanged(TParGeralToolbarState& st) { EnablePanel(pnlFilCaixa, st.idle && !ModuFili()); }

bool pagCaixa::ButtonClick(TParGeralButton b) {
  if (b != TParGeralButton::EcpPar) return false;
  sbtEcpParClick();
  return true;
}

void pagCaixa::sbtEcpParClick() {
  if (!cdsCaixa.Active() || cdsCaixa.IsEmpty()) return;
  Cli_vnd08505::CriaExpConfCaixa("", cdsCaixa.FieldByName("CDCAIXA").AsString(),
                                 cdsCaixa.FieldByName("CDFILIAL").AsString());
  const int posicao = cdsCaixa.RecNo();
  // Emptying the list deletes no register: a failed reload must leave nothing for SetCaixa.
  EmptyWithoutLog(cdsCaixa);
  Shell().Load(cdsCaixa, "GetCaixa", {medFil->Text()});
  if (posicao > 0 && !cdsCaixa.IsEmpty()) cdsCaixa.setRecNo(std::min(posicao, cdsCaixa.RecordCount()));
}
