/*
 * Builds and reads back a small GRUPO and ITEM data set for tests. createItemTables must run first
 * on a database without these tables, since it creates both and then fills ITEM through
 * refillItems. A test that has changed ITEM can call refillItems again, which leaves GRUPO alone.
 * readItems pairs its SELECT with itemSpec, while itemCount and itemName query the table directly
 * to check what was stored.
 */
#include "item_table.h"

void createItemTables(DbConnection& db) {
  db.executeScript(
      "CREATE TABLE GRUPO (CDGRUPO VARCHAR(4) NOT NULL PRIMARY KEY, NMGRUPO VARCHAR(30));"
      "CREATE TABLE ITEM (CDGRUPO VARCHAR(4) NOT NULL, CDITEM VARCHAR(6) NOT NULL, NMITEM VARCHAR(20),"
      " QTITEM INTEGER, VRITEM DOUBLE PRECISION, DTITEM TIMESTAMP, IDATIVO VARCHAR(1),"
      " PRIMARY KEY (CDGRUPO, CDITEM));"
      "INSERT INTO GRUPO VALUES ('0001', 'Ferragens');"
      "INSERT INTO GRUPO VALUES ('0002', 'Tintas');");
  refillItems(db);
}

void refillItems(DbConnection& db) {
  db.execute("DELETE FROM ITEM");
  db.execute("INSERT INTO ITEM VALUES (:G, :I, :N, :Q, :V, :D, :A)", {{"G", "0001"},
                                                                      {"I", "000001"},
                                                                      {"N", "Parafuso"},
                                                                      {"Q", 10},
                                                                      {"V", 1.5},
                                                                      {"D", DateTime::fromParts(2024, 3, 1, 8, 30)},
                                                                      {"A", "S"}});
  // Null NMITEM and DTITEM give tests a row with nulls beside the fully filled one.
  db.execute("INSERT INTO ITEM VALUES (:G, :I, :N, :Q, :V, :D, :A)",
             {{"G", "0001"}, {"I", "000002"}, {"N", Variant()}, {"Q", 5}, {"V", 0.25}, {"D", Variant()}, {"A", "N"}});
}

// The static local is built on the first call and lives until the program ends, so callers may
// keep the reference.
const TableSpec& itemSpec() {
  static const TableSpec spec{"ITEM",
                              {"CDGRUPO", "CDITEM"},
                              {"NMITEM", "QTITEM", "VRITEM", "DTITEM", "IDATIVO"},
                              {"NMGRUPO"},
                              {{"CDGRUPO", 4}, {"CDITEM", 6}, {"NMITEM", 20}, {"IDATIVO", 1}}};
  return spec;
}

// Group "0002" exists but has no items after a refill, so asking for it selects no rows.
DataPacket readItems(DbConnection& db, const std::string& cdGrupo) {
  return readPacket(db, itemSpec(),
                    "SELECT I.CDGRUPO, I.CDITEM, I.NMITEM, I.QTITEM, I.VRITEM, I.DTITEM, I.IDATIVO, G.NMGRUPO"
                    " FROM ITEM I JOIN GRUPO G ON G.CDGRUPO = I.CDGRUPO WHERE I.CDGRUPO = :P_CDGRUPO ORDER BY I.CDITEM",
                    {{"P_CDGRUPO", cdGrupo}});
}

int itemCount(DbConnection& db) { return int(db.query("SELECT COUNT(*) AS N FROM ITEM").rows.at(0).at(0).toInt()); }

// Looks up by CDITEM alone, though the key also includes CDGRUPO; with the same code in two
// groups, the first row returned decides.
std::string itemName(DbConnection& db, const std::string& cdItem) {
  DataPacket p = db.query("SELECT NMITEM FROM ITEM WHERE CDITEM = :I", {{"I", cdItem}});
  if (p.rows.empty()) return "<none>";
  return p.rows[0][0].isNull() ? "<null>" : p.rows[0][0].toString();
}
