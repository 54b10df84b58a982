// "Vnd08500.rdmParGeral", the bulk tools' area: automatic tax registration (a whole range in one
// call, and the per-product calls beside it), automatic product change over a tree-code range
// and the minimum-consumption records of a period.
#include <cmath>
#include <cstdio>

#include "frame/data/photo_name.h"
#include "server/change_set.h"
#include "server/objects/object_support.h"
#include "server/objects/rdm_par_geral.h"

using namespace objsup;

namespace {

const TableSpec kProdValid{"PRODUTO", {"CDPRODUTO"}, {}, {}, {}};
const TableSpec kImposto{"IMPOSTO", {"CDIMPOSTO"}, {}, {}, {}};
const TableSpec kVerifProd{"ALIQIMPFIS", {"CDFILIAL", "CDPRODUTO", "CDIMPOSTO"}, {}, {}, {}};

DataPacket GetProdValid(DbConnection& db, const std::string& cdArvProd) {
  requireText(cdArvProd, "Produto", kArvWidth);
  return readPacket(db, kProdValid,
                    "SELECT CDPRODUTO, CDPRODINTE, NMPRODUTO, SGUNIDADE, CDARVPROD FROM PRODUTO "
                    "WHERE CDARVPROD = :P_CDARVPROD",
                    {{"P_CDARVPROD", cdArvProd}});
}

DataPacket GetImposto(DbConnection& db, const std::string& cdImposto) {
  requireText(cdImposto, "Imposto", 2);
  if (cdImposto.empty())
    return readPacket(db, kImposto,
                      "SELECT CDIMPOSTO, NMIMPOSTO, SGIMPOSTO, IDTPIMPOSFIS FROM IMPOSTO ORDER BY CDIMPOSTO");
  return readPacket(db, kImposto,
                    "SELECT CDIMPOSTO, NMIMPOSTO, SGIMPOSTO, IDTPIMPOSFIS FROM IMPOSTO WHERE CDIMPOSTO = :P_CDIMPOSTO",
                    {{"P_CDIMPOSTO", cdImposto}});
}

DataPacket GetVerifProd(DbConnection& db, const std::string& cdProduto, const std::string& cdFilial) {
  requireCode(cdProduto, "Produto", 10);
  requireCode(cdFilial, "Filial", 4);
  return readPacket(db, kVerifProd,
                    "SELECT CDPRODUTO FROM ALIQIMPFIS WHERE CDPRODUTO = :P_CDPRODUTO AND CDFILIAL = :P_CDFILIAL",
                    {{"P_CDPRODUTO", cdProduto}, {"P_CDFILIAL", cdFilial}});
}

int Delete(DbConnection& db, const std::string& cdFilial, const std::string& cdProduto) {
  requireCode(cdFilial, "Filial", 4);
  requireCode(cdProduto, "Produto", 10);
  return int(db.execute("DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :P_CDFILIAL AND CDPRODUTO = :P_CDPRODUTO",
                        {{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}}));
}

constexpr double kMaxAliquota = 999999999999.0;

// One product at a time; the good path is one statement: the row goes in only for a sellable
// product the branch carries that has no tax in the branch yet (one tax per product and branch)
// and, for a tax of a non-taxed type, with the rate 0. Only a refusal looks for the reason.
void Insert(DbConnection& db, const std::string& cdProduto, const std::string& cdImposto, double rate,
            const std::string& cdFilial) {
  requireCode(cdProduto, "Produto", 10);
  requireCode(cdImposto, "Imposto", 2);
  requireCode(cdFilial, "Filial", 4);
  if (!std::isfinite(rate) || rate < 0) throw ERequestError("Valor de alíquota deve ser maior ou igual a zero.");
  if (rate > kMaxAliquota) throw ERequestError("Alíquota acima do limite.");
  const SqlParams p{{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}, {"P_CDIMPOSTO", cdImposto}, {"P_VR", rate}};
  std::int64_t n = 0;
  try {
    n = db.execute(
        "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) "
        "SELECT F.CDFILIAL, P.CDPRODUTO, I.CDIMPOSTO, CAST(:P_VR AS FLOAT) "
        "FROM FILIAL F, PRODUTO P, IMPOSTO I "
        "WHERE F.CDFILIAL = :P_CDFILIAL AND P.CDPRODUTO = :P_CDPRODUTO AND I.CDIMPOSTO = :P_CDIMPOSTO AND " +
            lastLevelCondition("P") +
            " AND EXISTS (SELECT 1 FROM PRODFILIAL PF WHERE PF.CDFILIAL = :P_CDFILIAL AND PF.CDPRODUTO = :P_CDPRODUTO) "
            "AND (COALESCE(I.IDTPIMPOSFIS, '') IN ('T', 'S', '') OR CAST(:P_VR AS FLOAT) = 0) "
            "AND NOT EXISTS (SELECT 1 FROM ALIQIMPFIS A WHERE A.CDFILIAL = :P_CDFILIAL AND A.CDPRODUTO = :P_CDPRODUTO)",
        p);
  } catch (const EDbError& e) {
    // A concurrent insert of the same key is reported below like any other refusal; any other
    // database error (a lock timeout, a lost connection) is reported as what it is.
    if (e.kind() != DbErrorKind::Duplicate) throw;
  }
  if (n == 1) return;
  const std::string where = " (filial " + cdFilial + ", produto " + cdProduto + ").";
  if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL", {{"P_CDFILIAL", cdFilial}}))
    throw ERequestError("Filial " + cdFilial + " não cadastrada.");
  if (!exists(db, "SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :P_CDPRODUTO", {{"P_CDPRODUTO", cdProduto}}))
    throw ERequestError("Produto " + cdProduto + " não cadastrado.");
  if (!exists(db, "SELECT 1 FROM PRODUTO P WHERE P.CDPRODUTO = :P_CDPRODUTO AND " + lastLevelCondition("P"),
              {{"P_CDPRODUTO", cdProduto}}))
    throw ERequestError("Produto " + cdProduto + " é um grupo; informe um produto.");
  if (!exists(db, "SELECT 1 FROM PRODFILIAL WHERE CDFILIAL = :P_CDFILIAL AND CDPRODUTO = :P_CDPRODUTO",
              {{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}}))
    throw ERequestError("Produto " + cdProduto + " não cadastrado para a filial " + cdFilial + ".");
  if (!exists(db, "SELECT 1 FROM IMPOSTO WHERE CDIMPOSTO = :P_CDIMPOSTO", {{"P_CDIMPOSTO", cdImposto}}))
    throw ERequestError("Imposto " + cdImposto + " não cadastrado.");
  if (exists(db, "SELECT 1 FROM ALIQIMPFIS WHERE CDFILIAL = :P_CDFILIAL AND CDPRODUTO = :P_CDPRODUTO",
             {{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}}))
    throw ERequestError("O produto já tem imposto na filial; exclua-o antes de incluir outro" + where);
  throw ERequestError("Imposto " + cdImposto + " não é tributado: a alíquota deve ser zero" + where);
}

// The automatic tax registration of a range: every product of the branch whose tree code lies in
// the range (the end's sub-tree included) ends with exactly this tax and rate in the branch. Two
// set-based statements in one transaction: all products or none. A tax of a non-taxed type
// takes the rate 0 only, and a tax without a type is refused, as the screen refuses them.
int CadAutImposto(DbConnection& db, const std::string& cdFilial, const std::string& start, const std::string& end,
                  const std::string& cdImposto, double rate) {
  requireCode(cdFilial, "Filial", 4);
  requireCode(cdImposto, "Imposto", 2);
  const ArvRange r = arvRange(start, end);
  if (!std::isfinite(rate) || rate < 0) throw ERequestError("Valor de alíquota deve ser maior ou igual a zero.");
  if (rate > kMaxAliquota) throw ERequestError("Alíquota acima do limite.");
  if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL", {{"P_CDFILIAL", cdFilial}}))
    throw ERequestError("Filial " + cdFilial + " não cadastrada.");
  const DataPacket tax =
      db.query("SELECT IDTPIMPOSFIS FROM IMPOSTO WHERE CDIMPOSTO = :P_CDIMPOSTO", {{"P_CDIMPOSTO", cdImposto}});
  if (tax.rows.empty()) throw ERequestError("Imposto " + cdImposto + " não cadastrado.");
  const std::string type = tax.rows[0][0].isNull() ? std::string() : trim(tax.rows[0][0].toString());
  if (type.empty()) throw ERequestError("O tipo do imposto deve ser parametrizado no parâmetro de vendas.");
  if (type != "T" && type != "S" && rate != 0)
    throw ERequestError("Imposto " + cdImposto + " não é tributado: a alíquota deve ser zero.");

  const SqlParams p{{"P_CDFILIAL", cdFilial}, {"P_INI", r.start}, {"P_FIM", r.end}};
  const std::string range =
      " FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = :P_CDFILIAL"
      " WHERE P.CDARVPROD >= :P_INI AND P.CDARVPROD <= :P_FIM AND " +
      lastLevelCondition("P");
  DbTransaction tx(db);
  std::int64_t n = 0;
  if (db.dialect() == Dialect::PostgreSQL) {
    // The range's products are selected once into a work table of this session (temporary
    // tables are per connection), then both statements read it: PostgreSQL joins it faster than
    // it selects the range twice.
    const SqlParams w{{"P_CDFILIAL", cdFilial}, {"P_CDIMPOSTO", cdImposto}, {"P_VR", rate}};
    db.execute("CREATE TEMPORARY TABLE TMPFAIXAIMP (CDPRODUTO VARCHAR(10) NOT NULL PRIMARY KEY)");
    n = db.execute("INSERT INTO TMPFAIXAIMP (CDPRODUTO) SELECT P.CDPRODUTO" + range, p);
    db.execute(
        "DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :P_CDFILIAL AND CDPRODUTO IN (SELECT CDPRODUTO FROM TMPFAIXAIMP)",
        {{"P_CDFILIAL", cdFilial}});
    db.execute(
        "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) "
        "SELECT F.CDFILIAL, T.CDPRODUTO, I.CDIMPOSTO, CAST(:P_VR AS FLOAT) FROM FILIAL F, IMPOSTO I, TMPFAIXAIMP T"
        " WHERE F.CDFILIAL = :P_CDFILIAL AND I.CDIMPOSTO = :P_CDIMPOSTO",
        w);
    db.execute("DROP TABLE TMPFAIXAIMP");
  } else {
    // SQLite: both statements select the range's products themselves. A work table of them
    // would cost two writes per product (its rows and its key) before the rates' own, which
    // are all the bare registration writes; the DELETE looks only for the rates that exist.
    SqlParams w = p;
    w.emplace_back("P_CDIMPOSTO", cdImposto);
    w.emplace_back("P_VR", rate);
    db.execute(
        "DELETE FROM ALIQIMPFIS WHERE CDFILIAL = :P_CDFILIAL AND CDPRODUTO IN (SELECT P.CDPRODUTO" + range +
            " AND EXISTS (SELECT 1 FROM ALIQIMPFIS A WHERE A.CDFILIAL = :P_CDFILIAL AND A.CDPRODUTO = P.CDPRODUTO))",
        p);
    n = db.execute(
        "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) "
        "SELECT F.CDFILIAL, P.CDPRODUTO, I.CDIMPOSTO, CAST(:P_VR AS FLOAT) FROM FILIAL F, IMPOSTO I, PRODUTO P"
        " JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = :P_CDFILIAL"
        " WHERE F.CDFILIAL = :P_CDFILIAL AND I.CDIMPOSTO = :P_CDIMPOSTO AND P.CDARVPROD >= :P_INI AND P.CDARVPROD <= :P_FIM"
        " AND " +
            lastLevelCondition("P"),
        w);
  }
  if (n == 0) throw ERequestError("Não há produto da filial " + cdFilial + " no intervalo informado.");
  tx.commit();
  return int(n);
}

// The three product changes share the range: sellable products (last level) whose tree code
// lies between the start and the end filled with "z".
int updateRange(DbConnection& db, const std::string& setClause, SqlParams params, const std::string& start,
                const std::string& end, const std::string& levels) {
  const ArvRange r = arvRange(start, end);
  params.emplace_back("P_INI", r.start);
  params.emplace_back("P_FIM", r.end);
  params.emplace_back("P_NIVEL", levelsArg(levels));
  DbTransaction tx(db);
  const auto n = db.execute("UPDATE PRODUTO SET " + setClause +
                                " WHERE CDARVPROD >= :P_INI AND CDARVPROD <= :P_FIM AND CDNVPRODUTO = :P_NIVEL",
                            params);
  tx.commit();
  return int(n);
}

int UpdateProd(DbConnection& db, const std::string& idPesa, double tara, const std::string& start,
               const std::string& end, const std::string& levels) {
  requireYesNo(idPesa, "Pesa produto");
  if (!std::isfinite(tara) || tara < 0) throw ERequestError("Tara do produto deve ser maior ou igual a zero.");
  return updateRange(db, "IDPESAPROD = :P_IDPESAPROD, QTTARAPROD = :P_QTTARAPROD",
                     {{"P_IDPESAPROD", idPesa}, {"P_QTTARAPROD", tara}}, start, end, levels);
}

int UpdCobraTxServ(DbConnection& db, const std::string& idCobra, const std::string& start, const std::string& end,
                   const std::string& levels) {
  requireYesNo(idCobra, "Cobra taxa de serviço");
  return updateRange(db, "IDCOBTXSERV = :P_IDCOBTXSERV", {{"P_IDCOBTXSERV", idCobra}}, start, end, levels);
}

// The photo is a file name inside the register's photo directory, never a path (the rule the
// product grid and the automatic change apply as well). An empty name clears the photo.
Variant photoArg(const std::string& foto) {
  if (const std::string why = photoNameError(foto); !why.empty()) throw ERequestError(why);
  const std::string name = photoNameStored(foto);
  return name.empty() ? Variant() : Variant(name);
}

int UpdfotoProd(DbConnection& db, const std::string& foto, const std::string& start, const std::string& end,
                const std::string& levels) {
  return updateRange(db, "NMFOTOPROD = :P_NMFOTOPROD", {{"P_NMFOTOPROD", photoArg(foto)}}, start, end, levels);
}

// The automatic product change of a range in one call: every ticked change in one UPDATE, so
// a refused value leaves every product as it was. An empty flag leaves weighing and tare or the
// service charge as they are; the photo changes only when its flag is "S" (an empty name
// clears it). Replies with the number of products changed.
int AltAutProduto(DbConnection& db, const std::string& start, const std::string& end, const std::string& levels,
                  const std::string& idPesa, double tara, const std::string& idCobra, const std::string& alteraFoto,
                  const std::string& foto) {
  std::string set;
  SqlParams params;
  auto add = [&](const char* clause) { set += (set.empty() ? "" : ", ") + std::string(clause); };
  if (!idPesa.empty()) {
    requireYesNo(idPesa, "Pesa produto");
    if (!std::isfinite(tara) || tara < 0) throw ERequestError("Tara do produto deve ser maior ou igual a zero.");
    add("IDPESAPROD = :P_IDPESAPROD, QTTARAPROD = :P_QTTARAPROD");
    params.emplace_back("P_IDPESAPROD", idPesa);
    params.emplace_back("P_QTTARAPROD", tara);
  }
  if (!idCobra.empty()) {
    requireYesNo(idCobra, "Cobra taxa de serviço");
    add("IDCOBTXSERV = :P_IDCOBTXSERV");
    params.emplace_back("P_IDCOBTXSERV", idCobra);
  }
  if (!alteraFoto.empty()) {
    requireYesNo(alteraFoto, "Altera foto do produto");
    if (alteraFoto == "S") {
      add("NMFOTOPROD = :P_NMFOTOPROD");
      params.emplace_back("P_NMFOTOPROD", photoArg(foto));
    }
  }
  if (set.empty()) throw ERequestError("Nenhuma alteração informada: marque pesagem, taxa de serviço ou foto.");
  return updateRange(db, set, std::move(params), start, end, levels);
}

// The minimum-consumption screen sends a day as a date or as a day number (days since
// 1899-12-30, the fraction being the time of day); both mean the whole day.
DateTime dayArg(const Variant& v, const char* field) {
  if (v.isDateTime()) return v.toDateTime().date();
  if (v.isInteger() || v.isFloat()) {
    const double n = v.toDouble();
    // 1900-01-01 to 9999-12-31
    if (std::isfinite(n) && n >= 2.0 && n < 2958466.0) {
      constexpr std::int64_t kUnixDay = 25569;  // 1970-01-01
      return DateTime::fromMillis((std::int64_t(std::floor(n)) - kUnixDay) * 86'400'000);
    }
  }
  throw ERequestError(std::string(field) + " inválida: informe uma data.");
}

// Times come as the text of the mask "!90:00" without the colon: "0900", "900" or " 900".
// Returns the four-digit form that is stored.
std::string hhmm(const std::string& t, const char* field) {
  std::string s = trim(t);
  bool ok = s.size() >= 3 && s.size() <= 4;
  for (char c : s) ok = ok && c >= '0' && c <= '9';
  if (ok && s.size() == 3) s = "0" + s;
  const int v = ok ? std::stoi(s) : -1;
  if (!ok || v / 100 > 23 || v % 100 > 59)
    throw ERequestError(std::string(field) + " inválida: \"" + t + "\" (horas e minutos, como 0900 ou 1830).");
  return s;
}

struct ConsumaMinSlot {
  std::string hrIni, hrFim;
  double value;
};

ConsumaMinSlot consumaMinSlot(const std::string& hrIni, const std::string& hrFim, double value) {
  ConsumaMinSlot s{hhmm(hrIni, "Hora inicial"), hhmm(hrFim, "Hora final"), value};
  if (s.hrFim < s.hrIni) throw ERequestError("Hora inicial deve ser menor que a hora final.");
  if (!std::isfinite(value) || value < 0)
    throw ERequestError("Valor da consumação mínima deve ser maior ou igual a zero.");
  return s;
}

std::string dayText(const DateTime& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day(), d.month(), d.year());
  return buf;
}

// Whole days: the period runs from the first day's midnight up to (not including) the midnight
// after the last day.
std::int64_t deletePeriod(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja, DateTime first,
                          DateTime last) {
  return db.execute(
      "DELETE FROM CONSUMAMIN WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA "
      "AND DTCONSUMAMIN >= :P_DTINI AND DTCONSUMAMIN < :P_DTFIM",
      {{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja}, {"P_DTINI", first}, {"P_DTFIM", last.addDays(1)}});
}

void insertDay(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja, DateTime day,
               const ConsumaMinSlot& s) {
  db.execute(
      "INSERT INTO CONSUMAMIN (CDFILIAL, CDLOJA, DTCONSUMAMIN, HRINICONSMIN, HRFIMCONSMIN, VRCONSUMAMIN) "
      "VALUES (:P_CDFILIAL, :P_CDLOJA, :P_DT, :P_HRINI, :P_HRFIM, :P_VR)",
      {{"P_CDFILIAL", cdFilial},
       {"P_CDLOJA", cdLoja},
       {"P_DT", day},
       {"P_HRINI", s.hrIni},
       {"P_HRFIM", s.hrFim},
       {"P_VR", s.value}});
}

int DelConsumamin(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja, const Variant& first,
                  const Variant& last) {
  requireStore(db, cdFilial, cdLoja);
  const DateTime a = dayArg(first, "Data inicial"), b = dayArg(last, "Data final");
  if (b < a) throw ERequestError("Data inicial deve ser menor que a Data Final.");
  DbTransaction tx(db);
  const auto n = deletePeriod(db, cdFilial, cdLoja, a, b);
  tx.commit();
  return int(n);
}

void InsConsumaMin(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja, const Variant& day,
                   const std::string& hrIni, const std::string& hrFim, double value) {
  requireStore(db, cdFilial, cdLoja);
  const DateTime d = dayArg(day, "Data");
  const ConsumaMinSlot s = consumaMinSlot(hrIni, hrFim, value);
  if (exists(db,
             "SELECT 1 FROM CONSUMAMIN WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA "
             "AND DTCONSUMAMIN = :P_DT AND HRINICONSMIN = :P_HRINI",
             {{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja}, {"P_DT", d}, {"P_HRINI", s.hrIni}}))
    throw ERequestError("Consumação mínima já cadastrada para a loja " + cdLoja + " em " + dayText(d) + " às " +
                        s.hrIni + ".");
  insertDay(db, cdFilial, cdLoja, d, s);
}

// The replacement of a period as one transaction: the period's records are removed and one
// record per day written, or, when any day fails, nothing changes and the reply names that day.
// Answers the number of days written.
int RepConsumaMin(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja, const Variant& first,
                  const Variant& last, const std::string& hrIni, const std::string& hrFim, double value) {
  requireStore(db, cdFilial, cdLoja);
  const DateTime a = dayArg(first, "Data inicial"), b = dayArg(last, "Data final");
  if (b < a) throw ERequestError("Data inicial deve ser menor que a Data Final.");
  if (b > a.addDays(3660)) throw ERequestError("Período da consumação mínima acima de dez anos.");
  const ConsumaMinSlot s = consumaMinSlot(hrIni, hrFim, value);
  DbTransaction tx(db);
  deletePeriod(db, cdFilial, cdLoja, a, b);
  int n = 0;
  for (DateTime d = a; d <= b; d = d.addDays(1), ++n) {
    try {
      insertDay(db, cdFilial, cdLoja, d, s);
    } catch (const EDbError& e) {
      // An unclassified engine fault stays one (its text is for the log, not the user).
      if (e.kind() == DbErrorKind::Other) throw;
      std::string why = trim(e.what());
      if (!why.empty() && why.back() != '.') why += '.';
      throw EDbError("Consumação mínima do dia " + dayText(d) + " não gravada: " + why +
                         " Nenhum registro da loja foi alterado.",
                     e.kind());
    }
  }
  tx.commit();
  return n;
}

}  // namespace

void defParGeralBulk(RemoteObject& obj) {
  obj.def("GetProdValid", &GetProdValid);
  obj.def("GetImposto", &GetImposto);
  obj.def("GetVerifProd", &GetVerifProd);
  obj.def("Delete", &Delete);
  obj.def("Insert", &Insert);
  obj.def("CadAutImposto", &CadAutImposto);
  obj.def("UpdateProd", &UpdateProd);
  obj.def("UpdCobraTxServ", &UpdCobraTxServ);
  obj.def("UpdfotoProd", &UpdfotoProd);
  obj.def("AltAutProduto", &AltAutProduto);
  obj.def("DelConsumamin", &DelConsumamin);
  obj.def("InsConsumaMin", &InsConsumaMin);
  obj.def("RepConsumaMin", &RepConsumaMin);
}
