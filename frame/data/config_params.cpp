/*
 * Describes the settings of registers, stores and branches as tables of fields, and turns their
 * stored values into text. Each table is built once, on the first call to configTable(), and
 * shared from then on; callers pick one by kind, look up a field in it and pass the parameter
 * found, with its stored value, to the text functions. configStoredText() gives the plain code or
 * number, and configDisplayText() starts from that text to produce what a person reads. The
 * parameter's value kind decides the path: as is, yes or no, looked up in its code list, or with
 * the password starred out.
 */
#include "frame/data/config_params.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

constexpr const char* kTef = "TEF";
constexpr const char* kValores = "Valores";
constexpr const char* kOpcoes = "Opções";
constexpr const char* kVenda = "Venda";
constexpr const char* kEstoque = "Atualização do Estoque";
constexpr const char* kDiretorios = "Diretórios";
constexpr const char* kLayout = "Layout de Tela";
constexpr const char* kConexao = "String de Conexão";
constexpr const char* kAssociados = "Caixas Associados";

// Covers only fields that store "S" for yes, because configDisplayText() shows every other
// non-empty code of this kind as "Não". Fields with other codes need a Mapped entry with their own
// list.
ConfigParam yesNo(const char* field, const char* group, const char* label) {
  return {field, group, label, ConfigValue::YesNo};
}

ConfigTable registers() {
  ConfigTable t{ConfigKind::Register, "CAIXA", "CDCAIXA", "Caixa", {}};
  // An entry gives field, group, label, value kind, codes, fallback text and the copied flag;
  // whatever is left out keeps its default. The trailing false clears the flag, and groups() then
  // passes the entry over. "Identificação" and "String de Conexão" have no other entry, so
  // groups() does not list them, while "TEF" still appears through its other fields. A code that
  // is missing from a Mapped list shows the fallback: IDTIPOCAIXA has only "2" for "Sim", so "1"
  // shows "Não".
  t.params = {
      {"NMCAIXA", "Identificação", "Nome", ConfigValue::Text, {}, "", false},
      {"IDUTILTEF",
       kTef,
       "TEF",
       ConfigValue::Mapped,
       {{"S", "Utiliza TEF Discado", ""}, {"T", "Utiliza TEF Dedicado", ""}},
       "Não utiliza TEF"},
      {"CDLOJATEF", kTef, "Código da Loja SiTef"},
      {"DSENDIPSITEF", kTef, "Endereço IP do SiTef"},
      {"CDTERTEF", kTef, "Código do Terminal SiTef", ConfigValue::Text, {}, "", false},
      {"VRABERCAIX", kValores, "Valor Abertura", ConfigValue::Number},
      {"VRLIMSANGRIA", kValores, "Limite Sangria", ConfigValue::Number},
      yesNo("IDUTILCHEQ", kOpcoes, "Utiliza Consulta Eletrônica de Cheque"),
      yesNo("IDPERTROCAOP", kOpcoes, "Permite Troca de Operador no Caixa"),
      yesNo("IDEMIRECSANG", kOpcoes, "Confirma emissão do recibo de sangria"),
      yesNo("IDEMIRELPROD", kOpcoes, "Confirma emissão do relatório de produtos"),
      {"IDTIPOCAIXA", kOpcoes, "Caixa Grill", ConfigValue::Mapped, {{"2", "Sim", ""}}, "Não"},
      yesNo("IDIMPVENDCON", kOpcoes, "Imprime comprovante não fiscal nas vendas a débito ao consumidor"),
      yesNo("IDIMPREDZ", kOpcoes, "Imprime redução Z no fechamento do caixa"),
      yesNo("IDVERIFCOTA", kOpcoes, "Verificar cotação do dolar na abertura deste caixa"),
      yesNo("IDINFCLIECAI", kOpcoes, "Permite digitar código do consumidor sem informar o cliente"),
      yesNo("IDEXIMENDESC", kOpcoes,
            "Pedir confirmação para considerar preço diferenciado para os produtos no início da venda"),
      yesNo("IDTRIBRELPRO", kOpcoes, "Imprime Tributação no Relatório de Produtos"),
      {"IDCOLETOR",
       kVenda,
       "Tipo de Caixa",
       ConfigValue::Mapped,
       {{"R", "Recebedor", "RECEB"}, {"C", "Coletor", "COLET"}, {"P", "Pedidos", "PEDIDO"}},
       "Normal"},
      {"IDTIPINFCONS",
       kVenda,
       "Consumidor na Venda",
       ConfigValue::Mapped,
       {{"A", "Informa o consumidor antes da venda", "CONSA"},
        {"D", "Informa o consumidor depois da venda", "CONSD"},
        {"P", "Informa antes da venda (Crédito Pessoal)", "CONSP"}},
       "Não informa o consumidor na venda"},
      {"IDTPTELAVE",
       kVenda,
       "Tipo Tela de Venda",
       ConfigValue::Mapped,
       {{"", "Venda de Balcão", "TPV1"},
        {"1", "Venda de Balcão", "TPV1"},
        {"2", "Venda Direta - Supermercado", "TPV2"},
        {"3", "Venda Preço Fixo", "TPV3"},
        {"4", "Venda de Crédito", "TPV4"},
        {"5", "Consulta Saldo", "TPV5"},
        {"6", "Preço Fixo c/ Crédito Pessoal", "TPV6"},
        {"7", "Venda de Serviço", "TPV7"}}},
      {"IDDIGCODPLM",
       kVenda,
       "Tipo de Tela de Produtos no Pocket",
       ConfigValue::Mapped,
       {{"B", "Utilizar botões na tela de venda", "TPPRODPDA_0"},
        {"S", "Permitir digitar código do produto", "TPPRODPDA_1"},
        {"N", "Utilizar lista de produtos na tela de venda", "TPPRODPDA_2"}}},
      {"IDAUTOIMPTAB",
       kVenda,
       "Importação de Tabelas",
       ConfigValue::Mapped,
       {{"O", "Opcional", "IMPTAB_OP"},
        {"U", "Somente na primeira abertura", "IMPTAB_SP"},
        {"T", "Toda abertura", "IMPTAB_TA"},
        {"N", "Não atualiza", "IMPTAB_NA"}}},
      {"IDAUTOIMPVEN",
       kVenda,
       "Importação de Vendas",
       ConfigValue::Mapped,
       {{"S", "Todo fechamento", "IMPVEN_TF"}, {"O", "Opcional", "IMPVEN_OP"}, {"N", "Não atualiza", "IMPTAB_NA"}}},
      {"CDTIPOOPER", kEstoque, "Tipo de Operação Padrão"},
      {"DSDIRFOTOPR", kDiretorios, "Foto do Produto"},
      {"TPEXTFOTOPR", kDiretorios, "Tipo de Foto"},
      {"DSDIREXPARQ", kDiretorios, "Exportação para os Caixas"},
      {"DSDIRIMPARQ", kDiretorios, "Importação das Vendas"},
      {"DSDIRBACARQ", kDiretorios, "Backup Imp. das Vendas"},
      {"NRCONFTELA", kLayout, "Layout de Configuração"},
      {"CDFILICONFTE", kLayout, "Filial da Configuração"},
      {"DSSTRINGCON", kConexao, "String de Conexão", ConfigValue::Secret, {}, "", false},
      {"DSCAIXAVEN", kAssociados, "Caixas associados para exportação das vendas"},
      {"DSCAIXATAB", kAssociados, "Caixas associados para importação das tabelas"},
  };
  return t;
}

ConfigTable stores() {
  ConfigTable t{ConfigKind::Store, "PARLOJA", "CDLOJA", "Loja", {}};
  // These locals point to string literals, which live as long as the program, so entries can refer
  // to them after the function returns. Using one name for a whole group also keeps its spelling
  // identical, which matters because groups() would list two spellings as two groups.
  const char* geral = "Parâmetros da Loja";
  const char* rest = "Restaurante";
  t.params = {
      {"DSDIRUNIARQ", geral, "Diretório Único"},
      yesNo("IDCONTCVALE", geral, "Contra Vale: Controla"),
      {"NRDIAVALCVAL", geral, "Validade (dias)"},
      {"CDALMOXARIFE", geral, "Almoxarifado"},
      {"CDLOCALESTOQ", geral, "Localização"},
      {"IDTIPOIMPDEL", geral, "Impressão Comanda"},
      {"IDPORTIMPDEL", geral, "Porta de Impressão"},
      yesNo("IDEXPORTCDS", geral, "Configuração do Delivery"),
      {"CDTABEPREC", geral, "Tabela Preço"},
      {"CDCENTCUST", geral, "Centro de Custo"},
      {"IDCOMANDAVEN", geral, "Comanda de venda", ConfigValue::Text, {}, "", false},
      yesNo("IDCOUVERART", rest, "Cobra couvert artístico"),
      {"CDPRODCOUVER", rest, "Produto do couvert"},
      yesNo("IDCONSUMAMIN", rest, "Utiliza consumação mínima"),
      {"CDPRODCONSUM", rest, "Produto consumação masculina"},
      {"CDPRODCONSUF", rest, "Produto consumação feminina"},
      yesNo("IDLUGARMESA", rest, "Controla lugares na mesa"),
      yesNo("IDCOMISVENDA", rest, "Utiliza taxa de serviço"),
      {"VRCOMISVENDA", rest, "Percentual", ConfigValue::Number},
      yesNo("IDRATEIOCOMI", rest, "Rateia a taxa de serviço"),
      {"CDCLIENTERAT", rest, "Cliente p/ Rateio"},
      yesNo("IDUTIVENDPAD", rest, "Utiliza garçom padrão"),
      {"CDVENDPADRAO", rest, "Garçom Padrão"},
      {"NRMINSEMCONS", rest, "Minutos sem consumo"},
      {"NRMESAPADRAO", rest, "Mesa Padrão"},
      yesNo("IDCONTROPROD", rest, "Controle de produção"),
      {"CDPRODCOMVEN", rest, "Produto da taxa de serviço"},
      {"IDTIPCOBRA", rest, "Tipo de cobrança"},
      yesNo("IDSOLOBSPED", rest, "Solicita observação no pedido"),
      {"CDGRPOCORPED", rest, "Grupo Pedido"},
      yesNo("IDSOLOBSCAN", rest, "Solicita observação no cancelamento"),
      {"CDGRPOCORCAN", rest, "Grupo Cancelamento"},
  };
  return t;
}

ConfigTable branches() {
  ConfigTable t{ConfigKind::Branch, "PARAVEND", "", "Filial", {}};
  const char* padrao = "Padrão";
  const char* preco = "Tabela de Preço";
  const char* cons = "Consumidor";
  const char* outros = "Outros";
  // The yes and no codes differ from field to field, so check the field before copying an entry.
  // "2" means "Não" for IDALTPRECO but "Sim" for IDUTDLLEXSEG, and "S" means "Não" for
  // IDORIGVENDA, where "I" is the yes. That is why these are Mapped: yesNo() would show both "1"
  // and "2" as "Não".
  t.params = {
      {"CDLOJA", padrao, "Loja padrão"},
      {"CDPRODUTO", padrao, "Produto padrão"},
      {"CDCLIENTE", padrao, "Cliente padrão"},
      {"CDCCUSCLIE", padrao, "Centro de custo padrão"},
      {"CDTIPOCONS", padrao, "Tipo de consumidor padrão"},
      {"CDOPERADOR", padrao, "Operador padrão"},
      {"CDSERIE", padrao, "Série"},
      {"CDEMPRESA", padrao, "Empresa da série"},
      {"CDGRPRODPDV", padrao, "Grupo de produtos para venda"},
      {"CDTABEPREC", preco, "Tabela de preço padrão"},
      {"IDFORMAPRECO",
       preco,
       "Formação de preço",
       ConfigValue::Mapped,
       {{"1", "Tabela de preço normal", ""}, {"2", "Preço pelo custo do produto", ""}}},
      {"IDCUSFOPRECO", preco, "Tipo de custo da formação de preço"},
      yesNo("IDPRECDIFCOM", preco, "Preço diferenciado na composição"),
      {"IDALTPRECO",
       preco,
       "Altera preço na manutenção da venda",
       ConfigValue::Mapped,
       {{"1", "Sim", ""}, {"2", "Não", ""}}},
      {"QTDIGCDIDCON", cons, "Dígitos verificadores do crachá", ConfigValue::Number},
      yesNo("IDPERDIGCONS", cons, "Permite digitar o consumidor na venda"),
      {"IDCRIPTOCONS", cons, "Criptografa o crachá", ConfigValue::Mapped, {{"1", "Sim", ""}, {"0", "Não", ""}}},
      yesNo("IDPERMARCDUP", cons, "Permite marcação duplicada na catraca"),
      yesNo("IDUTSUBTCONS", cons, "Utiliza subsídio por tipo de consumidor"),
      {"NRPOSINICONS", cons, "Posição inicial no crachá", ConfigValue::Number},
      {"NRPOSFINCONS", cons, "Posição final no crachá", ConfigValue::Number},
      {"IDATUEST",
       outros,
       "Atualização do estoque na consolidação",
       ConfigValue::Mapped,
       {{"1", "Composição do produto", ""}, {"2", "Produto principal", ""}}},
      {"IDCONSUMIOBR",
       outros,
       "Restrição de data na consolidação",
       ConfigValue::Mapped,
       {{"1", "Sim", ""}, {"2", "Não", ""}}},
      {"IDORIGVENDA",
       outros,
       "Vendas importadas de outro sistema",
       ConfigValue::Mapped,
       {{"I", "Sim", ""}, {"S", "Não", ""}}},
      {"NRDIAFATVEND", outros, "Dia de faturamento"},
      {"NRDIASVENDA", outros, "Dias para a média de vendas"},
      {"IDTIPMAPRESU", outros, "Sequência do mapa resumo"},
      {"QTDIGICOMAND", outros, "Dígitos da comanda", ConfigValue::Number},
      {"IDIMPCUPFIS", outros, "Dados do cheque no recebimento"},
      {"VRPEEMITROCO", outros, "Percentual de troco em ticket", ConfigValue::Number},
      yesNo("IDACRIMPOSTO", outros, "Imposto acrescido ao valor do produto"),
      {"CDPDVDLLSEG", "Segurança", "Sistema PDV na biblioteca de segurança"},
      {"CDPOODLLSEG", "Segurança", "Sistema POO na biblioteca de segurança"},
      {"CDCXADLLSEG", "Segurança", "Sistema CXA na biblioteca de segurança"},
      {"IDUTDLLEXSEG",
       "Segurança",
       "Utiliza biblioteca de segurança externa",
       ConfigValue::Mapped,
       {{"2", "Sim", ""}, {"1", "Não", ""}}},
  };
  return t;
}

// Goes through Variant so that a number reads the same here as wherever else a Variant holding a
// double is turned into text.
std::string numberText(double d) {
  std::string s = Variant(d).toString();
  return s;
}

}  // namespace

// Group names come out in the order of their first copied entry, each once, even if a group's
// entries are not next to each other. Reordering the tables above therefore reorders this list.
// For registers it starts with "TEF", "Valores", "Opções".
std::vector<std::string> ConfigTable::groups() const {
  std::vector<std::string> out;
  for (const ConfigParam& p : params)
    if (p.copied && std::find(out.begin(), out.end(), p.group) == out.end()) out.emplace_back(p.group);
  return out;
}

// Returns the first entry whose field matches, or nullptr when there is none. The pointer leads
// into params, so it lasts only while that vector is neither changed nor destroyed; in the tables
// from configTable() that is until the program ends.
const ConfigParam* ConfigTable::find(std::string_view field) const {
  for (const ConfigParam& p : params)
    if (sameText(p.field, field)) return &p;
  return nullptr;
}

const ConfigTable& configTable(ConfigKind kind) {
  // All three tables are built together on the first call, whichever kind is asked for. The
  // language makes this initialisation happen once even when threads race for it, and the tables
  // are const afterwards, so the returned reference can be kept.
  static const ConfigTable r = registers(), s = stores(), b = branches();
  // Any kind other than Register and Store gets the branch table, so a new kind needs its own case
  // here and in configKindName().
  return kind == ConfigKind::Register ? r : kind == ConfigKind::Store ? s : b;
}

// Accepts the Portuguese and the English name of each kind. An unknown name throws
// std::invalid_argument with the name quoted, rather than falling back to some kind.
ConfigKind configKindFromName(std::string_view name) {
  if (sameText(name, "caixa") || sameText(name, "register")) return ConfigKind::Register;
  if (sameText(name, "loja") || sameText(name, "store")) return ConfigKind::Store;
  if (sameText(name, "filial") || sameText(name, "branch")) return ConfigKind::Branch;
  throw std::invalid_argument("Tipo de configuração desconhecido: \"" + std::string(name) +
                              "\" (caixa, loja ou filial)");
}

// Gives the Portuguese name, which configKindFromName() accepts, so a kind written out with this
// can be read back.
const char* configKindName(ConfigKind kind) {
  return kind == ConfigKind::Register ? "caixa" : kind == ConfigKind::Store ? "loja" : "filial";
}

// Replaces the value after each "password=" with stars and leaves the rest of the text alone, the
// key's own letter case included. The value runs to the next semicolon or to the end:
// "User=x;Password=abc;App=y" becomes "User=x;Password=***;App=y".
std::string maskConnectionPassword(const std::string& text) {
  // The key in any letter case, as the driver reads it ("password=", "PASSWORD=").
  static const std::string key = "password=";
  auto findKey = [&](const std::string& s, std::size_t from) {
    // Adding to i, rather than subtracting the key's length from the text's, avoids unsigned
    // wraparound. A text of 8 characters is shorter than the 9 of the key, so the loop does not
    // run at all.
    for (std::size_t i = from; i + key.size() <= s.size(); ++i) {
      // Only the text is lowered, so the key itself must stay in lower case. The cast to unsigned
      // char is needed because tolower() is undefined for negative values, which bytes of accented
      // letters can be where char is signed.
      std::size_t k = 0;
      while (k < key.size() && char(std::tolower(static_cast<unsigned char>(s[i + k]))) == key[k]) ++k;
      if (k == key.size()) return i;
    }
    return std::string::npos;
  };
  std::string out = text;
  std::size_t at = 0;
  // Goes on until no key is left, so a text with several passwords has each of them masked, not
  // just the first.
  while ((at = findKey(out, at)) != std::string::npos) {
    std::size_t from = at + key.size();
    std::size_t end = out.find(';', from);
    // The last pair may lack a closing semicolon; its value then reaches the end of the text.
    if (end == std::string::npos) end = out.size();
    // One star a character, not a byte: a password may hold accented letters.
    std::string stars;
    // In UTF-8 the bytes after a character's first have 10 as their top two bits, so they are
    // skipped. "é" is C3 A9: C3 masks to C0 and adds a star, A9 masks to 80 and adds none.
    for (std::size_t i = from; i < end; ++i)
      if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) stars += '*';
    out.replace(from, end - from, stars);
    // The replacement can be shorter than the value, so the position is counted from the stars;
    // the old end could lie past the next key. It also moves on when the value is empty, since
    // from is already beyond the key just found, and so the loop ends.
    at = from + stars.size();
  }
  return out;
}

// A null gives an empty text. A Secret comes back in full here, unmasked; text meant for the
// screen has to come from configDisplayText().
std::string configStoredText(const ConfigParam& p, const Variant& stored) {
  if (stored.isNull()) return {};
  // Converting to a double first gives a number one text form, whatever type the column delivered
  // it in.
  if (p.value == ConfigValue::Number) return numberText(stored.toDouble());
  return stored.toString();
}

// The result is for reading only and cannot be stored back: a Secret has lost its password, and
// several unknown codes may share one fallback text.
std::string configDisplayText(const ConfigParam& p, const Variant& stored) {
  const std::string code = configStoredText(p, stored);
  switch (p.value) {
    case ConfigValue::Text:
    case ConfigValue::Number: return code;
    case ConfigValue::Secret: return maskConnectionPassword(code);
    // A null or empty value stays blank, so an unset option can be told from one set to no. The
    // match is exact: "S" gives "Sim", while "N" and a lower-case "s" both give "Não".
    case ConfigValue::YesNo: return code == "S" ? "Sim" : code.empty() ? "" : "Não";
    // The first matching code wins and letter case counts. For IDUTILTEF, "T" shows "Utiliza TEF
    // Dedicado", and any code not listed shows "Não utiliza TEF".
    case ConfigValue::Mapped:
      for (const ConfigCodeText& c : p.codes)
        if (code == c.code) return c.text;
      return p.fallback;
  }
  // Reached only by a value kind that no case handles; it then shows the stored text unchanged.
  return code;
}
