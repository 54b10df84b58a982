#include "server/objects/rdm_par_geral.h"

// Until an area's file is in the build its methods are simply absent; the area's own
// definition replaces these.
[[gnu::weak]] void defParGeralBulk(RemoteObject&) {}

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
