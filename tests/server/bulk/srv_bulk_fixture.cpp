/*
 * Runs an object server on its own demo database and gives tests short ways to call it and to look
 * at the tables behind it. The constructor fills the registry, then publishes it through an HTTP
 * server or the process-wide embedded dispatcher, and connect follows the same choice. Query
 * helpers go past the server to the connection the registry also uses, so tests can check what a
 * call really wrote.
 */
#include "srv_bulk_fixture.h"

#include <algorithm>

#include "server/objects/rdm_par_geral.h"
#include "server/schema/schema.h"

namespace {
// Until every area of the parameter object is built, the bulk area is served on its own.
class BulkAreaOnly : public RemoteObject {
 public:
  BulkAreaOnly() : RemoteObject(kParGeral) { defParGeralBulk(*this); }
};
}  // namespace

BulkServer::BulkServer(Engine e, bool withHttp) : tdb(e, 120), db(&tdb.db()) {
  registry = std::make_unique<ServerRegistry>(singleConnectionSource(*db));
  registerAllObjects(*registry);
  // Runs after registerAllObjects, so the full object wins whenever its name is already taken.
  if (!registry->find(kParGeral)) registry->add<BulkAreaOnly>();
  if (withHttp) {
    HttpServerOptions opt;
    opt.threads = 2;
    opt.keepAliveSeconds = 1;
    opt.log = [](const std::string&) {};
    http = std::make_unique<HttpServer>(*registry, opt);
    http->start();
  } else {
    setEmbeddedDispatcher(registry.get());
  }
}

BulkServer::~BulkServer() {
  // The embedded dispatcher holds a bare pointer to registry, so it must be cleared before the
  // members are destroyed.
  if (http) http->stop();
  else setEmbeddedDispatcher(nullptr);
}

std::unique_ptr<TNetConnection> BulkServer::connect(const std::string& object) const {
  auto c = std::make_unique<TNetConnection>(object);
  if (http) {
    c->Host = "127.0.0.1";
    c->Port = http->port();
  }
  c->Open();
  return c;
}

RpcReply BulkServer::call(const std::string& object, const std::string& method, RpcArgs args) const {
  return connect(object)->Call(method, std::move(args));
}

DataPacket BulkServer::packet(const std::string& object, const std::string& method, RpcArgs args) const {
  RpcReply r = call(object, method, std::move(args));
  EXPECT_TRUE(r.ok) << object << "." << method << ": " << r.error;
  return r.ok ? r.result.packet() : DataPacket{};
}

std::string BulkServer::scalar(const std::string& sql, const SqlParams& p) const {
  DataPacket r = db->query(sql, p);
  return r.rows.empty() ? std::string() : r.rows[0][0].toString();
}

long long BulkServer::count(const std::string& sql, const SqlParams& p) const {
  // at() throws when no row comes back, so the query must yield one, as COUNT(*) does; scalar
  // accepts an empty result.
  return db->query(sql, p).rows.at(0).at(0).toInt();
}

std::string BulkServer::dump(const std::string& table, const std::string& where) const {
  DataPacket r = db->query("SELECT * FROM " + table + (where.empty() ? "" : " WHERE " + where));
  std::vector<std::string> lines;
  for (const Row& row : r.rows) {
    std::string l;
    for (const Variant& v : row) l += (v.isNull() ? "<null>" : v.toString()) + "|";
    lines.push_back(l);
  }
  // The query has no ORDER BY, so sorting the lines keeps row order from making equal tables
  // differ.
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

std::string engineTransportName(const ::testing::TestParamInfo<EngineAndTransport>& info) {
  return std::string(std::get<0>(info.param) == Engine::SQLite ? "SQLite" : "PostgreSQL") +
         (std::get<1>(info.param) ? "Http" : "InProcess");
}
