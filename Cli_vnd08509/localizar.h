// Tfrmlocalizar: finds a row of another screen's grid by the beginning of one column's value as
// the grid shows it (or as it is stored), typed with the keys or the on-screen keyboard; works
// on a copy of the rows and returns the found row's key.
#pragma once

#include "frame/data/dataset.h"
#include "frame/ui/messages.h"
#include "frame/ui/touch.h"

class QLabel;
class QLineEdit;
class TDBGrid;
namespace Ui {
class frmlocalizar;
}

class Tfrmlocalizar : public TfrmTouch {
  Q_OBJECT
 public:
  explicit Tfrmlocalizar(QWidget* parent = nullptr);
  ~Tfrmlocalizar() override;

  TClientDataSet cdsItens{"cdsItens"};
  TMessages msgPadrao;

  QLabel* lblTitulo = nullptr;  // the caption: the screen has no window frame
  QLabel* stcCampo = nullptr;
  TTouchButton* sbtAntCampo = nullptr;
  TTouchButton* sbtPrxCampo = nullptr;
  QLineEdit* edtFiltro = nullptr;
  TTouchButton* tcbconteudo = nullptr;
  TTouchButton* sbtPesquisar = nullptr;
  TTouchButton* sbtSair = nullptr;

  // Copies the caller's rows and starts on the grid's first column.
  void IniciaPesquisa(TClientDataSet& cdsPadrao);

  void FormCreate() override;
  void FormActivate() override;
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void FormKeyPress(QChar& key) override;

  void sbtAntCampoClick();
  void sbtPrxCampoClick();
  void tcbconteudoClick();
  void sbtPesquisarClick();
  void sbtSairClick();

 private:
  Ui::frmlocalizar* ui_;  // the layout: Cli_vnd08509/frmlocalizar.ui
  TDBGrid* grid() const;
  void MostraCampo();
  // Typed characters: space , . / digits and letters (accented ones too); anything else is ignored.
  static bool aceita(QChar c);
};
