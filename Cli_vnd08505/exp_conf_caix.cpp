/*
 * Moves registers between a source and a target list and sends the chosen targets to the server
 * together with the source branch and register. The four transfer buttons go through
 * TransacaoCaixa to SetaCampo, which moves rows, so a register leaves one list as it enters the
 * other. Changes in the target list switch the confirm button, and confirming packs that list into
 * one string for a single server call. The constructor runs FormCreate itself, after the widget
 * pointers are set, because FormCreate uses them.
 */
#include "exp_conf_caix.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "Cli_vnd08505/unit.h"
#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/platform.h"
#include "frame/ui/touch.h"
#include "ui_frmExpConfCaix.h"

namespace {

// Both lists carry the fields of the server's register list, with the grids' titles.
void declareFields(TClientDataSet& cds) {
  for (const auto& [name, label] : {std::pair{"CDCAIXA", "Caixa"}, {"NMCAIXA", "Nome"}, {"CDFILIAL", "Filial"}}) {
    FieldSettings fs;
    fs.name = name;
    fs.displayLabel = label;
    cds.DeclareField(fs);
  }
}

void setupGrid(TDBGrid* grid, TDataSource* source) {
  grid->bind(source);
  grid->SetReadOnly(true);
  grid->setRowSelect(true);
  grid->setColumns({{"CDCAIXA", "Caixa", 60}, {"NMCAIXA", "Nome", 230}, {"CDFILIAL", "Filial", 60}});
}

// One list steps to its next or previous row, when it has rows.
void step(TClientDataSet& cds, bool next) {
  // The Active test comes first because the target list does not exist as an open dataset until
  // the first transfer.
  if (!cds.Active() || cds.IsEmpty()) return;
  next ? cds.Next() : cds.Prior();
}

}  // namespace

TfrmExpConfCaix::TfrmExpConfCaix(QWidget* parent) : QDialog(parent), ui_(new Ui::frmExpConfCaix) {
  setObjectName("frmExpConfCaix");
  setWindowTitle(QString::fromUtf8(Cli_vnd08505::kCaption));
  FillWithLayout(this, [this](QWidget* w) { ui_->setupUi(w); });
  lblCaixa = ui_->lblCaixa;
  dbgOrigem = ui_->dbgOrigem;
  dbgDestino = ui_->dbgDestino;
  tcbDAbaixo = ui_->tcbDAbaixo;
  tcbDAcima = ui_->tcbDAcima;
  tcbOAbaixo = ui_->tcbOAbaixo;
  tcbOAcima = ui_->tcbOAcima;
  tcbTDest = ui_->tcbTDest;
  tcbDest = ui_->tcbDest;
  tcbOrig = ui_->tcbOrig;
  tcbTOrig = ui_->tcbTOrig;
  tcbSair = ui_->tcbSair;
  tcbConfirma = ui_->tcbConfirma;
  pnlStatus = ui_->pnlStatus;
  lblCodTela = ui_->lblCodTela;
  // The '&' letters of the two captions are their keys.
  tcbSair->setCaption(tcbSair->text());
  tcbConfirma->setCaption(tcbConfirma->text());
  // The letter keys work wherever the focus is, as on the touch screens (a grid would take them).
  qApp->installEventFilter(this);
  FormCreate();
}

bool TfrmExpConfCaix::eventFilter(QObject* watched, QEvent* e) {
  // Only the focused widget's own key press counts; without this test the same key could be
  // handled again as Qt passes it to other objects.
  if (e->type() != QEvent::KeyPress || watched != QApplication::focusWidget() || !isVisible()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->window() != this) return false;
  auto* ke = static_cast<QKeyEvent*>(e);
  // Ctrl and Alt combinations are left to their normal handling; only plain letters act as button
  // keys.
  if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  for (TTouchButton* b : {tcbConfirma, tcbSair})
    if (b->handleKey(ke->key())) return true;
  return false;
}

TfrmExpConfCaix::~TfrmExpConfCaix() {
  if (qApp) qApp->removeEventFilter(this);
  delete ui_;
  if (Cli_vnd08505::frmExpConfCaix == this) Cli_vnd08505::frmExpConfCaix = nullptr;
}

void TfrmExpConfCaix::FormCreate() {
  msgPadrao.LoadFromResource(":/Cli_vnd08505/messages.txt");
  declareFields(cdsCaixaOrig);
  declareFields(cdsCaixaDest);
  // CreateDataSet builds the target from these definitions. The names must match the source's,
  // because SetaCampo pairs fields by name.
  cdsCaixaDest.FieldDefsForCreate() = {{"CDCAIXA", FieldType::String, 3},
                                       {"NMCAIXA", FieldType::String, 30},
                                       {"CDFILIAL", FieldType::String, 4}};
  setupGrid(dbgOrigem, &dtsCaixaOrig);
  setupGrid(dbgDestino, &dtsCaixaDest);
  pnlStatus->hide();
  lblCodTela->hide();
  tcbConfirma->setEnabled(false);
  dtsCaixaDest.OnDataChange = [this](TDataSource&, TField*) { dtsCaixaDestDataChange(); };

  auto on = [](TTouchButton* b, std::function<void()> fn) {
    // Every handler runs inside guarded, including the transfers, whose SetaCampo rethrows its
    // errors.
    QObject::connect(b, &QPushButton::clicked, b, [fn] { guarded(fn); });
  };
  on(tcbTDest, [this] { TransacaoCaixa(TAcao::TDestT); });
  on(tcbDest, [this] { TransacaoCaixa(TAcao::TDest); });
  on(tcbOrig, [this] { TransacaoCaixa(TAcao::TOrig); });
  on(tcbTOrig, [this] { TransacaoCaixa(TAcao::TOrigT); });
  // The tcbD arrows move the cursor in cdsCaixaOrig and the tcbO arrows the one in cdsCaixaDest.
  on(tcbDAbaixo, [this] { step(cdsCaixaOrig, true); });
  on(tcbDAcima, [this] { step(cdsCaixaOrig, false); });
  on(tcbOAbaixo, [this] { step(cdsCaixaDest, true); });
  on(tcbOAcima, [this] { step(cdsCaixaDest, false); });
  on(tcbSair, [this] { close(); });
  on(tcbConfirma, [this] { tcbConfirmaClick(); });

  // A fixed-size dialog: both lists and the middle buttons whole.
  adjustSize();
  setFixedSize(qMax(width(), 900), qMax(height(), 540));

  // The connection hook has to be in place before Open, or the first connect would run without it.
  netExpConfCaixa.BeforeConnect = NetBeforeConnect;
  netExpConfCaixa.Open();
}

void TfrmExpConfCaix::FormClose() { netExpConfCaixa.Close(); }

void TfrmExpConfCaix::closeEvent(QCloseEvent* e) {
  // closed_ lets FormClose run once even if further close events arrive.
  if (!closed_) {
    closed_ = true;
    guarded([this] { FormClose(); });
  }
  QDialog::closeEvent(e);
}

// Takes the letter keys that reach the dialog itself, with the same modifier rule as eventFilter.
void TfrmExpConfCaix::keyPressEvent(QKeyEvent* e) {
  if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    for (TTouchButton* b : {tcbConfirma, tcbSair})
      if (b->handleKey(e->key())) return;
  QDialog::keyPressEvent(e);
}

void TfrmExpConfCaix::dtsCaixaDestDataChange() {
  // The Active test covers the time before the first transfer; moving the last row back disables
  // the button again.
  tcbConfirma->setEnabled(cdsCaixaDest.Active() && !cdsCaixaDest.IsEmpty());
}

void TfrmExpConfCaix::TransacaoCaixa(TAcao acao) {
  // The target is created at the first transfer, whichever button is pressed, so SetaCampo finds
  // both datasets ready for inserting.
  if (!cdsCaixaDest.Active()) cdsCaixaDest.CreateDataSet();
  switch (acao) {
    case TAcao::TDest: SetaCampo(cdsCaixaOrig, cdsCaixaDest, false); break;
    case TAcao::TDestT: SetaCampo(cdsCaixaOrig, cdsCaixaDest, true); break;
    case TAcao::TOrig: SetaCampo(cdsCaixaDest, cdsCaixaOrig, false); break;
    case TAcao::TOrigT: SetaCampo(cdsCaixaDest, cdsCaixaOrig, true); break;
  }
}

// Moves the source's current row (all = every row from there on, then those before it) to
// the target. A list whose cursor went past its last row gives nothing until moved back.
void TfrmExpConfCaix::SetaCampo(TClientDataSet& origem, TClientDataSet& destino, bool todos) {
  if (!origem.Active()) return;
  while (!origem.Eof()) {
    try {
      destino.Insert();
      for (const auto& f : origem.Fields())
        if (TField* alvo = destino.FindField(f->FieldName())) alvo->setValue(f->Value());
      destino.Post();
      // The row is deleted only after Post succeeded, so a failed copy leaves it in the source.
      // Deleting also moves the cursor to another row, which is why the loop has no Next.
      origem.Delete();
    } catch (...) {
      // A half-filled insert is cancelled before the error goes on, so no incomplete row stays in
      // the target.
      if (destino.State() == TDataSetState::dsInsert) destino.Cancel();
      origem.First();
      throw;
    }
    // With rows A, B, C and the cursor on B, a full move takes B, then C, then A, and ends when
    // the source is empty; a single move stops after B.
    if (!todos) break;
  }
}

// Writes register, underscore, branch, underscore for each row: register 001 of branch 0002
// followed by 003 of 0004 gives "001_0002_003_0004_". The closing underscore stays.
std::string TfrmExpConfCaix::MontaDestinos() {
  std::string lista;
  cdsCaixaDest.First();
  while (!cdsCaixaDest.Eof()) {
    lista +=
        cdsCaixaDest.FieldByName("CDCAIXA").AsString() + "_" + cdsCaixaDest.FieldByName("CDFILIAL").AsString() + "_";
    cdsCaixaDest.Next();
  }
  return lista;
}

void TfrmExpConfCaix::tcbConfirmaClick() {
  if (!cdsCaixaDest.Active() || cdsCaixaDest.IsEmpty()) return;
  cdsCaixaDest.First();
  pnlStatus->show();
  // Lets the status panel be painted before the server call occupies this thread.
  QApplication::processEvents();
  std::string origemFil = stCdFilial, origemCx = stCdCaixa;
  std::int64_t resultado = 0;
  try {
    std::string destinos = MontaDestinos();
    QApplication::processEvents();
    // The source goes as branch then register, while each pair inside destinos has the register
    // first; keep both orders when changing the call.
    resultado = TouchCheckResultServ(netExpConfCaixa.Call("setExpConfCaixa", {origemFil, origemCx, destinos}), true, 0)
                    .scalar()
                    .toInt();
  } catch (...) {
    // The panel is hidden on failure too, so the dialog does not keep showing a running export.
    pnlStatus->hide();
    throw;
  }
  pnlStatus->hide();
  // Only a result of 1 counts as success and closes the dialog; any other value shows the error
  // and leaves it open with the chosen rows.
  if (resultado == 1) {
    dialogs().message(msgPadrao.Msg("EXP_OK"), TMsgDlgType::mtInformation, mbOK, true);
    close();
  } else {
    dialogs().message(msgPadrao.Msg("EXP_ERR"), TMsgDlgType::mtError, mbOK, true);
  }
}
