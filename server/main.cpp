// vnd-server: creates and upgrades the database, serves the remote objects over HTTP, calls one
// method, reads the audit trail, makes and restores backups. `vnd-server --help` lists it all;
// every text an administrator reads is Portuguese. Exit codes: 0 done, 1 the work failed,
// 2 usage error, 3 the database's schema version does not fit this program (init/upgrade).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "frame/db/connection.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "server/audit.h"
#include "server/backup.h"
#include "server/config_copy.h"
#include "server/identity.h"
#include "server/log.h"
#include "server/registry.h"
#include "server/version.h"

#include "server/schema/schema.h"

namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8085";
constexpr int kExitFailed = 1, kExitUsage = 2, kExitSchema = 3;

// A command line that parsed but does not make sense (exit 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One structure serves all commands, and several options write to the same field: `file` is the
// target of backup, the source of restore and the input of config import. At most one command
// runs, so they don't collide.
struct Options {
  std::vector<std::string> positional;
  std::string db, listen = kDefaultListen, tokenFile, server = std::string("http://") + kDefaultListen;
  std::string branch, since, table, file;
  // config export / import
  std::string registerCode, storeCode, groups;
  std::vector<std::string> toBranches;
  bool dryRun = false;
  // error | warning | info | debug; the logger reads it (VND_LOG_LEVEL in the environment file).
  std::string logLevel = "info";
  bool demo = false, raw = false;
  // -1 means that --products was not given; 0 is a real value and still loads the demonstration
  // data.
  int products = -1, threads = 8;
  unsigned seed = 1;
};

int toInt(const std::string& opt, const std::string& v) {
  try {
    std::size_t n = 0;
    int i = std::stoi(v, &n);
    // stoi stops at the first character that is no digit, so "8085x" would pass as 8085 without
    // comparing the consumed length. Its exceptions, for no number or one out of range, end in the
    // same usage error.
    if (n == v.size()) return i;
  } catch (...) {
  }
  throw UsageError(opt + " precisa de um número");
}

// The database must be in the version this build knows before anything works on it.
void requireCurrentSchema(DbConnection& db) {
  // An empty text means that the version fits.
  const std::string problem = schemaVersionProblem(readSchemaState(db));
  if (!problem.empty()) throw ESchemaVersion(problem);
}

int runInit(const Options& o) {
  auto db = DbConnection::open(o.db);
  const SchemaState s = readSchemaState(*db);
  const char* engine = dialectName(db->dialect());
  // Three cases: an empty database gets the schema, one at the current version is completed, and
  // anything else is refused before a table is touched. Re-running init on a current database is
  // therefore allowed.
  if (!s.recorded && !s.hasTables) {
    createSchema(*db);
    std::printf("esquema criado na versão %d (%s)\n", currentSchemaVersion(), engine);
  } else if (s.version == currentSchemaVersion()) {
    createSchema(*db);  // completes a table dropped by hand
    std::printf("esquema já presente na versão %d (%s)\n", s.version, engine);
  } else {
    throw ESchemaVersion(schemaVersionProblem(s));
  }
  // The audit table and its triggers belong to whoever creates the schema (docs/security.md).
  ensureAuditTable(*db);
  if (o.demo || o.products >= 0) {
    DemoOptions d;
    // With --demo alone, DemoOptions keeps its own number of products.
    if (o.products >= 0) d.products = o.products;
    d.seed = o.seed;
    loadDemoData(*db, d);
    std::printf("dados de demonstração carregados\n");
  }
  return 0;
}

int runUpgrade(const Options& o) {
  auto db = DbConnection::open(o.db);
  const SchemaState before = readSchemaState(*db);
  // An empty database is refused here, since creating a schema is the work of init.
  if (!before.recorded && !before.hasTables) throw ESchemaVersion(schemaVersionProblem(before));
  const std::vector<AppliedMigration> done = upgradeSchema(*db);
  // Runs even when no migration was pending.
  installSqlFunctions(*db);
  for (const AppliedMigration& m : done)
    std::printf("migração %d (%s) aplicada em %.2f s\n", m.version, m.name.c_str(), m.seconds);
  // `before` is out of date once a migration has run, so the other branch reads the state again
  // for the version it prints.
  if (done.empty())
    std::printf("nada a fazer: o esquema já está na versão %d (%s)\n", before.version, dialectName(db->dialect()));
  else std::printf("esquema na versão %d (%s)\n", readSchemaState(*db).version, dialectName(db->dialect()));
  return 0;
}

int runBackup(const Options& o) {
  const BackupResult r = backupDatabase(o.db, o.file);
  std::printf("cópia gravada em %s: %lld bytes em %.2f s (%s)\n", o.file.c_str(), r.bytes, r.seconds, r.tool.c_str());
  return 0;
}

int runRestore(const Options& o) {
  restoreDatabase(o.db, o.file);
  std::printf("cópia %s restaurada\n", o.file.c_str());
  return 0;
}

std::pair<std::string, int> hostPort(const std::string& text) {
  // The last colon separates the port, so an address with colons of its own keeps them:
  // "[::1]:8085" gives "[::1]" and 8085.
  auto colon = text.rfind(':');
  if (colon == std::string::npos) throw UsageError("--listen precisa de HOST:PORTA");
  return {text.substr(0, colon), toInt("--listen", text.substr(colon + 1))};
}

int runServer(const Options& o) {
  // The parser can't demand --db at the top level, because commands such as hash-token need no
  // database; the check is made here.
  if (o.db.empty()) throw UsageError("o servidor precisa de --db (ou VND_DB)");
  auto [host, port] = hostPort(o.listen);
  vndlog::setLevel(o.logLevel);  // one of the names the option accepts

  // Signals go to one waiting thread, which stops the server cleanly.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGHUP);
  // Must come before any thread is started: threads inherit the mask, and a worker that left these
  // signals unblocked could receive one and end the process by its default action.
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  // Check the database once before listening, so that a wrong spec or a schema of another
  // version fails at start-up.
  requireCurrentSchema(*DbConnection::open(o.db));
  // Stays empty without a token file. It is declared before the server and the waiter, so it
  // outlives both, which hold references to it.
  std::unique_ptr<IdentityStore> identities;
  if (!o.tokenFile.empty()) identities = std::make_unique<IdentityStore>(o.tokenFile);

  HttpServerOptions hs;
  // --threads counts twice: with 8 there are 8 workers for reads and 8 for writes, and the pool
  // below has 16 connections plus those of the long lane.
  hs.threads = hs.writeThreads = o.threads;
  // A connection for each worker of every lane: a read never waits for one a writer holds.
  ServerRegistry registry(pooledSource(o.db, hs.threads + hs.longThreads + hs.writeThreads));
  registerAllObjects(registry);

  hs.host = host;
  hs.port = port;
  // A server fault's line at error level, so that it is kept at any level and found by its id.
  hs.logRequest = [](int status, const std::string& line) {
    vndlog::write(status >= 500 ? vndlog::Level::Error : vndlog::Level::Info, line);
  };
  // The lambda asks the store on each call, so a reload takes effect without restarting the
  // server.
  if (identities) hs.identify = [&identities](const std::string& bearer) { return identities->identify(bearer); };
  HttpServer server(registry, hs);
  // The line below prints what bind() returned, not the port asked for.
  int bound = server.bind();
  std::printf("vnd-server %s escutando em %s:%d (%zu objetos%s)\n", vndVersionText(), host.c_str(), bound,
              registry.objectNames().size(),
              !identities                 ? ""
              : identities->singleToken() ? ", token exigido"
                                          : (", " + std::to_string(identities->size()) + " identidades").c_str());
  // Standard output is buffered in full when it goes to a pipe or a file; without the flush the
  // line could stay unseen while the server runs.
  std::fflush(stdout);
  // SIGHUP reads the identities file again (a rotated token); SIGINT/SIGTERM stop.
  std::thread waiter([&server, &identities, sigs] {
    for (;;) {
      int sig = 0;
      // sigwait takes the signal as an ordinary return value, so the code after it may lock,
      // allocate and log, none of which a signal handler may safely do.
      sigwait(&sigs, &sig);
      if (sig == SIGHUP && identities) {
        // An exception leaving a thread ends the process, so a faulty file must be caught here;
        // reload() has then kept the old identities.
        try {
          identities->reload();
          vndlog::info("vnd-server: arquivo de identidades relido (" + std::to_string(identities->size()) + ")");
        } catch (const std::exception& e) {
          vndlog::error(std::string("vnd-server: ") + e.what() + "; as identidades anteriores continuam valendo");
        }
        continue;
      }
      // Without an identities file there is nothing to read again, and the signal must not stop
      // the server as the other two do.
      if (sig == SIGHUP) continue;
      server.stop();
      return;
    }
  });
  // Blocks this thread until the waiter calls stop() or listening fails.
  server.run();
  // run() also returns when listening fails; wake the waiter so that it can be joined.
  // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): the waiter takes SIGTERM in sigwait, as sent to the process
  pthread_kill(waiter.native_handle(), SIGTERM);
  // A std::thread destroyed before being joined ends the process, and the waiter uses locals of
  // this function.
  waiter.join();
  return 0;
}

// Packets and change sets are spelled out with field names and rows; any other value keeps its
// protocol form. It is for reading only: --raw skips it.
nlohmann::json readable(const RpcValue& v) {
  using nlohmann::json;
  auto fieldsJson = [](const std::vector<FieldDef>& fields) {
    json f = json::array();
    for (const auto& d : fields) {
      // Size and key are added only when set, which keeps the list of fields short.
      json one{{"name", d.name}, {"type", fieldTypeName(d.type)}};
      if (d.size) one["size"] = d.size;
      if (d.key) one["key"] = true;
      f.push_back(one);
    }
    return f;
  };
  auto rowJson = [](const Row& r) {
    json a = json::array();
    // Cells go through the protocol's own conversion, so a value looks the same here as in a raw
    // reply.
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
      // An empty side of a change is left out instead of being shown as an empty row.
      if (!r.original.empty()) one["original"] = rowJson(r.original);
      if (!r.values.empty()) one["values"] = rowJson(r.values);
      rows.push_back(one);
    }
    return json{{"fields", fieldsJson(v.changeSet().fields)}, {"rows", rows}};
  }
  return rpcToJson(v);
}

int runCall(const Options& o) {
  if (o.positional.size() < 2) throw UsageError("call precisa de OBJETO e MÉTODO");
  RpcArgs args;
  for (std::size_t i = 2; i < o.positional.size(); ++i) {
    const std::string& a = o.positional[i];
    // With exceptions turned off, text that is not JSON comes back as a discarded value and is
    // sent as it was typed. So 12 is a number and "12" in JSON quotes a text, while 0001 is no
    // valid JSON, because of its leading zeros, and goes as the text 0001.
    auto j = nlohmann::json::parse(a, nullptr, false);
    if (j.is_discarded()) args.emplace_back(a);
    else args.push_back(rpcFromJson(j));
  }
  // Here the file holds the client's own token, unlike the server's option of the same name, which
  // names the identities file.
  std::string token = o.tokenFile.empty() ? std::string() : readTokenFile(o.tokenFile);
  auto transport = makeHttpTransport(o.server, 0, token);
  RpcReply reply = transport->call(o.positional[0], o.positional[1], std::move(args));
  if (!reply.ok) {
    // The error goes to stderr, so that stdout carries nothing but replies.
    std::fprintf(stderr, "%s\n", reply.error.c_str());
    return kExitFailed;
  }
  // -1 puts the whole reply on one line; 1 breaks it up with an indent of one space.
  std::cout << (o.raw ? rpcToJson(reply.result) : readable(reply.result)).dump(o.raw ? -1 : 1) << "\n";
  return 0;
}

int runAudit(const Options& o) {
  AuditFilter f;
  if (!o.branch.empty()) {
    if (o.branch.size() > 4 || o.branch.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("--branch precisa do código de uma filial (dígitos)");
    // Brings the code to four digits: "12" becomes "0012". The length check above keeps the
    // subtraction from wrapping around.
    f.branch = std::string(4 - o.branch.size(), '0') + o.branch;
  }
  if (!o.since.empty()) {
    // A date that can't be read is a mistake on the command line, so it is turned into a usage
    // error with exit code 2 instead of 1.
    try {
      f.since = DateTime::fromIso(o.since);
    } catch (const std::exception&) {
      throw UsageError("--since precisa de AAAA-MM-DD ou \"AAAA-MM-DD HH:MM[:SS]\"");
    }
  }
  f.table = o.table;
  // Listing needs no write access, so the database is opened read-only.
  auto db = DbConnection::open(o.db, OpenMode::ReadOnly);
  const DataPacket p = readAudit(*db, f);
  // Finds the column by name, so the order of the columns in the packet does not matter.
  auto text = [&](const Row& r, const char* field) { return r[std::size_t(p.fieldIndex(field))].toString(); };
  for (const Row& r : p.rows) {
    std::string branches = text(r, "DSFILIAIS");
    // The list has a separator at both ends: ";0001;0002;" loses its first and last character here
    // and is printed as "0001,0002".
    if (branches.size() >= 2) branches = branches.substr(1, branches.size() - 2);
    for (char& c : branches)
      if (c == ';') c = ',';
    const std::string op = text(r, "IDOPERACAO");
    // I, A and E are changes to one record; any other code is shown as a method call.
    const char* opName = op == "I" ? "inclusão" : op == "A" ? "alteração" : op == "E" ? "exclusão" : "método";
    std::printf("%s  %s  %s.%s  %s", text(r, "DTAUDITORIA").c_str(), text(r, "NMIDENTIDADE").c_str(),
                text(r, "NMOBJETO").c_str(), text(r, "NMMETODO").c_str(), opName);
    if (!text(r, "NMTABELA").empty()) std::printf("  tabela %s", text(r, "NMTABELA").c_str());
    if (!text(r, "DSCHAVE").empty()) std::printf("  chave %s", text(r, "DSCHAVE").c_str());
    if (!branches.empty()) std::printf("  filiais %s", branches.c_str());
    // A method entry has a row count and arguments to show, a record entry its changed fields.
    if (op == "M")
      std::printf("  linhas %s  argumentos %s", text(r, "QTLINHAS").c_str(), text(r, "DSARGUMENTOS").c_str());
    else std::printf("  campos %s", text(r, "DSALTERACAO").c_str());
    std::printf("\n");
  }
  // The count goes to stderr, so a redirected listing holds entries only.
  std::fprintf(stderr, "%zu registro(s) de auditoria\n", p.rows.size());
  return 0;
}

int runHashToken() {
  std::string token;
  // The token comes from standard input, so it does not appear among the process's arguments.
  // getline drops the newline; the loop below drops a carriage return or trailing blanks, which
  // would otherwise give a different hash.
  std::getline(std::cin, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  if (token.empty()) throw UsageError("hash-token lê o token da entrada padrão");
  std::printf("%s\n", tokenHash(token).c_str());
  return 0;
}

// Prints the new token (for the user's token file) and the line for the identities file.
int runNewToken(const Options& o) {
  const std::string token = newToken();
  // The parser has made sure of exactly three values, so the indexes are valid.
  const std::string line = o.positional[0] + " " + tokenHash(token) + " " + o.positional[1] + " " + o.positional[2];
  // The comment line in front makes parse() go straight to the identity lines. Its result is
  // thrown away: what matters is that a wrong branch list or access throws before the token is
  // printed.
  IdentityStore::parse("# \n" + line + "\n", "new-token");  // the same checks as the server's
  std::printf("token: %s\nlinha: %s\n", token.c_str(), line.c_str());
  return 0;
}

// A branch code as typed ("1") in its stored form ("0001").
std::string branchArg(const std::string& opt, const std::string& v) {
  if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(opt + " precisa do código de uma filial (dígitos)");
  // The length was limited to 4 above; a longer text would make this unsigned subtraction wrap
  // around.
  return std::string(4 - v.size(), '0') + v;
}

int runConfigExport(const Options& o) {
  if (!o.registerCode.empty() && !o.storeCode.empty()) throw UsageError("use --register ou --store, não os dois");
  // With neither option the branch's own parameters are exported; storeCode is then empty, and so
  // is the code passed on below.
  const ConfigKind kind = !o.registerCode.empty() ? ConfigKind::Register
                          : !o.storeCode.empty()  ? ConfigKind::Store
                                                  : ConfigKind::Branch;
  auto db = DbConnection::open(o.db, OpenMode::ReadOnly);
  requireCurrentSchema(*db);
  std::cout << exportConfigJson(*db, kind, branchArg("--branch", o.branch),
                                kind == ConfigKind::Register ? o.registerCode : o.storeCode);
  return 0;
}

// Prints the preview; without --dry-run applies it through the registry, so that it is one
// audited, all-or-nothing call like the screen's.
int runConfigImport(const Options& o) {
  // Binary mode hands the bytes to the parser unchanged on every platform.
  std::ifstream in(o.file, std::ios::binary);
  if (!in) throw std::runtime_error("não foi possível ler " + o.file);
  std::stringstream text;
  text << in.rdbuf();
  const ConfigFile file = parseConfigJson(text.str());
  auto db = DbConnection::open(o.db);
  requireCurrentSchema(*db);
  std::vector<ConfigTarget> targets;
  // Only the branch varies between targets: a file of register 001 with --to-branch 2 goes to
  // register 001 of branch 0002.
  for (const std::string& b : o.toBranches) targets.push_back({branchArg("--to-branch", b), file.code});
  // Without --to-branch the file is applied to the record it was exported from.
  if (targets.empty()) targets.push_back({file.branch, file.code});
  std::string groups = o.groups;
  // Builds the form that parseConfigGroups reads: the groups A and B give "A;B;".
  if (groups.empty())
    for (const std::string& g : configTable(file.kind).groups()) groups += g + ";";
  const DataPacket preview =
      previewConfigCopy(*db, file.kind, file.values, file.branch, parseConfigGroups(file.kind, groups), targets);
  std::cout << configPreviewText(file.kind, preview);
  // Leaves after the preview is printed and before the registry is set up, so nothing has been
  // written.
  if (o.dryRun) return 0;
  // The registry works on the connection that made the preview.
  ServerRegistry registry(singleConnectionSource(*db));
  registerAllObjects(registry);
  // The preview itself is the argument, so what is applied is what was just printed; a value
  // changed in between makes applyConfigCopy refuse the whole call.
  const RpcReply r =
      registry.dispatch("Vnd08500.rdmConfig", "SetCopiaSelecionada", {configKindName(file.kind), RpcValue(preview)});
  // A refused call comes back as a reply, not as an exception; throwing here leads to exit code 1.
  if (!r.ok) throw std::runtime_error(r.error);
  std::printf("%lld registro(s) alterado(s)\n", static_cast<long long>(r.result.scalar().toInt()));
  return 0;
}

// CLI11 reports in English; an administrator reads Portuguese.
std::string portugueseError(const CLI::ParseError& e) {
  // The translation goes by the wording of the library's messages. A message that no pattern
  // matches falls through to the last lines, which show the English text behind a Portuguese lead.
  const std::string what = e.what();
  std::smatch m;
  static const std::regex extras(R"(^The following arguments? (?:was|were) not expected: (.*)$)");
  static const std::regex required(R"(^(\S+) is required$)");
  static const std::regex missing(R"(^(\S+): (\d+) required \S+ missing$)");
  static const std::regex conversion(R"(^Could not convert: (\S+) = (.*)$)");
  static const std::regex notMember(R"(^(\S+): (.*) not in \{(.*)\}$)");
  // For example "--threads: Value 300 not in range 1 to 256" becomes "--threads precisa de um
  // número de 1 a 256"; the second group, the value typed, is not repeated.
  static const std::regex range(R"(^(\S+): Value (\S+) not in range (\S+) to (\S+)$)");
  if (std::regex_match(what, m, extras)) return "argumento inesperado: " + m[1].str();
  if (what == "A subcommand is required") return "falta o comando";
  if (std::regex_match(what, m, required)) return "falta " + m[1].str();
  if (std::regex_match(what, m, missing)) return m[1].str() + " precisa de um valor";
  if (std::regex_match(what, m, conversion)) return m[1].str() + " não aceita o valor " + m[2].str();
  // The third group is the text between the braces, the accepted values, and comes before the
  // rejected one in the Portuguese sentence.
  if (std::regex_match(what, m, notMember)) return m[1].str() + " aceita " + m[3].str() + ", recebeu " + m[2].str();
  if (std::regex_match(what, m, range))
    return m[1].str() + " precisa de um número de " + m[3].str() + " a " + m[4].str();
  static const std::regex count(R"(^(\S+): (?:At least|Expected|At [Mm]ost) (\d+) required but received (\d+)$)");
  if (std::regex_match(what, m, count))
    return m[1].str() + " precisa de " + m[2].str() + " valores, recebeu " + m[3].str();
  // Catches wrong counts whose wording escaped the patterns above, by the kind of the error
  // instead of its text.
  if (e.get_name() == "ArgumentMismatch") return "número errado de valores: " + what;
  return "linha de comando inválida: " + what;
}

class PortugueseFormatter : public CLI::Formatter {
 public:
  // label() replaces fixed words of the generated help; one that is not listed here stays in
  // English.
  PortugueseFormatter() {
    label("Usage", "Uso");
    label("OPTIONS", "OPÇÕES");
    label("Options", "Opções");
    label("Positionals", "Argumentos");
    label("SUBCOMMAND", "COMANDO");
    label("SUBCOMMANDS", "COMANDOS");
    label("Subcommands", "Comandos");
    label("REQUIRED", "obrigatória");
    label("Env", "variável");
    label("TEXT", "TEXTO");
    label("INT", "N");
    label("UINT", "N");
    label("Needs", "Exige");
    label("Excludes", "Exclui");
    column_width(34);
  }
};

constexpr const char* kExitCodes =
    "\nCódigos de saída: 0 feito; 1 a operação falhou (banco, rede, chamada recusada); 2 erro de uso;\n"
    "3 o banco não está na versão do esquema deste programa (rode init ou upgrade).\n"
    "CONEXAO: sqlite:CAMINHO ou uma URI postgresql://. Guia do administrador: docs/admin.md.\n";

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app(
      "vnd-server: servidor de aplicação do módulo de parâmetros de vendas (VND08500).\n"
      "Sem comando, serve os objetos remotos por HTTP.",
      "vnd-server");
  // Set before the commands are added, because each takes over its parent's formatter and option
  // defaults when it is created.
  app.formatter(std::make_shared<PortugueseFormatter>());
  app.option_defaults()->group("Opções");
  app.set_help_flag("-h,--help", "Mostra esta ajuda e termina");
  app.set_version_flag("--version", std::string("vnd-server ") + vndVersionText(), "Mostra a versão e termina");
  app.footer(kExitCodes);
  // No command at all is valid and means serving.
  app.require_subcommand(0, 1);
  // Each call adds a separate option to the given command, but all write to o.db and fall back to
  // VND_DB. With `required`, the variable alone also satisfies the parser.
  auto dbOption = [&o](CLI::App* a, bool required) {
    auto* opt = a->add_option("--db", o.db, "Banco: sqlite:CAMINHO ou postgresql://...")
                    ->type_name("CONEXAO")
                    ->envname("VND_DB");
    if (required) opt->required();
  };
  auto help = [](CLI::App* a) {
    a->set_help_flag("-h,--help", "Mostra esta ajuda e termina");
    a->group("Comandos");
  };

  dbOption(&app, false);
  app.add_option("--listen", o.listen, "Endereço HOST:PORTA (padrão 127.0.0.1:8085)")
      ->type_name("HOST:PORTA")
      ->envname("VND_LISTEN");
  app.add_option("--token-file", o.tokenFile,
                 "Arquivo de identidades (docs/security.md); sem ele, nenhum token é exigido")
      ->type_name("ARQUIVO")
      ->envname("VND_TOKEN_FILE");
  // The empty description on the range check keeps the library's English text out of the help; the
  // check itself still applies.
  app.add_option(
         "--threads", o.threads,
         "Linhas de execução para leituras e outras tantas para gravações, cada uma com sua conexão ao banco (padrão 8)")
      ->type_name("N")
      ->check(CLI::Range(1, 256).description(""))
      ->envname("VND_THREADS");
  app.add_option("--log-level", o.logLevel, "Nível do registro: error, warning, info ou debug (padrão info)")
      ->type_name("NIVEL")
      ->check(CLI::IsMember({"error", "warning", "info", "debug"}).description(""))
      ->envname("VND_LOG_LEVEL");

  auto* init = app.add_subcommand("init", "Cria o esquema (na versão atual) num banco vazio");
  help(init);
  dbOption(init, true);
  init->add_flag("--demo", o.demo, "Carrega os dados de demonstração");
  init->add_option("--products", o.products, "Quantos produtos de demonstração (implica --demo)")
      ->type_name("N")
      ->check(CLI::Range(0, 100000000).description(""));
  init->add_option("--seed", o.seed, "Semente dos dados de demonstração")->type_name("N");

  auto* upgrade = app.add_subcommand("upgrade", "Aplica as migrações pendentes do esquema, cada uma na sua transação");
  help(upgrade);
  dbOption(upgrade, true);

  auto* backup = app.add_subcommand("backup", "Grava uma cópia consistente do banco, com o servidor rodando");
  help(backup);
  dbOption(backup, true);
  backup->add_option("--to", o.file, "Arquivo da cópia")->type_name("ARQUIVO")->required();

  auto* restore = app.add_subcommand("restore", "Restaura uma cópia feita por backup (pare os servidores antes)");
  help(restore);
  dbOption(restore, true);
  restore->add_option("--from", o.file, "Arquivo da cópia")->type_name("ARQUIVO")->required();

  auto* call = app.add_subcommand("call",
                                  "Chama um método: call [opções] OBJETO MÉTODO [ARG ...]; cada ARG é JSON quando\n"
                                  "for JSON válido, senão texto. Imprime a resposta como JSON");
  help(call);
  // The options of call must stand before OBJETO, since whatever follows it is passed on unparsed.
  call->add_option("--server", o.server, "Servidor http://host:porta (padrão http://127.0.0.1:8085)")->type_name("URL");
  call->add_option("--token-file", o.tokenFile, "Arquivo com o token de acesso")->type_name("ARQUIVO");
  call->add_flag("--raw", o.raw, "Resposta na forma do protocolo");
  // Everything from OBJECT on is taken as it stands: an argument may start with "-".
  call->prefix_command();

  auto* audit = app.add_subcommand("audit", "Lista a trilha de auditoria");
  help(audit);
  dbOption(audit, true);
  audit->add_option("--branch", o.branch, "Só as mudanças desta filial")->type_name("FILIAL");
  audit->add_option("--since", o.since, "Só a partir de AAAA-MM-DD[ HH:MM[:SS]]")->type_name("DATA");
  audit->add_option("--table", o.table, "Só as mudanças desta tabela")->type_name("TABELA");

  auto* hash =
      app.add_subcommand("hash-token", "Lê um token da entrada padrão e imprime a forma do arquivo de identidades");
  help(hash);
  auto* newTok = app.add_subcommand("new-token",
                                    "Gera um token: new-token NOME FILIAIS ACESSO (FILIAIS: todas ou 0001,0002;\n"
                                    "ACESSO: escrita ou leitura)");
  help(newTok);
  // expected(3) is what lets runNewToken index the values without checking their number.
  newTok->add_option("NOME_FILIAIS_ACESSO", o.positional, "O nome, as filiais e o acesso da identidade")
      ->expected(3)
      ->required();

  auto* config = app.add_subcommand("config", "Configuração como arquivo: export e import (docs/server.md)");
  help(config);
  // config alone is a parse error, so the dispatch below only needs to test export and import.
  config->require_subcommand(1);
  auto* cfgExport = config->add_subcommand("export",
                                           "Escreve os parâmetros de uma filial, de um caixa (--register) ou de uma\n"
                                           "loja (--store) como JSON, sem segredos");
  help(cfgExport);
  dbOption(cfgExport, true);
  cfgExport->add_option("--branch", o.branch, "Filial")->type_name("FILIAL")->required();
  cfgExport->add_option("--register", o.registerCode, "Caixa")->type_name("CAIXA");
  cfgExport->add_option("--store", o.storeCode, "Loja")->type_name("LOJA");
  auto* cfgImport = config->add_subcommand("import",
                                           "Mostra a prévia de um arquivo de export e o aplica numa única operação\n"
                                           "auditada, tudo ou nada");
  help(cfgImport);
  dbOption(cfgImport, true);
  cfgImport->add_option("ARQUIVO", o.file, "Arquivo gravado por config export")->required();
  // The option may be repeated, and each value adds one target to toBranches.
  cfgImport->add_option("--to-branch", o.toBranches, "Filial de destino (repetível; padrão: a do arquivo)")
      ->type_name("FILIAL");
  cfgImport->add_option("--groups", o.groups, "Só estes grupos, separados por \";\" (padrão: todos)")
      ->type_name("GRUPOS");
  cfgImport->add_flag("--dry-run", o.dryRun, "Só mostra a prévia; nada é gravado");

  // CLI11 reports help and version requests as exceptions too, derived from ParseError, so their
  // handlers must come first; app.exit() prints the text and gives the exit code.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vnd-server: %s (veja vnd-server --help)\n", portugueseError(e).c_str());
    return kExitUsage;
  }
  // A command converts to true when it was on the command line. The handlers go from the specific
  // to the general, because both special errors must be told apart from the plain failure that
  // ends in exit code 1.
  try {
    if (*init) return runInit(o);
    if (*upgrade) return runUpgrade(o);
    if (*backup) return runBackup(o);
    if (*restore) return runRestore(o);
    if (*call) {
      // prefix_command leaves the object, the method and the arguments unparsed; they are
      // collected here in the order they were typed.
      o.positional = call->remaining();
      return runCall(o);
    }
    if (*audit) return runAudit(o);
    if (*cfgExport) return runConfigExport(o);
    if (*cfgImport) return runConfigImport(o);
    if (*hash) return runHashToken();
    if (*newTok) return runNewToken(o);
    // Reached only when no command was given.
    return runServer(o);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vnd-server: %s (veja vnd-server --help)\n", e.what());
    return kExitUsage;
  } catch (const ESchemaVersion& e) {
    std::fprintf(stderr, "vnd-server: %s\n", e.what());
    return kExitSchema;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vnd-server: %s\n", e.what());
    return kExitFailed;
  }
}
