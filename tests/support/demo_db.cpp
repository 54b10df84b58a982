/*
 * Builds the schema before the data, over one connection that outlives the constructor.
 */
#include "tests/support/demo_db.h"

DemoDatabase::DemoDatabase(Engine e, const DemoOptions& opt) : TestDatabase(e), db_(connect()) {
  createSchema(*db_);
  loadDemoData(*db_, opt);
}

DemoDatabase::DemoDatabase(Engine e, int products) : DemoDatabase(e, DemoOptions{products}) {}
