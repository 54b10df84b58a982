// Backups of the module's database while servers run, and restoring one.
#pragma once

#include <string>

struct BackupResult {
  long long bytes = 0;
  double seconds = 0;
  std::string tool;  // "sqlite" (online backup API) or "pg_dump"
};

// SQLite (sqlite:PATH): a consistent copy through the online backup API. PostgreSQL: pg_dump in
// its custom format of the connection's current schema (one snapshot, writers go on). Throws
// std::runtime_error (EDbError) with the reason.
BackupResult backupDatabase(const std::string& dbSpec, const std::string& file);

// Puts a backup made by backupDatabase back: SQLite through the backup API into the data file,
// PostgreSQL through pg_restore --clean in one transaction. The backup's schema version is
// checked first where the engine allows it (ESchemaVersion when it is newer than this build).
void restoreDatabase(const std::string& dbSpec, const std::string& file);
