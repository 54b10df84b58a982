// "Vnd08500.rdmProdutoLoja": the products each store sells and where each product's order
// ticket is printed (port, printer address, cancel-print flag).
#include "server/change_set.h"
#include "server/objects/object_support.h"
#include "server/registry.h"

using namespace objsup;

namespace {

const TableSpec kFilial{"FILIAL", {"CDFILIAL"}, {}, {}, {}};
const TableSpec kLoja{"LOJA", {"CDFILIAL", "CDLOJA"}, {}, {}, {}};
// CHAVE is not read from a column of that name: kProdLojaSelect produces it as an alias, a second
// copy of CDPRODUTO, so the name here and the alias there have to match.
const TableSpec kProdLoja{"PRODLOJA", {"CDFILIAL", "CDLOJA", "CDPRODUTO"}, {}, {}, {{"CHAVE", 10}}};

// Ends inside its WHERE clause on purpose: getProdLoja appends an ORDER BY and getValProdLoja
// appends one more AND condition. An ORDER BY or a closing clause added here would break the
// second use. Both callers must bind P_CDFILIAL and P_CDLOJA.
constexpr const char* kProdLojaSelect =
    "SELECT PL.CDPRODUTO AS CHAVE, PL.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, PL.CDPORIMPPROD, PL.DSENDIMPPROD, "
    "PL.IDIMPCANITEM FROM PRODLOJA PL JOIN PRODUTO P ON P.CDPRODUTO = PL.CDPRODUTO "
    "WHERE PL.CDFILIAL = :P_CDFILIAL AND PL.CDLOJA = :P_CDLOJA";

// "0" (no printer), "LPT1" to "LPT9" or "COM1" to "COM6".
void requirePort(const std::string& port) {
  // The size test comes first, so port[3] is read only when it exists. It also limits the number
  // to one digit: "LPT9" passes, while "LPT10" has five characters and "LPT0" falls below '1', so
  // both are refused. Lower case does not match either.
  const bool lpt = port.size() == 4 && port.compare(0, 3, "LPT") == 0 && port[3] >= '1' && port[3] <= '9';
  const bool com = port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '6';
  if (port != "0" && !lpt && !com)
    throw ERequestError("Porta de impressão inválida: \"" + port + "\" (0, LPT1 a LPT9 ou COM1 a COM6).");
}

// Meant to be filled by printSettings, which checks the values first; the struct itself enforces
// nothing.
struct PrintSettings {
  std::string port, address, cancel;
};
// Shared by the three methods that write print settings, so they accept the same values. The empty
// port is tested apart from requirePort only to give a clearer message. The address is trimmed
// before its length is checked, so outer spaces do not count towards the 100, and an address of
// blanks comes out empty. The port is not trimmed: " LPT1" is refused.
PrintSettings printSettings(const std::string& port, const std::string& address, const std::string& cancel) {
  if (port.empty()) throw ERequestError("Porta de impressão deve ser informada.");
  requirePort(port);
  PrintSettings s{port, trim(address), cancel};
  requireText(s.address, "Endereço da impressora", 100);
  requireYesNo(cancel, "Imprime cancelamento");
  return s;
}

class RdmProdutoLoja : public RemoteObject {
 public:
  // The published names are plain strings, independent of the C++ names: renaming a method here
  // leaves the name that callers use unchanged.
  RdmProdutoLoja() : RemoteObject("Vnd08500.rdmProdutoLoja") {
    def("getFilial", &RdmProdutoLoja::getFilial);
    def("getLoja", &RdmProdutoLoja::getLoja);
    def("getProdLoja", &RdmProdutoLoja::getProdLoja);
    def("setExcluiProdLoja", &RdmProdutoLoja::setExcluiProdLoja);
    def("setCadAutoProdLoja", &RdmProdutoLoja::setCadAutoProdLoja);
    def("getValProdLoja", &RdmProdutoLoja::getValProdLoja);
    def("setIncluiProdLoja", &RdmProdutoLoja::setIncluiProdLoja);
    def("setEditaProdLoja", &RdmProdutoLoja::setEditaProdLoja);
  }

  DataPacket getFilial(DbConnection& db) {
    return readPacket(db, kFilial, "SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL");
  }

  DataPacket getLoja(DbConnection& db, const std::string& cdFilial) {
    requireCode(cdFilial, "Filial", 4);
    return readPacket(db, kLoja, "SELECT CDLOJA, NMLOJA FROM LOJA WHERE CDFILIAL = :P_CDFILIAL ORDER BY CDLOJA",
                      {{"P_CDFILIAL", cdFilial}});
  }

  DataPacket getProdLoja(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja) {
    requireCode(cdFilial, "Filial", 4);
    requireCode(cdLoja, "Loja", 10);
    return readPacket(db, kProdLoja, std::string(kProdLojaSelect) + " ORDER BY P.CDARVPROD",
                      {{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja}});
  }

  // A product that is not registered in the store gives an empty packet, not an error;
  // setIncluiProdLoja relies on this for its duplicate check.
  DataPacket getValProdLoja(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja,
                            const std::string& cdProduto) {
    requireCode(cdFilial, "Filial", 4);
    requireCode(cdLoja, "Loja", 10);
    requireCode(cdProduto, "Produto", 10);
    return readPacket(db, kProdLoja, std::string(kProdLojaSelect) + " AND PL.CDPRODUTO = :P_CDPRODUTO",
                      {{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja}, {"P_CDPRODUTO", cdProduto}});
  }

  void setExcluiProdLoja(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja,
                         const std::string& cdProduto) {
    requireCode(cdFilial, "Filial", 4);
    requireCode(cdLoja, "Loja", 10);
    requireCode(cdProduto, "Produto", 10);
    // The affected-row count doubles as the existence check, so no query is needed beforehand.
    if (db.execute(
            "DELETE FROM PRODLOJA WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA AND CDPRODUTO = :P_CDPRODUTO",
            {{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja}, {"P_CDPRODUTO", cdProduto}}) == 0)
      throw ERequestError(notRegistered(cdFilial, cdLoja, cdProduto));
  }

  // Every sellable product of the branch in the range gets these print settings in the store:
  // products not yet registered there are registered, those already registered are changed.
  int setCadAutoProdLoja(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja,
                         const std::string& arvIni, const std::string& arvFim, const std::string& port,
                         const std::string& address, const std::string& cancel) {
    const ArvRange r = arvRange(arvIni, arvFim);
    const PrintSettings s = printSettings(port, address, cancel);
    requireStore(db, cdFilial, cdLoja);
    // One parameter set serves both statements below, and each of them uses all seven names. An
    // empty address is bound as a default Variant() instead of an empty string.
    const SqlParams p{{"P_CDFILIAL", cdFilial}, {"P_CDLOJA", cdLoja},
                      {"P_INI", r.start},       {"P_FIM", r.end},
                      {"P_PORTA", s.port},      {"P_ENDERECO", s.address.empty() ? Variant() : Variant(s.address)},
                      {"P_IDCAN", s.cancel}};
    // Both statements embed this same subquery, so they work on the same products. Tree codes are
    // compared with both ends included, and lastLevelCondition keeps the groups of the tree out.
    const std::string inRange =
        "SELECT P.CDPRODUTO FROM PRODUTO P JOIN PRODFILIAL PF ON PF.CDPRODUTO = P.CDPRODUTO AND PF.CDFILIAL = :P_CDFILIAL "
        "WHERE P.CDARVPROD >= :P_INI AND P.CDARVPROD <= :P_FIM AND " +
        lastLevelCondition("P");
    DbTransaction tx(db);
    // The update must run before the insert. With five products in range and two already
    // registered, it changes two and the insert adds three, giving 5. In the reverse order the
    // update would also hit the three new rows and the total would be 8.
    const auto changed = db.execute(
        "UPDATE PRODLOJA SET CDPORIMPPROD = :P_PORTA, DSENDIMPPROD = :P_ENDERECO, IDIMPCANITEM = :P_IDCAN "
        "WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA AND CDPRODUTO IN (" +
            inRange + ")",
        p);
    // The casts give the parameters a type, since in a select list they have no target column
    // beside them to take it from. NOT EXISTS skips the products that the update has just handled.
    const auto added = db.execute(
        "INSERT INTO PRODLOJA (CDFILIAL, CDLOJA, CDPRODUTO, CDPORIMPPROD, DSENDIMPPROD, IDIMPCANITEM) "
        "SELECT CAST(:P_CDFILIAL AS VARCHAR(4)), CAST(:P_CDLOJA AS VARCHAR(10)), R.CDPRODUTO, "
        "CAST(:P_PORTA AS VARCHAR(5)), CAST(:P_ENDERECO AS VARCHAR(100)), CAST(:P_IDCAN AS VARCHAR(1)) "
        "FROM (" +
            inRange +
            ") R WHERE NOT EXISTS (SELECT 1 FROM PRODLOJA X WHERE X.CDFILIAL = :P_CDFILIAL "
            "AND X.CDLOJA = :P_CDLOJA AND X.CDPRODUTO = R.CDPRODUTO)",
        p);
    // Zero here means that the range selected no product at all, because any selected product is
    // either updated or inserted. The message shows the limits as the caller typed them, not the
    // values of r.
    if (changed + added == 0)
      throw ERequestError("Não há produtos da filial " + cdFilial + " entre " + trim(arvIni) + " e " + trim(arvFim) +
                          ".");
    tx.commit();
    return int(changed + added);
  }

  void setIncluiProdLoja(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja,
                         const std::string& cdProduto, const std::string& port, const std::string& address,
                         const std::string& cancel) {
    requireCode(cdProduto, "Produto", 10);
    const PrintSettings s = printSettings(port, address, cancel);
    requireStore(db, cdFilial, cdLoja);
    // Being in PRODUTO is not enough: the branch must carry the product, and it must be a sellable
    // item, not a group.
    if (!exists(db,
                "SELECT 1 FROM PRODFILIAL PF JOIN PRODUTO P ON P.CDPRODUTO = PF.CDPRODUTO "
                "WHERE PF.CDFILIAL = :P_CDFILIAL AND PF.CDPRODUTO = :P_CDPRODUTO AND " +
                    lastLevelCondition("P"),
                {{"P_CDFILIAL", cdFilial}, {"P_CDPRODUTO", cdProduto}}))
      throw ERequestError("Produto " + cdProduto + " não cadastrado para a filial " + cdFilial + ".");
    DbTransaction tx(db);
    // Runs on the same connection after the transaction has begun, so the duplicate check and the
    // insert belong to one unit. Throwing here skips the commit, with nothing written yet.
    if (!getValProdLoja(db, cdFilial, cdLoja, cdProduto).empty()) throw ERequestError("Produto já cadastrado.");
    db.execute(
        "INSERT INTO PRODLOJA (CDFILIAL, CDLOJA, CDPRODUTO, CDPORIMPPROD, DSENDIMPPROD, IDIMPCANITEM) "
        "VALUES (:P_CDFILIAL, :P_CDLOJA, :P_CDPRODUTO, :P_PORTA, :P_ENDERECO, :P_IDCAN)",
        {{"P_CDFILIAL", cdFilial},
         {"P_CDLOJA", cdLoja},
         {"P_CDPRODUTO", cdProduto},
         {"P_PORTA", s.port},
         {"P_ENDERECO", s.address.empty() ? Variant() : Variant(s.address)},
         {"P_IDCAN", s.cancel}});
    tx.commit();
  }

  // Replaces all three settings at once, so a caller must send the unchanged ones too; an empty
  // address overwrites the stored one. No separate store check is made: an unknown branch, store
  // or product matches no row and ends in the same notRegistered error.
  void setEditaProdLoja(DbConnection& db, const std::string& cdFilial, const std::string& cdLoja,
                        const std::string& cdProduto, const std::string& port, const std::string& address,
                        const std::string& cancel) {
    requireCode(cdFilial, "Filial", 4);
    requireCode(cdLoja, "Loja", 10);
    requireCode(cdProduto, "Produto", 10);
    const PrintSettings s = printSettings(port, address, cancel);
    if (db.execute("UPDATE PRODLOJA SET CDPORIMPPROD = :P_PORTA, DSENDIMPPROD = :P_ENDERECO, IDIMPCANITEM = :P_IDCAN "
                   "WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA AND CDPRODUTO = :P_CDPRODUTO",
                   {{"P_CDFILIAL", cdFilial},
                    {"P_CDLOJA", cdLoja},
                    {"P_CDPRODUTO", cdProduto},
                    {"P_PORTA", s.port},
                    {"P_ENDERECO", s.address.empty() ? Variant() : Variant(s.address)},
                    {"P_IDCAN", s.cancel}}) == 0)
      throw ERequestError(notRegistered(cdFilial, cdLoja, cdProduto));
  }

 private:
  // Arguments go branch, store, product, the reverse of their order in the text. All three are
  // strings, so a swapped call would still compile.
  static std::string notRegistered(const std::string& f, const std::string& l, const std::string& p) {
    return "Produto " + p + " não cadastrado para a loja " + l + " da filial " + f + ".";
  }
};

}  // namespace

// The class sits in an unnamed namespace, so other source files can reach it only through this
// function.
void registerRdmProdutoLoja(ServerRegistry& registry) { registry.add<RdmProdutoLoja>(); }
