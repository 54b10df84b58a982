/*
 * Copies whole SQLite databases page by page in either direction, with an integrity check on the
 * backup side. A backup fills and checks a temporary file, then renames it over the destination. A
 * restore checks its source first, because it writes straight into the target. Handles close
 * themselves, so an exception on either path leaves no connection open.
 */
#include "frame/db/sqlite_backup.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "frame/db/connection.h"

namespace {

struct Handle {
  sqlite3* db = nullptr;
  Handle(const std::string& path, int flags) {
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle, which holds the message and must be closed;
      // the text is copied before that.
      const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close(db);
      throw EDbError("Cannot open SQLite database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db, 30000);
  }
  ~Handle() { sqlite3_close_v2(db); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

void copyAll(Handle& from, Handle& to, const std::string& what) {
  sqlite3_backup* b = sqlite3_backup_init(to.db, "main", from.db, "main");
  // SQLite records a failed backup start on the destination handle, hence to.db.
  if (!b) throw EDbError(what + ": " + sqlite3_errmsg(to.db));
  // One step for every page: stepping in chunks would restart whenever a writer commits between
  // two chunks, and a busy file would never finish.
  int rc;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  // Finishing also rolls back an incomplete write to the destination, so it comes before the
  // throw.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw EDbError(what + ": " + sqlite3_errstr(rc));
}

void quickCheck(Handle& h, const std::string& path) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h.db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
    throw EDbError(path + ": " + sqlite3_errmsg(h.db));
  std::string result;
  if (sqlite3_step(st) == SQLITE_ROW) result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  else result = sqlite3_errmsg(h.db);
  sqlite3_finalize(st);
  // A sound database yields the single row "ok"; otherwise the first row describes a problem and
  // goes into the message.
  if (result != "ok") throw EDbError(path + " is not a sound SQLite database: " + result);
}

}  // namespace

long long sqliteBackup(const std::string& sourcePath, const std::string& destPath) {
  namespace fs = std::filesystem;
  if (!fs::exists(sourcePath)) throw EDbError("Cannot open SQLite database " + sourcePath + ": no such file");
  // Staying in the destination's directory lets the rename replace the file in one step; the
  // process id separates concurrent processes.
  const std::string temp = destPath + ".parcial-" + std::to_string(getpid());
  fs::remove(temp);
  try {
    {
      // Both handles close at the end of this block, so the file is complete before it is renamed.
      Handle from(sourcePath, SQLITE_OPEN_READONLY);
      Handle to(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      copyAll(from, to, "backup of " + sourcePath);
      quickCheck(to, temp);
      // The copy is one self-contained file, whatever journal mode the source had.
      sqlite3_exec(to.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    fs::rename(temp, destPath);
  } catch (...) {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal, so the original exception is the
    // one rethrown.
    fs::remove(temp, ec);
    throw;
  }
  return static_cast<long long>(fs::file_size(destPath));
}

void sqliteRestore(const std::string& backupPath, const std::string& targetPath) {
  if (!std::filesystem::exists(backupPath))
    throw EDbError("Cannot open SQLite database " + backupPath + ": no such file");
  Handle from(backupPath, SQLITE_OPEN_READONLY);
  // Checking before the target is opened means a damaged backup leaves the target untouched.
  quickCheck(from, backupPath);
  Handle to(targetPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  copyAll(from, to, "restore into " + targetPath);
  // The data file is used in WAL mode by the programs; keep it so.
  sqlite3_exec(to.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}
