// The embedded data file shared with other programs while a host runs: a save survives a kill of
// the host whatever else opened the file in it and whoever read it meanwhile; a second host on
// the file is refused, a reader is not.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace {

using hosttest::runProgram;
using hosttest::shellQuote;

// host_holder (a host started as vnd-host starts) as a child process, driven line by line.
class Holder {
 public:
  explicit Holder(const std::string& dataFile) {
    int in[2], out[2];
    // Close-on-exec: a later holder must not keep this one's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(VND_HOLDER_EXE, VND_HOLDER_EXE, "--data", dataFile.c_str(), (char*)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    first = line();
  }
  ~Holder() {
    if (to_) fclose(to_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_) fclose(from_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  std::string send(const std::string& cmd) {
    std::fprintf(to_, "%s\n", cmd.c_str());
    std::fflush(to_);
    return line();
  }
  void kill9() {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    killedBySignal = WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
    pid_ = -1;
  }
  // End of input: the host stops as vnd-host does when its window closes. Its exit code.
  int finish() {
    fclose(to_);
    to_ = nullptr;
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  std::string first;  // "ready", or why it did not start
  bool killedBySignal = false;

 private:
  std::string line() {
    std::string s;
    for (int c; from_ && (c = std::fgetc(from_)) != EOF && c != '\n';) s += char(c);
    return s;
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// Another program on the file: python3 with its sqlite3 module.
hosttest::Run python(const std::string& script, const std::vector<std::string>& args, const std::string& work) {
  return runProgram(
      "python3",
      [&] {
        std::vector<std::string> a{"-c", script};
        a.insert(a.end(), args.begin(), args.end());
        return a;
      }(),
      work);
}

struct CrashCase {
  const char* name;
  bool folderDialog;  // the directory button's folder dialog listed the data file's folder
};

class HostDataFile : public ::testing::TestWithParam<CrashCase> {};

// As a new user would: (a folder dialog on the data file's folder,) another program reads the
// file and exits, a ticked box is saved, the host is killed. The file holds the change and its
// audit entry.
TEST_P(HostDataFile, ASaveSurvivesAKillOfTheHost) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString(), data = work + "/dados/vnd.db";
  std::filesystem::create_directories(work + "/dados");
  Holder host(data);
  ASSERT_EQ(host.first, "ready");
  if (GetParam().folderDialog) {
    ASSERT_EQ(host.send("probe"), "ok");
  }

  const auto read = python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "print(c.execute('select count(*) from CLIENTE').fetchone()[0])\n"
      "c.close()\n",
      {data}, work);
  ASSERT_EQ(read.exitCode, 0) << read.err;
  ASSERT_GT(std::stoi(read.out), 0);

  const std::string saved = host.send("save");
  ASSERT_EQ(saved.rfind("saved ", 0), 0u) << saved;
  // "saved CDFILIAL CDCAIXA VALUE"
  const std::string cdfilial = saved.substr(6, 4), cdcaixa = saved.substr(11, 3), ticked = saved.substr(15);
  host.kill9();
  ASSERT_TRUE(host.killedBySignal);

  const auto after = python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "box = c.execute('select IDUTILCHEQ from CAIXA where CDFILIAL = ? and CDCAIXA = ?',\n"
      "                sys.argv[2:4]).fetchone()[0]\n"
      "audit = c.execute(\"select count(*) from AUDITORIA where NMMETODO = 'SetCaixa' and \"\n"
      "                  \"DSCHAVE like ? and DSALTERACAO like ?\",\n"
      "                  ('CDFILIAL=' + sys.argv[2] + ', CDCAIXA=' + sys.argv[3], '%IDUTILCHEQ%')).fetchone()[0]\n"
      "print(box, audit)\n",
      {data, cdfilial, cdcaixa}, work);
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.out, ticked + " 1\n") << "the saved change or its audit entry was lost";

  // The killed host's hold on the file ended with it: a new host starts.
  Holder next(data);
  EXPECT_EQ(next.first, "ready");
  EXPECT_EQ(next.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, HostDataFile,
                         ::testing::Values(CrashCase{"AfterAFolderDialogOnTheDataFolder", true},
                                           CrashCase{"WithoutDialog", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostDataFileUse, ASecondHostOnTheFileIsRefusedAReaderIsNot) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString(), data = work + "/vnd.db";
  const std::string inUse = "o arquivo de dados " + data + " já está em uso por outro vnd-host";
  {
    Holder host(data);
    ASSERT_EQ(host.first, "ready");
    const auto second = runProgram(VND_HOST_EXE, {"--data", data, "--quit-after", "300"}, work);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(hosttest::hostMessages(second.err).find("vnd-host: " + inUse), std::string::npos) << second.err;
    Holder third(data);
    EXPECT_EQ(third.first.rfind("error: " + inUse, 0), 0u) << third.first;
    // The refused starts did not disturb the running host.
    EXPECT_EQ(host.send("save").rfind("saved ", 0), 0u);
    EXPECT_EQ(host.finish(), 0);
  }

  // A program reading the file, in the middle of a read, does not keep a host from starting.
  const std::string go = work + "/go";
  const std::string reader =
      "import sqlite3, sys, os, time\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('BEGIN')\n"
      "c.execute('select count(*) from CAIXA').fetchone()\n"
      "print('reading', flush=True)\n"
      "end = time.time() + 60\n"
      "while not os.path.exists(sys.argv[2]) and time.time() < end: time.sleep(0.05)\n"
      "c.execute('COMMIT')\n";
  FILE* p = popen(("python3 -c " + shellQuote(reader) + " " + shellQuote(data) + " " + shellQuote(go)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, "reading\n");
  const auto host = runProgram(VND_HOST_EXE, {"--data", data, "--quit-after", "300"}, work);
  hosttest::writeFile(go, "");
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(host.exitCode, 0) << host.err;
  EXPECT_EQ(hosttest::hostMessages(host.err), "");
}

}  // namespace
