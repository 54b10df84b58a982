// Lookup button: a small button beside the edit it serves. A click lets the screen prepare its
// pick-list query (OnBeforePesq), shows the rows in the pick list of the dialog service and,
// when a row is picked, leaves the data set on it and lets the screen copy it (OnAfterPesq).
#pragma once

#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/ui/dialogs.h"

enum TPesqType { ptPadrao, ptArvore };

class TBtnPesquisa : public QToolButton {
  Q_OBJECT
 public:
  explicit TBtnPesquisa(QWidget* parent = nullptr);

  QWidget* Associate = nullptr;  // the edit the button serves (placed beside it)
  std::string Title;             // pick-list title
  TDataSource* DataSource = nullptr;
  std::string EmptyError;  // shown when the data set has no rows
  // Columns of the pick list; empty = the data set's visible fields.
  std::vector<PickColumn> Columns;
  // Tree-coded items (ptArvore): the key shown (PesqChave, else FieldCodigo), the name indented
  // by its level (FieldNivel, 1 = top).
  TPesqType PesqType = ptPadrao;
  std::string PesqChave, FieldCodigo, FieldNome, FieldNivel;

  // continueSearch starts true; the screen sets it false to stop.
  std::function<void(QObject* sender, bool& continueSearch)> OnBeforePesq;
  std::function<void(QObject* sender)> OnAfterPesq;

  void setAssociate(QWidget* edit);  // also places the button at the edit's right
  // What a click does (also callable by screens and tests); true when a row was picked.
  bool Execute();

 private:
  std::vector<PickColumn> pickColumns(TDataSet& ds) const;
  void place();
  bool eventFilter(QObject* o, QEvent* e) override;
};
