// Copies of a SQLite database through SQLite's online backup API: a consistent copy of a file
// other connections keep writing, and the way back.
#pragma once

#include <string>

// Copies `sourcePath` into `destPath` as one snapshot: the copy is made in a single step inside
// one read transaction, so writers (WAL mode) go on and the copy holds exactly the commits made
// before it began. The copy is written beside `destPath` and renamed into place only after SQLite's
// quick_check passed, so a failed backup never leaves a half file under the final name.
// Returns the copy's size in bytes; throws EDbError.
long long sqliteBackup(const std::string& sourcePath, const std::string& destPath);

// Replaces the content of the database at `targetPath` (created when missing) with the backup at
// `backupPath`, after checking the backup with quick_check; the target is locked while it is
// written, and other connections see the restored content afterwards. Throws EDbError.
void sqliteRestore(const std::string& backupPath, const std::string& targetPath);
