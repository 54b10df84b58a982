// Every remote object of the application server. Add one line per object (docs/server.md).
#include "server/registry.h"

// These are declared by hand, so each definition must keep the same name and signature at global
// scope; a mismatch appears at link time, not when compiling here.
void registerRdmParGeral(ServerRegistry& registry);
void registerRdmExpConfCaixa(ServerRegistry& registry);
void registerRdmProdutoLoja(ServerRegistry& registry);
void registerRdmParametrosImposto(ServerRegistry& registry);
void registerRdmCadAutCons(ServerRegistry& registry);
void registerRdmCustProd(ServerRegistry& registry);
void registerRdmSessao(ServerRegistry& registry);
void registerRdmConsulta(ServerRegistry& registry);
void registerRdmHistorico(ServerRegistry& registry);
void registerRdmConfig(ServerRegistry& registry);

// A declaration alone registers nothing; the call here does. Calls run in the written order, and
// an exception from one skips those after it.
void registerAllObjects(ServerRegistry& registry) {
  registerRdmParGeral(registry);
  registerRdmExpConfCaixa(registry);
  registerRdmProdutoLoja(registry);
  registerRdmParametrosImposto(registry);
  registerRdmCadAutCons(registry);
  registerRdmCustProd(registry);
  registerRdmSessao(registry);
  registerRdmConsulta(registry);
  registerRdmHistorico(registry);
  registerRdmConfig(registry);
}
