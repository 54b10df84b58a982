// The parameter screen inside the host's own main window: closing the host asks the screen
// first, so that a pending edit is neither lost nor saved without the user's word.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

#include "frame/ui/platform.h"
#include "host/main_window.h"
#include "pargeral_fixture.h"

namespace {

class ParGeralHostWindow : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<HostMainWindow>(nullptr, QStringLiteral("Filial: 0001"));
    host_->resize(1280, 860);
    host_->show();
    setMainWindow(host_.get());
  }
  void TearDown() override {
    closeScreen();
    setMainWindow(nullptr);
    host_.reset();
    ParGeralTest::TearDown();
  }
  std::unique_ptr<HostMainWindow> host_;
};

TEST_F(ParGeralHostWindow, ClosingTheHostWithAPendingEditAsksAndKeepsWhatTheUserChooses) {
  const std::string stored = scalar("SELECT CDGROPERPDV FROM PARGERAL");
  openScreen();
  ASSERT_NE(qobject_cast<QMdiSubWindow*>(frm_->parentWidget()), nullptr);  // inside the host
  selectNode("Parâmetros Gerais");
  TClientDataSet& cds = geral().cdsParGeral;
  cds.Edit();
  cds.FieldByName("CDGROPERPDV").setAsString(stored == "01" ? "02" : "01");
  struct Case {
    int answer;
    bool hostCloses;
  };
  for (const Case& c : {Case{mrCancel, false}, Case{mrNo, true}}) {
    SCOPED_TRACE(c.answer);
    dlg_.shown.clear();
    dlg_.answerMessage(c.answer);
    EXPECT_EQ(host_->close(), c.hostCloses);
    QApplication::processEvents();
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(host_->isVisible(), !c.hostCloses);
    if (!c.hostCloses) {
      ASSERT_FALSE(frm_.isNull());
      EXPECT_EQ(cds.State(), TDataSetState::dsEdit);  // what was typed is still there
    }
    EXPECT_EQ(scalar("SELECT CDGROPERPDV FROM PARGERAL"), stored);
  }
}

}  // namespace
