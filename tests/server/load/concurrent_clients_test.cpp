// One HTTP server, several clients at once on kept-alive connections: reads and change sets on
// different rows, every reply checked, the table checked at the end; writers waiting for a lock
// while reads go on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/change_set.h"
#include "server/registry.h"
#include "server/scope.h"
#include "tests/support/test_db.h"

namespace {

// The longest name the first test writes, such as "cliente 7 198", has 13 characters and fits the
// 20 given for NMPECA.
const TableSpec kPeca{"PECA", {"CDPECA"}, {"QTPECA", "NMPECA"}, {}, {{"CDPECA", 6}, {"NMPECA", 20}}};

class RdmPeca : public RemoteObject {
 public:
  RdmPeca() : RemoteObject("Test.rdmPeca") {
    def("GetPeca", &RdmPeca::GetPeca);
    def("SetPeca", &RdmPeca::SetPeca);
  }
  DataPacket GetPeca(DbConnection& db) {
    return readPacket(db, kPeca, "SELECT CDPECA, QTPECA, NMPECA FROM PECA ORDER BY CDPECA");
  }
  void SetPeca(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kPeca, delta); }
};

// A one-digit client gives six characters, the width of CDPECA: client 3 is "P00003". The codes
// also sort in client order, which lets the test use the client number as row index.
std::string code(int client) { return "P0000" + std::to_string(client); }

class ConcurrentClients : public ::testing::TestWithParam<Engine> {};

// Each client modifies only its own row, so it can predict that row's quantity exactly while the
// others write. A lost update, a reply meant for another client or a stale read shows up as a
// mismatch.
TEST_P(ConcurrentClients, EveryReplyAndEveryRowIsRight) {
  constexpr int kClients = 8, kCalls = 200;
  TestDatabase tdb(GetParam());
  {
    auto db = tdb.connect();
    db->executeScript(
        "CREATE TABLE PECA (CDPECA VARCHAR(6) NOT NULL PRIMARY KEY, QTPECA INTEGER, NMPECA VARCHAR(20));");
    for (int c = 0; c < kClients; ++c) db->execute("INSERT INTO PECA VALUES (:C, 0, 'inicial')", {{"C", code(c)}});
  }
  ServerRegistry registry(pooledSource(tdb.spec(), 4));
  registry.add<RdmPeca>();
  HttpServerOptions o;
  o.threads = kClients;
  o.logToStderr = false;
  HttpServer server(registry, o);
  server.start();

  std::atomic<int> failures{0};
  // Each thread writes only its own slot and the main thread reads them after the joins, so no
  // lock is needed.
  std::vector<std::string> firstFailure(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client number is captured by value because the loop variable moves on; the rest is
    // captured by reference and outlives the threads, which are joined below.
    clients.emplace_back([&, c] {
      auto fail = [&](const std::string& why) {
        ++failures;
        firstFailure[c] = why;  // each client stops at its first failure
      };
      // An exception leaving a thread function would end the whole process, so it is turned into a
      // recorded failure.
      try {
        auto t = makeHttpTransport("127.0.0.1", server.port());  // one kept-alive connection per client
        // Counts this client's accepted writes, which is also the quantity its next read must
        // show: call 0 reads 0 and writes 1, call 1 reads 1, call 2 reads 1 and writes 2.
        std::int64_t mine = 0;
        for (int i = 0; i < kCalls; ++i) {
          RpcReply r = t->call("Test.rdmPeca", "GetPeca", {});
          if (!r.ok) return fail("GetPeca: " + r.error);
          const DataPacket& p = r.result.packet();
          if (p.rows.size() != std::size_t(kClients))
            return fail("GetPeca: " + std::to_string(p.rows.size()) + " rows");
          const Row& row = p.rows[std::size_t(c)];
          if (row[0].toString() != code(c) || row[1].toInt() != mine)
            return fail("GetPeca: row " + row[0].toString() + " holds " + row[1].toString() + ", expected " +
                        std::to_string(mine));
          if (i % 2 == 1) continue;  // reads and writes alternate
          // Starts from the row just read, then alters and flags fields 1 and 2; the key in field
          // 0 stays unflagged. The three flags match the three selected columns.
          ChangeRow change{ChangeKind::Modify, row, row, std::vector<bool>(3, false)};
          change.values[1] = mine + 1;
          change.values[2] = "cliente " + std::to_string(c) + " " + std::to_string(i);
          change.changed[1] = change.changed[2] = true;
          RpcReply w = t->call("Test.rdmPeca", "SetPeca", {ChangeSet{p.fields, {change}}});
          if (!w.ok) return fail("SetPeca: " + w.error);
          ++mine;
        }
      } catch (const std::exception& e) {
        fail(e.what());
      }
    });
  }
  for (auto& t : clients) t.join();
  for (int c = 0; c < kClients; ++c) EXPECT_TRUE(firstFailure[c].empty()) << "client " << c << ": " << firstFailure[c];
  EXPECT_EQ(failures.load(), 0);

  auto db = tdb.connect();
  DataPacket rows = db->query("SELECT CDPECA, QTPECA, NMPECA FROM PECA ORDER BY CDPECA");
  ASSERT_EQ(rows.rows.size(), std::size_t(kClients));
  for (int c = 0; c < kClients; ++c) {
    // Writes happen on even calls 0 to 198, so 200 calls leave a quantity of 100 and a name ending
    // in 198.
    EXPECT_EQ(rows.rows[std::size_t(c)][1].toInt(), kCalls / 2) << code(c);
    EXPECT_EQ(rows.rows[std::size_t(c)][2].toString(),
              "cliente " + std::to_string(c) + " " + std::to_string(kCalls - 2));
  }
}

class RdmFila : public RemoteObject {
 public:
  RdmFila() : RemoteObject("Test.rdmFila") {
    declareScopeRule("Test.rdmFila", "GetQt", {Access::Read});
    def("GetQt", &RdmFila::GetQt);
    def("SomaQt", &RdmFila::SomaQt);  // undeclared: a write
  }
  std::int64_t GetQt(DbConnection& db, const std::string& cd) {
    return db.query("SELECT QTPECA FROM PECA WHERE CDPECA = :C", {{"C", cd}}).rows.at(0)[0].toInt();
  }
  // The addition is done inside the UPDATE, so writers queued on the same row each add to the
  // stored value instead of overwriting it with one computed earlier.
  void SomaQt(DbConnection& db, const std::string& cd) {
    db.execute("UPDATE PECA SET QTPECA = QTPECA + 1 WHERE CDPECA = :C", {{"C", cd}});
  }
};

// Another connection holds the row (SQLite: the write lock) while writers call: each waits, on a
// writer worker, and reads are answered meanwhile although the server has one read worker; once
// the lock is let go every writer is served and every increment is stored.
TEST_P(ConcurrentClients, WritersWaitingForALockHoldNoWorkerAReadNeeds) {
  constexpr int kWriters = 3;
  TestDatabase tdb(GetParam());
  auto holder = tdb.connect();
  holder->executeScript(
      "CREATE TABLE PECA (CDPECA VARCHAR(6) NOT NULL PRIMARY KEY, QTPECA INTEGER, NMPECA VARCHAR(20));");
  holder->execute("INSERT INTO PECA VALUES ('P1', 0, 'fila')");
  // Five connections, one for each worker configured below, so that writers stuck on the lock
  // don't use up the connection a read needs.
  ServerRegistry registry(pooledSource(tdb.spec(), 1 + 1 + kWriters));
  registry.add<RdmFila>();
  HttpServerOptions o;
  o.threads = 1;
  o.longThreads = 1;
  o.writeThreads = kWriters;
  o.logToStderr = false;
  HttpServer server(registry, o);
  server.start();

  holder->begin();
  // Changes only NMPECA, so the lock is held while QTPECA stays 0 and the final quantity comes
  // from the writers alone.
  holder->execute("UPDATE PECA SET NMPECA = 'ocupada' WHERE CDPECA = 'P1'");
  std::atomic<int> written{0};
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      RpcReply r = makeHttpTransport("127.0.0.1", server.port())->call("Test.rdmFila", "SomaQt", {RpcValue("P1")});
      if (!r.ok) errors[w] = r.error;
      // Counts failed calls too, since it marks that a reply has come back; errors tells whether
      // it was a good one.
      ++written;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writers are waiting by now
  // Runs on its own thread so the wait below can time out; a deferred task would never become
  // ready there.
  auto read = std::async(std::launch::async, [&] {
    auto t = makeHttpTransport("127.0.0.1", server.port());
    std::vector<RpcReply> replies;
    for (int i = 0; i < 3; ++i) replies.push_back(t->call("Test.rdmFila", "GetQt", {RpcValue("P1")}));
    return replies;
  });
  // Bounded: without a lane of their own the writers would hold the read worker until the lock goes.
  const bool answered = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Taken before the commit, because once the lock is gone writers can finish at any moment and
  // the count would prove nothing.
  const int writtenWhenRead = written.load();
  // The commit must come before the joins, as the writers are waiting for this lock. The assertion
  // comes after them because a failed ASSERT returns at once, and destroying a thread that is
  // still joinable terminates the process.
  holder->commit();
  for (auto& t : writers) t.join();
  ASSERT_TRUE(answered) << "the reads were not answered while the writers waited";
  EXPECT_EQ(writtenWhenRead, 0) << "the reads waited for the writers";
  for (const RpcReply& r : read.get()) {
    ASSERT_TRUE(r.ok) << r.error;
    // Still 0 in all three replies, as no increment could be stored while the row was held.
    EXPECT_EQ(r.result.scalar().toInt(), 0);
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(errors[w], "") << "writer " << w;
  // One increment per writer, so 3; a lost or repeated update would give another number.
  EXPECT_EQ(holder->query("SELECT QTPECA FROM PECA WHERE CDPECA = 'P1'").rows.at(0)[0].toInt(), kWriters);
  server.stop();
}

// Runs both tests once for each engine that testEngines() returns, with engineName supplying the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentClients, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
