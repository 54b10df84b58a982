// "Vnd08500.rdmParGeral": general parameters, branch sales parameters, cost centres of the
// default client, cash registers (with their configuration-change report) and stores.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "server/audit.h"
#include "server/change_set.h"
#include "server/objects/rdm_par_geral.h"
#include "server/scope.h"

namespace {

// A code argument as stored: empty, or at most `width` characters.
void checkCode(const std::string& value, const char* field, std::size_t width) {
  // Only an upper bound: with width 4, "0001" and "" pass and "00010" is refused. A caller that
  // needs a value must test for empty itself, as requireBranch does. size() counts bytes, so a
  // character stored in several bytes uses up more than one of the width.
  if (value.size() > width)
    throw ERequestError("Código inválido em " + std::string(field) + ": \"" + value + "\" tem mais de " +
                        std::to_string(width) + " caracteres");
}

// The all-flag of a code: "T" every row, empty only the given code.
bool allFlag(const std::string& flag, const char* field) {
  // The comparison is exact: "t" or "F" falls through to the error instead of being taken as one
  // of the two answers.
  if (flag == "T") return true;
  if (flag.empty()) return false;
  throw ERequestError("Indicador \"todos\" inválido em " + std::string(field) + ": \"" + flag +
                      "\" (esperado \"T\" ou vazio)");
}

// ---- general parameters ------------------------------------------------------------------

const TableSpec kParGeral{
    "PARGERAL",
    {"CDPARGERAL"},
    {"CDGROPERPDV", "IDCADPRODCMP"},
    {"DSGRUPOPER"},
    {{"CDPARGERAL", 4}, {"CDGROPERPDV", 2}, {"DSGRUPOPER", 30}, {"IDCADPRODCMP", 1}},
};

// The screen edits the single record and never creates it. A read shows the default record
// without storing it (reads never write, so they work while another writer holds the database);
// the first save stores it, in the save's own transaction.
DataPacket GetParGeral(DbConnection& db) {
  // The second arm of the UNION ALL gives a row only while PARGERAL is empty, so the result is
  // either the stored records or the one default, never both. The outer join keeps the default
  // although its CDGROPERPDV is null; DSGRUPOOPER is then null too.
  return readPacket(db, kParGeral,
                    "SELECT P.CDPARGERAL, P.CDGROPERPDV, G.DSGRUPOPER, P.IDCADPRODCMP FROM "
                    "(SELECT CDPARGERAL, CDGROPERPDV, IDCADPRODCMP FROM PARGERAL UNION ALL "
                    "SELECT '0001', NULL, 'N' WHERE NOT EXISTS (SELECT 1 FROM PARGERAL)) P "
                    "LEFT JOIN GRUPOPER G ON G.CDGRUPOPER = P.CDGROPERPDV ORDER BY P.CDPARGERAL");
}

// Whether the change set edits records as they were read (the shown default record among them).
bool editsRecords(const ChangeSet& delta) {
  // An empty change set gives false, and so does one without a Modify row; SetParGeral then stores
  // no default record.
  return std::any_of(delta.rows.begin(), delta.rows.end(),
                     [](const ChangeRow& r) { return r.kind == ChangeKind::Modify; });
}

// The default row has to be stored before the change set is applied: a user who edits the shown
// '0001' record sends a Modify, and that needs a stored row to update. When PARGERAL already holds
// a record, the insert selects nothing and the edit goes to that record.
void SetParGeral(DbConnection& db, const ChangeSet& delta) {
  DbTransaction tx(db);
  if (editsRecords(delta))
    db.execute(
        "INSERT INTO PARGERAL (CDPARGERAL, IDCADPRODCMP) SELECT '0001', 'N' WHERE NOT EXISTS "
        "(SELECT 1 FROM PARGERAL) ON CONFLICT DO NOTHING");
  // An exception here skips the commit below, so the default row inserted above is not kept on its
  // own without the user's edit.
  applyChangeSet(db, kParGeral, delta);
  tx.commit();
}

// ---- branch sales parameters ---------------------------------------------------------------

const TableSpec kParaVend{
    "PARAVEND",
    {"CDFILIAL"},
    {"CDPRODUTO",    "CDCLIENTE",    "IDATUEST",     "QTDIGCDIDCON", "CDDIGCDIDCON", "IDCONSUMIOBR", "CDPARAVEND",
     "CDEMPRESA",    "CDINSCESTA",   "CDSERIE",      "IDFORMAPRECO", "IDCUSFOPRECO", "IDPRECDIFCOM", "IDORIGVENDA",
     "NRDIAFATVEND", "IDPERDIGCONS", "NRDIASVENDA",  "CDLOJA",       "IDTIPMAPRESU", "CDINSCMUNI",   "IDCRIPTOCONS",
     "QTDIGICOMAND", "CDTIPOCONS",   "CDCCUSCLIE",   "IDPERMARCDUP", "IDALTPRECO",   "CDTPCONSDUP",  "CDGRPRODPDV",
     "NRPOSINICONS", "NRPOSFINCONS", "CDPDVDLLSEG",  "CDPOODLLSEG",  "CDCXADLLSEG",  "IDUTDLLEXSEG", "IDUTSUBTCONS",
     "CDTABEPREC",   "IDIMPCUPFIS",  "VRPEEMITROCO", "DTINITESCONS", "DTINICONSTOT", "IDACRIMPOSTO", "CDOPERADOR"},
    {"NMFILIAL", "NMCCUSCLIE", "NMGRUPPROD", "NRINSJURCLIE", "NMRAZSOCCLIE", "NMPRODUTO", "NMTIPOCONS", "NMTABEPREC",
     "CDARVPROD", "NMLOJA", "DSSERIE", "NMTPCONSDUP", "IDTPIJURCLIE", "NMOPERADOR"},
    {{"CDFILIAL", 4},      {"NMFILIAL", 30},     {"CDPRODUTO", 10},   {"CDCLIENTE", 21},   {"IDATUEST", 1},
     {"CDDIGCDIDCON", 10}, {"IDCONSUMIOBR", 1},  {"CDPARAVEND", 1},   {"CDEMPRESA", 2},    {"CDINSCESTA", 16},
     {"CDSERIE", 5},       {"IDFORMAPRECO", 1},  {"IDCUSFOPRECO", 2}, {"IDPRECDIFCOM", 1}, {"IDORIGVENDA", 1},
     {"NRDIAFATVEND", 2},  {"IDPERDIGCONS", 1},  {"NRDIASVENDA", 3},  {"CDLOJA", 10},      {"IDTIPMAPRESU", 1},
     {"CDINSCMUNI", 16},   {"IDCRIPTOCONS", 1},  {"CDTIPOCONS", 2},   {"CDCCUSCLIE", 10},  {"IDPERMARCDUP", 1},
     {"IDALTPRECO", 1},    {"CDTPCONSDUP", 2},   {"CDGRPRODPDV", 10}, {"CDPDVDLLSEG", 10}, {"CDPOODLLSEG", 10},
     {"CDCXADLLSEG", 10},  {"IDUTDLLEXSEG", 1},  {"IDUTSUBTCONS", 1}, {"NMCCUSCLIE", 40},  {"NMGRUPPROD", 40},
     {"NRINSJURCLIE", 20}, {"NMRAZSOCCLIE", 50}, {"NMPRODUTO", 50},   {"NMTIPOCONS", 20},  {"CDTABEPREC", 3},
     {"NMTABEPREC", 20},   {"CDARVPROD", 20},    {"NMLOJA", 50},      {"DSSERIE", 20},     {"NMTPCONSDUP", 20},
     {"IDTPIJURCLIE", 1},  {"IDIMPCUPFIS", 1},   {"IDACRIMPOSTO", 1}, {"CDOPERADOR", 12},  {"NMOPERADOR", 40}},
};

// The text ends after the joins with a trailing space, so that GetParaVend can append its own
// WHERE and ORDER BY. FILIAL is an inner join: a row whose branch is not there is left out. The
// other joins are outer, so an unknown code only leaves its name null. TIPOCONS is joined twice,
// as TC for CDTIPOCONS and as TD for CDTPCONSDUP, which is why the second name needs the alias
// NMTPCONSDUP.
constexpr const char* kParaVendSelect =
    "SELECT P.CDFILIAL, F.NMFILIAL, P.CDPRODUTO, P.CDCLIENTE, P.IDATUEST, P.QTDIGCDIDCON, P.CDDIGCDIDCON, "
    "P.IDCONSUMIOBR, P.CDPARAVEND, P.CDEMPRESA, P.CDINSCESTA, P.CDSERIE, P.IDFORMAPRECO, P.IDCUSFOPRECO, "
    "P.IDPRECDIFCOM, P.IDORIGVENDA, P.NRDIAFATVEND, P.IDPERDIGCONS, P.NRDIASVENDA, P.CDLOJA, P.IDTIPMAPRESU, "
    "P.CDINSCMUNI, P.IDCRIPTOCONS, P.QTDIGICOMAND, P.CDTIPOCONS, P.CDCCUSCLIE, P.IDPERMARCDUP, P.IDALTPRECO, "
    "P.CDTPCONSDUP, P.CDGRPRODPDV, P.NRPOSINICONS, P.NRPOSFINCONS, P.CDPDVDLLSEG, P.CDPOODLLSEG, P.CDCXADLLSEG, "
    "P.IDUTDLLEXSEG, P.IDUTSUBTCONS, CC.NMCCUSCLIE, GP.NMGRUPPROD, C.NRINSJURCLIE, C.NMRAZSOCCLIE, PR.NMPRODUTO, "
    "TC.NMTIPOCONS, P.CDTABEPREC, TP.NMTABEPREC, PR.CDARVPROD, L.NMLOJA, S.DSSERIE, TD.NMTIPOCONS AS NMTPCONSDUP, "
    "C.IDTPIJURCLIE, P.IDIMPCUPFIS, P.VRPEEMITROCO, P.DTINITESCONS, P.DTINICONSTOT, P.IDACRIMPOSTO, P.CDOPERADOR, "
    "O.NMOPERADOR "
    "FROM PARAVEND P "
    "JOIN FILIAL F ON F.CDFILIAL = P.CDFILIAL "
    "LEFT JOIN CCUSCLIE CC ON CC.CDCLIENTE = P.CDCLIENTE AND CC.CDCCUSCLIE = P.CDCCUSCLIE "
    "LEFT JOIN GRUPPROD GP ON GP.CDGRUPPROD = P.CDGRPRODPDV "
    "LEFT JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE "
    "LEFT JOIN PRODUTO PR ON PR.CDPRODUTO = P.CDPRODUTO "
    "LEFT JOIN TIPOCONS TC ON TC.CDTIPOCONS = P.CDTIPOCONS "
    "LEFT JOIN TIPOCONS TD ON TD.CDTIPOCONS = P.CDTPCONSDUP "
    "LEFT JOIN TABEPREC TP ON TP.CDFILIAL = P.CDFILIAL AND TP.CDTABEPREC = P.CDTABEPREC "
    "LEFT JOIN LOJA L ON L.CDFILIAL = P.CDFILIAL AND L.CDLOJA = P.CDLOJA "
    "LEFT JOIN SERIENF S ON S.CDEMPRESA = P.CDEMPRESA AND S.CDINSCESTA = P.CDINSCESTA "
    "AND S.CDINSCMUNI = P.CDINSCMUNI AND S.CDSERIE = P.CDSERIE "
    "LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERADOR ";

// Every branch without its sales-parameter row gets one with the defaults the screens show
// for an untouched record. Safe to call any number of times, also from several servers at once.
// One statement per missing branch, so that the audit names the branch of each default row
// this call created (a row another caller created meanwhile is left to that caller's entry).
void InsParaVend(DbConnection& db) {
  // The column list, the parameters and the audit entry are all built from these pairs, so a
  // default added here reaches all three.
  static const std::vector<std::pair<const char*, const char*>> kDefaults = {
      {"IDATUEST", "1"},     {"IDCONSUMIOBR", "2"}, {"IDFORMAPRECO", "1"}, {"IDPRECDIFCOM", "N"}, {"IDORIGVENDA", "S"},
      {"IDPERDIGCONS", "N"}, {"IDTIPMAPRESU", "1"}, {"IDCRIPTOCONS", "0"}, {"IDPERMARCDUP", "N"}, {"IDALTPRECO", "2"},
      {"IDUTDLLEXSEG", "1"}, {"IDUTSUBTCONS", "N"}, {"IDACRIMPOSTO", "N"}};
  // This list is only a snapshot: another caller may create some of these rows before the loop
  // gets to them, so the insert repeats the NOT EXISTS test for its own branch.
  const DataPacket missing = db.query(
      "SELECT F.CDFILIAL FROM FILIAL F WHERE NOT EXISTS (SELECT 1 FROM PARAVEND P WHERE P.CDFILIAL = F.CDFILIAL) "
      "ORDER BY F.CDFILIAL");
  // With every branch already having its row, the call ends after one read and writes nothing.
  if (missing.empty()) return;
  std::string cols, values;
  SqlParams params;
  std::vector<AuditedField> fields;
  // Each pass adds one column, one placeholder and the parameter of the same number: the first
  // gives ", IDATUEST", ", :V0" and V0 = "1", the last, with i = 12, ", IDACRIMPOSTO", ", :V12"
  // and V12 = "N". Names and values must stay in step, as the INSERT pairs them by position.
  for (std::size_t i = 0; i < kDefaults.size(); ++i) {
    cols += std::string(", ") + kDefaults[i].first;
    values += ", :V" + std::to_string(i);
    params.emplace_back("V" + std::to_string(i), Variant(kDefaults[i].second));
    // The empty Variant stands in the old-value place, since the row did not exist before.
    fields.push_back({kDefaults[i].first, Variant(), Variant(kDefaults[i].second)});
  }
  // Both lists start with ", ", so they follow CDFILIAL directly. Selecting from FILIAL, rather
  // than inserting plain values, means that a branch deleted since the first query gets no row. ON
  // CONFLICT covers a row that appears between the NOT EXISTS test and the insert.
  const std::string insert = "INSERT INTO PARAVEND (CDFILIAL" + cols + ") SELECT F.CDFILIAL" + values +
                             " FROM FILIAL F WHERE F.CDFILIAL = :P_CDFILIAL AND NOT EXISTS (SELECT 1 FROM PARAVEND P "
                             "WHERE P.CDFILIAL = F.CDFILIAL) ON CONFLICT DO NOTHING";
  for (const Row& r : missing.rows) {
    const std::string branch = r.at(0).toString();
    // A fresh copy for each branch: appending to the shared list would leave the earlier branches'
    // P_CDFILIAL in it.
    SqlParams p = params;
    p.emplace_back("P_CDFILIAL", Variant(branch));
    // Anything but one inserted row means that this call did not create it, so no audit entry may
    // be written for it.
    if (db.execute(insert, p) != 1) continue;
    // Without a current recorder the row is still stored, just without an entry. With one, the key
    // goes in front of a copy of the default fields, so that the entry lists the row's columns in
    // the order of the INSERT.
    if (AuditRecorder* rec = AuditRecorder::current()) {
      std::vector<AuditedField> row = fields;
      row.insert(row.begin(), AuditedField{"CDFILIAL", Variant(), Variant(branch)});
      rec->recordRow("PARAVEND", 'I', "CDFILIAL=" + branch, branch, row);
    }
  }
}

// With the flag "T" the branch code is still checked for length but takes no part in the query.
// With an empty flag an empty code does not mean every branch: it is compared as it is and finds
// only a row whose CDFILIAL is empty.
DataPacket GetParaVend(DbConnection& db, const std::string& cdFilial, const std::string& all) {
  checkCode(cdFilial, "CDFILIAL", 4);
  if (allFlag(all, "P_TCDFILIAL"))
    return readPacket(db, kParaVend, std::string(kParaVendSelect) + "ORDER BY P.CDFILIAL");
  return readPacket(db, kParaVend, std::string(kParaVendSelect) + "WHERE P.CDFILIAL = :P_CDFILIAL ORDER BY P.CDFILIAL",
                    {{"P_CDFILIAL", cdFilial}});
}

// Creates no missing row first, unlike SetParGeral and SetParLoja. GetParaVend shows stored rows
// only, so a branch has a record to edit once InsParaVend has given it one.
void SetParaVend(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, kParaVend, delta); }

// ---- cost centres of a client ----------------------------------------------------------------

const TableSpec kCentCus{"CCUSCLIE",
                         {"CDCLIENTE", "CDCCUSCLIE"},
                         {},
                         {"NMCCUSCLIE"},
                         {{"CDCLIENTE", 21}, {"CDCCUSCLIE", 10}, {"NMCCUSCLIE", 40}}};

// The result carries only the code and the name; the client is the one the caller asked for. A
// client without cost centres, or an unknown one, gives an empty packet and no error.
DataPacket GetCentCus(DbConnection& db, const std::string& cdCliente) {
  checkCode(cdCliente, "CDCLIENTE", 21);
  return readPacket(db, kCentCus,
                    "SELECT CDCCUSCLIE, NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE = :P_CDCLIENTE ORDER BY CDCCUSCLIE",
                    {{"P_CDCLIENTE", cdCliente}});
}

// Looks up a single cost centre by both parts of the key in kCentCus. An empty packet is the
// answer that this client has no such code; nothing is thrown for it.
DataPacket GetValCCust(DbConnection& db, const std::string& cdCliente, const std::string& cdCCusto) {
  checkCode(cdCliente, "CDCLIENTE", 21);
  checkCode(cdCCusto, "CDCCUSCLIE", 10);
  return readPacket(db, kCentCus,
                    "SELECT CDCCUSCLIE, NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE = :P_CDCLIENTE "
                    "AND CDCCUSCLIE = :P_CDCCUSCLIE",
                    {{"P_CDCLIENTE", cdCliente}, {"P_CDCCUSCLIE", cdCCusto}});
}

// ---- cash registers ------------------------------------------------------------------------

const TableSpec kCaixa{
    "CAIXA",
    {"CDFILIAL", "CDCAIXA"},
    {"NMCAIXA",      "CDLOJA",       "VRABERCAIX",   "VRLIMSANGRIA", "IDUTILTEF",    "IDUTILCHEQ",
     "IDPERTROCAOP", "IDEMIRECSANG", "IDEMIRELPROD", "IDCOLETOR",    "IDTIPINFCONS", "IDTPTELAVE",
     "IDIMPVENDCON", "IDVERIFCOTA",  "CDTIPOOPER",   "DSDIRFOTOPR",  "TPEXTFOTOPR",  "DSDIRIMPARQ",
     "DSDIREXPARQ",  "DSDIRBACARQ",  "IDIMPREDZ",    "IDTIPOCAIXA",  "NRCONFTELA",   "IDINFCLIECAI",
     "IDEXIMENDESC", "CDLOJATEF",    "DSENDIPSITEF", "CDTERTEF",     "DSSTRINGCON",  "IDAUTOIMPTAB",
     "IDAUTOIMPVEN", "CDFILICONFTE", "IDTRIBRELPRO", "IDDIGCODPLM",  "DSCAIXAVEN",   "DSCAIXATAB"},
    {"NMTIPOOPER", "NMLOJA", "NMCONFTELA"},
    {{"CDCAIXA", 3},       {"NMCAIXA", 30},      {"CDLOJA", 10},       {"IDUTILTEF", 1},    {"IDUTILCHEQ", 1},
     {"IDPERTROCAOP", 1},  {"IDEMIRECSANG", 1},  {"IDEMIRELPROD", 1},  {"IDCOLETOR", 1},    {"IDTIPINFCONS", 1},
     {"IDTPTELAVE", 1},    {"IDIMPVENDCON", 1},  {"IDVERIFCOTA", 1},   {"CDTIPOOPER", 2},   {"NMTIPOOPER", 30},
     {"NMLOJA", 50},       {"CDFILIAL", 4},      {"DSDIRFOTOPR", 200}, {"TPEXTFOTOPR", 5},  {"DSDIRIMPARQ", 200},
     {"DSDIREXPARQ", 200}, {"DSDIRBACARQ", 200}, {"IDIMPREDZ", 1},     {"IDTIPOCAIXA", 1},  {"NRCONFTELA", 5},
     {"NMCONFTELA", 50},   {"IDINFCLIECAI", 1},  {"IDEXIMENDESC", 1},  {"CDLOJATEF", 8},    {"DSENDIPSITEF", 20},
     {"CDTERTEF", 8},      {"DSSTRINGCON", 500}, {"IDAUTOIMPTAB", 1},  {"IDAUTOIMPVEN", 1}, {"CDFILICONFTE", 4},
     {"IDTRIBRELPRO", 1},  {"IDDIGCODPLM", 1},   {"DSCAIXAVEN", 450},  {"DSCAIXATAB", 450}},
};

// The layout name is looked up in the branch named by CDFILICONFTE, or in the register's own
// branch when that is null. For a register of branch 0001 with CDFILICONFTE 0002 and NRCONFTELA 5,
// NMCONFTELA is the name of layout 5 of branch 0002. The outer joins keep a register in the list
// even when its store, operation type or layout is not found.
DataPacket GetCaixa(DbConnection& db, const std::string& cdFilial) {
  checkCode(cdFilial, "CDFILIAL", 4);
  return readPacket(
      db, kCaixa,
      "SELECT C.CDCAIXA, C.NMCAIXA, C.CDLOJA, C.VRABERCAIX, C.VRLIMSANGRIA, C.IDUTILTEF, C.IDUTILCHEQ, C.IDPERTROCAOP, "
      "C.IDEMIRECSANG, C.IDEMIRELPROD, C.IDCOLETOR, C.IDTIPINFCONS, C.IDTPTELAVE, C.IDIMPVENDCON, C.IDVERIFCOTA, "
      "C.CDTIPOOPER, T.NMTIPOOPER, L.NMLOJA, C.CDFILIAL, C.DSDIRFOTOPR, C.TPEXTFOTOPR, C.DSDIRIMPARQ, C.DSDIREXPARQ, "
      "C.DSDIRBACARQ, C.IDIMPREDZ, C.IDTIPOCAIXA, C.NRCONFTELA, CT.NMCONFTELA, C.IDINFCLIECAI, C.IDEXIMENDESC, "
      "C.CDLOJATEF, C.DSENDIPSITEF, C.CDTERTEF, C.DSSTRINGCON, C.IDAUTOIMPTAB, C.IDAUTOIMPVEN, C.CDFILICONFTE, "
      "C.IDTRIBRELPRO, C.IDDIGCODPLM, C.DSCAIXAVEN, C.DSCAIXATAB "
      "FROM CAIXA C "
      "LEFT JOIN TIPOOPERAC T ON T.CDTIPOOPER = C.CDTIPOOPER "
      "LEFT JOIN LOJA L ON L.CDFILIAL = C.CDFILIAL AND L.CDLOJA = C.CDLOJA "
      "LEFT JOIN CONFTELA CT ON CT.CDFILIAL = COALESCE(C.CDFILICONFTE, C.CDFILIAL) AND CT.NRCONFTELA = C.NRCONFTELA "
      "WHERE C.CDFILIAL = :P_CDFILIAL ORDER BY C.CDCAIXA",
      {{"P_CDFILIAL", cdFilial}});
}

// A connection string read masked ("Password=***") keeps the stored passwords when it comes back:
// a mask is never written over the real value, edited or not.
void keepStoredPasswords(DbConnection& db, ChangeSet& cs) {
  // The change set may carry its columns in any order, so the three positions are found by name;
  // -1 means that the column was not sent.
  const int col = cs.fields.empty() ? -1 : [&] {
    for (std::size_t i = 0; i < cs.fields.size(); ++i)
      if (sameText(cs.fields[i].name, "DSSTRINGCON")) return int(i);
    return -1;
  }();
  const int fil = [&] {
    for (std::size_t i = 0; i < cs.fields.size(); ++i)
      if (sameText(cs.fields[i].name, "CDFILIAL")) return int(i);
    return -1;
  }();
  const int cx = [&] {
    for (std::size_t i = 0; i < cs.fields.size(); ++i)
      if (sameText(cs.fields[i].name, "CDCAIXA")) return int(i);
    return -1;
  }();
  // The string column is what gets restored and the two keys find its stored row, so a set that
  // lacks one of the three is passed on as it came.
  if (col < 0 || fil < 0 || cx < 0) return;
  const std::size_t c = std::size_t(col);
  for (ChangeRow& r : cs.rows) {
    // Only an edited row has a stored string to go back to, and a null value holds no mask. The
    // size test comes before the access, so a row with fewer values than fields is not read past
    // its end.
    if (r.kind != ChangeKind::Modify || c >= r.values.size() || r.values[c].isNull()) continue;
    // An update writes and matches only its changed columns: an untouched one is neither.
    if (c < r.changed.size() && !r.changed[c]) continue;
    const std::string edited = r.values[c].toString();
    // The mask counts only directly after "=", so the same characters elsewhere in the string
    // cause no lookup. A string whose passwords were all typed anew is left as typed.
    if (edited.find(std::string("=") + kMaskedPassword) == std::string::npos) continue;
    // The row is searched by its original key values: if the same edit also changes CDFILIAL or
    // CDCAIXA, the database still holds the row under the old ones.
    const DataPacket now =
        db.query("SELECT DSSTRINGCON FROM CAIXA WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA",
                 {{"P_CDFILIAL", r.original[std::size_t(fil)]}, {"P_CDCAIXA", r.original[std::size_t(cx)]}});
    if (now.rows.empty() || now.rows[0][0].isNull()) continue;
    const std::string stored = now.rows[0][0].toString();
    // For example, a stored "Server=A;Password=abc" edited as "Server=B;Password=***" becomes
    // "Server=B;Password=abc". If someone else changed the stored string since it was read, its
    // masked form may no longer equal the original; the original then stays as it was read, so
    // that the conflict check can still see the difference.
    r.values[c] = Variant(restorePasswords(edited, stored));
    // The masked original it was read as stands for the stored value in the conflict check.
    if (!r.original[c].isNull() && r.original[c].toString() == maskPasswords(stored)) r.original[c] = Variant(stored);
    // When the restored text equals the original, nothing was really edited; clearing the flag
    // keeps the column out of both the update and its conflict check.
    if (c < r.changed.size() && r.values[c] == r.original[c]) r.changed[c] = false;
  }
}

// Works on a copy because delta is const. The passwords must be restored before applyChangeSet
// runs, or the mask itself would be written to DSSTRINGCON.
void SetCaixa(DbConnection& db, const ChangeSet& delta) {
  ChangeSet cs = delta;
  keepStoredPasswords(db, cs);
  applyChangeSet(db, kCaixa, cs);
}

// An associated-register list sent by the register page: the multi-pick dialog's key-list form
// (",002,005,": a leading "," and each three-character code followed by ","), or empty.
void checkRegisterList(const std::string& list) {
  // 450 is the width of DSCAIXAVEN and DSCAIXATAB in kCaixa. A list of n codes takes 4n + 1
  // characters, so the longest well-formed list that fits has 112 codes and 449 characters.
  if (list.size() > 450) throw ERequestError("Lista de caixas associados inválida: mais de 450 caracteres");
  if (list.empty()) return;
  // ",002,005," has 9 characters, 4 * 2 + 1. The minimum of 5 is one code with its commas; it also
  // refuses a lone ",", which would pass the remainder test, and guards the access to list[0].
  bool ok = list.size() >= 5 && list.size() % 4 == 1 && list[0] == ',';
  // Each step covers one code and its closing comma: in ",002,005," at is 1 and then 5, and the
  // commas are at 4 and 8. The remainder test above guarantees that at + 3 stays inside the text.
  // The cast is needed because isalnum is undefined for a negative char, such as a byte of an
  // accented letter.
  for (std::size_t at = 1; ok && at < list.size(); at += 4)
    ok = list[at + 3] == ',' && std::all_of(list.begin() + std::ptrdiff_t(at), list.begin() + std::ptrdiff_t(at + 3),
                                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  if (!ok)
    throw ERequestError("Lista de caixas associados inválida: \"" + list +
                        "\" (esperado \",\" e cada código de 3 caracteres seguido de \",\")");
}

// Tests go from cheap to costly: length, then empty, then the query. It runs before both kinds of
// configuration change, so their updates can rely on the branch being there.
void requireBranch(DbConnection& db, const std::string& cdFilial) {
  checkCode(cdFilial, "CDFILIAL", 4);
  if (cdFilial.empty()) throw ERequestError("Filial deve ser informada.");
  if (db.query("SELECT 1 FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL", {{"P_CDFILIAL", cdFilial}}).empty())
    throw ERequestError("Filial " + cdFilial + " não cadastrada.");
}

// Kind 1: a register's associated registers were chosen again. The change is recorded on the
// posted register, so that the register software reads its associations again; no list is
// rewritten. The call names no register: the posted one is the register of the branch whose
// stored table-import list is this text (a register holding the very same list is marked with
// it, which only makes it read its unchanged list again). An empty list names no register.
void configAssociated(DbConnection& db, const std::string& cdFilial, const std::string& list) {
  // The format is checked first, but checkRegisterList accepts an empty list, so the return below
  // is what keeps an empty text from matching registers whose DSCAIXATAB is empty.
  checkRegisterList(list);
  if (list.empty()) return;
  // The match is on the whole text, so ",005,002," does not find a register that stores
  // ",002,005,". The new list must therefore be saved before this call. If no register holds it,
  // no row is updated and no error is raised.
  db.execute(
      "UPDATE CAIXA SET IDTPALTCONF = '1', DTALTCONFCX = :P_DT WHERE CDFILIAL = :P_CDFILIAL AND DSCAIXATAB = :P_LISTA",
      {{"P_DT", DateTime::now()}, {"P_CDFILIAL", cdFilial}, {"P_LISTA", list}});
}

// Kind 2: the register's screen layout was changed. The register software reloads its layout
// when it sees the change recorded on its row; a layout that does not exist is refused.
void configLayout(DbConnection& db, const std::string& cdFilial, const std::string& cdCaixa) {
  // Only the length is checked here; an empty or unknown code finds no row and ends in the "não
  // cadastrado" error below.
  checkCode(cdCaixa, "CDCAIXA", 3);
  // Two columns of the same name come back: r[0] is the layout number stored on the register, r[1]
  // the one found in CONFTELA, null when there is none. NULLIF turns an empty CDFILICONFTE into
  // null, so that COALESCE falls back to the register's own branch.
  DataPacket reg = db.query(
      "SELECT C.NRCONFTELA, CT.NRCONFTELA FROM CAIXA C LEFT JOIN CONFTELA CT "
      "ON CT.CDFILIAL = COALESCE(NULLIF(C.CDFILICONFTE, ''), C.CDFILIAL) AND CT.NRCONFTELA = C.NRCONFTELA "
      "WHERE C.CDFILIAL = :P_CDFILIAL AND C.CDCAIXA = :P_CDCAIXA",
      {{"P_CDFILIAL", cdFilial}, {"P_CDCAIXA", cdCaixa}});
  // Because CONFTELA is an outer join, an empty result can only mean that the register itself is
  // missing; a missing layout still gives a row and is told apart below.
  if (reg.empty()) throw ERequestError("Caixa " + cdCaixa + " não cadastrado na filial " + cdFilial + ".");
  const Row& r = reg.rows.front();
  // A register without a layout (null, or the blank text an older screen stored) has none to check.
  if (!r[0].isNull() && r[0].toString().find_first_not_of(' ') != std::string::npos && r[1].isNull())
    throw ERequestError("Não é possível cadastrar a configuração " + r[0].toString() + " para o caixa " + cdCaixa +
                        ".");
  // Reached also by a register without a layout, so removing the layout is recorded as a change
  // too. The stored '2' is the kind of the call, as configAssociated stores '1'.
  db.execute(
      "UPDATE CAIXA SET IDTPALTCONF = '2', DTALTCONFCX = :P_DT WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA",
      {{"P_DT", DateTime::now()}, {"P_CDFILIAL", cdFilial}, {"P_CDCAIXA", cdCaixa}});
}

// The meaning of text depends on kind: the associated-register list for 1, the register code for
// 2. The kind is tested first, so a wrong one is refused before any query runs.
void setConfigCaixa(DbConnection& db, const std::string& cdFilial, const std::string& text, std::int64_t kind) {
  if (kind != 1 && kind != 2)
    throw ERequestError("Tipo de alteração de configuração inválido: " + std::to_string(kind) + " (1 ou 2)");
  requireBranch(db, cdFilial);
  // Here kind can only be 1 or 2, so the else stands for 2. A further kind would need its own case
  // here as well as in the test above.
  if (kind == 1) configAssociated(db, cdFilial, text);
  else configLayout(db, cdFilial, text);
}

// ---- stores --------------------------------------------------------------------------------

const TableSpec kParLoja{
    "PARLOJA",
    {"CDFILIAL", "CDLOJA"},
    {"DSDIRUNIARQ",  "IDCONTCVALE",  "NRDIAVALCVAL", "CDALMOXARIFE", "CDLOCALESTOQ", "IDTIPOIMPDEL", "IDPORTIMPDEL",
     "IDEXPORTCDS",  "CDTABEPREC",   "IDCOMANDAVEN", "IDCOUVERART",  "CDPRODCOUVER", "IDCONSUMAMIN", "CDPRODCONSUM",
     "CDPRODCONSUF", "IDLUGARMESA",  "IDCOMISVENDA", "VRCOMISVENDA", "IDRATEIOCOMI", "CDCLIENTERAT", "IDUTIVENDPAD",
     "CDVENDPADRAO", "NRMINSEMCONS", "NRMESAPADRAO", "IDCONTROPROD", "CDPRODCOMVEN", "IDTIPCOBRA",   "IDSOLOBSPED",
     "CDGRPOCORPED", "IDSOLOBSCAN",  "CDGRPOCORCAN", "CDCENTCUST"},
    {"NMLOJA",       "DSALMOXARIFE",    "DSLOCALESTOQ", "NMTABEPREC",  "NMRAZSOCRATE", "IDTPIJURRATE", "CDARVCONSUM",
     "NMPRODCONSUM", "CDARVCONSUF",     "NMPRODCONSUF", "CDARVCOUVER", "NMPRODCOUVER", "NMRAZSOCVEN",  "NMMESA",
     "NRINSJURRATE", "CDARVPRODCOMVEN", "NMPRODCOMVEN", "NMOBSARVPED", "NMOBSARVCAN",  "NMCENTCUST"},
    {{"CDLOJA", 10},       {"NMLOJA", 50},       {"CDFILIAL", 4},         {"DSDIRUNIARQ", 200}, {"IDCONTCVALE", 1},
     {"CDALMOXARIFE", 6},  {"DSALMOXARIFE", 30}, {"CDLOCALESTOQ", 6},     {"DSLOCALESTOQ", 30}, {"IDTIPOIMPDEL", 1},
     {"IDPORTIMPDEL", 1},  {"IDEXPORTCDS", 1},   {"NRDIAVALCVAL", 3},     {"CDTABEPREC", 3},    {"NMTABEPREC", 20},
     {"IDCOMANDAVEN", 1},  {"IDCOUVERART", 1},   {"CDPRODCOUVER", 10},    {"IDCONSUMAMIN", 1},  {"CDPRODCONSUM", 10},
     {"CDPRODCONSUF", 10}, {"IDLUGARMESA", 1},   {"IDRATEIOCOMI", 1},     {"CDCLIENTERAT", 21}, {"NMRAZSOCRATE", 50},
     {"IDTPIJURRATE", 1},  {"CDARVCONSUM", 20},  {"NMPRODCONSUM", 50},    {"CDARVCONSUF", 20},  {"NMPRODCONSUF", 50},
     {"CDARVCOUVER", 20},  {"NMPRODCOUVER", 50}, {"IDUTIVENDPAD", 1},     {"CDVENDPADRAO", 4},  {"NMRAZSOCVEN", 50},
     {"IDCOMISVENDA", 1},  {"NRMINSEMCONS", 2},  {"NMMESA", 30},          {"NRMESAPADRAO", 4},  {"IDCONTROPROD", 1},
     {"NRINSJURRATE", 20}, {"CDPRODCOMVEN", 10}, {"CDARVPRODCOMVEN", 20}, {"NMPRODCOMVEN", 50}, {"IDTIPCOBRA", 1},
     {"IDSOLOBSPED", 1},   {"CDGRPOCORPED", 2},  {"NMOBSARVPED", 30},     {"IDSOLOBSCAN", 1},   {"CDGRPOCORCAN", 2},
     {"NMOBSARVCAN", 30},  {"CDCENTCUST", 4},    {"NMCENTCUST", 40}},
};

// Stores the default parameter row of each store of the branch that has none.
void createParLojaRows(DbConnection& db, const std::string& cdFilial) {
  // The row stored here must be the same as the one GetParLoja shows for a store without
  // parameters: IDCOMANDAVEN '2' and the rest null. If the two differed, a first edit of such a
  // store would carry original values that the new row does not hold. Stores that already have a
  // row are left alone, so repeated calls add nothing.
  db.execute(
      "INSERT INTO PARLOJA (CDFILIAL, CDLOJA, IDCOMANDAVEN) SELECT L.CDFILIAL, L.CDLOJA, '2' FROM LOJA L "
      "WHERE L.CDFILIAL = :P_CDFILIAL AND NOT EXISTS (SELECT 1 FROM PARLOJA P WHERE P.CDFILIAL = L.CDFILIAL "
      "AND P.CDLOJA = L.CDLOJA) ON CONFLICT DO NOTHING",
      {{"P_CDFILIAL", cdFilial}});
}

// One row per store of the branch; a store without its parameter row shows the default row
// (IDCOMANDAVEN '2', the rest empty), which the first save stores.
DataPacket GetParLoja(DbConnection& db, const std::string& cdFilial) {
  // The query starts from LOJA and takes CDLOJA and CDFILIAL from it, so the key is filled even
  // where PARLOJA has no row, and the first save can find its store. The CASE tests P.CDLOJA, not
  // IDCOMANDAVEN itself: a stored row whose IDCOMANDAVEN is null is still shown as null. PRODUTO
  // is joined four times, once for each product code, hence the aliased names.
  checkCode(cdFilial, "CDFILIAL", 4);
  return readPacket(
      db, kParLoja,
      "SELECT L.CDLOJA, L.NMLOJA, L.CDFILIAL, P.DSDIRUNIARQ, P.IDCONTCVALE, P.CDALMOXARIFE, A.DSALMOXARIFE, "
      "P.CDLOCALESTOQ, LE.DSLOCALESTOQ, P.IDTIPOIMPDEL, P.IDPORTIMPDEL, P.IDEXPORTCDS, P.NRDIAVALCVAL, P.CDTABEPREC, "
      "T.NMTABEPREC, CASE WHEN P.CDLOJA IS NULL THEN '2' ELSE P.IDCOMANDAVEN END AS IDCOMANDAVEN, P.IDCOUVERART, P.CDPRODCOUVER, P.IDCONSUMAMIN, P.CDPRODCONSUM, P.CDPRODCONSUF, "
      "P.IDLUGARMESA, P.IDRATEIOCOMI, P.CDCLIENTERAT, P.VRCOMISVENDA, CR.NMRAZSOCCLIE AS NMRAZSOCRATE, "
      "CR.IDTPIJURCLIE AS IDTPIJURRATE, PM.CDARVPROD AS CDARVCONSUM, PM.NMPRODUTO AS NMPRODCONSUM, "
      "PF.CDARVPROD AS CDARVCONSUF, PF.NMPRODUTO AS NMPRODCONSUF, PC.CDARVPROD AS CDARVCOUVER, "
      "PC.NMPRODUTO AS NMPRODCOUVER, P.IDUTIVENDPAD, P.CDVENDPADRAO, V.NMRAZSOCVEN, P.IDCOMISVENDA, P.NRMINSEMCONS, "
      "M.NMMESA, P.NRMESAPADRAO, P.IDCONTROPROD, CR.NRINSJURCLIE AS NRINSJURRATE, P.CDPRODCOMVEN, "
      "PV.CDARVPROD AS CDARVPRODCOMVEN, PV.NMPRODUTO AS NMPRODCOMVEN, P.IDTIPCOBRA, P.IDSOLOBSPED, P.CDGRPOCORPED, "
      "GP.DSGRPOCOR AS NMOBSARVPED, P.IDSOLOBSCAN, P.CDGRPOCORCAN, GC.DSGRPOCOR AS NMOBSARVCAN, P.CDCENTCUST, "
      "CC.NMCENTCUST "
      "FROM LOJA L "
      "LEFT JOIN PARLOJA P ON P.CDFILIAL = L.CDFILIAL AND P.CDLOJA = L.CDLOJA "
      "LEFT JOIN ALMOXARIFADO A ON A.CDFILIAL = P.CDFILIAL AND A.CDALMOXARIFE = P.CDALMOXARIFE "
      "LEFT JOIN LOCALESTOQUE LE ON LE.CDFILIAL = P.CDFILIAL AND LE.CDALMOXARIFE = P.CDALMOXARIFE "
      "AND LE.CDLOCALESTOQ = P.CDLOCALESTOQ "
      "LEFT JOIN TABEPREC T ON T.CDFILIAL = P.CDFILIAL AND T.CDTABEPREC = P.CDTABEPREC "
      "LEFT JOIN CLIENTE CR ON CR.CDCLIENTE = P.CDCLIENTERAT "
      "LEFT JOIN PRODUTO PM ON PM.CDPRODUTO = P.CDPRODCONSUM "
      "LEFT JOIN PRODUTO PF ON PF.CDPRODUTO = P.CDPRODCONSUF "
      "LEFT JOIN PRODUTO PC ON PC.CDPRODUTO = P.CDPRODCOUVER "
      "LEFT JOIN PRODUTO PV ON PV.CDPRODUTO = P.CDPRODCOMVEN "
      "LEFT JOIN VENDEDOR V ON V.CDVENDEDOR = P.CDVENDPADRAO "
      "LEFT JOIN MESA M ON M.CDFILIAL = P.CDFILIAL AND M.CDLOJA = P.CDLOJA AND M.NRMESA = P.NRMESAPADRAO "
      "LEFT JOIN GRUPOCOR GP ON GP.CDGRPOCOR = P.CDGRPOCORPED "
      "LEFT JOIN GRUPOCOR GC ON GC.CDGRPOCOR = P.CDGRPOCORCAN "
      "LEFT JOIN CENTCUST CC ON CC.CDCENTCUST = P.CDCENTCUST "
      "WHERE L.CDFILIAL = :P_CDFILIAL ORDER BY L.CDLOJA",
      {{"P_CDFILIAL", cdFilial}});
}

// An edited store may have been shown from the default row alone, so the missing rows are stored
// first and the change set is applied to them after. Both steps share one transaction: if the
// change set fails, the commit is not reached and the new default rows are not kept.
void SetParLoja(DbConnection& db, const ChangeSet& delta) {
  DbTransaction tx(db);
  // A set, so that many edits in one branch lead to a single insert: ten changed stores of branch
  // 0001 call createParLojaRows once.
  std::set<std::string> branches;
  // The branch is taken from the original values, which are the key the row was read with. Rows
  // other than Modify need no default row. An original that is not text, null included, is
  // skipped, because std::get would throw on it. Without the CDFILIAL column no branch is
  // collected and the change set is applied directly.
  if (const int f = delta.fieldIndex("CDFILIAL"); f >= 0)
    for (const ChangeRow& r : delta.rows)
      if (r.kind == ChangeKind::Modify && std::size_t(f) < r.original.size() && r.original[f].isString())
        branches.insert(std::get<std::string>(r.original[f].storage()));
  // This fills in all stores of the branch that lack a row, not just the edited ones; the others
  // get the values the screen already showed for them.
  for (const std::string& b : branches) createParLojaRows(db, b);
  applyChangeSet(db, kParLoja, delta);
  tx.commit();
}

// The empty fourth list is where the other tables name the columns that their queries take from
// joined tables; this one reads PARAMFILIAL alone.
const TableSpec kParamFilial{"PARAMFILIAL",
                             {"CDFILIAL"},
                             {"IDUTILALMOX", "IDUTILLCESTQ"},
                             {},
                             {{"CDFILIAL", 4}, {"IDUTILALMOX", 1}, {"IDUTILLCESTQ", 1}}};

// A branch without a PARAMFILIAL row gives an empty packet: no default is made up for it, unlike
// in GetParGeral and GetParLoja, so the caller has to handle having no record.
DataPacket GetParamFilial(DbConnection& db, const std::string& cdFilial) {
  checkCode(cdFilial, "CDFILIAL", 4);
  return readPacket(db, kParamFilial,
                    "SELECT CDFILIAL, IDUTILALMOX, IDUTILLCESTQ FROM PARAMFILIAL WHERE CDFILIAL = :P_CDFILIAL",
                    {{"P_CDFILIAL", cdFilial}});
}

}  // namespace

// The quoted names are separate from the C++ names: a function can be renamed freely, but its text
// has to stay the same for those who call it by that name. Helpers such as requireBranch and
// createParLojaRows are not defined on the object and are reached only through these methods.
void defParGeralBranch(RemoteObject& obj) {
  obj.def("GetParGeral", &GetParGeral);
  obj.def("SetParGeral", &SetParGeral);
  obj.def("InsParaVend", &InsParaVend);
  obj.def("GetParaVend", &GetParaVend);
  obj.def("SetParaVend", &SetParaVend);
  obj.def("GetCentCus", &GetCentCus);
  obj.def("GetValCCust", &GetValCCust);
  obj.def("GetCaixa", &GetCaixa);
  obj.def("SetCaixa", &SetCaixa);
  obj.def("setConfigCaixa", &setConfigCaixa);
  obj.def("GetParLoja", &GetParLoja);
  obj.def("SetParLoja", &SetParLoja);
  obj.def("GetParamFilial", &GetParamFilial);
}
