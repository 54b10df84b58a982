// Every remote object of the application server. Add one line per object (docs/server.md).
#include "server/registry.h"

#ifdef VND_HAVE_PAR_GERAL
void registerRdmParGeral(ServerRegistry& registry);
#endif
void registerRdmProdutoLoja(ServerRegistry& registry);
void registerRdmParametrosImposto(ServerRegistry& registry);
void registerRdmCadAutCons(ServerRegistry& registry);
void registerRdmCustProd(ServerRegistry& registry);

void registerAllObjects(ServerRegistry& registry) {
#ifdef VND_HAVE_PAR_GERAL
  registerRdmParGeral(registry);
#endif
  registerRdmProdutoLoja(registry);
  registerRdmParametrosImposto(registry);
  registerRdmCadAutCons(registry);
  registerRdmCustProd(registry);
}
