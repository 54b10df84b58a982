// The data side of the host: the embedded application server on a SQLite data file, and the
// lookup queries, which run through the server in both modes.
#include "host/backend.h"

#include <filesystem>

#include "frame/db/connection.h"
#include "frame/db/lookup_query.h"
#include "frame/net/lib_functions.h"
#include "frame/ui/consist.h"
#include "server/schema/schema.h"
#include "frame/net/net_connection.h"
#include "server/identity.h"
#include "server/registry.h"

namespace {

class InProcessServer : public EmbeddedServer {
 public:
  InProcessServer(std::unique_ptr<DbConnection> db, bool created)
      : db_(std::move(db)), registry_(singleConnectionSource(*db_)), created_(created) {
    registerAllObjects(registry_);
    setEmbeddedDispatcher(&registry_);
  }
  ~InProcessServer() override {
    if (embeddedDispatcher() == &registry_) setEmbeddedDispatcher(nullptr);
  }
  bool createdDataFile() const override { return created_; }
  void bindTo(const std::string& branch) override { registry_.setLocalIdentity(boundLocalIdentity(branch)); }

 private:
  std::unique_ptr<DbConnection> db_;
  ServerRegistry registry_;
  bool created_;
};

}  // namespace

std::unique_ptr<EmbeddedServer> startEmbedded(const std::string& dataFile, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool existed = fs::exists(dataFile, ec);
  try {
    auto db = DbConnection::open("sqlite:" + dataFile, OpenMode::ReadWrite);
    bool created = false;
    if (!schemaExists(*db)) {
      createSchema(*db);
      loadDemoData(*db, DemoOptions{});
      created = true;
    }
    return std::make_unique<InProcessServer>(std::move(db), created);
  } catch (const std::exception& e) {
    error = dataFile + ": " + e.what();
    // A first run that failed half-way must not leave a file that later runs take as ready.
    if (!existed) {
      fs::remove(dataFile, ec);
      fs::remove(dataFile + "-wal", ec);
      fs::remove(dataFile + "-shm", ec);
    }
    return nullptr;
  }
}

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
      const int i = p.fieldIndex(f);
      return i < 0 ? std::string() : p.rows[0][std::size_t(i)].toString();
    };
    ServerIdentity id;
    id.name = text("NMIDENTIDADE");
    id.allBranches = text("IDTODASFILIAIS") != "N";
    id.canWrite = text("IDESCRITA") != "N";
    const std::string list = text("DSFILIAIS");
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) id.branches.push_back(list.substr(at, end - at));
      at = end + 1;
    }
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

bool loadProductStructure() {
  TADOIBQuery q("qryPictCodigo");
  q.LoadNamed("frame");
  q.ParamByName("P_IDTIPOPICT").setAsString("0");
  q.Open();
  std::vector<int> levels;
  for (q.First(); !q.Eof(); q.Next()) levels.push_back(int(q.FieldByName("QTDIGNIVEL").AsInteger()));
  if (levels.empty()) return false;
  setProductCodeStructure(std::move(levels));
  return true;
}
