// "Vnd08500.rdmConfig": compares the parameters of two registers, stores or branches and copies
// chosen groups of parameters to other ones after a preview (server/config_copy.h).
#include <string>

#include "server/config_copy.h"
#include "server/registry.h"

namespace {

ConfigKind kindArg(const std::string& tipo) {
  try {
    return configKindFromName(tipo);
  } catch (const std::invalid_argument& e) {
    throw ERequestError(e.what());
  }
}

ConfigTarget targetArg(ConfigKind kind, const std::string& branch, const std::string& code) {
  if (branch.size() != 4) throw ERequestError("Filial inválida: \"" + branch + "\"");
  const bool coded = *configTable(kind).codeField;
  if (coded && (code.empty() || code.size() > 10)) throw ERequestError("Código inválido: \"" + code + "\"");
  return {branch, coded ? code : std::string()};
}

constexpr std::size_t kMaxRecords = 20000;

class RdmConfig : public RemoteObject {
 public:
  RdmConfig() : RemoteObject("Vnd08500.rdmConfig") {
    def("GetGrupos", &RdmConfig::GetGrupos);
    def("GetDestinos", &RdmConfig::GetDestinos);
    def("GetComparacao", &RdmConfig::GetComparacao);
    def("GetPreviaCopia", &RdmConfig::GetPreviaCopia);
    def("SetCopiaSelecionada", &RdmConfig::SetCopiaSelecionada);
  }

  // The groups a copy can choose, in the page's order: GRUPO.
  DataPacket GetGrupos(DbConnection&, const std::string& tipo) const {
    DataPacket p;
    p.fields = {{"GRUPO", FieldType::String, 40}};
    for (const std::string& g : configTable(kindArg(tipo)).groups()) p.rows.push_back({g});
    return p;
  }

  // Every record of the kind a copy may reach: CDFILIAL, CODIGO, NOME (a scoped identity gets
  // only its branches'). At most kMaxRecords rows.
  DataPacket GetDestinos(DbConnection& db, const std::string& tipo) const {
    const ConfigKind k = kindArg(tipo);
    const char* sql = k == ConfigKind::Register
                          ? "SELECT CDFILIAL, CDCAIXA AS CODIGO, NMCAIXA AS NOME FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"
                      : k == ConfigKind::Store
                          ? "SELECT P.CDFILIAL, P.CDLOJA AS CODIGO, L.NMLOJA AS NOME FROM PARLOJA P JOIN LOJA L ON "
                            "L.CDFILIAL = P.CDFILIAL AND L.CDLOJA = P.CDLOJA ORDER BY P.CDFILIAL, P.CDLOJA"
                          : "SELECT P.CDFILIAL, '' AS CODIGO, F.NMFILIAL AS NOME FROM PARAVEND P JOIN FILIAL F ON "
                            "F.CDFILIAL = P.CDFILIAL ORDER BY P.CDFILIAL";
    DataPacket p = db.query(sql, {});
    if (p.rows.size() > kMaxRecords) p.rows.resize(kMaxRecords);
    p.fields = {{"CDFILIAL", FieldType::String, 4}, {"CODIGO", FieldType::String, 10}, {"NOME", FieldType::String, 60}};
    return p;
  }

  DataPacket GetComparacao(DbConnection& db, const std::string& tipo, const std::string& filialA,
                           const std::string& codigoA, const std::string& filialB, const std::string& codigoB) const {
    const ConfigKind k = kindArg(tipo);
    return compareConfig(db, k, targetArg(k, filialA, codigoA), targetArg(k, filialB, codigoB));
  }

  // destinos: "CODIGO_CDFILIAL_" per destination; grupos: names separated by ";".
  DataPacket GetPreviaCopia(DbConnection& db, const std::string& tipo, const std::string& filial,
                            const std::string& codigo, const std::string& grupos, const std::string& destinos) const {
    const ConfigKind k = kindArg(tipo);
    const ConfigTarget source = targetArg(k, filial, codigo);
    const auto groups = parseConfigGroups(k, grupos);
    const auto targets = parseConfigTargets(k, destinos);
    for (const ConfigTarget& d : targets)
      if (d == source) throw ERequestError("A origem não pode ser destino da própria cópia.");
    auto values = readConfigRecord(db, k, source.branch, source.code);
    if (!values) throw ERequestError("Origem da cópia não cadastrada.");
    return previewConfigCopy(db, k, *values, source.branch, groups, targets);
  }

  // The preview as GetPreviaCopia returned it; the number of records changed.
  std::int64_t SetCopiaSelecionada(DbConnection& db, const std::string& tipo, const DataPacket& previa) const {
    return applyConfigCopy(db, kindArg(tipo), previa);
  }
};

}  // namespace

void registerRdmConfig(ServerRegistry& registry) { registry.add<RdmConfig>(); }
