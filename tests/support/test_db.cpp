/*
 * Chooses the engines a run tests and gives each TestDatabase a store of its own. The constructor
 * creates a file or a schema and puts its address in spec_, which connect() opens; the destructor
 * removes it.
 */
#include "tests/support/test_db.h"

#include <algorithm>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// A variable set to empty counts as unset.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

class MissingPostgres : public ::testing::Environment {
 public:
  // Being non-fatal, this fails the run but still lets the SQLite tests go on.
  void SetUp() override {
    ADD_FAILURE() << "VND_REQUIRE_PG=1 but VND_TEST_PG is not set: the PostgreSQL tests cannot run";
  }
};

// The pid separates concurrent processes, the counter separates databases within one, and the
// random part guards against a reused pid: 4121_0_83127.
std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 1000000);
}

}  // namespace

Engine engineFromEnv(const char* variable) {
  const char* e = std::getenv(variable);
  return e && std::string(e) == "PostgreSQL" ? Engine::PostgreSQL : Engine::SQLite;
}

bool engineListed(Engine e) {
  const std::vector<Engine> es = testEngines();
  return std::find(es.begin(), es.end(), e) != es.end();
}

std::vector<Engine> testEngines() {
  std::vector<Engine> e{Engine::SQLite};
  bool require = env("VND_REQUIRE_PG") && std::string(env("VND_REQUIRE_PG")) == "1";
  if (env("VND_TEST_PG")) {
    e.push_back(Engine::PostgreSQL);
  } else if (require) {
    // engineListed() calls this function too; without the flag each call would register one more
    // failure.
    static bool registered = false;
    if (!registered) {
      registered = true;
      ::testing::AddGlobalTestEnvironment(new MissingPostgres);
    }
    e.push_back(Engine::PostgreSQL);  // its tests fail in TestDatabase
  }
  return e;
}

std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(Engine e) : engine_(e) {
  if (e == Engine::SQLite) {
    auto dir = std::filesystem::temp_directory_path();
    std::string tmpl = (dir / "vnd-test-XXXXXX.db").string();
    // 3 is the length of ".db", the suffix mkstemps leaves alone while it fills in the XXXXXX.
    int fd = mkstemps(tmpl.data(), 3);
    if (fd < 0) throw std::runtime_error("cannot create a temporary database file");
    close(fd);
    path_ = tmpl;
    spec_ = "sqlite:" + path_;
  } else {
    const char* uri = env("VND_TEST_PG");
    if (!uri) throw std::runtime_error("PostgreSQL test database requested but VND_TEST_PG is not set");
    baseUri_ = uri;
    schema_ = "vt_" + uniqueSuffix();
    auto admin = DbConnection::open(baseUri_);
    admin->executeScript("CREATE SCHEMA " + schema_);
    // %3D is an encoded '=', so unqualified table names resolve to the new schema. A URI that
    // already has a query is extended with '&'.
    spec_ = baseUri_ + (baseUri_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
  }
  // A first read-write connection installs what the engine needs (SQL functions).
  connect();
}

TestDatabase::~TestDatabase() {
  if (engine_ == Engine::SQLite) {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix, ec);
  } else {
    // An exception leaving a destructor would end the process, so a failed drop only warns and the
    // schema remains.
    try {
      auto admin = DbConnection::open(baseUri_);
      admin->executeScript("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "warning: could not drop test schema %s: %s\n", schema_.c_str(), ex.what());
    }
  }
}

std::unique_ptr<DbConnection> TestDatabase::connect(OpenMode m) const { return DbConnection::open(spec_, m); }
