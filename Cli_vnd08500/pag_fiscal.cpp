// Page "Fiscal": the record loaded at each click of its node, the directory choice and the check
// that a directory which does not exist is saved only when the user confirms it.
#include "pag_fiscal.h"

#include <QDir>
#include <QStyle>
#include <QToolButton>

#include "frame/ui/base_screens.h"
#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/guard.h"
#include "frame/ui/messages.h"

namespace {
// Edits one directory setting held in a single record. A click on the page's node loads the
// record, and the button puts it into insert or edit before the directory dialog opens. Posting
// runs the directory check first, which may stop the save; the handler wired by WireSave deals
// with saving. The directory test here serves both the button and the check.
bool existeDiretorio(const std::string& dir) { return QDir(QString::fromStdString(dir)).exists(); }
}  // namespace

pagFiscal::pagFiscal(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagFiscal") {
  Ui::pagFiscal::setupUi(host);
  btnDirArqMag->setIcon(StandardIcon(host, QStyle::SP_DirOpenIcon));
}

void pagFiscal::Prepare() {
  cdsParFiscal.AfterInsert = [this](TDataSet& ds) { cdsParFiscalAfterInsert(ds); };
  cdsParFiscal.BeforePost = [this](TDataSet& ds) { cdsParFiscalBeforePost(ds); };
  Data().WireSave(cdsParFiscal, "ParFiscal");
  connect(btnDirArqMag, &QToolButton::clicked, this, [this] { guarded([this] { btnDirArqMagClick(); }); });
}

void pagFiscal::Detach() {
  cdsParFiscal.AfterInsert = cdsParFiscal.BeforePost = cdsParFiscal.AfterPost = cdsParFiscal.AfterDelete =
      cdsParFiscal.AfterCancel = nullptr;
}

bool pagFiscal::ShowNode(QTreeWidgetItem* no, int) {
  if (!Tree().EhNo(no, "Fiscal")) return false;
  Tree().ShowPage("Fiscal");
  Toolbar().SetDataSetPadrao(&cdsParFiscal);
  Data().Load(cdsParFiscal, "GetParFiscal");
  return true;
}

void pagFiscal::btnDirArqMagClick() {
  if (!cdsParFiscal.Active()) return;
  // The field can be written only in an editing state. With no record yet, Insert runs
  // cdsParFiscalAfterInsert, which gives the new row its key.
  if (!Editing(cdsParFiscal)) {
    if (cdsParFiscal.IsEmpty()) cdsParFiscal.Insert();
    else cdsParFiscal.Edit();
  }
  const std::string atual = AllTrim(dbeDirArqMag->Text());
  if (!atual.empty() && !existeDiretorio(atual)) dbeDirArqMag->setFocus();
  // An empty start: the dialog opens at the process's current directory.
  std::optional<std::string> dir = dialogs().directory(lblDirArqMag->text().toStdString(), "");
  // A cancelled dialog or an empty choice leaves the directory already in the field.
  if (dir && !dir->empty()) {
    cdsParFiscal.FieldByName("DSDIRARQMAG").setAsString(*dir);
    dbeDirArqMag->SetText(*dir);
  }
}

void pagFiscal::cdsParFiscalAfterInsert(TDataSet& ds) { ds.FieldByName("CDPARFISCAL").setAsString("1"); }

void pagFiscal::cdsParFiscalBeforePost(TDataSet&) { Vd_DirArqMaq(); }

// An empty directory passes without a question. For one that does not exist, any answer but mrYes
// calls Abort; the catch then moves the focus to the edit and rethrows, so the post still fails.
void pagFiscal::Vd_DirArqMaq() {
  try {
    const std::string dir = AllTrim(cdsParFiscal.FieldByName("DSDIRARQMAG").AsString());
    if (dir.empty() || existeDiretorio(dir)) return;
    if (Tela().Messages().ShowMsg("EXCVAL", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) Abort();
  } catch (...) {
    dbeDirArqMag->setFocus();
    throw;
  }
}
