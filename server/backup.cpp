/*
 * Copies a database to a file and puts such a copy back, choosing the engine by the spec's prefix.
 * Specs starting with "sqlite:" go through the in-process backup functions; any other spec is
 * handed to pg_dump or pg_restore as a child process. Both PostgreSQL paths meet in one runner,
 * which blocks until the tool exits and turns a failed start or nonzero exit into EDbError.
 */
#include "server/backup.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "frame/db/connection.h"
#include "frame/db/sqlite_backup.h"
#include "server/schema/schema.h"

extern char** environ;

namespace {

bool isSqlite(const std::string& spec) { return spec.rfind("sqlite:", 0) == 0; }

// PGPASSWORD is taken literally, so the URI's escapes must be undone first: "p%40s" gives "p@s"
// (hex 40 is 64, '@'). A '%' without two hex digits after it is copied unchanged.
std::string percentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
        std::isxdigit((unsigned char)s[i + 2])) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Runs a PostgreSQL client tool without a shell. The password of the URI goes to the tool
// through PGPASSWORD, not its command line, where every user of the machine could read it.
void runTool(const std::string& tool, std::vector<std::string> args, const std::string& uri) {
  static const std::regex withPassword(R"(^(postgres(?:ql)?://[^:/@?]*):([^@/?]*)@(.*)$)");
  std::smatch m;
  std::string cleanUri = uri, password;
  if (std::regex_match(uri, m, withPassword)) {
    cleanUri = m[1].str() + "@" + m[3].str();
    password = percentDecoded(m[2].str());
  }
  args.insert(args.begin(), tool);
  args.push_back("--dbname=" + cleanUri);
  std::vector<std::string> env;
  // An inherited PGPASSWORD is dropped only when the URI brings its own; otherwise it still
  // reaches the tool.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PGPASSWORD=", 11) != 0 || password.empty()) env.emplace_back(*e);
  if (!password.empty()) env.push_back("PGPASSWORD=" + password);
  // These pointers refer into the strings of args and env, so neither vector may change before the
  // spawn.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno.
  const int rc = posix_spawnp(&pid, tool.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) throw EDbError(tool + " não pôde ser executado: " + std::strerror(rc) + " (instale postgresql-client)");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw EDbError(tool + " falhou (código " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                   "); a mensagem dele está acima");
}

std::string currentSchemaOf(const std::string& spec) {
  auto db = DbConnection::open(spec, OpenMode::ReadOnly);
  return db->query("SELECT current_schema()").rows.at(0).at(0).toString();
}

}  // namespace

BackupResult backupDatabase(const std::string& dbSpec, const std::string& file) {
  const auto started = std::chrono::steady_clock::now();
  BackupResult r;
  if (isSqlite(dbSpec)) {
    r.bytes = sqliteBackup(dbSpec.substr(7), file);
    r.tool = "sqlite";
  } else {
    // Dumping beside the target and renaming at the end keeps an earlier copy intact if the dump
    // fails.
    const std::string temp = file + ".parcial-" + std::to_string(getpid());
    try {
      runTool("pg_dump",
              {"--format=custom", "--no-owner", "--no-privileges", "--schema=" + currentSchemaOf(dbSpec),
               "--file=" + temp},
              dbSpec);
      std::filesystem::rename(temp, file);
    } catch (...) {
      // The error_code overload doesn't throw, so the original exception survives a failed
      // removal.
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw;
    }
    r.bytes = static_cast<long long>(std::filesystem::file_size(file));
    r.tool = "pg_dump";
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

void restoreDatabase(const std::string& dbSpec, const std::string& file) {
  if (!std::filesystem::exists(file)) throw EDbError("a cópia " + file + " não existe");
  if (isSqlite(dbSpec)) {
    {
      // The inner block closes this connection before the restore starts.
      auto copy = DbConnection::open("sqlite:" + file, OpenMode::ReadOnly);
      const SchemaState s = readSchemaState(*copy);
      if (s.version > currentSchemaVersion()) throw ESchemaVersion("a cópia: " + schemaVersionProblem(s));
    }
    sqliteRestore(file, dbSpec.substr(7));
    return;
  }
  runTool("pg_restore",
          {"--clean", "--if-exists", "--no-owner", "--no-privileges", "--single-transaction", "--exit-on-error", file},
          dbSpec);
}
