// "Vnd.rdmSessao": what the caller's identity may touch, so that a host binds itself to it.
//
// GetIdentidade (no arguments) returns one row: NMIDENTIDADE (the identity's name),
// IDTODASFILIAIS ("S" every branch, "N" only those of DSFILIAIS), DSFILIAIS (branch codes
// separated by commas) and IDESCRITA ("S" may write, "N" reads only). Never the token.
#include "server/identity.h"
#include "server/registry.h"

namespace {

class RdmSessao : public RemoteObject {
 public:
  RdmSessao() : RemoteObject("Vnd.rdmSessao") { def("GetIdentidade", &RdmSessao::GetIdentidade); }

  DataPacket GetIdentidade(DbConnection&) {
    const CallerIdentity& who = currentCaller();
    std::string branches;
    for (const auto& b : who.branches) branches += (branches.empty() ? "" : ",") + b;
    DataPacket p;
    p.fields = {{"NMIDENTIDADE", FieldType::String, 60, true, false},
                {"IDTODASFILIAIS", FieldType::String, 1, true, false},
                {"DSFILIAIS", FieldType::String, 0, true, false},
                {"IDESCRITA", FieldType::String, 1, true, false}};
    p.rows.push_back(
        {who.name, std::string(who.allBranches ? "S" : "N"), branches, std::string(who.canWrite ? "S" : "N")});
    return p;
  }
};

}  // namespace

void registerRdmSessao(ServerRegistry& registry) { registry.add<RdmSessao>(); }
