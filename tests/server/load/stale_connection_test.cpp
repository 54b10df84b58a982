// A pooled PostgreSQL connection whose session the server ended (as a restart does) is reopened
// before the next call sends anything: no call fails for it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "tests/support/test_db.h"

namespace {

// Its one method asks PostgreSQL for the process id behind the connection the registry hands in,
// so two replies with different ids show that a new session was opened.
class RdmSessao : public RemoteObject {
 public:
  RdmSessao() : RemoteObject("Test.rdmSessao") { def("Pid", &RdmSessao::Pid); }
  std::int64_t Pid(DbConnection& db) { return db.query("SELECT pg_backend_pid()").rows.at(0)[0].toInt(); }
};

TEST(StaleConnection, EndedSessionsAreReopenedBeforeTheCall) {
  bool pg = false;
  for (Engine e : testEngines()) pg = pg || e == Engine::PostgreSQL;
  if (!pg) GTEST_SKIP() << "no PostgreSQL (VND_TEST_PG)";
  TestDatabase tdb(Engine::PostgreSQL);
  auto admin = tdb.connect();
  ServerRegistry registry(pooledSource(tdb.spec(), 4));
  registry.add<RdmSessao>();
  auto t = makeInProcessTransport(registry);

  // The later rounds start from sessions that were themselves opened after an earlier one had been
  // ended.
  for (int round = 0; round < 3; ++round) {
    RpcReply first = t->call("Test.rdmSessao", "Pid", {});
    ASSERT_TRUE(first.ok) << first.error;
    const std::int64_t pid = first.result.scalar().toInt();
    admin->query("SELECT pg_terminate_backend(:P)", {{"P", pid}});
    // pg_terminate_backend only signals the process, so its row can outlive the query. Without
    // this wait of about two seconds at most (200 times 10 ms), the next call could still meet the
    // old session alive.
    for (int i = 0; i < 200; ++i) {
      if (admin->query("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = :P", {{"P", pid}}).rows.at(0)[0].toInt() == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RpcReply next = t->call("Test.rdmSessao", "Pid", {});
    ASSERT_TRUE(next.ok) << round << ": " << next.error;
    EXPECT_NE(next.result.scalar().toInt(), pid);
  }
}

}  // namespace
