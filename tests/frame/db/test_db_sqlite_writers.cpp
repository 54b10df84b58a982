// Writers of one SQLite file in this process: they take the write lock in the order they came,
// whether they write in a transaction or one statement at a time, and a reader never waits for them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/db/connection.h"

namespace fs = std::filesystem;

namespace {

class SqliteWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vnd_writers_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    spec = "sqlite:" + (dir / "vnd.db").string();
    DbConnection::open(spec)->executeScript(
        "CREATE TABLE ORDEM (NRSEQ INTEGER PRIMARY KEY AUTOINCREMENT, NRWRITER INTEGER NOT NULL);");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string spec;
};

// Six writers come one after another while a transaction holds the file; once it commits, each
// writes in the order it came (SQLite's own busy wait would let the latest, polling most often, go
// first). Even writers use a transaction, odd ones a single statement.
TEST_F(SqliteWriters, WaitingWritersWriteInTheOrderTheyCame) {
  constexpr int kWriters = 6;
  auto holder = DbConnection::open(spec);
  holder->begin();
  holder->execute("INSERT INTO ORDEM (NRWRITER) VALUES (-1)");

  std::vector<std::thread> writers;
  std::vector<std::string> errors(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      try {
        auto db = DbConnection::open(spec);
        if (i % 2 == 0) {
          DbTransaction tx(*db);
          db->execute("INSERT INTO ORDEM (NRWRITER) VALUES (:W)", {{"W", i}});
          tx.commit();
        } else {
          db->execute("INSERT INTO ORDEM (NRWRITER) VALUES (:W)", {{"W", i}});
        }
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
    // Long enough for the writer to be waiting before the next one comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // A reader meanwhile reads what was committed, without waiting.
  EXPECT_EQ(DbConnection::open(spec)->query("SELECT COUNT(*) FROM ORDEM").rows.at(0).at(0).toInt(), 0);
  holder->commit();
  for (auto& t : writers) t.join();

  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(errors[i], "") << "writer " << i;
  std::vector<std::int64_t> order;
  for (const auto& row : holder->query("SELECT NRWRITER FROM ORDEM ORDER BY NRSEQ").rows)
    order.push_back(row.at(0).toInt());
  EXPECT_EQ(order, (std::vector<std::int64_t>{-1, 0, 1, 2, 3, 4, 5}));
}

}  // namespace
