// "cus.rdmCustProd": the product-cost types offered for price formation.
//
// GetTipoCusto (no arguments) returns CDTIPOCUSTO (string 2, "01", "02", ...) and NMTIPOCUSTO
// (string 40) in list order. The branch sales parameter IDCUSFOPRECO stores a type as its
// position in this list plus one, two digits, so the list is fixed here rather than kept in a
// table that an edit could reorder: a new type is only ever appended.
#include "server/registry.h"

namespace {

constexpr const char* kTipos[] = {
    "Custo médio",
    "Custo da última compra",
    "Custo de reposição",
    "Custo padrão",
};

class RdmCustProd : public RemoteObject {
 public:
  RdmCustProd() : RemoteObject("cus.rdmCustProd") { def("GetTipoCusto", &RdmCustProd::GetTipoCusto); }

  DataPacket GetTipoCusto(DbConnection&) {
    DataPacket p;
    p.fields = {{"CDTIPOCUSTO", FieldType::String, 2, true, true}, {"NMTIPOCUSTO", FieldType::String, 40, true, false}};
    int n = 0;
    for (const char* t : kTipos) {
      ++n;
      p.rows.push_back({std::string(n < 10 ? "0" : "") + std::to_string(n), std::string(t)});
    }
    return p;
  }
};

}  // namespace

void registerRdmCustProd(ServerRegistry& registry) { registry.add<RdmCustProd>(); }
