#pragma once

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "frame/ui/control_base.h"

// Navigator: first, prior, next, last (and optional edit buttons) over a data source.
enum TNavigateBtn : unsigned {
  nbFirst = 1,
  nbPrior = 2,
  nbNext = 4,
  nbLast = 8,
  nbInsert = 16,
  nbDelete = 32,
  nbEdit = 64,
  nbPost = 128,
  nbCancel = 256
};

class TDBNavigator : public QWidget, public TDataBound, private TDataLink {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;
  void bind(TDataSource* source);
  void bindSource(TDataSource* source, const std::string&) override { bind(source); }
  bool needsField() const override { return false; }
  TDataSource* DataSource() const { return source_; }
  void setVisibleButtons(unsigned buttons);
  unsigned VisibleButtons() const { return visible_; }
  // Enabled state of the buttons is computed from the data set; a button may be switched off.
  void setButtonEnabled(TNavigateBtn b, bool enabled);
  QToolButton* button(TNavigateBtn b) const;
  void BtnClick(TNavigateBtn b);
  std::function<void(QObject* sender, TNavigateBtn button)> OnClick;

 private:
  void activeChanged() override { updateButtons(); }
  void dataSetChanged() override { updateButtons(); }
  void dataSetScrolled() override { updateButtons(); }
  void editingChanged() override { updateButtons(); }
  void sourceDestroyed(TDataSource*) override;
  void updateButtons();
  TDataSource* source_ = nullptr;
  unsigned visible_ = nbFirst | nbPrior | nbNext | nbLast;
  unsigned disabled_ = 0;
  std::vector<std::pair<TNavigateBtn, QToolButton*>> buttons_;
};
