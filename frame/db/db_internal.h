// Engine implementations behind DbConnection::open; not for use outside frame/db.
#pragma once

#include <memory>
#include <string>

#include "frame/db/connection.h"

namespace vnd_db_detail {

std::unique_ptr<DbConnection> openSqlite(const std::string& path, OpenMode mode);
std::unique_ptr<DbConnection> openPostgres(const std::string& uri, OpenMode mode);
void installPostgresFunctions(DbConnection& c);

// A parameter's value for a name written in the text; throws EDbError when none was given.
const Variant& paramValue(const SqlParams& params, std::string_view name);

// Date/time text as both engines print it ("YYYY-MM-DD[ HH:MM:SS[.ffffff]][+TZ]") to a DateTime.
DateTime parseDbDateTime(std::string_view text);

}  // namespace vnd_db_detail
