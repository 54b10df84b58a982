// A fresh database on one engine with the schema and the demo data: what the tests of the
// server's objects and of the screens start from.
//   DemoDatabase tdb(GetParam(), 60);   // 60 sellable products
//   tdb.db().execute(...);              // the connection the data came through
//   ServerRegistry r(pooledSource(tdb.spec(), 2));
#pragma once

#include <memory>

#include "server/schema/schema.h"
#include "tests/support/test_db.h"

class DemoDatabase : public TestDatabase {
 public:
  explicit DemoDatabase(Engine e, const DemoOptions& opt = {});
  DemoDatabase(Engine e, int products);

  // A read-write connection, open as long as the database, that created the schema and loaded
  // the data.
  DbConnection& db() const { return *db_; }

 private:
  std::unique_ptr<DbConnection> db_;
};
