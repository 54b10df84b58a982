// Every remote object of the application server. Add one line per object (docs/server.md).
#include "server/registry.h"

#ifdef VND_HAVE_PAR_GERAL
void registerRdmParGeral(ServerRegistry& registry);
#endif

void registerAllObjects(ServerRegistry& registry) {
  (void)registry;
#ifdef VND_HAVE_PAR_GERAL
  registerRdmParGeral(registry);
#endif
}
