// The vnd-server executable: init, serve (as a child process) and call.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "frame/net/http_server.h"
#include "server/registry.h"
#include "server/schema/schema.h"
#include "tests/server/cli_run.h"
#include "tests/support/server_process.h"
#include "tests/support/test_db.h"

namespace {

// Runs the built server program as a child process and checks its exit codes, output and error
// texts. The test that takes an engine initialises a temporary database through the program,
// starts a serving child on it and queries that child over loopback. The call test turns the roles
// round: the HTTP server lives in this process with RdmEcho registered, and the child is the
// client. The usage test starts no server and checks only how command lines are answered.
class RdmEcho : public RemoteObject {
 public:
  RdmEcho() : RemoteObject("Test.rdmEcho") {
    def("Describe", &RdmEcho::Describe);
    def("Table", &RdmEcho::Table);
  }
  // Joins the four converted arguments, so one comparison checks them all: "0001", 5, 2.5 and
  // 2024-06-01 give 0001/5/2.5/2024-06-01. The double goes through Variant because std::to_string
  // would write 2.500000.
  std::string Describe(DbConnection&, const std::string& code, std::int64_t n, double d, DateTime day) {
    return code + "/" + std::to_string(n) + "/" + Variant(d).toString() + "/" + day.toDateIso();
  }
  // One string field and one row; the leading zeros of 0001 survive only if the value stays text
  // all the way to the printed JSON.
  DataPacket Table(DbConnection&) {
    DataPacket p;
    p.fields = {{"CDFILIAL", FieldType::String, 4, true, true}};
    p.rows = {{"0001"}};
    return p;
  }
};

class Cli : public ::testing::TestWithParam<Engine> {};

TEST_P(Cli, InitThenServeThenStopOnSignal) {
  TestDatabase tdb(GetParam());
  CliRun init = run({"init", "--db", tdb.spec(), "--demo", "--products", "30"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_GT(tdb.connect()->query("SELECT COUNT(*) FROM FILIAL").rows.at(0).at(0).toInt(), 0);
  // A second init on the same database must succeed and report what is already there, not fail.
  CliRun again = run({"init", "--db", tdb.spec()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("já presente"), std::string::npos) << again.out;
  EXPECT_EQ(init.out.find(tdb.spec()), std::string::npos);  // the connection string is never printed
  EXPECT_TRUE(schemaExists(*tdb.connect()));

  // The process id keeps test processes that run in parallel from sharing one token file.
  const std::string tokenFile = ::testing::TempDir() + "/vnd-cli-token-" + std::to_string(getpid());
  std::ofstream(tokenFile) << "cli-token-0123456789abcdef0123456789\n";
  std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ServerProcess server(VND_SERVER_EXE, tdb.spec(), tokenFile);
  ASSERT_TRUE(server.running()) << server.firstLine;
  const int port = server.port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  httplib::Client health("127.0.0.1", port);
  auto h = health.Get("/health");
  // Must be an ASSERT: the next line dereferences the result, which is empty when the request
  // failed.
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 200);
  // The same absent object is called twice, so only the token differs: without it the error is
  // about the token, with it the object name is reported as unknown.
  CliRun noToken = run({"call", "--server", url, "Vnd08500.rdmNada", "Get"});
  EXPECT_EQ(noToken.exitCode, 1);
  EXPECT_NE(noToken.err.find("token de acesso"), std::string::npos) << noToken.err;
  CliRun unknown = run({"call", "--server", url, "--token-file", tokenFile, "Vnd08500.rdmNada", "Get"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("Objeto do servidor desconhecido"), std::string::npos) << unknown.err;

  // stop() gives a wait status, so the exit code counts only if the process exited by itself;
  // death by the signal would fail here.
  const int st = server.stop();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  std::filesystem::remove(tokenFile);
}

INSTANTIATE_TEST_SUITE_P(Engines, Cli, ::testing::ValuesIn(testEngines()), engineName);

TEST(CliCall, ArgumentsAreJsonWhenTheyParseAndTheReplyIsPrintedAsJson) {
  TestDatabase tdb(Engine::SQLite);
  ServerRegistry registry(pooledSource(tdb.spec(), 1));
  registry.add<RdmEcho>();
  HttpServerOptions o;
  o.logToStderr = false;
  HttpServer server(registry, o);
  server.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());

  // 5 and 2.5 parse as numbers and the $date object as a date, while 0001 is not valid JSON
  // because of its leading zeros and is passed on as text.
  CliRun r = run(
      {"call", "--server", url, "Test.rdmEcho", "Describe", "0001", "5", "2.5", "{\"$date\":\"2024-06-01 00:00:00\"}"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\"0001/5/2.5/2024-06-01\"\n");
  // "5" parses as an integer, so a string argument must be quoted as JSON.
  CliRun strict =
      run({"call", "--server", url, "Test.rdmEcho", "Describe", "7", "5", "2.5", "{\"$date\":\"2024-06-01\"}"});
  // A call that the server refuses exits with 1, unlike the 2 of usage errors. The argument number
  // in the message counts from 1.
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("O argumento 1 de Describe deve ser texto"), std::string::npos) << strict.err;
  // Also sends the integer 2 for the double parameter, which must be accepted.
  CliRun quoted =
      run({"call", "--server", url, "Test.rdmEcho", "Describe", "\"7\"", "5", "2", "{\"$date\":\"2024-06-01\"}"});
  EXPECT_EQ(quoted.exitCode, 0) << quoted.err;

  CliRun table = run({"call", "--server", url, "Test.rdmEcho", "Table"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  // parse throws on trailing text, so this also proves that standard output holds nothing but the
  // reply.
  auto j = nlohmann::json::parse(table.out);
  EXPECT_EQ(j["fields"][0]["name"], "CDFILIAL");
  EXPECT_EQ(j["rows"][0][0], "0001");

  // Nothing is expected to listen on port 1, so the failed connection itself must give exit 1 and
  // a message.
  CliRun down = run({"call", "--server", "http://127.0.0.1:1", "Test.rdmEcho", "Table"});
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_FALSE(down.err.empty());
}

}  // namespace

namespace {

// What an administrator reads: --version and --help on standard output with exit 0, usage errors
// on standard error with exit 2, all in Portuguese.
TEST(CliUsage, VersionHelpAndUsageErrorsAnswerWithTheirExitCodes) {
  const CliRun version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(version.out.rfind(std::string("vnd-server ") + VND_PROJECT_VERSION, 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"upgrade", "--help"}}) {
    const CliRun help = run(args);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("Uso: vnd-server"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Códigos de saída: 0 feito"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  EXPECT_NE(run({"--help"}).out.find("backup"), std::string::npos);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--nada"}, "argumento inesperado: --nada"},
      {{"backup", "--db", "sqlite:/nenhum.db"}, "falta --to"},
      {{"init"}, "falta --db"},
      {{"--db", "sqlite:/nenhum.db", "--threads", "0"}, "--threads precisa de um número de 1 a 256"},
      {{"--db", "sqlite:/nenhum.db", "--log-level", "alto"},
       "--log-level aceita error,warning,info,debug, recebeu alto"},
      {{"--db", "sqlite:/nenhum.db", "--listen", "semporta"}, "--listen precisa de HOST:PORTA"},
      {{"new-token", "caixa"}, "NOME_FILIAIS_ACESSO precisa de 3 valores, recebeu 1"},
      {{"call", "Vnd.rdmSessao"}, "call precisa de OBJETO e MÉTODO"},
  };
  // Each case must leave standard output empty and put its message on standard error between the
  // program name and the pointer to the help.
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vnd-server: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(veja vnd-server --help)"), std::string::npos) << r.err;
  }
}

}  // namespace
