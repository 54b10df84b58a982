// Where the host puts its window: whole on the screen the user has (centred, or maximised where
// it does not fit).
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

#include "host/window_fit.h"
#include "host_support.h"

namespace {

const QMargins kFrame(4, 32, 4, 4);

TEST(HostWindowFit, MainWindowStaysWholeOnTheAvailableArea) {
  struct Case {
    QSize preferred;
    QRect available;
    bool maximise;
  };
  const Case cases[] = {
      {{1280, 860}, {0, 0, 1600, 1000}, false},     {{1280, 860}, {0, 0, 1024, 768}, true},
      {{1280, 860}, {0, 0, 1280, 860}, true},        // the frame does not fit beside it
      {{1280, 860}, {1600, 24, 1920, 1176}, false},  // second screen, panel on top
      {{800, 600}, {-1024, 0, 1024, 768}, false},    // screen left of the primary one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1x%2 on %3,%4 %5x%6")
                     .arg(c.preferred.width())
                     .arg(c.preferred.height())
                     .arg(c.available.x())
                     .arg(c.available.y())
                     .arg(c.available.width())
                     .arg(c.available.height())
                     .toStdString());
    EXPECT_EQ(mainWindowNeedsMaximise(c.preferred, c.available, kFrame), c.maximise);
    const QRect r = placeMainWindow(c.preferred, c.available, kFrame);
    const QRect outer = r.marginsAdded(kFrame);
    EXPECT_TRUE(c.available.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    if (!c.maximise) {
      EXPECT_EQ(r.size(), c.preferred);
      // Centred: the same room left and right, above and below (to a pixel of rounding).
      EXPECT_LE(std::abs((outer.left() - c.available.left()) - (c.available.right() - outer.right())), 1);
      EXPECT_LE(std::abs((outer.top() - c.available.top()) - (c.available.bottom() - outer.bottom())), 1);
    }
  }
}

// The host run as the user runs it, with the parameter screen open: its window is no larger than
// the screen it is on (the offscreen screen of this run is smaller than the preferred size).
TEST(HostWindowFit, HostWindowFitsTheScreenWithTheParameterScreenOpen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  const std::string data = work + "/vnd.db", shot = work + "/host.png";
  const auto run =
      hosttest::runProgram(VND_HOST_EXE,
                           {"--data", data, "--open", "criaParGeral", "--quit-after", "1500", "--screenshot", shot},
                           work);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const QImage picture(QString::fromStdString(shot));
  ASSERT_FALSE(picture.isNull());
  EXPECT_LE(picture.width(), available.width());
  EXPECT_LE(picture.height(), available.height());
  EXPECT_GE(picture.width(), 640);
}

}  // namespace
