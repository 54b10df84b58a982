// A program's hold on a SQLite data file for as long as it runs: one embedded host per file.
#pragma once

#include <string>

// While the object lives, a write lock on one byte of the data file that SQLite never locks
// (1 GiB + 512, just past SQLite's lock bytes; advisory, the file is not changed). A second
// claim on the same file, by any process, is refused; SQLite readers and writers (a sqlite3
// shell, a backup) are not affected. The lock belongs to the claim's own descriptor: no other open or close of
// the file in this process ends it, and it ends with the process, however the process ends.
class SqliteFileClaim {
 public:
  // Creates the file (empty) when it does not exist. Throws EDbError: kind Busy when another
  // claim holds the file, Other when it cannot be opened. A file this process may not write is
  // claimed for reading only, which refuses a claim by a writer but not another reader.
  explicit SqliteFileClaim(const std::string& path);
  ~SqliteFileClaim();
  SqliteFileClaim(const SqliteFileClaim&) = delete;
  SqliteFileClaim& operator=(const SqliteFileClaim&) = delete;

 private:
  int fd_ = -1;
};
