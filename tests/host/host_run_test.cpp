// vnd-host as the user runs it: first run on a fresh data file, a later run on the same file,
// a shared vnd-server child process, and a start it must refuse.
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "frame/db/connection.h"
#include "host_support.h"

namespace {

using hosttest::runProgram;

TEST(HostRun, FirstRunCreatesTheDataFileWithDemoDataAndALaterRunKeepsIt) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // The folder "sub" does not exist yet, so the first run also has to create the data file's
  // directory.
  const std::string data = work + "/sub/vnd.db", shot = work + "/host.png";
  // --quit-after ends the run without a user. ASSERT follows because the later checks read the
  // files this run leaves behind.
  const auto first = runProgram(VND_HOST_EXE, {"--data", data, "--quit-after", "800", "--screenshot", shot}, work);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("criado " + data + " com dados de demonstração"), std::string::npos) << first.err;
  ASSERT_TRUE(std::filesystem::exists(data));
  {
    // Looks into the file directly, past the host. The block closes this connection before the
    // second run opens the same file.
    auto db = DbConnection::open("sqlite:" + data, OpenMode::ReadOnly);
    EXPECT_GT(db->query("SELECT COUNT(*) FROM FILIAL").rows.at(0).at(0).toInt(), 0);
    EXPECT_GT(db->query("SELECT COUNT(*) FROM PICTCODIGO").rows.at(0).at(0).toInt(), 0);
  }
  // QImage is null when the file is missing or cannot be decoded, so this covers both that the
  // screenshot was written and that it is a picture.
  const QImage picture(QString::fromStdString(shot));
  EXPECT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 640);

  const auto again = runProgram(VND_HOST_EXE, {"--data", data, "--quit-after", "300"}, work);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // The creation message seen in the first run must be absent here: its return would mean the file
  // was made anew.
  EXPECT_EQ(again.err.find("criado"), std::string::npos) << again.err;
  EXPECT_EQ(hosttest::hostMessages(again.err), "");  // nothing missing, nothing to warn about
}

// A store's host needs the server's address and its token, nothing else; a --db of an older
// start script is ignored with a warning and never opened.
TEST(HostRun, SharedServerWithOnlyAddressAndToken) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // Lives to the end of the test, so both host runs below talk to the same server. Its constructor
  // prepares the database first and starts no process if that fails, which is why init is checked
  // before running().
  hosttest::ServerChild server(work, "host-run-token-0123456789abcdef012345");
  ASSERT_EQ(server.init.exitCode, 0) << server.init.err;
  ASSERT_TRUE(server.running());
  // --data is passed just to show that a host with a server address leaves that path alone.
  const auto r = runProgram(VND_HOST_EXE,
                            {"--server", server.url(), "--token-file", server.tokenFile, "--data", work + "/unused.db",
                             "--quit-after", "300"},
                            work);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(hosttest::hostMessages(r.err), "");
  EXPECT_FALSE(std::filesystem::exists(work + "/unused.db"));
  EXPECT_EQ(r.err.find("host-run-token-0123456789abcdef012345"), std::string::npos);  // the token is never echoed

  const std::string never = work + "/never.db";
  const auto old = runProgram(VND_HOST_EXE,
                              {"--server", server.url(), "--token-file", server.tokenFile, "--db", "sqlite:" + never,
                               "--data", work + "/unused.db", "--quit-after", "300"},
                              work);
  // Exit code 0 shows that the old option costs a warning and not the start.
  ASSERT_EQ(old.exitCode, 0) << old.err;
  EXPECT_NE(hosttest::hostMessages(old.err).find("--db ignorado"), std::string::npos) << old.err;
  EXPECT_FALSE(std::filesystem::exists(never));
}

TEST(HostRun, UnknownLoginBranchEndsWithAMessage) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // The data file is fresh, so the branch is looked up among the demo data. --quit-after matters
  // only if the host wrongly starts: the run then still ends, with a code other than 2.
  const auto r =
      runProgram(VND_HOST_EXE, {"--data", work + "/vnd.db", "--branch", "9999", "--quit-after", "300"}, work);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("filial 9999"), std::string::npos) << r.err;
}

}  // namespace

namespace {
TEST(HostRun, HelpAndOptionErrorsPrintWithoutADisplay) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString();
  // No display of any kind: the host must not need one to answer.
  const std::vector<std::string> noDisplay{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
  // Builds "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM vnd-host ARGS". env removes the
  // variables for that child alone, so this test process keeps its own platform.
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = noDisplay;
    all.push_back(VND_HOST_EXE);
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/usr/bin/env", all, work);
  };
  const auto help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("Uso: vnd-host [opções]"), std::string::npos) << help.out;
  for (const char* option : {"--server <URL>", "--data <ARQUIVO>", "--open <ENTRADA>", "--call-timeout <S>"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // Qt's complaint about a missing display would contain this word.
  EXPECT_EQ(help.err.find("display"), std::string::npos) << help.err;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--nada"}, "vnd-host: opção desconhecida: nada (veja --help)"},
      {{"--data"}, "vnd-host: opção sem o valor que ela exige (veja --help)"},
      {{"sobra"}, "vnd-host: argumento inesperado: sobra (veja --help)"},
      {{"--call-timeout", "zero"}, "vnd-host: --call-timeout precisa de um número de segundos"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    // Compares the complete set of host messages, so a second "vnd-host:" line would fail too.
    // Lines that Qt prints by itself are filtered out first.
    EXPECT_EQ(hosttest::hostMessages(r.err), std::string(c.message) + "\n");
  }
}
}  // namespace
