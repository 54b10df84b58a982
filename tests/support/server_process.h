// A real vnd-server child process on a free loopback port, for tests of the executable and of
// hosts that talk to it. Header-only: each test target passes the path of its executable.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class ServerProcess {
 public:
  ServerProcess(const std::string& exe, const std::string& dbSpec, const std::string& tokenFile) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies (or is killed on a timeout) takes its server along, paused or not.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      execl(exe.c_str(), exe.c_str(), "--db", dbSpec.c_str(), "--listen", "127.0.0.1:0", "--token-file",
            tokenFile.c_str(), "--threads", "2", (char*)nullptr);
      _exit(127);
    }
    close(out[1]);
    // The server's first line: "vnd-server listening on 127.0.0.1:PORT (...)".
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') firstLine += c;
    close(out[0]);
    const auto at = firstLine.find("127.0.0.1:");
    if (at != std::string::npos) port_ = std::stoi(firstLine.substr(at + 10));
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // SIGSTOP / SIGCONT: a server that is alive but does not answer, and back.
  // Returns once the server is stopped: a request sent right after must find it stopped, not
  // be answered in the moment before the signal lands.
  void pause() {
    if (pid_ <= 0) return;
    kill(pid_, SIGSTOP);
    int st = 0;
    while (waitpid(pid_, &st, WUNTRACED) < 0 && errno == EINTR) {
    }
  }
  void resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }

  // Any other signal (SIGHUP: read the identities file again).
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  // SIGTERM and wait; returns the wait status, -1 when it was not running.
  int stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGCONT);  // a paused server would never see the SIGTERM
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return st;
  }

  std::string firstLine;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};
