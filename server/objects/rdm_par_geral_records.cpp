// "Vnd08500.rdmParGeral", records area: clients, consumers, consumption rules, consumer types,
// taxes and product tax rates, product attributes, price percentages, fiscal parameters.
//
// Every "Set" checks what the screens check before a post (a client's price table, a consumer's
// rule, a unique bar code, one tax per product and branch, value ranges) inside the same
// transaction as the write, so another client or a second screen cannot slip past them, and
// refuses the inserts and deletes that the screens never offer for a table.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/data/photo_name.h"
#include "server/change_set.h"
#include "server/objects/rdm_par_geral.h"

namespace {

// ---- tables the "Set" methods write

const TableSpec kCliente{
    "CLIENTE",
    {"CDCLIENTE"},
    {"NRINSJURCLIE", "NMRAZSOCCLIE", "NMFANTCLIE", "IDUTSUBCLIEN", "VRPESUBCLIEN", "VRPEFORPRECO", "IDVERSALDCLI",
     "IDUTSALDCLI", "IDZERSALDCON", "IDCALCDVCLIE", "IDTPIJURCLIE", "CDFILTABPREC", "CDTABEPREC"},
    {"NMFILIAL", "NMTABEPREC"},
    {{"NMFILIAL", 30}, {"NMTABEPREC", 20}},
};

const TableSpec kConsumidor{
    "CONSUMIDOR",
    {"CDCLIENTE", "CDCONSUMIDOR"},
    {"NMCONSUMIDOR", "VRAVIDEBCONS", "VRLIMDEBCONS", "VRPESUBCONS", "VRMESUBCONS", "IDVERSALDCON", "QTACECATCONS",
     "CDREGRACONS"},
    {"NMREGRACONS"},
    {{"NMREGRACONS", 50}},
};

const TableSpec kRegraCons{"REGRACONSUMO", {"CDREGRACONS"}, {}, {}, {}};
const TableSpec kItRegraCons{"ITREGRACONS", {"CDREGRACONS", "CDITREGCONS"}, {}, {}, {{"DSTURNO", 20}}};

const TableSpec kTipoCons{"TIPOCONS", {"CDTIPOCONS"}, {"NMTIPOCONS", "IDREGDUPCATR"}, {}, {}};

// Only the fiscal type of a tax is maintained here; code, abbreviation and name are shown.
const TableSpec kImposto{"IMPOSTO", {"CDIMPOSTO"}, {"IDTPIMPOSFIS"}, {"SGIMPOSTO", "NMIMPOSTO"}, {}};

const TableSpec kAliqImpFis{
    "ALIQIMPFIS",
    {"CDFILIAL", "CDPRODUTO", "CDIMPOSTO"},
    {"VRPEALIMPFIS"},
    {"SGIMPOSTO", "NMIMPOSTO"},
    {{"SGIMPOSTO", 10}, {"NMIMPOSTO", 30}},
};

// The point-of-sale attributes of a product; its codes, name and activity are shown only.
const TableSpec kCadProduto{
    "PRODUTO",
    {"CDPRODUTO"},
    {"CDBARPRODUTO", "NMPRODIMPFIS", "IDPESAPROD", "QTTARAPROD", "IDCOBTXSERV", "NMFOTOPROD", "IDTIPOPROD"},
    {"CDARVPROD", "NMPRODUTO", "IDPRODATIV", "IDPRODATIVPR", "CDPRODINTE", "SGUNIDADE"},
    {{"IDPRODATIV", 1}},
};

const TableSpec kPercAcrProd{
    "PERCACRPROD",
    {"CDFILIAL", "CDPRODUTO"},
    {"VRPERCPREPRO"},
    {"CDARVPROD", "NMPRODUTO"},
    {{"CDARVPROD", 20}, {"NMPRODUTO", 50}},
};

const TableSpec kParFiscal{"PARFISCAL", {"CDPARFISCAL"}, {"DSDIRARQMAG"}, {}, {}};

// ---- reading change sets

// The value of `name` in a row of `delta`; null when the change set does not carry the field.
Variant valueOf(const ChangeSet& delta, const Row& row, const char* name) {
  int i = delta.fieldIndex(name);
  return i < 0 || std::size_t(i) >= row.size() ? Variant() : row[std::size_t(i)];
}

std::string textOf(const ChangeSet& delta, const Row& row, const char* name) {
  Variant v = valueOf(delta, row, name);
  return v.isNull() ? std::string() : v.toString();
}

// The record as it will be stored: the new values of inserted and modified rows.
template <class F>
void forEachWritten(const ChangeSet& delta, F&& f) {
  for (const ChangeRow& r : delta.rows)
    if (r.kind == ChangeKind::Insert || r.kind == ChangeKind::Modify) f(r, r.values);
}

// The stored values of a deleted row: its original values.
template <class F>
void forEachDeleted(const ChangeSet& delta, F&& f) {
  for (const ChangeRow& r : delta.rows)
    if (r.kind == ChangeKind::Delete) f(r.original);
}

// "12 consumidores" / "1 consumidor".
std::string countOf(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

long long countWhere(DbConnection& db, std::string_view sql, const SqlParams& params) {
  DataPacket p = db.query(sql, params);
  return p.rows.empty() || p.rows[0].empty() || p.rows[0][0].isNull() ? 0 : p.rows[0][0].toInt();
}

bool changedField(const ChangeSet& delta, const ChangeRow& r, const char* name) {
  if (r.kind == ChangeKind::Insert) return true;
  int i = delta.fieldIndex(name);
  return i >= 0 && std::size_t(i) < r.changed.size() && r.changed[std::size_t(i)];
}

void refuseKinds(const ChangeSet& delta, bool inserts, bool deletes, const std::string& what) {
  for (const ChangeRow& r : delta.rows) {
    if (inserts && r.kind == ChangeKind::Insert) throw ERequestError(what + " não podem ser incluídos aqui.");
    if (deletes && r.kind == ChangeKind::Delete) throw ERequestError(what + " não podem ser excluídos aqui.");
  }
}

// A one-character option: empty (null) or one of `allowed`.
void checkOption(const ChangeSet& delta, const Row& row, const char* field, std::string_view allowed,
                 bool required = false) {
  std::string v = textOf(delta, row, field);
  if (v.empty()) {
    if (required) throw ERequestError("O campo " + std::string(field) + " deve ser informado.");
    return;
  }
  if (v.size() != 1 || allowed.find(v[0]) == std::string_view::npos)
    throw ERequestError("Valor inválido \"" + v + "\" no campo " + field + ".");
}

bool exists(DbConnection& db, std::string_view sql, const SqlParams& params) {
  return !db.query(sql, params).rows.empty();
}

void requireText(const std::string& value, const char* what) {
  if (value.empty()) throw ERequestError(std::string(what) + " deve ser informado.");
}

// Decimal text of a small positive number ("4"); -1 when it is anything else.
int smallNumber(const std::string& s) {
  if (s.empty() || s.size() > 2) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// ---- clients

DataPacket GetCliente(DbConnection& db) {
  return readPacket(db, kCliente,
                    "SELECT C.CDCLIENTE, C.NRINSJURCLIE, C.NMRAZSOCCLIE, C.NMFANTCLIE, C.IDUTSUBCLIEN, C.VRPESUBCLIEN,"
                    " C.VRPEFORPRECO, C.IDVERSALDCLI, C.IDUTSALDCLI, C.IDZERSALDCON, C.IDCALCDVCLIE, C.IDTPIJURCLIE,"
                    " C.CDFILTABPREC, C.CDTABEPREC, F.NMFILIAL, T.NMTABEPREC"
                    " FROM CLIENTE C"
                    " LEFT JOIN FILIAL F ON F.CDFILIAL = C.CDFILTABPREC"
                    " LEFT JOIN TABEPREC T ON T.CDFILIAL = C.CDFILTABPREC AND T.CDTABEPREC = C.CDTABEPREC"
                    " ORDER BY C.CDCLIENTE");
}

// What still names a record: one count per kind of referring row.
struct UseOf {
  const char* sql;  // SELECT COUNT(*) ... with the key bound as :K
  const char* one;
  const char* many;
  const char* prefix = "";
};

// "2 consumidores e 1 filial em que compra"; empty when nothing names the key.
std::string usesOf(DbConnection& db, const std::string& key, std::initializer_list<UseOf> uses) {
  std::vector<std::string> found;
  for (const UseOf& u : uses)
    if (long long n = countWhere(db, u.sql, {{"K", key}})) found.push_back(u.prefix + countOf(n, u.one, u.many));
  std::string out;
  for (std::size_t i = 0; i < found.size(); ++i) out += (i == 0 ? "" : i + 1 == found.size() ? " e " : ", ") + found[i];
  return out;
}

// A client that other records still name is kept, with a message that says what holds it.
void refuseClientInUse(DbConnection& db, const ChangeSet& delta, const Row& row) {
  const std::string cd = textOf(delta, row, "CDCLIENTE");
  const std::string uses =
      usesOf(db, cd,
             {{"SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = :K", "consumidor", "consumidores"},
              {"SELECT COUNT(*) FROM CLIENFILIAL WHERE CDCLIENTE = :K", "filial em que compra",
               "filiais em que compra"},
              {"SELECT COUNT(*) FROM CCUSCLIE WHERE CDCLIENTE = :K", "centro de custo", "centros de custo"},
              {"SELECT COUNT(*) FROM PARAVEND WHERE CDCLIENTE = :K", "filial", "filiais", "parâmetros de venda de "},
              {"SELECT COUNT(*) FROM PARLOJA WHERE CDCLIENTERAT = :K", "loja", "lojas", "parâmetros de "}});
  if (uses.empty()) return;
  std::string nome = textOf(delta, row, "NMFANTCLIE");
  if (nome.empty()) nome = textOf(delta, row, "NMRAZSOCCLIE");
  throw ERequestError("O cliente " + (nome.empty() ? cd : nome) + " não pode ser excluído: está ligado a " + uses +
                      ". Retire essas ligações antes de excluí-lo.");
}

void SetCliente(DbConnection& db, const ChangeSet& delta) {
  DbTransaction tx(db);
  forEachDeleted(delta, [&](const Row& row) { refuseClientInUse(db, delta, row); });
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) {
    checkOption(delta, row, "IDUTSUBCLIEN", "SN");
    checkOption(delta, row, "IDVERSALDCLI", "SN");
    checkOption(delta, row, "IDUTSALDCLI", "SN");
    checkOption(delta, row, "IDZERSALDCON", "SN");
    checkOption(delta, row, "IDCALCDVCLIE", "12");
    const std::string fil = textOf(delta, row, "CDFILTABPREC"), tab = textOf(delta, row, "CDTABEPREC");
    if (!fil.empty() && !exists(db, "SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :F", {{"F", fil}}))
      throw ERequestError("Filial não cadastrada: " + fil + ".");
    if (!tab.empty() && !exists(db, "SELECT CDTABEPREC FROM TABEPREC WHERE CDFILIAL = :F AND CDTABEPREC = :T",
                                {{"F", fil}, {"T", tab}}))
      throw ERequestError("Tabela de Preço não cadastrada: " + tab + (fil.empty() ? "" : " (filial " + fil + ")") +
                          ".");
  });
  applyChangeSet(db, kCliente, delta);
  tx.commit();
}

// ---- consumers and consumption rules

DataPacket GetConsumidor(DbConnection& db, const std::string& cdCliente) {
  requireText(cdCliente, "Cliente");
  return readPacket(db, kConsumidor,
                    "SELECT C.CDCLIENTE, C.CDCONSUMIDOR, C.NMCONSUMIDOR, C.VRAVIDEBCONS, C.VRLIMDEBCONS, C.VRPESUBCONS,"
                    " C.VRMESUBCONS, C.IDVERSALDCON, C.QTACECATCONS, C.CDREGRACONS, R.NMREGRACONS"
                    " FROM CONSUMIDOR C LEFT JOIN REGRACONSUMO R ON R.CDREGRACONS = C.CDREGRACONS"
                    " WHERE C.CDCLIENTE = :P_CDCLIENTE ORDER BY C.CDCONSUMIDOR",
                    {{"P_CDCLIENTE", cdCliente}});
}

void SetConsumidor(DbConnection& db, const ChangeSet& delta) {
  DbTransaction tx(db);
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) {
    checkOption(delta, row, "IDVERSALDCON", "SN");
    const std::string regra = textOf(delta, row, "CDREGRACONS");
    if (!regra.empty() && !exists(db, "SELECT CDREGRACONS FROM REGRACONSUMO WHERE CDREGRACONS = :R", {{"R", regra}}))
      throw ERequestError("Regra de consumo não cadastrada: " + regra + ".");
  });
  applyChangeSet(db, kConsumidor, delta);
  tx.commit();
}

DataPacket GetRegraCons(DbConnection& db) {
  return readPacket(db, kRegraCons, "SELECT CDREGRACONS, NMREGRACONS FROM REGRACONSUMO ORDER BY CDREGRACONS");
}

DataPacket GetValRegraCons(DbConnection& db, const std::string& cdRegra) {
  return readPacket(db, kRegraCons,
                    "SELECT CDREGRACONS, NMREGRACONS FROM REGRACONSUMO WHERE CDREGRACONS = :P_CDREGRACONS",
                    {{"P_CDREGRACONS", cdRegra}});
}

// An empty rule code (a consumer without a rule) gives an empty packet with the fields.
DataPacket GetItRegraCons(DbConnection& db, const std::string& cdRegra) {
  return readPacket(db, kItRegraCons,
                    "SELECT I.CDREGRACONS, I.CDITREGCONS, I.IDDIASEITREG, I.VRLIMITREG, I.QTLIMITREG, I.HRINIITREG,"
                    " I.HRFIMITREG, I.NRTURNO, I.IDLIEXTITREG, T.DSTURNO"
                    " FROM ITREGRACONS I LEFT JOIN TURNO T ON T.NRTURNO = I.NRTURNO"
                    " WHERE I.CDREGRACONS = :P_CDREGRACONS ORDER BY I.CDITREGCONS",
                    {{"P_CDREGRACONS", cdRegra}});
}

DataPacket GetPesqConsumo(DbConnection& db, const std::string& cdRegra) {
  return readPacket(
      db, kRegraCons,
      "SELECT CDREGRACONS, NMREGRACONS, IDTIPREGCONS FROM REGRACONSUMO WHERE CDREGRACONS = :P_CDREGRACONS",
      {{"P_CDREGRACONS", cdRegra}});
}

// ---- consumer types: changed and removed, never added here

DataPacket GetTipoCons(DbConnection& db) {
  return readPacket(db, kTipoCons, "SELECT CDTIPOCONS, NMTIPOCONS, IDREGDUPCATR FROM TIPOCONS ORDER BY CDTIPOCONS");
}

void SetTipoCons(DbConnection& db, const ChangeSet& delta) {
  refuseKinds(delta, true, false, "Tipos de consumidor");
  DbTransaction tx(db);
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) { checkOption(delta, row, "IDREGDUPCATR", "SN"); });
  // A type still named by consumers or by a branch's sales parameters stays.
  forEachDeleted(delta, [&](const Row& row) {
    const std::string cd = textOf(delta, row, "CDTIPOCONS");
    const std::string uses =
        usesOf(db, cd,
               {{"SELECT COUNT(*) FROM CONSUMIDOR WHERE CDTIPOCONS = :K", "consumidor", "consumidores"},
                {"SELECT COUNT(*) FROM PARAVEND WHERE CDTIPOCONS = :K OR CDTPCONSDUP = :K", "filial", "filiais",
                 "parâmetros de venda de "}});
    if (uses.empty()) return;
    const std::string nome = textOf(delta, row, "NMTIPOCONS");
    throw ERequestError("O tipo de consumidor " + cd + (nome.empty() ? "" : " - " + nome) +
                        " não pode ser excluído: está em uso por " + uses + ".");
  });
  applyChangeSet(db, kTipoCons, delta);
  tx.commit();
}

// ---- taxes

DataPacket GetParaImpo(DbConnection& db) {
  return readPacket(db, kImposto,
                    "SELECT CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDTPIMPOSFIS FROM IMPOSTO ORDER BY CDIMPOSTO");
}

void SetParaImpo(DbConnection& db, const ChangeSet& delta) {
  refuseKinds(delta, true, true, "Impostos");
  forEachWritten(delta,
                 [&](const ChangeRow&, const Row& row) { checkOption(delta, row, "IDTPIMPOSFIS", "TSFNI", true); });
  applyChangeSet(db, kImposto, delta);
}

const char* const kAliqSelect =
    "SELECT A.CDFILIAL, I.SGIMPOSTO, A.VRPEALIMPFIS, A.CDIMPOSTO, A.CDPRODUTO, I.NMIMPOSTO"
    " FROM ALIQIMPFIS A LEFT JOIN IMPOSTO I ON I.CDIMPOSTO = A.CDIMPOSTO"
    " WHERE A.CDFILIAL = :P_CDFILIAL AND A.CDPRODUTO = :P_CDPRODUTO";

DataPacket GetAliqProd(DbConnection& db, const std::string& cdFilial, const std::string& cdProduto) {
  return readPacket(db, kAliqImpFis, std::string(kAliqSelect) + " ORDER BY A.CDIMPOSTO",
                    {{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}});
}

// Field order of the duplicate-tax check: the table's columns, then the tax's names.
DataPacket GetValidImpos(DbConnection& db, const std::string& cdFilial, const std::string& cdProduto,
                         const std::string& cdImposto) {
  return readPacket(db, kAliqImpFis,
                    "SELECT A.CDFILIAL, A.CDPRODUTO, A.VRPEALIMPFIS, A.CDIMPOSTO, I.SGIMPOSTO, I.NMIMPOSTO"
                    " FROM ALIQIMPFIS A LEFT JOIN IMPOSTO I ON I.CDIMPOSTO = A.CDIMPOSTO"
                    " WHERE A.CDFILIAL = :P_CDFILIAL AND A.CDPRODUTO = :P_CDPRODUTO AND A.CDIMPOSTO = :P_CDIMPOSTO",
                    {{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}, {"P_CDIMPOSTO", cdImposto}});
}

constexpr double kMaxAliquota = 999999999999.0;

void SetAliqProd(DbConnection& db, const ChangeSet& delta) {
  std::set<std::pair<std::string, std::string>> touched;
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) {
    Variant v = valueOf(delta, row, "VRPEALIMPFIS");
    double rate = v.isNull() ? 0.0 : v.toDouble();
    if (!std::isfinite(rate) || rate < 0) throw ERequestError("Valor da alíquota não pode ser negativo.");
    if (rate > kMaxAliquota) throw ERequestError("Valor de aliquota acima do limite.");
    touched.emplace(textOf(delta, row, "CDFILIAL"), textOf(delta, row, "CDPRODUTO"));
  });
  DbTransaction tx(db);
  // The table keeps no foreign keys (bulk writes), so the codes of every written row are checked
  // here: an existing branch and tax, and a sellable product that the branch carries.
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) {
    const std::string fil = textOf(delta, row, "CDFILIAL"), prod = textOf(delta, row, "CDPRODUTO"),
                      imp = textOf(delta, row, "CDIMPOSTO");
    if (fil.empty() || !exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :F", {{"F", fil}}))
      throw ERequestError("Filial não cadastrada.");
    if (imp.empty() || !exists(db, "SELECT 1 FROM IMPOSTO WHERE CDIMPOSTO = :I", {{"I", imp}}))
      throw ERequestError("Imposto não cadastrado.");
    const DataPacket p = db.query(
        "SELECT CASE WHEN P.CDNVPRODUTO = (SELECT CAST(COUNT(*) AS VARCHAR(2)) FROM PICTCODIGO WHERE IDTIPOPICT = '0')"
        " THEN 1 ELSE 0 END, (SELECT COUNT(*) FROM PRODFILIAL PF WHERE PF.CDFILIAL = :F AND PF.CDPRODUTO = P.CDPRODUTO)"
        " FROM PRODUTO P WHERE P.CDPRODUTO = :P",
        {{"F", fil}, {"P", prod}});
    if (p.rows.empty()) throw ERequestError("Produto não cadastrado.");
    if (p.rows[0][0].toInt() != 1) throw ERequestError("Produto " + prod + " é um grupo; informe um produto.");
    if (p.rows[0][1].toInt() == 0)
      throw ERequestError("Produto " + prod + " não cadastrado para a filial " + fil + ".");
  });
  applyChangeSet(db, kAliqImpFis, delta);
  // At most one tax per product and branch; checked after the write so that replacing a
  // product's tax (delete and insert in one change set) passes.
  for (const auto& [fil, prod] : touched) {
    DataPacket n =
        db.query("SELECT CDIMPOSTO FROM ALIQIMPFIS WHERE CDFILIAL = :F AND CDPRODUTO = :P", {{"F", fil}, {"P", prod}});
    if (n.rows.size() > 1)
      throw ERequestError("Não é possível cadastrar mais de um imposto por produto (filial " + fil + ", produto " +
                          prod + ").");
  }
  tx.commit();
}

// ---- product attributes

// The products of the branch, ordered by tree code so that each upper node comes just before
// its sub-tree. `levelFilter` is the initial level: the list holds the levels from it down to
// the last one (empty: every level; a level beyond the structure: nothing). Sellable products
// (the last level) are listed only when the branch carries them (PRODFILIAL), so a product
// removed from the branch leaves the list; upper nodes belong to no branch and show
// IDPRODATIV empty. The all-flag is accepted as the screen sends it ("T" or empty) and does not
// lift the branch filter.
WirePacket GetCadProduto(DbConnection& db, const std::string& cdFilial, const std::string& levels,
                         const std::string& levelFilter, const std::string& allFlag) {
  requireText(cdFilial, "Filial");
  const int last = smallNumber(levels);
  if (last < 1 || last > 10)
    throw ERequestError("Número de níveis do código de produto inválido: \"" + levels + "\" (1 a 10).");
  int first = 1;
  if (!levelFilter.empty()) {
    first = smallNumber(levelFilter);
    if (first < 1 || first > 10) throw ERequestError("Nível inicial inválido: \"" + levelFilter + "\" (1 a 10).");
  }
  if (!allFlag.empty() && allFlag != "T")
    throw ERequestError("Indicador de todos os produtos inválido: \"" + allFlag + "\".");

  // The levels as stored (decimal text without leading zeros), bound as a fixed list of ten so
  // that the text never changes; unused places repeat the last level. Past the last level the
  // list is empty but keeps its field definitions.
  SqlParams params{{"P_CDFILIAL", cdFilial}, {"P_ULTIMO", std::to_string(last)}};
  for (int i = 0; i < 10; ++i)
    params.emplace_back("L" + std::to_string(i), std::to_string(first + i <= last ? first + i : last));
  static const std::string kSql =
      "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.CDBARPRODUTO, P.NMPRODIMPFIS, P.IDPESAPROD, P.QTTARAPROD,"
      " F.IDPRODATIV, P.IDPRODATIVPR, P.IDCOBTXSERV, P.NMFOTOPROD, P.CDPRODINTE, P.SGUNIDADE, P.IDTIPOPROD"
      " FROM PRODUTO P LEFT JOIN PRODFILIAL F ON F.CDFILIAL = :P_CDFILIAL AND F.CDPRODUTO = P.CDPRODUTO"
      " WHERE P.CDNVPRODUTO IN (:L0, :L1, :L2, :L3, :L4, :L5, :L6, :L7, :L8, :L9)"
      " AND (F.CDPRODUTO IS NOT NULL OR P.CDNVPRODUTO <> :P_ULTIMO)";
  static const std::string kOrdered = kSql + " ORDER BY P.CDARVPROD";
  static const std::string kNone = kSql + " AND 1 = 0";
  // A chain's list runs to a million rows: read straight into its wire form.
  return readWirePacket(db, kCadProduto, first > last ? kNone : kOrdered, params);
}

void SetCadProduto(DbConnection& db, const ChangeSet& sent) {
  refuseKinds(sent, true, true, "Produtos");
  // A changed photo name follows the one rule of photo names and is stored trimmed; a name
  // stored before the rule existed does not stop a save of the row's other fields.
  ChangeSet delta = sent;
  const int foto = delta.fieldIndex("NMFOTOPROD");
  for (ChangeRow& r : delta.rows) {
    if (foto < 0 || std::size_t(foto) >= r.values.size() || !changedField(delta, r, "NMFOTOPROD")) continue;
    Variant& v = r.values[std::size_t(foto)];
    if (v.isNull()) continue;
    if (const std::string why = photoNameError(v.toString()); !why.empty()) throw ERequestError(why);
    const std::string name = photoNameStored(v.toString());
    v = name.empty() ? Variant() : Variant(name);
  }
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) {
    checkOption(delta, row, "IDPESAPROD", "SN");
    checkOption(delta, row, "IDCOBTXSERV", "SN");
    checkOption(delta, row, "IDTIPOPROD", "0123456789");
    Variant tara = valueOf(delta, row, "QTTARAPROD");
    if (!tara.isNull() && (!std::isfinite(tara.toDouble()) || tara.toDouble() < 0))
      throw ERequestError("A tara do produto não pode ser negativa.");
  });
  DbTransaction tx(db);
  applyChangeSet(db, kCadProduto, delta);
  // A bar code belongs to one product. Checked after the write, so that two products of one
  // change set may trade bar codes and two rows given the same new code are caught.
  forEachWritten(delta, [&](const ChangeRow& r, const Row& row) {
    const std::string bar = textOf(delta, row, "CDBARPRODUTO");
    if (bar.empty() || !changedField(delta, r, "CDBARPRODUTO")) return;
    if (db.query("SELECT CDPRODUTO FROM PRODUTO WHERE CDBARPRODUTO = :B", {{"B", bar}}).rows.size() > 1)
      throw ERequestError("Código de barra já cadastrado: " + bar + ".");
  });
  tx.commit();
}

// ---- price percentages of a branch

// A percentage whose product is gone (stored before products were checked, or the product
// removed since) is still listed, with an empty code and name, so that it can be deleted.
DataPacket getPERCACRPROD(DbConnection& db, const std::string& cdFilial) {
  return readPacket(db, kPercAcrProd,
                    "SELECT P.CDARVPROD, P.NMPRODUTO, A.CDFILIAL, A.CDPRODUTO, A.VRPERCPREPRO"
                    " FROM PERCACRPROD A LEFT JOIN PRODUTO P ON P.CDPRODUTO = A.CDPRODUTO"
                    " WHERE A.CDFILIAL = :P_CDFILIAL ORDER BY COALESCE(P.CDARVPROD, ''), A.CDPRODUTO",
                    {{"P_CDFILIAL", cdFilial}});
}

DataPacket getValPERCACRPROD(DbConnection& db, const std::string& cdFilial, const std::string& cdArvProd) {
  return readPacket(db, kPercAcrProd,
                    "SELECT A.CDPRODUTO FROM PERCACRPROD A JOIN PRODUTO P ON P.CDPRODUTO = A.CDPRODUTO"
                    " WHERE A.CDFILIAL = :P_CDFILIAL AND P.CDARVPROD = :P_CDARVPROD",
                    {{"P_CDFILIAL", cdFilial}, {"P_CDARVPROD", cdArvProd}});
}

// A percentage names a registered branch and product, one per product and branch: the checks run
// in the write's transaction, so the duplicate is answered in words rather than by the key.
void setPERCACRPROD(DbConnection& db, const ChangeSet& delta) {
  forEachWritten(delta, [&](const ChangeRow&, const Row& row) {
    Variant v = valueOf(delta, row, "VRPERCPREPRO");
    if (v.isNull() || v.toDouble() == 0) throw ERequestError("Percentual deve ser informado.");
    if (!std::isfinite(v.toDouble()) || v.toDouble() < 0 || v.toDouble() > 999)
      throw ERequestError("Percentual fora do intervalo de 0 a 999: " + v.toString() + ".");
  });
  DbTransaction tx(db);
  std::set<std::pair<std::string, std::string>> inserted;
  for (const ChangeRow& r : delta.rows) {
    if (r.kind != ChangeKind::Insert) continue;
    const std::string fil = textOf(delta, r.values, "CDFILIAL"), prod = textOf(delta, r.values, "CDPRODUTO");
    if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :F", {{"F", fil}}))
      throw ERequestError("Filial não cadastrada: " + fil + ".");
    if (!exists(db, "SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :P", {{"P", prod}}))
      throw ERequestError("Produto não cadastrado: " + prod + ".");
    if (!inserted.insert({fil, prod}).second ||
        exists(db, "SELECT 1 FROM PERCACRPROD WHERE CDFILIAL = :F AND CDPRODUTO = :P", {{"F", fil}, {"P", prod}}))
      throw ERequestError("Produto já cadastrado (filial " + fil + ", produto " + prod + ").");
  }
  applyChangeSet(db, kPercAcrProd, delta);
  tx.commit();
}

// ---- fiscal parameters: a single row with key "1"

DataPacket GetParFiscal(DbConnection& db) {
  return readPacket(db, kParFiscal, "SELECT CDPARFISCAL, DSDIRARQMAG FROM PARFISCAL ORDER BY CDPARFISCAL");
}

void SetParFiscal(DbConnection& db, const ChangeSet& delta) {
  for (const ChangeRow& r : delta.rows) {
    const Row& row = r.kind == ChangeKind::Delete ? r.original : r.values;
    if (textOf(delta, row, "CDPARFISCAL") != "1")
      throw ERequestError("O parâmetro fiscal tem um único registro, de código 1.");
  }
  applyChangeSet(db, kParFiscal, delta);
}

}  // namespace

void defParGeralRecords(RemoteObject& obj) {
  obj.def("GetCliente", &GetCliente);
  obj.def("SetCliente", &SetCliente);
  obj.def("GetConsumidor", &GetConsumidor);
  obj.def("SetConsumidor", &SetConsumidor);
  obj.def("GetRegraCons", &GetRegraCons);
  obj.def("GetValRegraCons", &GetValRegraCons);
  obj.def("GetItRegraCons", &GetItRegraCons);
  obj.def("GetPesqConsumo", &GetPesqConsumo);
  obj.def("GetTipoCons", &GetTipoCons);
  obj.def("SetTipoCons", &SetTipoCons);
  obj.def("GetParaImpo", &GetParaImpo);
  obj.def("SetParaImpo", &SetParaImpo);
  obj.def("GetAliqProd", &GetAliqProd);
  obj.def("SetAliqProd", &SetAliqProd);
  obj.def("GetValidImpos", &GetValidImpos);
  obj.def("GetCadProduto", &GetCadProduto);
  obj.def("SetCadProduto", &SetCadProduto);
  obj.def("getPERCACRPROD", &getPERCACRPROD);
  obj.def("getValPERCACRPROD", &getValPERCACRPROD);
  obj.def("setPERCACRPROD", &setPERCACRPROD);
  obj.def("GetParFiscal", &GetParFiscal);
  obj.def("SetParFiscal", &SetParFiscal);
}
