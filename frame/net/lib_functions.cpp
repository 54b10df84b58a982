/*
 * Lookup queries run through one global runner hook: once a host connects it, each lookup's unit,
 * name and parameters are packed into a packet, sent to the server as a call, and the reply is
 * turned back into rows. The product list and the product check are built on such queries and
 * report their outcome as text, returned by the first and thrown by the second. The cost-type list
 * instead calls the server directly on a connection the caller has opened. Apart from these, a
 * mutex-guarded list of listeners passes on table changes.
 */
#include "frame/net/lib_functions.h"

#include <exception>
#include <mutex>
#include <utility>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"

std::vector<std::string> ListaTipoCusto(TNetConnection& netCustProd, void* /*costModule*/) {
  const RpcValue reply = CheckResultServ(netCustProd.Call("GetTipoCusto"), true, 0);
  const DataPacket& p = reply.packet();
  // Looked up once by name, so the column's position in the reply does not matter. The check comes
  // before the rows, so even an empty reply must have the field.
  const int name = p.fieldIndex("NMTIPOCUSTO");
  if (name < 0) throw ENetError("cus.rdmCustProd.GetTipoCusto: reply without NMTIPOCUSTO");
  std::vector<std::string> out;
  out.reserve(p.rows.size());
  for (const Row& r : p.rows) out.push_back(r.at(std::size_t(name)).toString());
  return out;
}

std::string SQL_Pesquisa_Produto_CDS(const std::string& cdFilial, TClientDataSet& cds, bool boGrupos) {
  // The texts: resources/frame/queries.sql.
  TADOIBQuery q(boGrupos ? "qryPesquisaProdutoGrupos" : "qryPesquisaProduto");
  q.LoadNamed("frame");
  q.ParamByName("P_CDFILIAL").setAsString(cdFilial);
  q.Open();
  DataPacket data = q.Query().Data();
  q.Close();
  // Taken before the move below, which may leave data without its rows.
  const bool empty = data.rows.empty();
  cds.setData(std::move(data));
  return empty ? "Não há produto cadastrado para a filial " + cdFilial + "." : std::string();
}

void Validacao_Produto(const std::string& cdFilial, const std::string& cdArvProd, const std::string& flag) {
  // Blanks are cut at both ends only: " 01.02 " becomes "01.02", while a blank inside stays. A
  // code of blanks alone ends up empty and is refused.
  std::string code = cdArvProd;
  while (!code.empty() && code.back() == ' ') code.pop_back();
  while (!code.empty() && code.front() == ' ') code.erase(code.begin());
  if (code.empty()) throw EProdutoInvalido("Produto deve ser informado.");

  // The branch is checked before the product, so an unknown branch gets its own message instead of
  // one blaming the product.
  TADOIBQuery fil("qryValFilial");
  fil.LoadNamed("frame");
  fil.ParamByName("P_CDFILIAL").setAsString(cdFilial);
  fil.Open();
  if (fil.IsEmpty()) throw EProdutoInvalido("Filial " + cdFilial + " não cadastrada.");

  TADOIBQuery q("qryValidaProduto");
  q.LoadNamed("frame");
  q.ParamByName("P_CDFILIAL").setAsString(cdFilial);
  q.ParamByName("P_CDARVPROD").setAsString(code);
  q.Open();
  if (q.IsEmpty()) throw EProdutoInvalido("Produto não cadastrado.");
  // A product is sellable when its level equals the number of levels, compared as text: "4" of "4"
  // is sellable, "2" of "4" is a group.
  const bool sellable = q.FieldByName("CDNVPRODUTO").AsString() == q.FieldByName("NRNIVEIS").AsString();
  if (sellable && q.FieldByName("QTFILIAL").AsInteger() == 0)
    throw EProdutoInvalido("Produto " + code + " não cadastrado para a filial " + cdFilial + ".");
  if (!sellable && flag == "S") throw EProdutoInvalido("Produto " + code + " é um grupo; informe um produto.");
  if (!sellable && q.FieldByName("IDGRUPOFILIAL").AsInteger() == 0)
    throw EProdutoInvalido("Não há produto do grupo " + code + " cadastrado para a filial " + cdFilial + ".");
}

void connectLookupsToServer(const std::string& host, int port, const std::string& token) {
  auto conn = std::make_shared<TNetConnection>("Vnd.rdmConsulta");
  conn->Host = host;
  conn->Port = port;
  conn->Token = token;
  conn->Open();
  // The closure shares ownership of conn, so the connection stays open after this function
  // returns. Open() runs first: if it throws, the previous runner stays in place.
  dtmDBGeral.setRunner([conn](const std::string& unit, const std::string& query, const SqlParams& params) {
    // The parameters as a packet of one row, one field per parameter.
    DataPacket p;
    Row row;
    for (const auto& [name, value] : params) {
      // The declared type follows the value's own kind, with String as the fallback. P_CDFILIAL =
      // "0001" gives one String field and one cell in the row.
      FieldType t = value.isInteger()    ? FieldType::Integer
                    : value.isFloat()    ? FieldType::Float
                    : value.isDateTime() ? FieldType::DateTime
                    : value.isBool()     ? FieldType::Boolean
                                         : FieldType::String;
      p.fields.push_back(FieldDef{name, t});
      row.push_back(value);
    }
    // Without parameters the packet has neither fields nor rows, rather than one empty row.
    if (!p.fields.empty()) p.rows.push_back(std::move(row));
    RpcReply reply = conn->Call("Consulta", {RpcValue(unit), RpcValue(query), RpcValue(std::move(p))});
    // Not shown here: the handler boundary shows it once, and the host's start-up shows none.
    if (!reply.ok) throw EServerError(reply.error);
    RpcValue result = std::move(reply.result);
    if (!result.isPacket()) throw ENetError("Vnd.rdmConsulta.Consulta: a resposta não é um pacote");
    // A reply still in wire form gives up its bytes to be parsed directly; otherwise a WirePacket
    // is built from the decoded packet.
    if (result.wirePacket()) return WirePacket::parse(std::move(result).packetBytes());
    return WirePacket(result.packet());
  });
}

void disconnectLookups() { dtmDBGeral.setRunner(nullptr); }

namespace {

struct Listeners {
  std::mutex m;
  // Ids start at 1 and are not reused after a removal, so a stale id cannot remove a later
  // listener.
  std::size_t next = 1;
  std::vector<std::pair<std::size_t, LocalCacheListener>> list;
};
// Built on first use, so a listener may register even during static initialisation.
Listeners& listeners() {
  static Listeners l;
  return l;
}

}  // namespace

void AtualizaLocalCache(const std::vector<std::string>& tables) {
  std::vector<std::pair<std::size_t, LocalCacheListener>> copy;
  {
    // The lock covers only the copy: a listener may then add or remove listeners without
    // deadlocking on this mutex. One removed during the round may still be called in it; one added
    // waits for the next.
    std::lock_guard lock(listeners().m);
    copy = listeners().list;
  }
  std::exception_ptr first;
  for (auto& [id, fn] : copy) {
    try {
      fn(tables);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

std::size_t addLocalCacheListener(LocalCacheListener listener) {
  std::lock_guard lock(listeners().m);
  const std::size_t id = listeners().next++;
  listeners().list.emplace_back(id, std::move(listener));
  return id;
}

void removeLocalCacheListener(std::size_t id) {
  std::lock_guard lock(listeners().m);
  auto& l = listeners().list;
  // An unknown or already removed id changes nothing.
  for (auto it = l.begin(); it != l.end(); ++it)
    if (it->first == id) {
      l.erase(it);
      return;
    }
}
