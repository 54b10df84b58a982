// The SQLite data file shared with other processes: this process's locks survive any other open
// and close of the file, its -wal and its -shm in this process (a folder dialog probing them, a
// file written beside them), so another process (Python's sqlite3 here) stays excluded as SQLite
// means it to be; the connections of one process still share their locks; the host's claim.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/db/connection.h"
#include "frame/db/pool.h"
#include "frame/db/sqlite_files.h"

namespace fs = std::filesystem;

namespace {

struct Py {
  int exitCode = -1;
  std::string out;
};

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Another process on the file: python3 with its sqlite3 module (SQLite's POSIX locks).
Py python(const std::string& script, const std::string& file) {
  Py r;
  FILE* p = popen(("python3 -c " + shellQuote(script) + " " + shellQuote(file) + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int st = pclose(p);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Opens the file, counts the rows, closes it: as `sqlite3 FILE "select count(*) ..."` does. The
// last one to close the database checkpoints it and deletes its -wal and -shm.
const char* kReader =
    "import sqlite3, sys\n"
    "c = sqlite3.connect(sys.argv[1])\n"
    "print(c.execute('SELECT COUNT(*) FROM ITEM').fetchone()[0])\n"
    "c.close()\n";

// A write that does not wait: "locked" when another process holds the write lock.
const char* kWriter =
    "import sqlite3, sys\n"
    "c = sqlite3.connect(sys.argv[1], timeout=0)\n"
    "try:\n"
    "    c.execute('INSERT INTO ITEM (CDITEM) VALUES (99)')\n"
    "    c.commit()\n"
    "    print('written')\n"
    "except sqlite3.OperationalError as e:\n"
    "    print(e)\n"
    "c.close()\n";

// Whether another process could take the database for itself (nobody else has it open): leaving
// WAL mode needs that.
const char* kExclusive =
    "import sqlite3, sys\n"
    "c = sqlite3.connect(sys.argv[1], timeout=0)\n"
    "try:\n"
    "    c.execute('PRAGMA journal_mode=DELETE')\n"
    "    print('alone')\n"
    "except sqlite3.OperationalError as e:\n"
    "    print(e)\n"
    "c.close()\n";

// Opens and closes a file read-only, as a folder dialog probing it does.
void probe(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

void probeAll(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) probe(file + suffix);
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class SqliteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vnd_files_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = (dir / "vnd.db").string();
    auto c = DbConnection::open("sqlite:" + file);
    c->executeScript(
        "CREATE TABLE ITEM (CDITEM INTEGER NOT NULL PRIMARY KEY, NMITEM VARCHAR(30));"
        "INSERT INTO ITEM (CDITEM, NMITEM) VALUES (1, 'um');");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string spec() const { return "sqlite:" + file; }
  std::int64_t count(DbConnection& c) { return c.query("SELECT COUNT(*) FROM ITEM").rows.at(0).at(0).toInt(); }

  fs::path dir;
  std::string file;
};

// The route of the folder dialog: this process has the database open (a read-only connection
// first, as the host's lookup connection, then the server's read-write ones), opens and closes
// its files, another process reads and exits. The log this process writes to must still be the
// one in the folder, and another writer must still be excluded while this one writes.
TEST_F(SqliteFiles, OpensAndClosesOfTheFilesInThisProcessKeepOtherProcessesExcluded) {
  auto lookup = DbConnection::open(spec(), OpenMode::ReadOnly);
  ASSERT_EQ(count(*lookup), 1);
  DbPool pool(spec(), 3);
  {
    auto a = pool.acquire();
    auto b = pool.acquire();
    ASSERT_EQ(count(*a), 1);
    ASSERT_EQ(count(*b), 1);
  }
  const ino_t wal = inodeOf(file + "-wal"), shm = inodeOf(file + "-shm");
  ASSERT_NE(wal, 0u);
  ASSERT_NE(shm, 0u);

  probeAll(file);
  const Py read = python(kReader, file);
  ASSERT_EQ(read.exitCode, 0) << read.out;
  EXPECT_EQ(read.out, "1\n");
  EXPECT_EQ(inodeOf(file + "-wal"), wal) << "the reader deleted the log this process writes to";
  EXPECT_EQ(inodeOf(file + "-shm"), shm) << "the reader deleted the shared index this process uses";

  {
    auto w = pool.acquire();
    DbTransaction tx(*w);
    w->execute("INSERT INTO ITEM (CDITEM, NMITEM) VALUES (2, 'dois')");
    probeAll(file);
    const Py other = python(kWriter, file);
    EXPECT_NE(other.out.find("locked"), std::string::npos) << other.out;
    tx.commit();
  }
  // The change is in the file the folder holds: another process sees it.
  const Py after = python(kReader, file);
  EXPECT_EQ(after.out, "2\n");
  EXPECT_EQ(count(*lookup), 2);
  probeAll(file);
  EXPECT_NE(python(kExclusive, file).out.find("locked"), std::string::npos);

  // The other way round: a write of another process makes this one wait for its commit, so the
  // transaction here starts on the database with that change in it.
  const char* holder =
      "import sqlite3, sys, time\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('BEGIN IMMEDIATE')\n"
      "c.execute(\"INSERT INTO ITEM (CDITEM, NMITEM) VALUES (7, 'sete')\")\n"
      "print('holding', flush=True)\n"
      "time.sleep(1.0)\n"
      "c.execute('COMMIT')\n";
  FILE* p = popen(("python3 -c " + shellQuote(holder) + " " + shellQuote(file)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  ASSERT_STREQ(line, "holding\n");
  probeAll(file);
  {
    auto w = pool.acquire();
    DbTransaction tx(*w);  // BEGIN IMMEDIATE
    EXPECT_EQ(count(*w), 3);
    w->execute("INSERT INTO ITEM (CDITEM, NMITEM) VALUES (8, 'oito')");
    tx.commit();
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(python(kReader, file).out, "4\n");
}

// Readers on several threads, a writer, checkpoints, then the last connection closing: the
// connections of one process share their locks as SQLite means them to (none blocks another of
// the same process for good), and nothing stays locked or open once they are all closed.
TEST_F(SqliteFiles, TheConnectionsOfOneProcessShareTheirLocksAndReleaseThemAtTheEnd) {
  const int descriptorsBefore = openDescriptors();
  {
    auto lookup = DbConnection::open(spec(), OpenMode::ReadOnly);
    ASSERT_EQ(count(*lookup), 1);
    DbPool pool(spec(), 4);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
      readers.emplace_back([&] {
        while (!stop) {
          try {
            auto c = pool.acquire();
            DbTransaction tx(*c);
            if (count(*c) < 1) ++failures;
          } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << e.what();
          }
        }
      });
    for (int i = 2; i <= 60; ++i) {
      auto w = pool.acquire();
      DbTransaction tx(*w);
      w->execute("INSERT INTO ITEM (CDITEM, NMITEM) VALUES (:N, 'x')", {{"N", i}});
      tx.commit();
      if (i % 20 == 0) w->query("PRAGMA wal_checkpoint(TRUNCATE)");
      if (i == 30) probeAll(file);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(*lookup), 60);
    // Open here: another process cannot have it for itself, but reads it.
    EXPECT_NE(python(kExclusive, file).out.find("locked"), std::string::npos);
    EXPECT_EQ(python(kReader, file).out, "60\n");
    lookup.reset();  // as the host does: a read-only connection cannot checkpoint
  }
  // The last connection checkpointed and removed the log (it got the database to itself), and
  // no lock or descriptor is left behind.
  EXPECT_FALSE(fs::exists(file + "-wal"));
  EXPECT_FALSE(fs::exists(file + "-shm"));
  EXPECT_EQ(python(kExclusive, file).out, "alone\n");
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  EXPECT_EQ(python(kReader, file).out, "60\n");
}

// One claim per file, whoever asks: in this process or another (a POSIX lock of the same byte,
// as any other program would take it); readers are not refused and the claim ends with it.
TEST_F(SqliteFiles, AClaimRefusesASecondClaimButNoReader) {
  const char* claimByte =
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'r+b')\n"
      "try:\n"
      "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0x40000200)\n"
      "    print('claimed')\n"
      "except OSError:\n"
      "    print('refused')\n";
  {
    SqliteFileClaim claim(file);
    try {
      SqliteFileClaim second(file);
      ADD_FAILURE() << "a second claim was taken";
    } catch (const EDbError& e) {
      EXPECT_EQ(e.kind(), DbErrorKind::Busy) << e.what();
    }
    EXPECT_EQ(python(claimByte, file).out, "refused\n");
    EXPECT_EQ(python(kReader, file).out, "1\n");
    EXPECT_EQ(python(kWriter, file).out, "written\n");
    probe(file);  // closing another descriptor does not end the claim
    EXPECT_EQ(python(claimByte, file).out, "refused\n");
  }
  EXPECT_EQ(python(claimByte, file).out, "claimed\n");
  SqliteFileClaim again(file);

  // A file that does not exist yet is created, empty, and SQLite takes it as a new database.
  const std::string fresh = (dir / "novo.db").string();
  SqliteFileClaim first(fresh);
  EXPECT_TRUE(fs::exists(fresh));
  auto c = DbConnection::open("sqlite:" + fresh);
  c->executeScript("CREATE TABLE ITEM (CDITEM INTEGER NOT NULL PRIMARY KEY, NMITEM VARCHAR(30))");
  EXPECT_EQ(count(*c), 0);
}

}  // namespace
