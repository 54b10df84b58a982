// "Histórico": the audit entries of the record the parameter screen's toolbar points at, newest
// first, in the screen's own display texts, and "Desfazer" of one field change or of every row
// change of one call (Vnd08500.rdmHistorico, docs/server.md).
//
// The server answers codes; the texts are the screen's: a field's label (its DisplayLabel, the
// caption of the check box or radio group bound to it, or the label whose buddy edits it) and a
// value's text through the field's own display handler, check box or radio group.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"

class QLabel;
class QPushButton;
class TDBGrid;

class TfrmHistorico : public QDialog {
  Q_OBJECT
 public:
  // `record`: the set whose current record is shown; `table` its table; `screen`: the widgets
  // bound to it (for labels and value lists).
  TfrmHistorico(QWidget* screen, TDataSet& record, std::string table);

  // Reads the history again (after an undo); false when the server refused (already told).
  bool Carrega();
  // The record's key as the audit writes it and its branch ("" for chain-wide data).
  const std::string& Chave() const { return chave_; }
  const std::string& Filial() const { return filial_; }
  // The shown text of `value` (a stored code as the audit keeps it) of `field`.
  std::string TextoValor(const std::string& field, const std::string& value) const;
  std::string Rotulo(const std::string& field) const;

  TClientDataSet cdsHistorico{"cdsHistorico"};
  TDataSource dtsHistorico{&cdsHistorico, "dtsHistorico"};
  TDBGrid* dbgHistorico = nullptr;
  QLabel* lblRegistro = nullptr;
  QPushButton* btnDesfazer = nullptr;
  QPushButton* btnDesfazerOper = nullptr;
  QPushButton* btnFechar = nullptr;
  // True once an undo changed the record: the screen reads it again.
  bool Alterou() const { return alterou_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void desfazer(bool operacao);
  void atualizaBotoes();

  QWidget* screen_;
  TDataSet& record_;
  std::string table_, chave_, filial_;
  std::map<std::string, std::string> titulos_;  // what the screen calls each field (ScreenFieldTitles)
  TNetConnection net_{"Vnd08500.rdmHistorico"};
  bool alterou_ = false;
};
