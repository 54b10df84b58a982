// Every remote object of the application server. Add one line per object (docs/server.md).
#include "server/registry.h"

void registerAllObjects(ServerRegistry& registry) {
  (void)registry;
}
