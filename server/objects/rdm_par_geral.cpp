/*
 * Builds the remote object "Vnd08500.rdmParGeral" by running three definition functions on it, and
 * registers its class.
 */
#include "server/objects/rdm_par_geral.h"

namespace {

class RdmParGeral : public RemoteObject {
 public:
  RdmParGeral() : RemoteObject("Vnd08500.rdmParGeral") {
    defParGeralBranch(*this);
    defParGeralRecords(*this);
    defParGeralBulk(*this);
  }
};

}  // namespace

void registerRdmParGeral(ServerRegistry& registry) { registry.add<RdmParGeral>(); }
