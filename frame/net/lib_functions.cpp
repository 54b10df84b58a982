#include "frame/net/lib_functions.h"

#include <exception>
#include <mutex>
#include <utility>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"

std::vector<std::string> ListaTipoCusto(TNetConnection& netCustProd, void* /*costModule*/) {
  const RpcValue reply = CheckResultServ(netCustProd.Call("GetTipoCusto"), true, 0);
  const DataPacket& p = reply.packet();
  const int name = p.fieldIndex("NMTIPOCUSTO");
  if (name < 0) throw ENetError("cus.rdmCustProd.GetTipoCusto: reply without NMTIPOCUSTO");
  std::vector<std::string> out;
  out.reserve(p.rows.size());
  for (const Row& r : p.rows) out.push_back(r.at(std::size_t(name)).toString());
  return out;
}

namespace {

// The last level of the product-code structure, as the stored CDNVPRODUTO text.
constexpr const char* kLastLevel = "(SELECT CAST(COUNT(*) AS VARCHAR(2)) FROM PICTCODIGO WHERE IDTIPOPICT = '0')";

// True for the group G when branch :P_CDFILIAL carries a sellable product below it. The range
// on the tree code lets the index on CDARVPROD find the sub-tree.
constexpr const char* kHoldsBranchProduct =
    "EXISTS (SELECT 1 FROM PRODUTO S JOIN PRODFILIAL SF ON SF.CDPRODUTO = S.CDPRODUTO AND SF.CDFILIAL = :P_CDFILIAL "
    "WHERE S.CDARVPROD > G.CDARVPROD AND S.CDARVPROD < G.CDARVPROD || 'z' AND S.CDNVPRODUTO = "
    "(SELECT CAST(COUNT(*) AS VARCHAR(2)) FROM PICTCODIGO WHERE IDTIPOPICT = '0'))";

}  // namespace

std::string SQL_Pesquisa_Produto_CDS(const std::string& cdFilial, TClientDataSet& cds, bool boGrupos) {
  TADOIBQuery q("qryPesquisaProduto");
  const std::string sellable = std::string("SELECT P.CDARVPROD, P.NMPRODUTO, P.CDPRODUTO, P.CDNVPRODUTO FROM PRODUTO P "
                                           "JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO "
                                           "WHERE PF.CDFILIAL = :P_CDFILIAL AND P.CDNVPRODUTO = ") +
                               kLastLevel;
  // A group's sub-tree is the codes that begin with its code; it is listed when the branch
  // carries a sellable product there.
  const std::string groups = std::string("SELECT G.CDARVPROD, G.NMPRODUTO, G.CDPRODUTO, G.CDNVPRODUTO FROM PRODUTO G "
                                         "WHERE G.CDNVPRODUTO <> ") +
                             kLastLevel + " AND " + kHoldsBranchProduct;
  q.SQL = boGrupos ? sellable + " UNION ALL " + groups + " ORDER BY 1" : sellable + " ORDER BY P.CDARVPROD";
  q.ParamByName("P_CDFILIAL").setAsString(cdFilial);
  q.Open();
  DataPacket data = q.Query().Data();
  q.Close();
  const bool empty = data.rows.empty();
  cds.setData(std::move(data));
  return empty ? "Não há produto cadastrado para a filial " + cdFilial + "." : std::string();
}

void Validacao_Produto(const std::string& cdFilial, const std::string& cdArvProd, const std::string& flag) {
  std::string code = cdArvProd;
  while (!code.empty() && code.back() == ' ') code.pop_back();
  while (!code.empty() && code.front() == ' ') code.erase(code.begin());
  if (code.empty()) throw EProdutoInvalido("Produto deve ser informado.");

  TADOIBQuery fil("qryValFilial");
  fil.SQL = "SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL";
  fil.ParamByName("P_CDFILIAL").setAsString(cdFilial);
  fil.Open();
  if (fil.IsEmpty()) throw EProdutoInvalido("Filial " + cdFilial + " não cadastrada.");

  TADOIBQuery q("qryValidaProduto");
  q.SQL = std::string("SELECT G.CDPRODUTO, G.CDNVPRODUTO, ") + kLastLevel +
          " AS NRNIVEIS, (SELECT COUNT(*) FROM PRODFILIAL PF WHERE PF.CDFILIAL = :P_CDFILIAL "
          "AND PF.CDPRODUTO = G.CDPRODUTO) AS QTFILIAL, CASE WHEN " + kHoldsBranchProduct +
          " THEN 1 ELSE 0 END AS IDGRUPOFILIAL FROM PRODUTO G WHERE G.CDARVPROD = :P_CDARVPROD";
  q.ParamByName("P_CDFILIAL").setAsString(cdFilial);
  q.ParamByName("P_CDARVPROD").setAsString(code);
  q.Open();
  if (q.IsEmpty()) throw EProdutoInvalido("Produto não cadastrado.");
  const bool sellable = q.FieldByName("CDNVPRODUTO").AsString() == q.FieldByName("NRNIVEIS").AsString();
  if (sellable && q.FieldByName("QTFILIAL").AsInteger() == 0)
    throw EProdutoInvalido("Produto " + code + " não cadastrado para a filial " + cdFilial + ".");
  if (!sellable && flag == "S") throw EProdutoInvalido("Produto " + code + " é um grupo; informe um produto.");
  if (!sellable && q.FieldByName("IDGRUPOFILIAL").AsInteger() == 0)
    throw EProdutoInvalido("Não há produto do grupo " + code + " cadastrado para a filial " + cdFilial + ".");
}

namespace {

struct Listeners {
  std::mutex m;
  std::size_t next = 1;
  std::vector<std::pair<std::size_t, LocalCacheListener>> list;
};
Listeners& listeners() {
  static Listeners l;
  return l;
}

}  // namespace

void AtualizaLocalCache(const std::vector<std::string>& tables) {
  std::vector<std::pair<std::size_t, LocalCacheListener>> copy;
  {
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
  for (auto it = l.begin(); it != l.end(); ++it)
    if (it->first == id) {
      l.erase(it);
      return;
    }
}
