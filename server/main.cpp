// vnd-server: creates the database, serves the remote objects over HTTP, or calls one method.
//   vnd-server init --db SPEC [--demo] [--products N] [--seed N]
//   vnd-server --db SPEC [--listen HOST:PORT] [--token-file FILE] [--threads N] [--log-level LEVEL]
//   vnd-server call [--server URL] [--token-file FILE] [--raw] OBJECT METHOD [ARG ...]
//   vnd-server audit --db SPEC [--branch B] [--since DATE] [--table T]
//   vnd-server hash-token | new-token NAME BRANCHES ACCESS   (identities file: docs/security.md)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/db/connection.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "frame/net/http_server.h"
#include "server/audit.h"
#include "server/identity.h"
#include "server/log.h"
#include "server/registry.h"

#include "server/schema/schema.h"

namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8085";

[[noreturn]] void usage(const std::string& why = {}) {
  if (!why.empty()) std::fprintf(stderr, "vnd-server: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage:\n"
               "  vnd-server init --db SPEC [--demo] [--products N] [--seed N]\n"
               "  vnd-server --db SPEC [--listen HOST:PORT] [--token-file FILE] [--threads N] [--log-level LEVEL]\n"
               "  vnd-server call [--server URL] [--token-file FILE] [--raw] OBJECT METHOD [ARG ...]\n"
               "  vnd-server audit --db SPEC [--branch B] [--since DATE] [--table T]\n"
               "  vnd-server hash-token            (reads a token on stdin, prints its identities-file form)\n"
               "  vnd-server new-token NAME BRANCHES ACCESS   (BRANCHES: todas or 0001,0002; ACCESS: escrita or leitura)\n"
               "LEVEL: error, warning, info (default) or debug.\n"
               "SPEC: sqlite:PATH or a postgresql:// URI. ARG: JSON text when it parses as JSON, else a string.\n");
  std::exit(2);
}

struct Options {
  std::vector<std::string> positional;
  std::string db, listen = kDefaultListen, tokenFile, server = std::string("http://") + kDefaultListen;
  std::string branch, since, table;
  bool demo = false, raw = false;
  int products = -1, threads = 8;
  unsigned seed = 1;
};

int toInt(const std::string& opt, const std::string& v) {
  try {
    std::size_t n = 0;
    int i = std::stoi(v, &n);
    if (n == v.size()) return i;
  } catch (...) {
  }
  usage(opt + " needs a number");
}

Options parse(int argc, char** argv, int from) {
  Options o;
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (!o.positional.empty() || a.size() < 2 || a.rfind("--", 0) != 0) o.positional.push_back(a);
    else if (a == "--db") o.db = value();
    else if (a == "--listen") o.listen = value();
    else if (a == "--token-file") o.tokenFile = value();
    else if (a == "--server") o.server = value();
    else if (a == "--branch") o.branch = value();
    else if (a == "--since") o.since = value();
    else if (a == "--table") o.table = value();
    else if (a == "--log-level") {
      if (!vndlog::setLevel(value())) usage("--log-level needs error, warning, info or debug");
    }
    else if (a == "--threads") o.threads = toInt(a, value());
    else if (a == "--products") o.products = toInt(a, value());
    else if (a == "--seed") o.seed = unsigned(toInt(a, value()));
    else if (a == "--demo") o.demo = true;
    else if (a == "--raw") o.raw = true;
    else if (a == "--help" || a == "-h") usage();
    else usage("unknown option " + a);
  }
  return o;
}

int runInit(const Options& o) {
  if (o.db.empty()) usage("init needs --db");
  auto db = DbConnection::open(o.db);
  if (!schemaExists(*db)) {
    createSchema(*db);
    std::printf("schema created (%s)\n", dialectName(db->dialect()));
  } else {
    std::printf("schema already present (%s)\n", dialectName(db->dialect()));
  }
  if (o.demo || o.products >= 0) {
    DemoOptions d;
    if (o.products >= 0) d.products = o.products;
    d.seed = o.seed;
    loadDemoData(*db, d);
    std::printf("demo data loaded\n");
  }
  return 0;
}

std::pair<std::string, int> hostPort(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) usage("--listen needs HOST:PORT");
  return {text.substr(0, colon), toInt("--listen", text.substr(colon + 1))};
}

int runServer(const Options& o) {
  if (o.db.empty()) usage("the server needs --db");
  if (!o.positional.empty()) usage("unexpected argument " + o.positional.front());
  auto [host, port] = hostPort(o.listen);

  // Signals go to one waiting thread, which stops the server cleanly.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  // Check the database once before listening, so that a wrong spec fails at start-up; a
  // database of an earlier version gets its audit table here.
  ensureAuditTable(*DbConnection::open(o.db));
  std::unique_ptr<IdentityStore> identities;
  if (!o.tokenFile.empty()) identities = std::make_unique<IdentityStore>(o.tokenFile);

  HttpServerOptions hs;
  ServerRegistry registry(pooledSource(o.db, o.threads + hs.longThreads));
  registerAllObjects(registry);

  hs.host = host;
  hs.port = port;
  hs.threads = o.threads;
  // A server fault's line at error level, so that it is kept at any level and found by its id.
  hs.logRequest = [](int status, const std::string& line) {
    vndlog::write(status >= 500 ? vndlog::Level::Error : vndlog::Level::Info, line);
  };
  if (identities) hs.identify = [&identities](const std::string& bearer) { return identities->identify(bearer); };
  HttpServer server(registry, hs);
  int bound = server.bind();
  std::printf("vnd-server listening on %s:%d (%zu objects%s)\n", host.c_str(), bound, registry.objectNames().size(),
              !identities ? "" : identities->singleToken() ? ", token required"
                                                          : (", " + std::to_string(identities->size()) + " identities").c_str());
  std::fflush(stdout);

  // SIGHUP reads the identities file again (a rotated token); SIGINT/SIGTERM stop.
  std::thread waiter([&server, &identities, sigs] {
    for (;;) {
      int sig = 0;
      sigwait(&sigs, &sig);
      if (sig == SIGHUP && identities) {
        try {
          identities->reload();
          vndlog::info("vnd-server: arquivo de identidades relido (" + std::to_string(identities->size()) + ")");
        } catch (const std::exception& e) {
          vndlog::error(std::string("vnd-server: ") + e.what() + "; as identidades anteriores continuam valendo");
        }
        continue;
      }
      if (sig == SIGHUP) continue;
      server.stop();
      return;
    }
  });
  server.run();
  // run() also returns when listening fails; wake the waiter so that it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

nlohmann::json readable(const RpcValue& v) {
  using nlohmann::json;
  auto fieldsJson = [](const std::vector<FieldDef>& fields) {
    json f = json::array();
    for (const auto& d : fields) {
      json one{{"name", d.name}, {"type", fieldTypeName(d.type)}};
      if (d.size) one["size"] = d.size;
      if (d.key) one["key"] = true;
      f.push_back(one);
    }
    return f;
  };
  auto rowJson = [](const Row& r) {
    json a = json::array();
    for (const auto& x : r) a.push_back(rpcToJson(RpcValue(x)));
    return a;
  };
  if (v.isPacket()) {
    json rows = json::array();
    for (const auto& r : v.packet().rows) rows.push_back(rowJson(r));
    return json{{"fields", fieldsJson(v.packet().fields)}, {"rows", rows}};
  }
  if (v.isChangeSet()) {
    json rows = json::array();
    for (const auto& r : v.changeSet().rows) {
      const char* kind = r.kind == ChangeKind::Insert ? "insert" : r.kind == ChangeKind::Modify ? "modify" : "delete";
      json one{{"kind", kind}};
      if (!r.original.empty()) one["original"] = rowJson(r.original);
      if (!r.values.empty()) one["values"] = rowJson(r.values);
      rows.push_back(one);
    }
    return json{{"fields", fieldsJson(v.changeSet().fields)}, {"rows", rows}};
  }
  return rpcToJson(v);
}

int runCall(const Options& o) {
  if (o.positional.size() < 2) usage("call needs OBJECT and METHOD");
  RpcArgs args;
  for (std::size_t i = 2; i < o.positional.size(); ++i) {
    const std::string& a = o.positional[i];
    auto j = nlohmann::json::parse(a, nullptr, false);
    if (j.is_discarded()) args.emplace_back(a);
    else args.push_back(rpcFromJson(j));
  }
  std::string token = o.tokenFile.empty() ? std::string() : readTokenFile(o.tokenFile);
  auto transport = makeHttpTransport(o.server, 0, token);
  RpcReply reply = transport->call(o.positional[0], o.positional[1], std::move(args));
  if (!reply.ok) {
    std::fprintf(stderr, "%s\n", reply.error.c_str());
    return 1;
  }
  std::cout << (o.raw ? rpcToJson(reply.result) : readable(reply.result)).dump(o.raw ? -1 : 1) << "\n";
  return 0;
}

int runAudit(const Options& o) {
  if (o.db.empty()) usage("audit needs --db");
  AuditFilter f;
  if (!o.branch.empty()) {
    if (o.branch.size() > 4 || o.branch.find_first_not_of("0123456789") != std::string::npos)
      usage("--branch needs a branch code (digits)");
    f.branch = std::string(4 - o.branch.size(), '0') + o.branch;
  }
  if (!o.since.empty()) {
    try {
      f.since = DateTime::fromIso(o.since);
    } catch (const std::exception&) {
      usage("--since needs YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\"");
    }
  }
  f.table = o.table;
  auto db = DbConnection::open(o.db, OpenMode::ReadOnly);
  const DataPacket p = readAudit(*db, f);
  auto text = [&](const Row& r, const char* field) { return r[std::size_t(p.fieldIndex(field))].toString(); };
  for (const Row& r : p.rows) {
    std::string branches = text(r, "DSFILIAIS");
    if (branches.size() >= 2) branches = branches.substr(1, branches.size() - 2);
    for (char& c : branches)
      if (c == ';') c = ',';
    const std::string op = text(r, "IDOPERACAO");
    const char* opName = op == "I" ? "inclusão" : op == "A" ? "alteração" : op == "E" ? "exclusão" : "método";
    std::printf("%s  %s  %s.%s  %s", text(r, "DTAUDITORIA").c_str(), text(r, "NMIDENTIDADE").c_str(),
                text(r, "NMOBJETO").c_str(), text(r, "NMMETODO").c_str(), opName);
    if (!text(r, "NMTABELA").empty()) std::printf("  tabela %s", text(r, "NMTABELA").c_str());
    if (!text(r, "DSCHAVE").empty()) std::printf("  chave %s", text(r, "DSCHAVE").c_str());
    if (!branches.empty()) std::printf("  filiais %s", branches.c_str());
    if (op == "M") std::printf("  linhas %s  argumentos %s", text(r, "QTLINHAS").c_str(), text(r, "DSARGUMENTOS").c_str());
    else std::printf("  campos %s", text(r, "DSALTERACAO").c_str());
    std::printf("\n");
  }
  std::fprintf(stderr, "%zu registro(s) de auditoria\n", p.rows.size());
  return 0;
}

int runHashToken() {
  std::string token;
  std::getline(std::cin, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  if (token.empty()) usage("hash-token reads the token on stdin");
  std::printf("%s\n", tokenHash(token).c_str());
  return 0;
}

// Prints the new token (for the user's token file) and the line for the identities file.
int runNewToken(const Options& o) {
  if (o.positional.size() != 3) usage("new-token needs NAME BRANCHES ACCESS");
  const std::string token = newToken();
  const std::string line = o.positional[0] + " " + tokenHash(token) + " " + o.positional[1] + " " + o.positional[2];
  IdentityStore::parse("# \n" + line + "\n", "new-token");  // the same checks as the server's
  std::printf("token: %s\nlinha: %s\n", token.c_str(), line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::string(argv[1]) == "init") return runInit(parse(argc, argv, 2));
    if (argc >= 2 && std::string(argv[1]) == "call") return runCall(parse(argc, argv, 2));
    if (argc >= 2 && std::string(argv[1]) == "audit") return runAudit(parse(argc, argv, 2));
    if (argc >= 2 && std::string(argv[1]) == "hash-token") return runHashToken();
    if (argc >= 2 && std::string(argv[1]) == "new-token") return runNewToken(parse(argc, argv, 2));
    return runServer(parse(argc, argv, 1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vnd-server: %s\n", e.what());
    return 1;
  }
}
