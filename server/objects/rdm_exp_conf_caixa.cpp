// "Vnd08500.rdmExpConfCaixa": copies one cash register's parameterisation to other registers.
#include <string>
#include <utility>
#include <vector>

#include "server/change_set.h"
#include "server/objects/object_support.h"
#include "server/registry.h"

namespace {

// What the export copies. Left out, because they are the destination's own: the key
// (CDFILIAL, CDCAIXA), the name, the store it belongs to (CDLOJA), its SiTef terminal code
// (CDTERTEF, one per terminal at the TEF server), its database connection string (DSSTRINGCON:
// its own database and credentials), and its associated-register lists (codes of its branch
// that would name the destination itself or registers of another branch).
// CDFILICONFTE is copied resolved: a source layout of its own branch stays that branch's.
// The SiTef fields follow the register page's rule (empty unless TEF is dedicated): a source
// without dedicated TEF clears them all on the destination, its terminal code included.
const std::vector<std::string> kCopied{"VRABERCAIX",   "VRLIMSANGRIA", "IDUTILTEF",    "IDUTILCHEQ",   "IDPERTROCAOP",
                                       "IDEMIRECSANG", "IDEMIRELPROD", "IDCOLETOR",    "IDTIPINFCONS", "IDTPTELAVE",
                                       "IDIMPVENDCON", "IDVERIFCOTA",  "CDTIPOOPER",   "DSDIRFOTOPR",  "TPEXTFOTOPR",
                                       "DSDIRIMPARQ",  "DSDIREXPARQ",  "DSDIRBACARQ",  "IDTIPOCAIXA",  "IDIMPREDZ",
                                       "NRCONFTELA",   "IDINFCLIECAI", "IDEXIMENDESC", "CDLOJATEF",    "DSENDIPSITEF",
                                       "IDAUTOIMPTAB", "IDAUTOIMPVEN", "IDTRIBRELPRO", "IDDIGCODPLM"};

const TableSpec kCaixaLista{
    "CAIXA", {"CDFILIAL", "CDCAIXA"}, {"NMCAIXA"}, {}, {{"CDCAIXA", 3}, {"NMCAIXA", 30}, {"CDFILIAL", 4}}};

struct Register {
  std::string cdFilial, cdCaixa;
  bool operator==(const Register&) const = default;
};

// "CDCAIXA_CDFILIAL_" per destination, in list order.
std::vector<Register> parseDestinations(const std::string& text) {
  if (text.size() > 100000) throw ERequestError("Lista de caixas de destino longa demais");
  const std::vector<std::string> parts = objsup::destinationListParts(text);
  if (parts.empty()) throw ERequestError("Nenhum caixa de destino informado.");
  if (parts.size() % 2 != 0)
    throw ERequestError("Lista de caixas de destino inválida: esperado CDCAIXA_CDFILIAL_ para cada caixa");
  std::vector<Register> out;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    Register r{parts[i + 1], parts[i]};
    if (r.cdCaixa.size() != 3 || r.cdFilial.size() != 4)
      throw ERequestError("Lista de caixas de destino inválida: \"" + parts[i] + "_" + parts[i + 1] +
                          "_\" (caixa de 3 e filial de 4 caracteres)");
    bool seen = false;
    for (const Register& o : out) seen = seen || o == r;
    if (!seen) out.push_back(std::move(r));
  }
  return out;
}

class RdmExpConfCaixa : public RemoteObject {
 public:
  RdmExpConfCaixa() : RemoteObject("Vnd08500.rdmExpConfCaixa") {
    def("GetCaixa", &RdmExpConfCaixa::GetCaixa);
    def("setExpConfCaixa", &RdmExpConfCaixa::setExpConfCaixa);
  }

  DataPacket GetCaixa(DbConnection& db) const {
    return readPacket(db, kCaixaLista, "SELECT CDCAIXA, NMCAIXA, CDFILIAL FROM CAIXA ORDER BY CDFILIAL, CDCAIXA");
  }

  // All destinations or none; 1 when done. A refusal is a failure reply with its reason.
  int setExpConfCaixa(DbConnection& db, const std::string& cdFilial, const std::string& cdCaixa,
                      const std::string& destinos) const {
    if (cdFilial.size() != 4) throw ERequestError("Filial de origem inválida: \"" + cdFilial + "\"");
    if (cdCaixa.size() != 3) throw ERequestError("Caixa de origem inválido: \"" + cdCaixa + "\"");
    const std::vector<Register> dest = parseDestinations(destinos);
    const Register source{cdFilial, cdCaixa};

    std::string cols;
    for (const std::string& c : kCopied) cols += c + ", ";
    DbTransaction tx(db);
    DataPacket src = db.query("SELECT " + cols + "COALESCE(CDFILICONFTE, CDFILIAL) AS CDFILICONFTE FROM CAIXA " +
                                  "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA",
                              {{"P_CDFILIAL", cdFilial}, {"P_CDCAIXA", cdCaixa}});
    if (src.empty()) throw ERequestError("Caixa de origem " + cdCaixa + " da filial " + cdFilial + " não cadastrado.");
    const Row& values = src.rows.front();
    const bool hasLayout = !values[src.fieldIndex("NRCONFTELA")].isNull();

    const bool dedicatedTef = values[src.fieldIndex("IDUTILTEF")].toString() == "T";

    std::string set;
    SqlParams params;
    for (std::size_t i = 0; i < kCopied.size(); ++i) {
      const bool sitef = kCopied[i] == "CDLOJATEF" || kCopied[i] == "DSENDIPSITEF";
      set += kCopied[i] + " = :v" + std::to_string(i) + ", ";
      params.emplace_back("v" + std::to_string(i), sitef && !dedicatedTef ? Variant() : values[i]);
    }
    if (!dedicatedTef) set += "CDTERTEF = NULL, ";
    set += "CDFILICONFTE = :P_CDFILICONFTE, IDTPALTCONF = '2', DTALTCONFCX = :P_DT";
    params.emplace_back("P_CDFILICONFTE", hasLayout ? values[kCopied.size()] : Variant());
    params.emplace_back("P_DT", DateTime::now());
    const std::string sql = "UPDATE CAIXA SET " + set + " WHERE CDFILIAL = :P_DESTFIL AND CDCAIXA = :P_DESTCX";

    for (const Register& d : dest) {
      if (d == source)
        throw ERequestError("O caixa de origem " + cdCaixa + " não pode ser destino da própria exportação.");
      SqlParams p = params;
      p.emplace_back("P_DESTFIL", d.cdFilial);
      p.emplace_back("P_DESTCX", d.cdCaixa);
      if (db.execute(sql, p) != 1)
        throw ERequestError("Caixa de destino " + d.cdCaixa + " da filial " + d.cdFilial + " não cadastrado.");
    }
    tx.commit();
    return 1;
  }
};

}  // namespace

void registerRdmExpConfCaixa(ServerRegistry& registry) { registry.add<RdmExpConfCaixa>(); }
