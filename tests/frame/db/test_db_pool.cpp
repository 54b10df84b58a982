/*
 * Checks how DbPool lends connections: the size limit under contention, cleanup of a lease
 * returned mid-transaction, waiting with a timeout, and the read-only mode. A lease from acquire()
 * returns its connection when it is released or goes out of scope, so the blocks and declaration
 * order in these tests decide when a connection is free again. Each test starts with an empty LOG
 * table in its own database.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/db/pool.h"
#include "tests/support/test_db.h"

namespace {

class Pool : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    db = std::make_unique<TestDatabase>(GetParam());
    db->connect()->executeScript("CREATE TABLE LOG (NRTHREAD INTEGER NOT NULL, NRSEQ INTEGER NOT NULL)");
  }
  std::unique_ptr<TestDatabase> db;
};

TEST_P(Pool, SeveralThreadsShareFewConnections) {
  constexpr int kSize = 3, kThreads = 8, kRounds = 40;
  DbPool pool(db->spec(), kSize);
  std::atomic<int> inUse{0}, maxInUse{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          auto c = pool.acquire();
          // Counted after acquire and uncounted before the lease ends, so inUse never exceeds the
          // leases really held and the check against kSize is fair.
          int now = ++inUse;
          int seen = maxInUse.load();
          // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
          // once the stored value is at least now.
          while (now > seen && !maxInUse.compare_exchange_weak(seen, now)) {
          }
          DbTransaction tx(*c);
          c->execute("INSERT INTO LOG (NRTHREAD, NRSEQ) VALUES (:T, :I)", {{"T", t}, {"I", i}});
          tx.commit();
          --inUse;
        } catch (const std::exception& e) {
          ++failures;
          ADD_FAILURE() << e.what();
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(maxInUse.load(), kSize);
  EXPECT_LE(pool.idle(), kSize);
  auto c = pool.acquire();
  DataPacket p = c->query("SELECT COUNT(*) AS N, COUNT(DISTINCT NRTHREAD) AS T FROM LOG");
  // 8 threads times 40 rounds gives 320 rows if no insert was lost.
  EXPECT_EQ(p.rows[0][0], Variant(kThreads * kRounds));
  EXPECT_EQ(p.rows[0][1], Variant(kThreads));
}

TEST_P(Pool, LeaseGivenBackInTransactionIsRolledBack) {
  // With room for one connection, the second acquire depends on the first lease having been
  // returned.
  DbPool pool(db->spec(), 1);
  {
    auto c = pool.acquire();
    c->begin();
    c->execute("INSERT INTO LOG (NRTHREAD, NRSEQ) VALUES (1, 1)");
  }
  auto c = pool.acquire();
  EXPECT_FALSE(c->inTransaction());
  EXPECT_EQ(c->query("SELECT COUNT(*) AS N FROM LOG").rows[0][0], Variant(0));
}

TEST_P(Pool, AcquireWaitsAndTimesOut) {
  DbPool pool(db->spec(), 1);
  auto held = pool.acquire();
  EXPECT_THROW(pool.acquire(std::chrono::milliseconds(50)), EDbError);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.release();
  });
  auto next = pool.acquire(std::chrono::seconds(10));
  EXPECT_TRUE(bool(next));
  // The thread uses held by reference, so it must finish before held is destroyed.
  releaser.join();
}

TEST_P(Pool, ReadOnlyPoolGivesReadOnlyConnections) {
  DbPool pool(db->spec(), 2, OpenMode::ReadOnly);
  auto c = pool.acquire();
  EXPECT_TRUE(c->readOnly());
  EXPECT_THROW(c->execute("DELETE FROM LOG"), EDbError);
}

INSTANTIATE_TEST_SUITE_P(Engines, Pool, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
