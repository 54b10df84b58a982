// Library functions the screens call besides the server connection: the product-cost types,
// the product list of a branch, the product validation and the local-cache refresh hook.
// Plain C++; the product functions are named lookup queries (resources/frame/queries.sql), run
// like every other lookup of the screens (through the server when the host connected them).
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/net/net_connection.h"

class TClientDataSet;

// The product-cost types in list order, one text each, from "cus.rdmCustProd" method
// "GetTipoCusto" through `netCustProd` (which must be connected). A price-formation setting
// stores a type as its position plus one, two digits ("01" is the first text). `costModule` is
// accepted for the screens' call and not used. A failure reply raises through CheckResultServ.
std::vector<std::string> ListaTipoCusto(TNetConnection& netCustProd, void* costModule = nullptr);

// Fills `cds` with the products the branch carries: CDARVPROD (string 20), NMPRODUTO (string
// 50), CDPRODUTO (string 10), CDNVPRODUTO (string 2, the level; 1 = top), in tree-code order.
// Without `boGrupos` only the sellable products (last level of the product-code structure), for
// the lookups that need a sold product; with it also every group (upper level) that holds a
// sellable product of the branch, each before what it holds, for range ends and tree search:
// a group is a product of its level. Returns "" when the list is not empty, otherwise the text
// to show for the empty list. EDbError when there is no lookup connection.
std::string SQL_Pesquisa_Produto_CDS(const std::string& cdFilial, TClientDataSet& cds, bool boGrupos = false);

// A product refused by Validacao_Produto; what() is the message to show.
class EProdutoInvalido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks a tree-structured product code (CDARVPROD, as typed) for a branch; raises
// EProdutoInvalido when:
//   - the code is empty or names no product or group of the product tree;
//   - the branch is not registered;
//   - the code is a sellable product (last level) that the branch does not carry;
//   - `flag` is "S" and the code is a group (an upper level): only sellable products pass;
//   - the code is a group that holds no sellable product of the branch.
// With "N" (what the bulk tools pass) a group code passes, as a range may end at a group. It
// passes exactly the codes that SQL_Pesquisa_Produto_CDS with groups lists for the branch.
void Validacao_Produto(const std::string& cdFilial, const std::string& cdArvProd, const std::string& flag);

// Makes every named lookup query (TADOIBQuery with a unit) run through the application server's
// "Vnd.rdmConsulta" Consulta: an empty host is the embedded server in this process, otherwise
// HTTP with the token. The host's own lookups then need no database connection.
void connectLookupsToServer(const std::string& host, int port, const std::string& token);
void disconnectLookups();

// Tells whoever keeps a local copy of tables ("PRODUTO", "CLIENTE") that they changed on the
// server. Calls every registered listener in registration order; with none registered it does
// nothing. A listener that throws does not stop the others; the first exception is raised
// after all have run.
void AtualizaLocalCache(const std::vector<std::string>& tables);

using LocalCacheListener = std::function<void(const std::vector<std::string>& tables)>;
// Returns an id for removeLocalCacheListener. Thread-safe; a listener may remove itself.
std::size_t addLocalCacheListener(LocalCacheListener listener);
void removeLocalCacheListener(std::size_t id);
