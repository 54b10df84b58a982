// "Vnd08500.rdmParametrosImposto": the product list of a branch for the touch product search,
// and the export of a branch's product tax rates to other branches.
#include <set>

#include "server/change_set.h"
#include "server/objects/object_support.h"
#include "server/registry.h"

using namespace objsup;

namespace {

const TableSpec kProduto{"PRODUTO", {"CDPRODUTO"}, {}, {}, {}};

class RdmParametrosImposto : public RemoteObject {
 public:
  RdmParametrosImposto() : RemoteObject("Vnd08500.rdmParametrosImposto") {
    def("getProduto", &RdmParametrosImposto::getProduto);
    def("getProduto", &RdmParametrosImposto::getProdutoGrupos);
    def("setExpAliqProd", &RdmParametrosImposto::setExpAliqProd);
    def("setExpAliqProdFilial", &RdmParametrosImposto::setExpAliqProdFilial);
  }

  // The sellable products the branch carries, in tree-code order.
  DataPacket getProduto(DbConnection& db, const std::string& cdFilial) {
    requireCode(cdFilial, "Filial", 4);
    return readPacket(db, kProduto,
                      "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO FROM PRODUTO P "
                      "JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO WHERE PF.CDFILIAL = :P_CDFILIAL AND " +
                          lastLevelCondition("P") + " ORDER BY P.CDARVPROD",
                      {{"P_CDFILIAL", cdFilial}});
  }

  // With "S" the list also holds every group (upper level of the product tree) that holds a
  // sellable product of the branch, before what it holds: a range may end at a group. "N" is
  // the sellable list of the one-argument form.
  DataPacket getProdutoGrupos(DbConnection& db, const std::string& cdFilial, const std::string& idGrupos) {
    if (idGrupos != "S" && idGrupos != "N") throw ERequestError("Indicador de grupos inválido: \"" + idGrupos + "\".");
    if (idGrupos == "N") return getProduto(db, cdFilial);
    requireCode(cdFilial, "Filial", 4);
    return readPacket(db, kProduto,
                      "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO FROM PRODUTO P "
                      "JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO WHERE PF.CDFILIAL = :P_CDFILIAL AND " +
                          lastLevelCondition("P") +
                          " UNION ALL SELECT G.CDPRODUTO, G.CDARVPROD, G.NMPRODUTO FROM PRODUTO G WHERE NOT " +
                          lastLevelCondition("G") +
                          " AND EXISTS (SELECT 1 FROM PRODUTO S JOIN PRODFILIAL SF ON SF.CDPRODUTO = S.CDPRODUTO "
                          "AND SF.CDFILIAL = :P_CDFILIAL WHERE S.CDARVPROD > G.CDARVPROD AND S.CDARVPROD < "
                          "G.CDARVPROD || 'z' AND " +
                          lastLevelCondition("S") + ") ORDER BY 2",
                      {{"P_CDFILIAL", cdFilial}});
  }

  // For every target branch, each product that both branches carry and that has a tax row in
  // the origin ends with exactly the origin's tax and rate; the target's other rows stay. All
  // targets in one transaction: an unknown branch refuses the whole export.
  int setExpAliqProd(DbConnection& db, const std::string& origem, const DataPacket& destinos) {
    requireCode(origem, "Filial de origem", 4);
    const int col = destinos.fieldIndex("CDFILIAL");
    if (col < 0) throw ERequestError("Lista de filiais de destino sem o campo CDFILIAL.");
    std::set<std::string> targets;
    for (const Row& row : destinos.rows) {
      const std::string cd = row.at(std::size_t(col)).toString();
      requireCode(cd, "Filial de destino", 4);
      if (cd != origem) targets.insert(cd);
    }
    if (targets.empty()) throw ERequestError("Filial de destino deve ser informada.");
    if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL", {{"P_CDFILIAL", origem}}))
      throw ERequestError("Filial de origem " + origem + " não cadastrada.");
    DbTransaction tx(db);
    int copied = 0;
    for (const std::string& t : targets) copied += exportTo(db, origem, t);
    tx.commit();
    return copied;
  }

  // One target branch in its own transaction: a client that runs the export branch by branch
  // shows where it is and may stop between branches, each branch whole or untouched.
  int setExpAliqProdFilial(DbConnection& db, const std::string& origem, const std::string& destino) {
    requireCode(origem, "Filial de origem", 4);
    requireCode(destino, "Filial de destino", 4);
    if (destino == origem) throw ERequestError("Filial de destino deve ser diferente da filial de origem.");
    if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL", {{"P_CDFILIAL", origem}}))
      throw ERequestError("Filial de origem " + origem + " não cadastrada.");
    DbTransaction tx(db);
    const int copied = exportTo(db, origem, destino);
    tx.commit();
    return copied;
  }

 private:
  // The origin's rates onto one target, inside the caller's transaction.
  static int exportTo(DbConnection& db, const std::string& origem, const std::string& t) {
    if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL", {{"P_CDFILIAL", t}}))
      throw ERequestError("Filial de destino " + t + " não cadastrada.");
    const SqlParams p{{"P_ORIGEM", origem}, {"P_DESTINO", t}};
    db.execute(
        "DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :P_DESTINO "
        "AND CDPRODUTO IN (SELECT A.CDPRODUTO FROM ALIQIMPFIS A WHERE A.CDFILIAL = :P_ORIGEM) "
        "AND CDPRODUTO IN (SELECT PF.CDPRODUTO FROM PRODFILIAL PF WHERE PF.CDFILIAL = :P_DESTINO)",
        p);
    return int(
        db.execute("INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) "
                   "SELECT PF.CDFILIAL, A.CDPRODUTO, A.CDIMPOSTO, A.VRPEALIMPFIS FROM ALIQIMPFIS A "
                   "JOIN PRODFILIAL PF ON PF.CDPRODUTO = A.CDPRODUTO AND PF.CDFILIAL = :P_DESTINO "
                   "WHERE A.CDFILIAL = :P_ORIGEM",
                   p));
  }
};

}  // namespace

void registerRdmParametrosImposto(ServerRegistry& registry) { registry.add<RdmParametrosImposto>(); }
