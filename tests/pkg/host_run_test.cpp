// vnd-host as the user runs it: first run on a fresh data file, a later run on the same file,
// a shared vnd-server child process, and a start it must refuse.
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "frame/db/connection.h"
#include "tests/pkg/host_support.h"

namespace {

using hosttest::runProgram;

// The parent folder "sub" does not exist yet, so the first run has to create it as well as the
// file. Both runs use the same data path, which is what makes the second one a later run.
TEST(HostRun, FirstRunCreatesTheDataFileWithDemoDataAndALaterRunKeepsIt) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  const std::string data = work + "/sub/vnd.db", shot = work + "/host.png";
  const auto first = runProgram(VND_HOST_EXE, {"--data", data, "--quit-after", "800", "--screenshot", shot}, work);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("created " + data + " with demo data"), std::string::npos) << first.err;
  ASSERT_TRUE(std::filesystem::exists(data));
  {
    // Opened read-only so the check cannot alter the file the second run depends on; the inner
    // scope drops db before that run starts.
    auto db = DbConnection::open("sqlite:" + data, OpenMode::ReadOnly);
    EXPECT_GT(db->query("SELECT COUNT(*) FROM FILIAL").rows.at(0).at(0).toInt(), 0);
    EXPECT_GT(db->query("SELECT COUNT(*) FROM PICTCODIGO").rows.at(0).at(0).toInt(), 0);
  }
  // QImage is null when the file is missing or cannot be decoded, so one check covers both cases.
  const QImage picture(QString::fromStdString(shot));
  EXPECT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 640);

  const auto again = runProgram(VND_HOST_EXE, {"--data", data, "--quit-after", "300"}, work);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err.find("created"), std::string::npos) << again.err;
  EXPECT_EQ(hosttest::hostMessages(again.err), "");  // nothing missing, nothing to warn about
}

TEST(HostRun, SharedServerWithTokenAndLookupDatabase) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // Declared after dir, so it is destroyed first, while its working folder still exists.
  hosttest::ServerChild server(work, "host-run-token");
  ASSERT_EQ(server.init.exitCode, 0) << server.init.err;
  ASSERT_TRUE(server.running());
  // --data is passed next to --server and --db only so that the check on unused.db can show no
  // local file is made.
  const auto r = runProgram(VND_HOST_EXE,
                            {"--server", server.url(), "--token-file", server.tokenFile, "--db",
                             "sqlite:" + server.dbFile, "--data", work + "/unused.db", "--quit-after", "300"},
                            work);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(hosttest::hostMessages(r.err), "");
  EXPECT_FALSE(std::filesystem::exists(work + "/unused.db"));
  // The literal must stay equal to the token given to ServerChild, or this search passes without
  // testing anything.
  EXPECT_EQ(r.err.find("host-run-token"), std::string::npos);  // the token is never echoed
}

TEST(HostRun, UnknownLoginBranchEndsWithAMessage) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // If the host accepted the branch, --quit-after would still end it, and the exit code would then
  // differ from 2 instead of the test hanging.
  const auto r = runProgram(VND_HOST_EXE, {"--data", work + "/vnd.db", "--branch", "9999", "--quit-after", "300"}, work);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("branch 9999"), std::string::npos) << r.err;
}

TEST(HostRun, HelpNeedsNoDisplayAndABadOptionIsRefusedInPortuguese) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // No display and the desktop platform: only the help may come out, without a window system.
  const auto help = runProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                                VND_HOST_EXE, "--help"}, work);
  // Qt aborts when xcb finds no display, so exit code 0 shows the help was printed before any
  // window system was needed.
  ASSERT_EQ(help.exitCode, 0) << help.err;
  for (const char* option : {"--data", "--server", "--open", "--branch", "--bind-branch", "--screenshot"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_NE(help.out.find("Opções:"), std::string::npos) << help.out;
  // "Options:" and "Displays" come from Qt's built-in English help text; finding either means part
  // of the help was left untranslated.
  EXPECT_EQ(help.out.find("Options:"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("Displays"), std::string::npos) << help.out;
  EXPECT_FALSE(std::filesystem::exists(work + "/vnd.db"));

  // There is no --quit-after here, so the run ends only because the option is refused.
  const auto bad = runProgram(VND_HOST_EXE, {"--data", work + "/vnd.db", "--nada"}, work);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(hosttest::hostMessages(bad.err).find("opção desconhecida: nada"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(work + "/vnd.db"));  // refused before anything is created
}

}  // namespace
