#include "localizar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "Cli_vnd08509/unit.h"
#include "frame/ui/grid.h"
#include "frame/ui/text_match.h"
#include "ui_frmlocalizar.h"

Tfrmlocalizar::Tfrmlocalizar(QWidget* parent) : TfrmTouch(parent), ui_(new Ui::frmlocalizar) {
  ui_->setupUi(this);
  setWindowTitle(QString::fromUtf8(Cli_vnd08509::kCaption));
  msgPadrao.LoadFromResource(QStringLiteral(":/Cli_vnd08509/messages.txt"));
  setNoAltF4(true);
  lblTitulo = ui_->lblTitulo;
  sbtAntCampo = ui_->sbtAntCampo;
  stcCampo = ui_->stcCampo;
  sbtPrxCampo = ui_->sbtPrxCampo;
  edtFiltro = ui_->edtFiltro;
  tcbconteudo = ui_->tcbconteudo;
  sbtPesquisar = ui_->sbtPesquisar;
  sbtSair = ui_->sbtSair;

  onClick(sbtAntCampo, [this] { sbtAntCampoClick(); });
  onClick(sbtPrxCampo, [this] { sbtPrxCampoClick(); });
  onClick(tcbconteudo, [this] { tcbconteudoClick(); });
  onClick(sbtPesquisar, [this] { sbtPesquisarClick(); });
  onClick(sbtSair, [this] { sbtSairClick(); });
}

Tfrmlocalizar::~Tfrmlocalizar() {
  delete ui_;
  if (Cli_vnd08509::frmlocalizar == this) {
    Cli_vnd08509::frmlocalizar = nullptr;
    Cli_vnd08509::boIdCriado = false;
  }
}

void Tfrmlocalizar::FormCreate() {
  Trad(this);
  Cli_vnd08509::InPosicao = 0;
  Cli_vnd08509::stRetorna.clear();
  if (!Cli_vnd08509::stMensagem.empty()) setWindowTitle(QString::fromStdString(Cli_vnd08509::stMensagem));
  // Without a window frame (no close box) the screen shows its caption itself.
  lblTitulo->setText(windowTitle());
}

void Tfrmlocalizar::FormActivate() { setBackgroundPicture(Cli_vnd08509::stImagem); }

TDBGrid* Tfrmlocalizar::grid() const { return dynamic_cast<TDBGrid*>(Cli_vnd08509::dbgPadraoAux); }

void Tfrmlocalizar::IniciaPesquisa(TClientDataSet& cdsPadrao) {
  cdsItens.setFiltered(false);
  cdsItens.setFilter({});
  cdsItens.setData(cdsPadrao.Data());
  cdsItens.FieldByName("CHAVE");  // the copied rows must carry their key
  // The copy shows its values as the caller's grid does (its masks and display texts), so what
  // the user types is compared with what the grid shows.
  for (const auto& f : cdsPadrao.Fields())
    if (TField* mine = cdsItens.FindField(f->FieldName())) {
      mine->DisplayLabel = f->DisplayLabel;
      mine->EditMask = f->EditMask;
      mine->Decimals = f->Decimals;
      mine->OnGetText = f->OnGetText;
    }
  // Product names are typed in any case on the touch keyboard: the prefix ignores it.
  cdsItens.FilterOptions = foCaseInsensitive;
  Cli_vnd08509::InPosicao = 0;
  MostraCampo();
}

void Tfrmlocalizar::MostraCampo() {
  TDBGrid* g = grid();
  if (!g || g->Columns().empty()) {
    stcCampo->clear();
    Cli_vnd08509::stCampo.clear();
    return;
  }
  const TColumn& c = g->Columns()[std::size_t(Cli_vnd08509::InPosicao)];
  std::string title = c.Title;
  if (title.empty())
    if (TField* f = cdsItens.FindField(c.FieldName)) title = f->DisplayName();
  stcCampo->setText(QString::fromStdString(title));
  Cli_vnd08509::stCampo = c.FieldName;
}

void Tfrmlocalizar::sbtPrxCampoClick() {
  const int n = grid() ? int(grid()->Columns().size()) : 0;
  if (n == 0) return;
  Cli_vnd08509::InPosicao = Cli_vnd08509::InPosicao >= n - 1 ? 0 : Cli_vnd08509::InPosicao + 1;
  MostraCampo();
}

void Tfrmlocalizar::sbtAntCampoClick() {
  const int n = grid() ? int(grid()->Columns().size()) : 0;
  if (n == 0) return;
  Cli_vnd08509::InPosicao = Cli_vnd08509::InPosicao <= 0 ? n - 1 : Cli_vnd08509::InPosicao - 1;
  MostraCampo();
}

void Tfrmlocalizar::tcbconteudoClick() {
  // The keyboard starts empty and its text replaces the search text; cancelling it keeps the
  // search text as it was.
  if (auto typed = dialogs().keyboard(msgPadrao.Msg("Teclado"), "")) edtFiltro->setText(QString::fromStdString(*typed));
}

void Tfrmlocalizar::sbtPesquisarClick() {
  const std::string text = edtFiltro->text().toStdString();
  if (text.empty()) TouchMensErro(msgPadrao.Msg("Valor_Deve"));
  Cli_vnd08509::stConteudo = text;
  // The first row whose value, as the grid shows it ("01.01.002", "Nenhuma", "Sim") or as it is
  // stored ("0101002"), starts with the text; case and accents ignored.
  const QString typed = vnd::ui::foldForMatch(edtFiltro->text());
  Cli_vnd08509::stRetorna.clear();
  cdsItens.setFiltered(false);
  if (TField* f = cdsItens.FindField(Cli_vnd08509::stCampo)) {
    TField& chave = cdsItens.FieldByName("CHAVE");
    for (cdsItens.First(); !cdsItens.Eof(); cdsItens.Next()) {
      if (vnd::ui::foldForMatch(QString::fromStdString(f->DisplayText())).startsWith(typed) ||
          vnd::ui::foldForMatch(QString::fromStdString(f->AsString())).startsWith(typed)) {
        Cli_vnd08509::stRetorna = chave.AsString();
        break;
      }
    }
  }
  CloseScreen(QDialog::Accepted);
}

void Tfrmlocalizar::sbtSairClick() {
  Cli_vnd08509::stRetorna = Cli_vnd08509::kSair;
  CloseScreen(QDialog::Rejected);
}

bool Tfrmlocalizar::aceita(QChar c) {
  const char16_t u = c.unicode();
  // Letters with their accents ("Feijão") as well as the plain ones.
  return u == ' ' || u == ',' || u == '.' || u == '/' || (u >= '0' && u <= '9') || c.isLetter();
}

void Tfrmlocalizar::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  const int k = key;
  key = 0;  // every key is this screen's
  if (shift & Qt::AltModifier) {
    switch (k) {
      case Qt::Key_P: sbtPesquisar->click(); break;
      case Qt::Key_C: tcbconteudo->click(); break;
      case Qt::Key_S: sbtSair->click(); break;
      default: break;  // Alt+F4 among them: swallowed
    }
    return;
  }
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: sbtPesquisar->click(); return;
    case Qt::Key_Right: sbtPrxCampo->click(); return;
    case Qt::Key_Left: sbtAntCampo->click(); return;
    case Qt::Key_Escape: sbtSair->click(); return;
    case Qt::Key_Backspace: edtFiltro->setText(edtFiltro->text().chopped(edtFiltro->text().isEmpty() ? 0 : 1)); return;
    case Qt::Key_Delete: edtFiltro->clear(); return;
    default: key = k;  // a character: FormKeyPress decides
  }
}

void Tfrmlocalizar::FormKeyPress(QChar& key) {
  if (aceita(key)) edtFiltro->setText(edtFiltro->text() + key);
  key = QChar();
}
