// The main of the Qt test programs: one QApplication (offscreen unless told otherwise) in a
// home of its own, so that no test reads or writes the user's settings, data or caches. HOME and
// the XDG folders point into a temporary directory removed at the end; the programs a test starts
// inherit them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vnd-test-home-XXXXXX"));
  if (!home.isValid()) {
    std::fprintf(stderr, "cannot create a temporary home: %s\n", qPrintable(home.errorString()));
    return 1;
  }
  const QString root = home.path();
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", "/.config"},
                 {"XDG_DATA_HOME", "/.local/share"},
                 {"XDG_CACHE_HOME", "/.cache"},
                 {"XDG_STATE_HOME", "/.local/state"}};
  qputenv("HOME", QFile::encodeName(root));
  for (const auto& f : folders) {
    QDir().mkpath(root + QLatin1String(f.folder));
    qputenv(f.variable, QFile::encodeName(root + QLatin1String(f.folder)));
  }
  QApplication app(argc, argv);
  // QSettings' user scope in the same place, whatever the format.
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/.config"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
