// Faults put into a real test database, so that a run can be made to fail at a chosen row.
#pragma once

#include "frame/data/variant.h"
#include "frame/db/connection.h"
#include "tests/support/test_db.h"

// From now on the database refuses to store a minimum-consumption record of `day` (a trigger
// raising "dia bloqueado para teste").
void refuseConsumaMinDay(DbConnection& db, Engine e, DateTime day);
