// applyChangeSet on both engines: round trip, conflicts, refused change sets leave nothing behind.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "frame/data/dataset.h"
#include "item_table.h"
#include "tests/support/test_db.h"

namespace {

class ApplyChangeSet : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(GetParam());
    db_ = tdb_->connect();
    createItemTables(*db_);
    cds_.setData(readItems(*db_));
  }
  // Everything in ITEM, for before/after comparisons.
  DataPacket table() { return db_->query("SELECT * FROM ITEM ORDER BY CDGRUPO, CDITEM"); }
  void locate(const std::string& cdItem) { ASSERT_TRUE(cds_.Locate("CDITEM", {cdItem})); }

  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<DbConnection> db_;
  TClientDataSet cds_{"cdsItem"};
};

TEST_P(ApplyChangeSet, InsertModifyDeleteRoundTrip) {
  EXPECT_TRUE(cds_.FieldByName("CDGRUPO").Def().key);
  EXPECT_TRUE(cds_.FieldByName("CDITEM").Def().key);
  EXPECT_FALSE(cds_.FieldByName("NMITEM").Def().key);

  cds_.Append();
  cds_.FieldByName("CDGRUPO").setAsString("0001");
  cds_.FieldByName("CDITEM").setAsString("000003");
  cds_.FieldByName("NMITEM").setAsString("Arruela ção");  // widths count characters, not bytes
  cds_.FieldByName("QTITEM").setAsInteger(7);
  cds_.FieldByName("VRITEM").setAsFloat(0.1);
  cds_.FieldByName("DTITEM").setAsDateTime(DateTime::fromParts(2024, 12, 31, 23, 59, 59));
  cds_.FieldByName("NMGRUPO").setAsString("display only, never written");
  cds_.Post();
  locate("000002");
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Porca sextavada");  // was null
  cds_.FieldByName("VRITEM").setAsFloat(0.3);
  cds_.Post();
  locate("000001");
  cds_.Delete();

  applyChangeSet(*db_, itemSpec(), cds_.Delta());
  EXPECT_FALSE(db_->inTransaction());
  DataPacket after = readItems(*db_);
  ASSERT_EQ(after.rows.size(), 2u);
  EXPECT_EQ(after.rows[0], (Row{"0001", "000002", "Porca sextavada", 5, 0.3, Variant(), "N", "Ferragens"}));
  EXPECT_EQ(after.rows[1], (Row{"0001", "000003", "Arruela ção", 7, 0.1, DateTime::fromParts(2024, 12, 31, 23, 59, 59),
                                Variant(), "Ferragens"}));
  EXPECT_EQ(db_->query("SELECT NMGRUPO FROM GRUPO WHERE CDGRUPO = '0001'").rows[0][0], Variant("Ferragens"));

  // A second change set on the merged data works from the new originals (the NULL-safe match of
  // a value set from null and back).
  cds_.MergeChangeLog();
  locate("000002");
  cds_.Edit();
  cds_.FieldByName("NMITEM").Clear();
  cds_.Post();
  applyChangeSet(*db_, itemSpec(), cds_.Delta());
  EXPECT_EQ(itemName(*db_, "000002"), "<null>");
}

TEST_P(ApplyChangeSet, StaleChangeSetIsRefusedAndNothingIsWritten) {
  auto other = tdb_->connect();
  // A change that the client did not touch does not conflict: only changed columns are matched.
  other->execute("UPDATE ITEM SET QTITEM = 11 WHERE CDITEM = '000001'");
  locate("000001");
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Parafuso M6");
  cds_.Post();
  applyChangeSet(*db_, itemSpec(), cds_.Delta());
  EXPECT_EQ(itemName(*db_, "000001"), "Parafuso M6");
  EXPECT_EQ(db_->query("SELECT QTITEM FROM ITEM WHERE CDITEM = '000001'").rows[0][0], Variant(11));
  cds_.MergeChangeLog();

  struct Case {
    const char* name;
    std::string otherSql;
    std::function<void()> edit;
  } cases[] = {
      {"modified by another user", "UPDATE ITEM SET NMITEM = 'Outro' WHERE CDITEM = '000001'",
       [&] {
         locate("000001");
         cds_.Edit();
         cds_.FieldByName("NMITEM").setAsString("Meu");
         cds_.Post();
       }},
      {"null filled by another user", "UPDATE ITEM SET NMITEM = 'Outro' WHERE CDITEM = '000002'",
       [&] {
         locate("000002");
         cds_.Edit();
         cds_.FieldByName("NMITEM").setAsString("Meu");
         cds_.Post();
       }},
      {"deleted by another user", "DELETE FROM ITEM WHERE CDITEM = '000002'",
       [&] {
         locate("000002");
         cds_.Edit();
         cds_.FieldByName("QTITEM").setAsInteger(99);
         cds_.Post();
       }},
      {"delete of a record another user changed", "UPDATE ITEM SET VRITEM = 9 WHERE CDITEM = '000001'",
       [&] {
         locate("000001");
         cds_.Delete();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refillItems(*db_);
    cds_.setData(readItems(*db_));
    // An insert ahead of the stale row: it must not survive the refusal.
    cds_.Append();
    cds_.FieldByName("CDGRUPO").setAsString("0001");
    cds_.FieldByName("CDITEM").setAsString("000009");
    cds_.Post();
    c.edit();
    other->execute(c.otherSql);
    const DataPacket before = table();
    try {
      applyChangeSet(*db_, itemSpec(), cds_.Delta());
      ADD_FAILURE() << "no conflict";
    } catch (const EChangeConflict& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("alterado ou excluído por outro usuário depois de lido"), std::string::npos) << text;
      EXPECT_NE(text.find("ITEM"), std::string::npos) << text;
      EXPECT_NE(text.find("CDITEM=00000"), std::string::npos) << text;
    }
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(table(), before);
  }
}

// A change set that fails part-way (here on the database's own key check) leaves the table as it
// was; one that fails the checks is refused before any statement runs.
TEST_P(ApplyChangeSet, RefusedChangeSetsLeaveTheTableAsItWas) {
  const DataPacket before = table();
  locate("000001");
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Mudado");
  cds_.Post();
  cds_.Append();
  cds_.FieldByName("CDGRUPO").setAsString("0001");
  cds_.FieldByName("CDITEM").setAsString("000002");  // exists already
  cds_.Post();
  EXPECT_THROW(applyChangeSet(*db_, itemSpec(), cds_.Delta()), EDbError);
  EXPECT_FALSE(db_->inTransaction());
  EXPECT_EQ(table(), before);

  const ChangeSet good = [&] {
    cds_.CancelUpdates();
    locate("000001");
    cds_.Edit();
    cds_.FieldByName("NMITEM").setAsString("Mudado");
    cds_.Post();
    return cds_.Delta();
  }();
  auto withField = [&](FieldDef def, Variant oldValue, Variant newValue) {
    ChangeSet c = good;
    c.fields.push_back(def);
    c.rows[0].original.push_back(oldValue);
    c.rows[0].values.push_back(newValue);
    c.rows[0].changed.push_back(true);
    return c;
  };
  auto withValue = [&](const char* field, Variant v) {
    ChangeSet c = good;
    c.rows[0].values[c.fieldIndex(field)] = v;
    return c;
  };
  // The record read as one key, sent back under another.
  auto withKey = [&](const char* field, Variant v) {
    ChangeSet c = good;
    c.rows[0].values[c.fieldIndex(field)] = v;
    c.rows[0].changed[c.fieldIndex(field)] = true;
    return c;
  };
  auto withInsert = [&](Row values) {
    ChangeSet c = good;
    c.rows.push_back({ChangeKind::Insert, {}, std::move(values), {}});
    return c;
  };
  struct Case {
    const char* name;
    ChangeSet delta;
    const char* text;
  } cases[] = {
      {"unknown field", withField({"VRSECRETO", FieldType::Float}, 1.0, 2.0), "Campo desconhecido VRSECRETO"},
      {"field name made to look like SQL", withField({"NMITEM = NULL --", FieldType::String}, "a", "b"),
       "Campo desconhecido"},
      {"text into an integer", withValue("QTITEM", "dez"), "QTITEM"},
      {"number into a text", withValue("NMITEM", 12), "NMITEM"},
      {"too long for the column", withValue("NMITEM", std::string(21, 'x')), "mais de 20"},
      {"too long in characters", withValue("NMITEM", std::string(10, 'x') + "çççççççççççç"), "mais de 20"},
      {"key moved to a free key", withKey("CDITEM", "000009"), "não pode mudar de chave"},
      {"key moved onto another record's", withKey("CDITEM", "000002"), "não pode mudar de chave"},
      {"null key", withInsert({Variant(), "000010", "X", 1, 1.0, Variant(), "S", Variant()}), "O campo-chave CDGRUPO"},
      {"short row", withInsert({"0001", "000010"}), "valores para"},
      {"key missing",
       [&] {
         ChangeSet c;
         c.fields = {{"CDITEM", FieldType::String, 6}, {"NMITEM", FieldType::String, 20}};
         c.rows.push_back({ChangeKind::Insert, {}, {"000011", "x"}, {}});
         return c;
       }(),
       "falta o campo-chave CDGRUPO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      applyChangeSet(*db_, itemSpec(), c.delta);
      ADD_FAILURE() << "accepted";
    } catch (const EChangeSetInvalid& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    EXPECT_EQ(table(), before);
  }
  // The good change set itself still applies.
  applyChangeSet(*db_, itemSpec(), good);
  EXPECT_EQ(itemName(*db_, "000001"), "Mudado");
}

// The column's own width holds whatever the client declared: a change set that gives no width
// (or a wider one) and a table spec that names none are refused alike on both engines, before
// anything is written (SQLite would store the whole text, PostgreSQL refuse with its own words).
TEST_P(ApplyChangeSet, TheDatabasesColumnWidthHoldsWhateverTheClientDeclared) {
  const TableSpec noWidths{
      "ITEM", {"CDGRUPO", "CDITEM"}, {"NMITEM", "QTITEM", "VRITEM", "DTITEM", "IDATIVO"}, {"NMGRUPO"}, {}};
  const DataPacket before = table();
  for (int declared : {0, 300}) {
    SCOPED_TRACE(declared);
    cds_.CancelUpdates();
    locate("000001");
    cds_.Edit();
    cds_.FieldByName("NMITEM").setAsString("Curto");
    cds_.Post();
    ChangeSet c = cds_.Delta();
    for (FieldDef& f : c.fields) f.size = f.type == FieldType::String ? declared : f.size;
    c.rows[0].values[c.fieldIndex("NMITEM")] = std::string(21, 'x');
    try {
      applyChangeSet(*db_, noWidths, c);
      ADD_FAILURE() << "accepted";
    } catch (const EChangeSetInvalid& e) {
      EXPECT_EQ(std::string(e.what()), "O valor de NMITEM em ITEM tem mais de 20 caracteres");
    }
    EXPECT_EQ(table(), before);
    // Up to the width it is written.
    c.rows[0].values[c.fieldIndex("NMITEM")] = std::string(20, 'y');
    applyChangeSet(*db_, noWidths, c);
    EXPECT_EQ(itemName(*db_, "000001"), std::string(20, 'y'));
    refillItems(*db_);
  }
}

// The widths a connection read for one save serve its next ones until the table changes: a column
// narrowed or widened afterwards, by this process or by another, is held at its new width.
TEST_P(ApplyChangeSet, AColumnsNewWidthHoldsForTheNextSaves) {
  const TableSpec noWidths{
      "ITEM", {"CDGRUPO", "CDITEM"}, {"NMITEM", "QTITEM", "VRITEM", "DTITEM", "IDATIVO"}, {"NMGRUPO"}, {}};
  const bool pg = GetParam() == Engine::PostgreSQL;
  // SQLite changes a column's type only by building the table again.
  auto alterText = [&](int width) {
    const std::string w = std::to_string(width);
    if (pg) return "ALTER TABLE ITEM ALTER COLUMN NMITEM TYPE VARCHAR(" + w + ")";
    return "CREATE TABLE ITEM2 (CDGRUPO VARCHAR(4) NOT NULL, CDITEM VARCHAR(6) NOT NULL, NMITEM VARCHAR(" + w +
           "), QTITEM INTEGER, VRITEM DOUBLE PRECISION, DTITEM TIMESTAMP, IDATIVO VARCHAR(1), PRIMARY KEY (CDGRUPO, CDITEM));"
           " INSERT INTO ITEM2 SELECT * FROM ITEM; DROP TABLE ITEM; ALTER TABLE ITEM2 RENAME TO ITEM";
  };
  // Another process: the engine's own API, nothing of this process's connections.
  auto alterElsewhere = [&](int width) {
    const std::string sql = alterText(width);
    if (pg) {
      PGconn* c = PQconnectdb(tdb_->spec().c_str());
      PGresult* r = PQexec(c, sql.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
    } else {
      sqlite3* c = nullptr;
      ASSERT_EQ(sqlite3_open(tdb_->spec().substr(7).c_str(), &c), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
      sqlite3_close(c);
    }
  };
  auto save = [&](const std::string& name) {
    cds_.setData(readItems(*db_));
    locate("000001");
    cds_.Edit();
    cds_.FieldByName("NMITEM").setAsString("x");
    cds_.Post();
    ChangeSet c = cds_.Delta();
    for (FieldDef& f : c.fields) f.size = f.type == FieldType::String ? 0 : f.size;  // the catalog alone tells
    c.rows[0].values[c.fieldIndex("NMITEM")] = name;  // past what the client's field takes
    applyChangeSet(*db_, noWidths, c);
  };
  auto refusedAt = [&](std::size_t length, int width) {
    try {
      save(std::string(length, 'b'));
      ADD_FAILURE() << "accepted";
    } catch (const EChangeSetInvalid& e) {
      EXPECT_EQ(std::string(e.what()),
                "O valor de NMITEM em ITEM tem mais de " + std::to_string(width) + " caracteres");
    }
  };
  enum By { Initial, ThisProcess, Elsewhere };
  struct Case {
    By by;
    int width;
  };
  for (const Case c :
       {Case{Initial, 20}, Case{ThisProcess, 10}, Case{Elsewhere, 30}, Case{Elsewhere, 12}, Case{ThisProcess, 25}}) {
    SCOPED_TRACE(c.width);
    if (c.by == ThisProcess) db_->executeScript(alterText(c.width));
    if (c.by == Elsewhere) alterElsewhere(c.width);
    if (c.by == Elsewhere && pg && c.width < 30) {
      // Narrowed behind the kept width: the first too long value may meet PostgreSQL's own
      // refusal instead of the check's; refused either way, and the next save reads the
      // catalog again.
      try {
        save(std::string(std::size_t(c.width) + 1, 'c'));
        ADD_FAILURE() << "accepted";
      } catch (const EDbError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::BadValue);
      } catch (const EChangeSetInvalid&) {
      }
      EXPECT_EQ(itemName(*db_, "000001"), "curto");
    }
    save(std::string(std::size_t(c.width), 'a'));
    EXPECT_EQ(itemName(*db_, "000001"), std::string(std::size_t(c.width), 'a'));
    refusedAt(std::size_t(c.width) + 1, c.width);
    EXPECT_EQ(itemName(*db_, "000001"), std::string(std::size_t(c.width), 'a'));
    db_->execute("UPDATE ITEM SET NMITEM = 'curto' WHERE CDITEM = '000001'");  // narrower widths keep the row
  }
}

// Inside a transaction the caller opened, the caller decides.
TEST_P(ApplyChangeSet, RunsInsideTheCallersTransaction) {
  locate("000001");
  cds_.Delete();
  {
    DbTransaction tx(*db_);
    applyChangeSet(*db_, itemSpec(), cds_.Delta());
    EXPECT_TRUE(db_->inTransaction());
    EXPECT_EQ(itemCount(*db_), 1);
  }  // rolled back
  EXPECT_EQ(itemCount(*db_), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, ApplyChangeSet, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace
