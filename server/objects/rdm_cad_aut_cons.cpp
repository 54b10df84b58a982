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

void checkSaldo(double vrSaldo, double vrSubs) {
  if (!std::isfinite(vrSaldo) || vrSaldo < 0) throw ERequestError("Saldo mensal deve ser maior ou igual a zero.");
  if (!std::isfinite(vrSubs) || vrSubs < 0 || vrSubs > 100)
    throw ERequestError("Percentual de subsídio deve estar entre 0 e 100.");
}

// The rule a set of consumers gets: a registered rule, or null for an empty code.
Variant regraArg(DbConnection& db, const std::string& cdRegra) {
  requireText(cdRegra, "Regra de consumo", 10);
  if (cdRegra.empty()) return Variant();
  if (!exists(db, "SELECT 1 FROM REGRACONSUMO WHERE CDREGRACONS = :P_CDREGRACONS", {{"P_CDREGRACONS", cdRegra}}))
    throw ERequestError("Regra de consumo " + cdRegra + " não cadastrada.");
  return Variant(cdRegra);
}

// An empty count clears the limit of turnstile accesses.
Variant acessosArg(const std::string& qtAcessos) {
  if (trim(qtAcessos).empty()) return Variant();
  return double(parseWholeText(qtAcessos, "Quantidade de acessos na catraca"));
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
    def("AltAutConsumidor", &RdmCadAutCons::AltAutConsumidor);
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
    return readPacket(
        db, kRegra,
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
    checkSaldo(vrSaldo, vrSubs);
    const bool all = consumidores == "T";
    const ConsumerSet s = consumerSet(clientes, tCliente, all ? "" : consumidores, all ? "T" : "");
    return updateSet(db, "VRMESUBCONS = :P_VRMESUBCONS, VRPESUBCONS = :P_VRPESUBCONS",
                     {{"P_VRMESUBCONS", vrSaldo}, {"P_VRPESUBCONS", vrSubs}}, s);
  }

  // An empty rule code takes the rule off the consumers.
  int UpRegra(DbConnection& db, const std::string& cdRegra, const std::string& cli, const std::string& tCli,
              const std::string& cons, const std::string& tCons) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    return updateSet(db, "CDREGRACONS = :P_CDREGRACONS", {{"P_CDREGRACONS", regraArg(db, cdRegra)}}, s);
  }

  int UpAcessCat(DbConnection& db, const std::string& qtAcessos, const std::string& cli, const std::string& tCli,
                 const std::string& cons, const std::string& tCons) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    return updateSet(db, "QTACECATCONS = :P_QTACECATCONS", {{"P_QTACECATCONS", acessosArg(qtAcessos)}}, s);
  }

  // The automatic consumer change in one call: every checked group in one UPDATE, so a refused
  // value leaves every consumer as it was. Each group's flag "S" changes it (an empty or "N"
  // flag leaves it); the balance check takes "S" or "N" itself, empty leaving it. The balance
  // and subsidy come as numbers (as the edits read them), the access count as a whole number
  // text (empty clears it). Replies with the number of consumers of the set, 0 when the chosen
  // clients and consumers do not meet.
  int AltAutConsumidor(DbConnection& db, const std::string& cli, const std::string& tCli, const std::string& cons,
                       const std::string& tCons, const std::string& alteraSaldo, double vrSaldo, double vrSubs,
                       const std::string& alteraRegra, const std::string& cdRegra, const std::string& alteraCatraca,
                       const std::string& qtAcessos, const std::string& idVerifica) {
    const ConsumerSet s = consumerSet(cli, tCli, cons, tCons);
    std::string set;
    SqlParams values;
    auto add = [&](const char* clause) { set += (set.empty() ? "" : ", ") + std::string(clause); };
    auto flag = [](const std::string& f, const char* what) {
      if (!f.empty()) requireYesNo(f, what);
      return f == "S";
    };
    if (flag(alteraSaldo, "Altera saldo")) {
      checkSaldo(vrSaldo, vrSubs);
      add("VRMESUBCONS = :P_VRMESUBCONS, VRPESUBCONS = :P_VRPESUBCONS");
      values.emplace_back("P_VRMESUBCONS", vrSaldo);
      values.emplace_back("P_VRPESUBCONS", vrSubs);
    }
    if (flag(alteraRegra, "Altera regra de consumo")) {
      add("CDREGRACONS = :P_CDREGRACONS");
      values.emplace_back("P_CDREGRACONS", regraArg(db, cdRegra));
    }
    if (flag(alteraCatraca, "Altera acessos na catraca")) {
      add("QTACECATCONS = :P_QTACECATCONS");
      values.emplace_back("P_QTACECATCONS", acessosArg(qtAcessos));
    }
    if (!idVerifica.empty()) {
      requireYesNo(idVerifica, "Verifica saldo na venda");
      add("IDVERSALDCON = :P_IDVERSALDCON");
      values.emplace_back("P_IDVERSALDCON", idVerifica);
    }
    if (set.empty())
      throw ERequestError("Nenhuma alteração informada: marque saldo, regra, catraca ou verificação de saldo.");
    return updateSet(db, set, std::move(values), s);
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
