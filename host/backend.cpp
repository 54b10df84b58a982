// The data side of the host: the embedded application server on a SQLite data file, and the
// lookup queries, which run through the server in both modes.
#include "host/backend.h"

#include <filesystem>

#include "frame/db/connection.h"
#include "frame/db/lookup_query.h"
#include "frame/db/sqlite_backup.h"
#include "frame/db/sqlite_files.h"
#include "frame/net/lib_functions.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "server/identity.h"
#include "server/registry.h"
#include "server/schema/schema.h"

namespace {

// Owns all that the embedded server needs, and publishes its registry as the process's dispatcher
// for as long as it lives. Members are destroyed in reverse order: registry, connection, then
// claim.
class InProcessServer : public EmbeddedServer {
 public:
  InProcessServer(std::unique_ptr<SqliteFileClaim> claim, std::unique_ptr<DbConnection> db, bool created,
                  std::string note)
      : claim_(std::move(claim)),
        db_(std::move(db)),
        registry_(singleConnectionSource(*db_)),
        created_(created),
        note_(std::move(note)) {
    // Objects are registered before the registry is published, so a call through the dispatcher
    // finds them in place.
    registerAllObjects(registry_);
    setEmbeddedDispatcher(&registry_);
  }
  ~InProcessServer() override {
    // Clears the dispatcher only while it still points here, so a server published later is left
    // alone. This runs before the members go, so the pointer never outlives the registry.
    if (embeddedDispatcher() == &registry_) setEmbeddedDispatcher(nullptr);
  }
  bool createdDataFile() const override { return created_; }
  const std::string& upgradeNote() const override { return note_; }
  void bindTo(const std::string& branch) override { registry_.setLocalIdentity(boundLocalIdentity(branch)); }

 private:
  std::unique_ptr<SqliteFileClaim> claim_;  // released last, after the connection
  // Must stay declared before registry_, which is initialised from *db_.
  std::unique_ptr<DbConnection> db_;
  ServerRegistry registry_;
  bool created_;
  std::string note_;
};

}  // namespace

std::unique_ptr<EmbeddedServer> startEmbedded(const std::string& dataFile, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Noted before the claim and the connection, either of which might create the file; the clean-up
  // at the end depends on knowing whether it was there before.
  const bool existed = fs::exists(dataFile, ec);
  // Before anything else touches the file: one host per data file.
  std::unique_ptr<SqliteFileClaim> claim;
  // Has its own try block so that a failed claim returns without reaching the clean-up below,
  // which could otherwise delete a file another host is using.
  try {
    claim = std::make_unique<SqliteFileClaim>(dataFile);
  } catch (const EDbError& e) {
    error = e.kind() == DbErrorKind::Busy ? "o arquivo de dados " + dataFile +
                                                " já está em uso por outro vnd-host; feche aquele antes de abrir este"
                                          : dataFile + ": " + e.what();
    return nullptr;
  }
  try {
    auto db = DbConnection::open("sqlite:" + dataFile, OpenMode::ReadWrite);
    bool created = false;
    std::string note;
    const SchemaState state = readSchemaState(*db);
    // Both conditions are needed: a file that has tables but no recorded version is not new, and
    // must not get the schema and demo data. It goes on to the version comparisons instead.
    if (!state.recorded && !state.hasTables) {
      createSchema(*db);
      loadDemoData(*db, DemoOptions{});
      created = true;
    } else if (state.version > currentSchemaVersion()) {
      // A file a newer release already upgraded: this one would misread it.
      error = dataFile + ": " + schemaVersionProblem(state);
      return nullptr;
    } else if (state.version < currentSchemaVersion()) {
      // The desktop's own file follows the program: it is upgraded on start, after a copy of it
      // as it was is kept beside it.
      db.reset();
      const std::string copy = dataFile + ".versao-" + std::to_string(state.version) + ".bak";
      sqliteBackup(dataFile, copy);
      db = DbConnection::open("sqlite:" + dataFile, OpenMode::ReadWrite);
      upgradeSchema(*db);
      installSqlFunctions(*db);
      note = "esquema do arquivo de dados atualizado da versão " + std::to_string(state.version) + " para a " +
             std::to_string(currentSchemaVersion()) + " (cópia do anterior: " + copy + ")";
    }
    return std::make_unique<InProcessServer>(std::move(claim), std::move(db), created, note);
  } catch (const std::exception& e) {
    error = dataFile + ": " + e.what();
    // A first run that failed half-way must not leave a file that later runs take as ready.
    if (!existed) {
      // The connection is already closed here, since unwinding destroyed it on leaving the try
      // block. SQLite's -wal and -shm companions go too, as they belong to the removed file. The
      // error_code overloads keep a failed removal from throwing out of the handler.
      fs::remove(dataFile, ec);
      fs::remove(dataFile + "-wal", ec);
      fs::remove(dataFile + "-shm", ec);
    }
    return nullptr;
  }
}

// A failure reply, a malformed answer and an exception all end the same way: nullopt with the
// reason in `error`.
std::optional<ServerIdentity> queryServerIdentity(const std::string& host, int port, const std::string& token,
                                                  std::string& error) {
  try {
    RpcReply r = makeHttpTransport(host, port, token)->call("Vnd.rdmSessao", "GetIdentidade", {});
    if (!r.ok) {
      error = r.error;
      return std::nullopt;
    }
    const DataPacket& p = r.result.packet();
    if (p.rows.size() != 1) {
      error = "resposta de identidade sem linha";
      return std::nullopt;
    }
    auto text = [&](const char* f) {
      // A column the reply lacks reads as an empty string instead of failing.
      const int i = p.fieldIndex(f);
      return i < 0 ? std::string() : p.rows[0][std::size_t(i)].toString();
    };
    ServerIdentity id;
    id.name = text("NMIDENTIDADE");
    // Only an explicit "N" turns either flag off; a missing or empty column leaves it true, like
    // the defaults of ServerIdentity.
    id.allBranches = text("IDTODASFILIAIS") != "N";
    id.canWrite = text("IDESCRITA") != "N";
    const std::string list = text("DSFILIAIS");
    // Splits at commas and skips empty pieces: "0001,,0003" gives 0001 and 0003. Blanks are not
    // trimmed. Moving to end + 1 also ends the loop after the last piece, where end is the list's
    // size.
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) id.branches.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    // An identity limited to certain branches must name at least one.
    if (!id.allBranches && id.branches.empty()) {
      error = "identidade sem filiais";
      return std::nullopt;
    }
    return id;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

bool openLookups(const std::string& host, int port, const std::string& token, std::string& error) {
  try {
    connectLookupsToServer(host, port, token);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

void closeLookups() { disconnectLookups(); }

// An empty code runs a query without a parameter and takes its first row; otherwise the code is
// bound to P_CDFILIAL. No row is reported as an error, with a text for each case.
std::optional<BranchInfo> lookupBranch(const std::string& code, std::string& error) {
  try {
    TADOIBQuery q(code.empty() ? "qryFilial" : "qryValFilial");
    q.LoadNamed("frame");
    if (!code.empty()) q.ParamByName("P_CDFILIAL").setAsString(code);
    q.Open();
    if (q.IsEmpty()) {
      error = code.empty() ? "nenhuma filial cadastrada" : "filial não cadastrada";
      return std::nullopt;
    }
    return BranchInfo{q.FieldByName("CDFILIAL").AsString(), q.FieldByName("NMFILIAL").AsString()};
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

// Unlike the functions above it catches nothing, so a failing query reaches the caller as an
// exception.
bool loadProductStructure() {
  TADOIBQuery q("qryPictCodigo");
  q.LoadNamed("frame");
  q.ParamByName("P_IDTIPOPICT").setAsString("0");
  q.Open();
  std::vector<int> levels;
  // The order of the query's rows becomes the order of the levels.
  for (q.First(); !q.Eof(); q.Next()) levels.push_back(int(q.FieldByName("QTDIGNIVEL").AsInteger()));
  // Returns before the setter, so an empty table leaves the structure in force unchanged.
  if (levels.empty()) return false;
  setProductCodeStructure(std::move(levels));
  return true;
}
