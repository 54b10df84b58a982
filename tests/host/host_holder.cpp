// A stand-in for vnd-host in the tests, for what a test cannot drive through the window: it
// starts as vnd-host starts (embedded server on --data FILE, lookup connection, login branch)
// and then follows commands on stdin, one a line, each answered with one line on stdout:
//   probe  opens and closes the data file, its -wal and its -shm read-only, as the folder dialog
//          of a directory button does when it lists their folder       -> "ok"
//   save   ticks or unticks the cheque box (IDUTILCHEQ) of the login branch's first register
//          and saves it as the register page does (SetCaixa)   -> "saved CDFILIAL CDCAIXA VALUE"
// At the end of its input it stops the host and ends. A start that fails prints "error: ...".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "host/host_setup.h"

namespace {

void answer(const std::string& line) { std::cout << line << std::endl; }

std::string save() {
  TNetConnection net("Vnd08500.rdmParGeral");
  net.BeforeConnect = NetBeforeConnect;
  net.Open();
  RpcReply got = net.Call("GetCaixa", {FiliProc()});
  if (!got.ok) return "error: " + got.error;
  const DataPacket& p = got.result.packet();
  if (p.rows.empty()) return "error: no register";
  ChangeSet cs{p.fields, {}};
  ChangeRow r{ChangeKind::Modify, p.rows[0], p.rows[0], std::vector<bool>(p.fields.size(), false)};
  const int box = p.fieldIndex("IDUTILCHEQ");
  const std::string ticked = r.values[box].toString() == "S" ? "N" : "S";
  r.values[box] = ticked;
  r.changed[box] = true;
  cs.rows.push_back(std::move(r));
  RpcReply saved = net.Call("SetCaixa", {cs});
  if (!saved.ok) return "error: " + saved.error;
  return "saved " + FiliProc() + " " + p.rows[0][p.fieldIndex("CDCAIXA")].toString() + " " + ticked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--data") {
    std::fprintf(stderr, "usage: host_holder --data FILE\n");
    return 2;
  }
  HostOptions o;
  o.dataFile = argv[2];
  HostSession session;
  std::string error;
  if (!startHost(o, session, error)) {
    answer("error: " + error);
    return 2;
  }
  answer("ready");
  for (std::string cmd; std::getline(std::cin, cmd);) {
    if (cmd == "probe") {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        const int fd = open((o.dataFile + suffix).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
      }
      answer("ok");
    } else if (cmd == "save") {
      answer(save());
    } else {
      answer("error: unknown command " + cmd);
    }
  }
  stopHost(session);
  return 0;
}
