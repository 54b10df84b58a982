// "Vnd42203.rdmCadAutCons": changes consumer parameters of many consumers at once. A set of
// consumers is given by four texts: client keys, client all-flag, consumer keys (CDCLIENTE
// followed by CDCONSUMIDOR, the CDCONS of getConsumidor), consumer all-flag. Each change is one
// UPDATE in one transaction and replies with the number of consumers changed.
#include <cmath>

#include "server/change_set.h"
#include "server/objects/object_support.h"
#include "server/registry.h"

using namespace objsup;

namespace {

const TableSpec kConsumidor{"CONSUMIDOR", {"CDCLIENTE", "CDCONSUMIDOR"}, {}, {}, {{"CDCONS", 42}, {"IDMARCADO", 1}}};
const TableSpec kRegra{"REGRACONSUMO", {"CDREGRACONS"}, {}, {}, {}};

struct ConsumerSet {
  std::string clientes, tCliente, consumidores, tConsumidor;
};

ConsumerSet consumerSet(const std::string& cli, const std::string& tCli, const std::string& cons,
                        const std::string& tCons) {
  requireAllFlag(tCli, "Todos os clientes");
  requireAllFlag(tCons, "Todos os consumidores");
  requireText(cli, "Clientes", 100000);
  requireText(cons, "Consumidores", 100000);
  return {cli, tCli, cons, tCons};
}

// Keys are looked up one by one (an IN list of bound keys), so a long selection stays fast.
std::string setCondition(const ConsumerSet& s, SqlParams& p) {
  return keyListCondition("CDCLIENTE", "P_CDCLIENTE", s.clientes, s.tCliente, p) + " AND " +
         keyListCondition("CDCLIENTE || CDCONSUMIDOR", "P_CDCONS", s.consumidores, s.tConsumidor, p);
}

int updateSet(DbConnection& db, const std::string& setClause, SqlParams values, const ConsumerSet& s) {
  const std::string where = setCondition(s, values);
  DbTransaction tx(db);
  const auto n = db.execute("UPDATE CONSUMIDOR SET " + setClause + " WHERE " + where, values);
  tx.commit();
  return int(n);
}

class RdmCadAutCons : public RemoteObject {
 public:
  RdmCadAutCons() : RemoteObject("Vnd42203.rdmCadAutCons") {
    def("getConsumidor", &RdmCadAutCons::getConsumidor);
    def("getPesqConsumo", &RdmCadAutCons::getPesqConsumo);
    def("Cadastro", &RdmCadAutCons::Cadastro);
    def("Cadastro", &RdmCadAutCons::CadastroDosClientes);
    def("UpRegra", &RdmCadAutCons::UpRegra);
    def("UpAcessCat", &RdmCadAutCons::UpAcessCat);
    def("UpVerSaldo", &RdmCadAutCons::UpVerSaldo);
  }

  DataPacket getConsumidor(DbConnection& db, const std::string& cli, const std::string& tCli, const std::string& cons,
                           const std::string& tCons) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    SqlParams params;
    const std::string where = setCondition(s, params);
    DataPacket p = readPacket(db, kConsumidor,
                              "SELECT CAST(NULL AS VARCHAR(1)) AS IDMARCADO, CDCLIENTE || CDCONSUMIDOR AS CDCONS, "
                              "CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR FROM CONSUMIDOR WHERE " +
                                  where + " ORDER BY CDCLIENTE, CDCONSUMIDOR",
                              params);
    // Computed columns carry no declared type on every engine: state them.
    for (FieldDef& f : p.fields)
      if (f.name == "IDMARCADO" || f.name == "CDCONS") f.type = FieldType::String;
    for (Row& r : p.rows) r[0] = Variant();
    return p;
  }

  DataPacket getPesqConsumo(DbConnection& db, const std::string& cdRegra) {
    requireText(cdRegra, "Regra de consumo", 10);
    if (cdRegra.empty())
      return readPacket(db, kRegra,
                        "SELECT CDREGRACONS, NMREGRACONS, IDTIPREGCONS FROM REGRACONSUMO ORDER BY CDREGRACONS");
    return readPacket(db, kRegra,
                      "SELECT CDREGRACONS, NMREGRACONS, IDTIPREGCONS FROM REGRACONSUMO WHERE CDREGRACONS = :P_CDREGRACONS",
                      {{"P_CDREGRACONS", cdRegra}});
  }

  // Monthly balance granted by the company (VRMESUBCONS) and payroll subsidy percentage
  // (VRPESUBCONS) of the chosen consumers ("T": every consumer of every client), from the edits'
  // texts. The older callers' form: it carries no client set.
  int Cadastro(DbConnection& db, const std::string& consumidores, const std::string& saldo,
               const std::string& subsidio) {
    return CadastroDosClientes(db, consumidores, saldo, subsidio, "", "T");
  }

  // The same, limited to the consumers of the chosen clients: consumers "T" with a client list
  // changes only those clients' consumers.
  int CadastroDosClientes(DbConnection& db, const std::string& consumidores, const std::string& saldo,
                          const std::string& subsidio, const std::string& clientes, const std::string& tCliente) {
    const double vrSaldo = parseNumberText(saldo, "Saldo mensal");
    const double vrSubs = parseNumberText(subsidio, "Percentual de subsídio");
    if (vrSaldo < 0) throw ERequestError("Saldo mensal deve ser maior ou igual a zero.");
    if (vrSubs < 0 || vrSubs > 100) throw ERequestError("Percentual de subsídio deve estar entre 0 e 100.");
    const bool all = consumidores == "T";
    const ConsumerSet s = consumerSet(clientes, tCliente, all ? "" : consumidores, all ? "T" : "");
    return updateSet(db, "VRMESUBCONS = :P_VRMESUBCONS, VRPESUBCONS = :P_VRPESUBCONS",
                     {{"P_VRMESUBCONS", vrSaldo}, {"P_VRPESUBCONS", vrSubs}}, s);
  }

  // An empty rule code takes the rule off the consumers.
  int UpRegra(DbConnection& db, const std::string& cdRegra, const std::string& cli, const std::string& tCli,
              const std::string& cons, const std::string& tCons) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    requireText(cdRegra, "Regra de consumo", 10);
    if (!cdRegra.empty() && getPesqConsumo(db, cdRegra).empty())
      throw ERequestError("Regra de consumo " + cdRegra + " não cadastrada.");
    return updateSet(db, "CDREGRACONS = :P_CDREGRACONS",
                     {{"P_CDREGRACONS", cdRegra.empty() ? Variant() : Variant(cdRegra)}}, s);
  }

  // An empty count clears the limit of turnstile accesses.
  int UpAcessCat(DbConnection& db, const std::string& qtAcessos, const std::string& cli, const std::string& tCli,
                 const std::string& cons, const std::string& tCons) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    Variant qt;
    if (!trim(qtAcessos).empty()) qt = double(parseWholeText(qtAcessos, "Quantidade de acessos na catraca"));
    return updateSet(db, "QTACECATCONS = :P_QTACECATCONS", {{"P_QTACECATCONS", qt}}, s);
  }

  int UpVerSaldo(DbConnection& db, const std::string& idVerifica, const std::string& cli, const std::string& tCli,
                 const std::string& cons, const std::string& tCons) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    requireYesNo(idVerifica, "Verifica saldo na venda");
    return updateSet(db, "IDVERSALDCON = :P_IDVERSALDCON", {{"P_IDVERSALDCON", idVerifica}}, s);
  }
};

}  // namespace

void registerRdmCadAutCons(ServerRegistry& registry) { registry.add<RdmCadAutCons>(); }
