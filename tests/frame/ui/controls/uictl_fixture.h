// Shared set-up of the control tests: a data set with a few typed fields, a window that takes
// real focus, and the scripted dialog service.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "frame/data/dataset.h"
#include "frame/ui/dialogs.h"

// Gives each control test three sample records, an empty window and scripted dialog answers. SetUp
// loads the packet into `cds`; a test then creates controls with `add`, binds them to `dts`, and
// calls showWindow before sending keys or clicks. TearDown destroys the window and its controls
// while the data set and source they are bound to still exist.
inline DataPacket samplePacket() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30},
              {"IDATIVO", FieldType::String, 1},  {"IDTIPO", FieldType::String, 1},
              {"VRPERC", FieldType::Float, 0},    {"DTINICIO", FieldType::DateTime, 0}};
  // Variant() is a null: the third record has no VRPERC, and no record has a DTINICIO.
  p.rows = {{"0001", "Matriz", "S", "1", 1.5, Variant()},
            {"0002", "Centro", "N", "2", 2.0, Variant()},
            {"0003", "Norte", "S", "3", Variant(), Variant()}};
  return p;
}

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setDialogService(&dlg);
    cds.setData(samplePacket());
    window = std::make_unique<QWidget>();
    layout = new QVBoxLayout(window.get());
  }
  void TearDown() override {
    window.reset();
    setDialogService(nullptr);
  }
  template <class W>
  W* add() {
    auto* w = new W(window.get());
    layout->addWidget(w);
    return w;
  }
  void showWindow() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void focus(QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    // Lets pending events run, so that what the focus change set off is done before the test goes
    // on.
    QApplication::processEvents();
  }

  ScriptedDialogs dlg;
  TClientDataSet cds{"cdsFilial"};
  TDataSource dts{&cds, "dtsFilial"};
  std::unique_ptr<QWidget> window;
  QVBoxLayout* layout = nullptr;
};
