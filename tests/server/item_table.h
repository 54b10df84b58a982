// A small two-table fixture for the server tests: groups and their items.
#pragma once

#include "frame/db/connection.h"
#include "server/change_set.h"

// GRUPO (CDGRUPO, NMGRUPO) and ITEM (CDGRUPO, CDITEM, NMITEM, QTITEM, VRITEM, DTITEM, IDATIVO)
// with group "0001" holding items "000001" (Parafuso, 10, 1.5) and "000002" (Porca, NMITEM null).
void createItemTables(DbConnection& db);

// Puts ITEM back to the two rows above.
void refillItems(DbConnection& db);

// ITEM's writable columns; NMGRUPO is display-only; NMITEM is 20 characters wide.
const TableSpec& itemSpec();

// Items of a group with the group name joined in, ordered by CDITEM.
DataPacket readItems(DbConnection& db, const std::string& cdGrupo = "0001");

// Number of ITEM rows, and one item's name ("<null>" when null, "<none>" when absent).
int itemCount(DbConnection& db);
std::string itemName(DbConnection& db, const std::string& cdItem);
