// Helpers of the host tests: temp files, a vnd-server child process on a free loopback port,
// vnd-host runs.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/server_process.h"

namespace hosttest {

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Run {
  int exitCode = -1;
  std::string out, err;
};

// Runs an executable to its end; stdout and stderr captured apart.
inline Run runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  const std::string errFile = workDir + "/stderr.txt";
  std::string cmd = shellQuote(exe);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  cmd += " 2>" + shellQuote(errFile);
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int st = pclose(p);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(errFile);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  std::filesystem::remove(errFile);
  return r;
}

// The host's own messages ("vnd-host: ..."), without what Qt prints on its own.
inline std::string hostMessages(const std::string& err) {
  std::string out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("vnd-host:", 0) == 0) out += line + "\n";
  return out;
}

inline std::string writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
  return path;
}

// vnd-server on a SQLite file with demo data, serving over HTTP on a free loopback port and
// asking for a token; stopped (SIGTERM) when it goes out of scope.
class ServerChild {
 public:
  // `identities`: the server's identities file (else it takes the host's token file).
  ServerChild(const std::string& workDir, const std::string& token, const std::string& identities = {}) {
    dbFile = workDir + "/server.db";
    tokenFile = writeFile(workDir + "/server.token", token + "\n");
    const std::string serverFile =
        identities.empty() ? tokenFile : writeFile(workDir + "/server.identities", identities);
    init = runProgram(VND_SERVER_EXE, {"init", "--db", "sqlite:" + dbFile, "--demo", "--products", "40"}, workDir);
    if (init.exitCode != 0) return;
    process_ = std::make_unique<ServerProcess>(VND_SERVER_EXE, "sqlite:" + dbFile, serverFile);
    port = process_->port();
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  bool running() const { return process_ && process_->running(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  std::string dbFile, tokenFile;
  Run init;
  int port = 0;

 private:
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace hosttest
