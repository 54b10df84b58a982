// "Vnd.rdmConsulta": the units' named lookup queries (server/lookups.h), for the screens' lookup
// component in both modes. A client never sends SQL text.
//
// Consulta(unit, query, params) runs the query `query` of resources/<unit>/queries.sql in the
// text of the database's dialect; `params` is a packet of one row whose fields are the bound
// parameters ("P_CDFILIAL", ...), exactly those the text uses (none: no row or no fields). The
// caller's branch scope applies as the query's queries.scope line declares. The rows come back
// as a packet in its wire form.
#include "server/identity.h"
#include "server/lookups.h"
#include "server/registry.h"

namespace {

class RdmConsulta : public RemoteObject {
 public:
  RdmConsulta() : RemoteObject("Vnd.rdmConsulta") { def("Consulta", &RdmConsulta::Consulta); }

  WirePacket Consulta(DbConnection& db, const std::string& unit, const std::string& query, const DataPacket& params) {
    if (params.rows.size() > 1) throw ERequestError("Os parâmetros da consulta vêm numa só linha.");
    SqlParams bound;
    for (std::size_t i = 0; i < params.fields.size(); ++i)
      bound.emplace_back(params.fields[i].name, params.rows.empty() ? Variant() : params.rows[0][i]);
    return runLookup(db, currentCaller(), unit, query, bound);
  }
};

}  // namespace

void registerRdmConsulta(ServerRegistry& registry) { registry.add<RdmConsulta>(); }
