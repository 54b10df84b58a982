// Test databases on each engine: SQLite always, PostgreSQL when VND_TEST_PG names a server.
//   class X : public ::testing::TestWithParam<Engine> {};
//   INSTANTIATE_TEST_SUITE_P(Engines, X, ::testing::ValuesIn(testEngines()), engineName);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/db/connection.h"

enum class Engine { SQLite, PostgreSQL };

// SQLite always; PostgreSQL when VND_TEST_PG is set. With VND_REQUIRE_PG=1 and no VND_TEST_PG,
// PostgreSQL is still listed (its tests then fail) and the whole run is failed.
std::vector<Engine> testEngines();
std::string engineName(const ::testing::TestParamInfo<Engine>& info);  // "SQLite"/"PostgreSQL"
// For fixtures run once per engine by ctest: the engine an environment variable names
// ("PostgreSQL"; SQLite otherwise), and whether this run has it (as testEngines() says).
Engine engineFromEnv(const char* variable);
bool engineListed(Engine e);

// A fresh, empty database per instance.
class TestDatabase {
 public:
  // SQLite: a temporary file. PostgreSQL: a new schema in VND_TEST_PG, selected through the
  // URI (options=-csearch_path=...).
  explicit TestDatabase(Engine e);
  ~TestDatabase();  // drops the schema / removes the file
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Engine engine() const { return engine_; }
  const std::string& spec() const { return spec_; }  // what DbConnection::open and the server accept
  std::unique_ptr<DbConnection> connect(OpenMode m = OpenMode::ReadWrite) const;

 private:
  Engine engine_;
  std::string spec_;
  std::string path_;    // SQLite file
  std::string schema_;  // PostgreSQL schema
  std::string baseUri_;
};
