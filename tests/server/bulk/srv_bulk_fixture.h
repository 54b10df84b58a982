// A server on a small demo database, reached through TNetConnection in-process or over HTTP.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "server/registry.h"
#include "tests/support/demo_db.h"

struct BulkServer {
  explicit BulkServer(Engine e, bool http = false);
  ~BulkServer();

  // A connection to `object`, opened.
  std::unique_ptr<TNetConnection> connect(const std::string& object) const;
  RpcReply call(const std::string& object, const std::string& method, RpcArgs args = {}) const;
  // Data part of a successful reply (the test fails on a failure reply).
  DataPacket packet(const std::string& object, const std::string& method, RpcArgs args = {}) const;
  // One value of a query on the test database ("" when no row).
  std::string scalar(const std::string& sql, const SqlParams& p = {}) const;
  long long count(const std::string& sql, const SqlParams& p = {}) const;
  // Every row of a table as text, for comparing the database before and after a refused call.
  std::string dump(const std::string& table, const std::string& where = {}) const;

  DemoDatabase tdb;
  DbConnection* db;  // tdb's
  std::unique_ptr<ServerRegistry> registry;
  std::unique_ptr<HttpServer> http;
};

using EngineAndTransport = std::tuple<Engine, bool>;
std::string engineTransportName(const ::testing::TestParamInfo<EngineAndTransport>& info);

inline const char* kParGeral = "Vnd08500.rdmParGeral";
inline const char* kProdLoja = "Vnd08500.rdmProdutoLoja";
inline const char* kParImp = "Vnd08500.rdmParametrosImposto";
inline const char* kCadAutCons = "Vnd42203.rdmCadAutCons";
inline const char* kCustProd = "cus.rdmCustProd";
