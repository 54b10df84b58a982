/*
 * Runs DbConnection against real databases, with each Db test repeated for every engine that
 * testEngines() returns. The fixture creates a database, opens a writable connection and fills a
 * two-row ITEM table; the tests then cover reads in packet and wire form, named parameters,
 * read-only mode, transactions, the statement cache and the SQL functions. Where commit state
 * matters, a second connection does the looking, because the writing connection also sees its own
 * uncommitted work. The last two tests stand outside the fixture: one compares the engines with
 * each other, the other opens bad connection strings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/db/connection.h"
#include "tests/support/test_db.h"

namespace {

// The columns cover the declared types whose mapping to FieldType is tested, including CHAR, which
// pads, and NUMERIC, which must read as Float.
const char* kSchema =
    "CREATE TABLE ITEM (CDITEM VARCHAR(4) NOT NULL PRIMARY KEY, NMITEM VARCHAR(30), SGITEM CHAR(3), "
    "QTITEM INTEGER, VRITEM NUMERIC(12,2), DTITEM DATE, HRITEM TIMESTAMP, IDATIVO BOOLEAN, DSITEM TEXT);";

const char* kInsert =
    "INSERT INTO ITEM (CDITEM, NMITEM, SGITEM, QTITEM, VRITEM, DTITEM, HRITEM, IDATIVO, DSITEM) "
    "VALUES (:CDITEM, :NMITEM, :SGITEM, :QTITEM, :VRITEM, :DTITEM, :HRITEM, :IDATIVO, :DSITEM)";

// Row 0001 has a value in every column, and 0002 has null wherever a test needs one. Its VRITEM is
// bound as the integer 10, so a later read can show that the column type, not the bound kind,
// decides what comes back. Many tests rely on there being exactly these two rows.
void fill(DbConnection& c) {
  c.executeScript(kSchema);
  c.execute(kInsert, {{"CDITEM", "0001"},
                      {"NMITEM", "Caneta"},
                      {"SGITEM", "UN"},
                      {"QTITEM", 12},
                      {"VRITEM", 2.5},
                      {"DTITEM", DateTime::fromParts(2024, 2, 29)},
                      {"HRITEM", DateTime::fromParts(2024, 3, 1, 13, 45, 7, 250)},
                      {"IDATIVO", true},
                      {"DSITEM", "linha 1\nlinha 2"}});
  c.execute(kInsert, {{"CDITEM", "0002"},
                      {"NMITEM", Variant()},
                      {"SGITEM", "CX"},
                      {"QTITEM", Variant()},
                      {"VRITEM", 10},
                      {"DTITEM", Variant()},
                      {"HRITEM", Variant()},
                      {"IDATIVO", false},
                      {"DSITEM", Variant()}});
}

// Each test gets its own database and filled table, so changes made by one test do not reach the
// next.
class Db : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    db = std::make_unique<TestDatabase>(GetParam());
    rw = db->connect();
    fill(*rw);
  }
  // Goes through rw, so inside an open transaction it counts uncommitted changes as well. The
  // condition is appended as raw SQL and must bring its own WHERE.
  std::int64_t count(const char* where = "") {
    return rw->query(std::string("SELECT COUNT(*) AS N FROM ITEM ") + where).rows.at(0).at(0).toInt();
  }
  // Declared before rw so that it is destroyed after it: the connection closes while its database
  // still exists.
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<DbConnection> rw;
};

TEST_P(Db, FieldTypesAndValues) {
  DataPacket p = rw->query("SELECT * FROM ITEM ORDER BY CDITEM");
  // Only the character columns with a declared length carry a size, such as 4 for VARCHAR(4).
  // Numbers, dates, booleans and TEXT report 0.
  std::vector<FieldDef> expected = {
      {"CDITEM", FieldType::String, 4},   {"NMITEM", FieldType::String, 30},  {"SGITEM", FieldType::String, 3},
      {"QTITEM", FieldType::Integer, 0},  {"VRITEM", FieldType::Float, 0},    {"DTITEM", FieldType::DateTime, 0},
      {"HRITEM", FieldType::DateTime, 0}, {"IDATIVO", FieldType::Boolean, 0}, {"DSITEM", FieldType::Memo, 0},
  };
  EXPECT_EQ(p.fields, expected);
  ASSERT_EQ(p.rows.size(), 2u);
  // CHAR values come back without their padding.
  EXPECT_EQ(p.rows[0], (Row{"0001", "Caneta", "UN", 12, 2.5, DateTime::fromParts(2024, 2, 29),
                            DateTime::fromParts(2024, 3, 1, 13, 45, 7, 250), true, "linha 1\nlinha 2"}));
  EXPECT_EQ(p.rows[1], (Row{"0002", Variant(), "CX", Variant(), 10.0, Variant(), Variant(), false, Variant()}));
  // The row comparison above would also accept an integer 10, since numbers compare by value, so
  // the kind is checked separately.
  EXPECT_TRUE(p.rows[1][4].isFloat());
  EXPECT_TRUE(p.rows[0][3].isInteger());
  EXPECT_EQ(rw->dialect(), GetParam() == Engine::SQLite ? Dialect::SQLite : Dialect::PostgreSQL);
}

// These columns are computed, so there is no table column to take a type from. With QTITEM 12 the
// doubled value is 24 and must still be typed Integer.
TEST_P(Db, ExpressionColumnsTypedByValue) {
  DataPacket p = rw->query(
      "SELECT CDITEM || SGITEM AS CODIGO, QTITEM * 2 AS DOBRO, COUNT(*) AS N FROM ITEM WHERE CDITEM = :C "
      "GROUP BY CDITEM, SGITEM, QTITEM",
      {{"C", "0001"}});
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.fields[0].name, "CODIGO");
  EXPECT_EQ(p.rows[0][0], Variant("0001UN"));
  EXPECT_EQ(p.fields[1].type, FieldType::Integer);
  EXPECT_EQ(p.rows[0][1], Variant(24));
  EXPECT_EQ(p.fields[2].type, FieldType::Integer);
}

// The wire form of a read carries what query() returns: fields, kinds and values, the types of
// expressions settled by their first value (also after leading nulls) and what differs converted.
TEST_P(Db, WireReadsGiveWhatQueryGives) {
  // The second read matches no row, so it compares the field lists alone.
  const char* reads[] = {
      "SELECT * FROM ITEM ORDER BY CDITEM",
      "SELECT * FROM ITEM WHERE CDITEM = 'none'",
      "SELECT CDITEM || SGITEM AS CODIGO, QTITEM * 2 AS DOBRO, VRITEM / 4 AS QUARTO, COUNT(*) AS N FROM ITEM "
      "GROUP BY CDITEM, SGITEM, QTITEM, VRITEM ORDER BY CDITEM",
      // An expression whose first value is null, then an integer.
      "SELECT CDITEM, CASE WHEN CDITEM = '0001' THEN NULL ELSE 5 END AS TARDIO FROM ITEM ORDER BY CDITEM",
      // An expression mixing kinds: converted to the kind of its first value.
      "SELECT CDITEM, CASE WHEN CDITEM = '0001' THEN 'texto' ELSE 7 END AS MISTO FROM ITEM ORDER BY CDITEM",
      "SELECT NULL AS NADA, SGITEM FROM ITEM ORDER BY CDITEM",
  };
  for (const char* sql : reads) {
    SCOPED_TRACE(sql);
    if (GetParam() == Engine::PostgreSQL && std::string(sql).find("MISTO") != std::string::npos)
      continue;  // a type error there
    const DataPacket p = rw->query(sql);
    const WirePacket w = rw->queryWire(sql);
    EXPECT_EQ(w.fields(), p.fields);
    const DataPacket back = w.decode();
    EXPECT_EQ(back, p);
    // Equality treats 5 and 5.0 as the same, so the index of the stored alternative is compared to
    // catch a changed kind.
    for (std::size_t r = 0; r < p.rows.size(); ++r)
      for (std::size_t i = 0; i < p.rows[r].size(); ++i)
        EXPECT_EQ(back.rows[r][i].storage().index(), p.rows[r][i].storage().index()) << r << "," << i;
  }
  // Row 0001 gives null, which settles nothing, so the 5 from row 0002 must make the column
  // Integer.
  const DataPacket late =
      rw->query("SELECT CDITEM, CASE WHEN CDITEM = '0001' THEN NULL ELSE 5 END AS TARDIO FROM ITEM ORDER BY CDITEM");
  EXPECT_EQ(late.fields[1].type, FieldType::Integer);
  EXPECT_EQ(late.rows[1][1], Variant(5));
  auto ro = db->connect(OpenMode::ReadOnly);
  EXPECT_EQ(ro->queryWire("SELECT CDITEM FROM ITEM").rowCount(), 2u);
  // The wire read is a separate entry point and has to refuse writes on a read-only connection
  // just as query does.
  EXPECT_THROW(ro->queryWire("DELETE FROM ITEM"), EDbError);
  EXPECT_THROW(rw->queryWire("SELECT NOPE FROM ITEM"), EDbError);
  EXPECT_EQ(count(), 2);
}

// A long read streams its rows into the wire form as the engine hands them over: every row
// arrives, a read after a longer or a shorter one of the same text is whole too, and a failure
// after some rows fails the read instead of returning the rows before it; the connection then
// serves the next statement.
TEST_P(Db, LongWireReadsAreWholeOrFail) {
  // A recursive query that produces the numbers 1 to :N, so a long result needs no large table.
  const std::string rows = "WITH RECURSIVE S(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM S WHERE N < :N) ";
  const std::string list =
      rows + "SELECT N, 'produto de nome longo o bastante para passar de um mega' || N AS NOME FROM S ORDER BY N";
  // The order matters: a short read after a long one, then a long one after a short one, then the
  // longest. Row counts or buffers kept from the previous run would show up here.
  for (std::int64_t n : {30000, 10, 30000, 40000}) {
    SCOPED_TRACE(n);
    const WirePacket w = rw->queryWire(list, {{"N", n}});
    ASSERT_EQ(w.rowCount(), std::size_t(n));
    EXPECT_EQ(w.decode(), rw->query(list, {{"N", n}}));
  }
  // At N = 20000 the argument of abs is the smallest 64-bit integer, which has no positive
  // counterpart, so the engine raises an overflow after 19,999 good rows.
  const std::string failing =
      rows + "SELECT N, CASE WHEN N = 20000 THEN abs(N - 20000 - 9223372036854775807 - 1) ELSE N END AS V FROM S";
  EXPECT_THROW(rw->queryWire(failing, {{"N", 30000}}), EDbError);
  // The same text stopped one row before the overflow succeeds, so the failure above comes from
  // the data and leaves the statement usable.
  EXPECT_EQ(rw->queryWire(failing, {{"N", 19999}}).rowCount(), 19999u);
  {
    // Repeats the failure with a transaction open. The scope rolls back on leaving, and the read
    // after it needs a connection that is idle again.
    DbTransaction tx(*rw);
    EXPECT_THROW(rw->queryWire(failing, {{"N", 30000}}), EDbError);
  }
  EXPECT_EQ(rw->queryWire(list, {{"N", 5}}).rowCount(), 5u);
  EXPECT_EQ(count(), 2);
}

TEST_P(Db, ParametersAreMatchedLiterally) {
  // Texts that would change the statement if they were pasted into it: quotes, comment marks,
  // statement separators, dollar quoting and something shaped like a parameter.
  const char* values[] = {"O'Brien",      "x' OR '1'='1", "a -- b", "a; DROP TABLE ITEM; --",
                          "/* c */ :P_X", "$1 $$ \\'",    "\"q\"",  "'; DELETE FROM ITEM; SELECT '"};
  // Codes run from 100 to 107, clear of 0001 and 0002 and within the four characters of CDITEM.
  int code = 100;
  for (const char* v : values) {
    SCOPED_TRACE(v);
    std::string cd = std::to_string(code++);
    rw->execute("INSERT INTO ITEM (CDITEM, NMITEM) VALUES (:CD, :NM)", {{"CD", cd}, {"NM", v}});
    DataPacket p = rw->query("SELECT CDITEM, NMITEM FROM ITEM WHERE NMITEM = :P_NM", {{"P_NM", v}});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][0], Variant(cd));
    EXPECT_EQ(p.rows[0][1], Variant(v));
  }
  // Two original rows plus eight inserted ones make 10. A value run as SQL could have dropped the
  // table or deleted rows.
  EXPECT_EQ(count(), 2 + std::size(values));
  // Text that only looks like a parameter, inside quotes and comments, stays text.
  DataPacket p =
      rw->query("SELECT ':P_NM' AS A, '--' AS B /* :P_Z */ FROM ITEM WHERE CDITEM = :P_NM -- :P_Y", {{"P_NM", "0001"}});
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0][0], Variant(":P_NM"));
  EXPECT_EQ(p.rows[0][1], Variant("--"));
}

TEST_P(Db, MissingParameterAndBadSqlAreErrors) {
  EXPECT_THROW(rw->query("SELECT * FROM ITEM WHERE CDITEM = :P_CD"), EDbError);
  EXPECT_THROW(rw->query("SELECT * FROM NO_SUCH_TABLE"), EDbError);
  EXPECT_THROW(rw->execute("INSERT INTO ITEM (CDITEM) VALUES (:C)", {{"C", "0001"}}), EDbError);  // duplicate key
  // None of the failures above may leave a row behind, the duplicate insert included.
  EXPECT_EQ(count(), 2);
}

TEST_P(Db, ParametersBindByName) {
  struct Case {
    const char* sql;
    SqlParams params;
    // The expected values are in column order, not in the order the parameters were given.
    Row expected;  // empty: EDbError naming :B
  };
  const Case cases[] = {
      {"SELECT :A AS X, :B AS Y", {{"b", "2"}, {"a", "1"}}, {"1", "2"}},                // any order, any case
      {"SELECT :A AS X, :a AS Y, :B AS Z", {{"A", "1"}, {"B", "2"}}, {"1", "1", "2"}},  // one name twice
      {"SELECT :A AS X", {{"Z", "9"}, {"A", "1"}, {"Y", "8"}}, {"1"}},                  // extras ignored
      {"SELECT :A AS X", {{"A", "1"}, {"a", "2"}}, {"1"}},                              // first value wins
      {"SELECT :A AS X, :B AS Y", {{"B", "2"}, {"A", Variant()}}, {Variant(), "2"}},
      {"SELECT :A AS X, :B AS Y", {{"A", "1"}}, {}},
      {"SELECT :B AS X", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    if (c.expected.empty()) {
      // Caught by hand instead of with EXPECT_THROW because the message has to name the missing
      // parameter.
      try {
        rw->query(c.sql, c.params);
        ADD_FAILURE() << "no error";
      } catch (const EDbError& e) {
        EXPECT_NE(std::string(e.what()).find(":B"), std::string::npos) << e.what();
      }
    } else {
      DataPacket p = rw->query(c.sql, c.params);
      ASSERT_EQ(p.rows.size(), 1u);
      EXPECT_EQ(p.rows[0], c.expected);
    }
  }
}

TEST_P(Db, ManyParametersReachTheirColumns) {
  // One multi-row INSERT of 1,200 values given in reverse order with an extra one; run twice so
  // the second run goes through the cached statement with new values.
  constexpr int kRows = 400;
  std::string sql = "INSERT INTO ITEM (CDITEM, NMITEM, QTITEM) VALUES ";
  // The names are :C, :n and :Q here but c, N and q in the parameter list, so matching must ignore
  // case at this size as well.
  for (int r = 0; r < kRows; ++r)
    sql +=
        (r ? ", (" : "(") + (":C" + std::to_string(r)) + ", :n" + std::to_string(r) + ", :Q" + std::to_string(r) + ")";
  for (int round = 0; round < 2; ++round) {
    SqlParams params{{"UNUSED", "x"}};
    for (int r = kRows - 1; r >= 0; --r) {
      // Round 0 uses 0 to 399 and round 1 uses 400 to 799, so the second run adds new keys and
      // K799 still fits the four character column.
      const int k = round * kRows + r;
      params.emplace_back("q" + std::to_string(r), k * 3);
      params.emplace_back("N" + std::to_string(r), "Item " + std::to_string(k));
      params.emplace_back("c" + std::to_string(r), "K" + std::to_string(k));
    }
    EXPECT_EQ(rw->execute(sql, params), kRows);
  }
  DataPacket p = rw->query("SELECT CDITEM, NMITEM, QTITEM FROM ITEM WHERE CDITEM LIKE 'K%'");
  ASSERT_EQ(p.rows.size(), size_t(2 * kRows));
  for (const Row& row : p.rows) {
    // Recovers k from the key and derives the other columns from it: K57 must sit beside Item 57
    // and 171. A value bound to the wrong position breaks this.
    const int k = std::stoi(row[0].toString().substr(1));
    EXPECT_EQ(row[1], Variant("Item " + std::to_string(k)));
    EXPECT_EQ(row[2], Variant(k * 3));
  }
  // A failed bind leaves the cached statement usable.
  EXPECT_THROW(rw->execute(sql, {{"C0", "X"}}), EDbError);
  EXPECT_EQ(count(), 2 + 2 * kRows);
}

TEST_P(Db, ReadOnlyConnectionRefusesWrites) {
  auto ro = db->connect(OpenMode::ReadOnly);
  EXPECT_TRUE(ro->readOnly());
  EXPECT_EQ(ro->query("SELECT CDITEM FROM ITEM ORDER BY CDITEM").rows.size(), 2u);
  // Row changes and schema changes are both listed, and each is tried through all three entry
  // points, since a guard on execute alone would leave query and executeScript open.
  const char* writes[] = {
      "INSERT INTO ITEM (CDITEM) VALUES ('0009')",
      "UPDATE ITEM SET NMITEM = 'x'",
      "DELETE FROM ITEM",
      "CREATE TABLE X (A INTEGER)",
      "DROP TABLE ITEM",
  };
  for (const char* w : writes) {
    SCOPED_TRACE(w);
    EXPECT_THROW(ro->execute(w), EDbError);
    EXPECT_THROW(ro->query(w), EDbError);
    EXPECT_THROW(ro->executeScript(w), EDbError);
  }
  // A statement that starts with WITH and ends in SELECT but deletes inside, so the leading word
  // cannot be what decides.
  EXPECT_THROW(ro->query("WITH D AS (DELETE FROM ITEM RETURNING CDITEM) SELECT * FROM D"), EDbError);
  if (GetParam() == Engine::PostgreSQL) {
    // Read-only mode must not be something a statement can switch off, either with SET or through
    // the set_config function.
    EXPECT_THROW(ro->query("SET default_transaction_read_only TO off"), EDbError);
    EXPECT_THROW(ro->query("SELECT set_config('default_transaction_read_only', 'off', false)"), EDbError);
    EXPECT_THROW(ro->query("WITH D AS (DELETE FROM ITEM RETURNING CDITEM) SELECT * FROM D"), EDbError);
    // Even inside a transaction.
    ro->begin();
    // FOR UPDATE takes row locks, which PostgreSQL does not allow in a read-only transaction,
    // although the statement is a SELECT.
    EXPECT_THROW(ro->query("SELECT * FROM ITEM FOR UPDATE"), EDbError);
    ro->rollback();
  }
  // Checked through the writable connection, so it shows the table itself and not just that errors
  // were raised.
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(count("WHERE NMITEM = 'x'"), 0);
}

// Covers explicit begin and rollback, then the DbTransaction scope, which rolls back on
// destruction unless commit was called, and last what another connection may see.
TEST_P(Db, TransactionsRollBack) {
  rw->begin();
  EXPECT_TRUE(rw->inTransaction());
  rw->execute("DELETE FROM ITEM WHERE CDITEM = :C", {{"C", "0001"}});
  EXPECT_EQ(count(), 1);
  rw->rollback();
  EXPECT_FALSE(rw->inTransaction());
  EXPECT_EQ(count(), 2);
  {
    DbTransaction t(*rw);
    // execute returns the number of affected rows, here both.
    EXPECT_EQ(rw->execute("UPDATE ITEM SET QTITEM = 5"), 2);
  }  // no commit
  EXPECT_EQ(count("WHERE QTITEM = 5"), 0);
  {
    DbTransaction t(*rw);
    rw->execute("UPDATE ITEM SET QTITEM = 5");
    t.commit();
  }
  EXPECT_EQ(count("WHERE QTITEM = 5"), 2);
  // Another connection sees only committed work.
  auto other = db->connect();
  rw->begin();
  rw->execute("DELETE FROM ITEM");
  // The delete is still uncommitted on rw, so the other connection must count the two old rows.
  EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM ITEM").rows[0][0], Variant(2));
  rw->rollback();
}

TEST_P(Db, FailedStatementInTransactionIsNeverReportedCommitted) {
  rw->begin();
  rw->execute("UPDATE ITEM SET QTITEM = 7 WHERE CDITEM = '0001'");
  // The duplicate key fails after an update that worked. What becomes of that update is where the
  // engines differ.
  EXPECT_THROW(rw->execute("INSERT INTO ITEM (CDITEM) VALUES ('0001')"), EDbError);
  if (GetParam() == Engine::PostgreSQL) {
    // PostgreSQL turns the COMMIT of a failed transaction into a rollback: that must not pass.
    EXPECT_THROW(rw->commit(), EDbError);
    // A commit that throws has still ended the transaction, so the caller has nothing left to roll
    // back.
    EXPECT_FALSE(rw->inTransaction());
    EXPECT_EQ(count("WHERE QTITEM = 7"), 0);
  } else {
    rw->commit();  // SQLite undoes the failed statement only
    EXPECT_EQ(count("WHERE QTITEM = 7"), 1);
  }
}

// The last statement and the COMMIT together: both take effect, or neither does and the
// connection is left in a transaction to roll back, usable afterwards.
TEST_P(Db, ExecuteAndCommitWritesBothOrNeither) {
  const char* insert = "INSERT INTO ITEM (CDITEM, VRITEM, IDATIVO) VALUES (:C, 1, :A)";
  auto other = db->connect();
  rw->begin();
  rw->execute("UPDATE ITEM SET QTITEM = 4 WHERE CDITEM = '0001'");
  rw->executeAndCommit(insert, {{"C", "0003"}, {"A", true}});
  EXPECT_FALSE(rw->inTransaction());
  // Row 0001 matches by its quantity and 0003 by its key, so the count is 2 only if the earlier
  // update and the final insert were both committed.
  EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM ITEM WHERE QTITEM = 4 OR CDITEM = '0003'").rows[0][0], Variant(2));

  rw->begin();
  rw->execute("UPDATE ITEM SET QTITEM = 9 WHERE CDITEM = '0002'");
  try {
    rw->executeAndCommit(insert, {{"C", "0001"}, {"A", false}});
    ADD_FAILURE() << "a duplicate key was committed";
  } catch (const EDbError& e) {
    // Callers can tell a duplicate key from other failures by the kind, without reading the
    // engine's message.
    EXPECT_EQ(e.kind(), DbErrorKind::Duplicate) << e.what();
  }
  // The failed call leaves the transaction open, so ending it is the caller's task. The earlier
  // update to 9 must disappear with it.
  rw->rollback();
  EXPECT_FALSE(rw->inTransaction());
  EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM ITEM WHERE QTITEM = 9").rows[0][0], Variant(0));

  // Still a working connection, its statements and transactions as before.
  EXPECT_EQ(count(), 3);
  rw->begin();
  rw->executeAndCommit("DELETE FROM ITEM WHERE CDITEM = :C", {{"C", "0003"}});
  EXPECT_FALSE(rw->inTransaction());
  EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM ITEM").rows[0][0], Variant(2));
}

// A transaction whose first statement was run before (so prepared) sends its BEGIN with that
// statement: the transaction is still one, all or nothing, and a failure of that first
// statement leaves it failed for the rollback.
TEST_P(Db, ATransactionsFirstStatementIsInsideIt) {
  const char* update = "UPDATE ITEM SET QTITEM = :Q WHERE CDITEM = :C";
  const char* insert = "INSERT INTO ITEM (CDITEM, VRITEM, IDATIVO) VALUES (:C, 1, :A)";
  const char* read = "SELECT COUNT(*) AS N FROM ITEM WHERE QTITEM = :Q";
  auto other = db->connect();
  // Reads over the second connection, so it counts only committed rows with that quantity.
  auto seen = [&](int q) { return other->query(read, {{"Q", q}}).rows[0][0].toInt(); };
  // Run once each: prepared and kept by the connection.
  rw->execute(update, {{"Q", 1}, {"C", "0001"}});
  rw->execute(insert, {{"C", "0009"}, {"A", true}});
  rw->execute("DELETE FROM ITEM WHERE CDITEM = '0009'");
  rw->query(read, {{"Q", 1}});

  rw->begin();
  EXPECT_TRUE(rw->inTransaction());
  EXPECT_EQ(rw->execute(update, {{"Q", 21}, {"C", "0001"}}), 1);
  // If the statement had run ahead of its BEGIN, it would have been committed alone and this would
  // be 1.
  EXPECT_EQ(seen(21), 0);  // not committed yet
  rw->rollback();
  EXPECT_FALSE(rw->inTransaction());
  EXPECT_EQ(seen(21), 0);

  rw->begin();
  try {
    rw->execute(insert, {{"C", "0001"}, {"A", false}});
    ADD_FAILURE() << "a duplicate key was written";
  } catch (const EDbError& e) {
    EXPECT_EQ(e.kind(), DbErrorKind::Duplicate) << e.what();
  }
  // A failed first statement does not end the transaction, so begin and rollback stay paired for
  // the caller.
  EXPECT_TRUE(rw->inTransaction());
  rw->rollback();
  EXPECT_FALSE(rw->inTransaction());

  rw->begin();
  // Here the first statement is a read. The update after it must belong to the same transaction,
  // which the 0 before and the 1 after the commit show.
  EXPECT_EQ(rw->query(read, {{"Q", 1}}).rows[0][0], Variant(1));
  rw->execute(update, {{"Q", 22}, {"C", "0002"}});
  EXPECT_EQ(seen(22), 0);
  rw->commit();
  EXPECT_EQ(seen(22), 1);

  rw->begin();
  // One statement is both the first and the last of its transaction, so begin, work and commit all
  // meet in this call.
  rw->executeAndCommit(update, {{"Q", 23}, {"C", "0002"}});
  EXPECT_FALSE(rw->inTransaction());
  EXPECT_EQ(seen(23), 1);
  rw->begin();
  // The same combination with a duplicate key: it must throw and still leave a transaction for the
  // rollback to end.
  EXPECT_THROW(rw->executeAndCommit(insert, {{"C", "0002"}, {"A", false}}), EDbError);
  rw->rollback();
  EXPECT_FALSE(rw->inTransaction());

  rw->begin();  // nothing run: nothing to commit
  rw->commit();
  EXPECT_FALSE(rw->inTransaction());
  EXPECT_EQ(count(), 2);
  // Neither the failed insert nor the empty transaction disturbed the last committed value.
  EXPECT_EQ(seen(23), 1);
}

TEST_P(Db, UntypedParameterAndBadTextInsideTransaction) {
  DbTransaction tx(*rw);
  // The text leaves :P untyped on PostgreSQL; preparing it must not spoil the transaction.
  const char* sql = "SELECT COUNT(*) AS N FROM ITEM WHERE :P IS NULL OR CDITEM = :P";
  // With null, the first condition is true for both rows. With 0002, only the key comparison can
  // match.
  EXPECT_EQ(rw->query(sql, {{"P", Variant()}}).rows[0][0], Variant(2));
  EXPECT_EQ(rw->query(sql, {{"P", "0002"}}).rows[0][0], Variant(1));
  // On PostgreSQL an error normally spoils the whole transaction, as the duplicate key does in the
  // tests above. Text that cannot be prepared must not: the update and commit that follow have to
  // succeed.
  EXPECT_THROW(rw->query("SELEC nothing"), EDbError);
  rw->execute("UPDATE ITEM SET QTITEM = 3 WHERE CDITEM = '0002'");
  tx.commit();
  EXPECT_EQ(count("WHERE QTITEM = 3"), 1);
}

TEST_P(Db, FloatsRoundTrip) {
  rw->executeScript("CREATE TABLE NUM (VRNUM DOUBLE PRECISION)");
  // Values such as 0.1 and 1e-9 have no exact binary form, so any detour through shortened text
  // would alter them.
  for (double v : {0.1, 2.5, -1234567.125, 1e-9, 123456789012.75}) {
    SCOPED_TRACE(v);
    rw->execute("DELETE FROM NUM");
    rw->execute("INSERT INTO NUM (VRNUM) VALUES (:V)", {{"V", v}});
    // The WHERE compares for equality, so the parameter must arrive with the very bits that were
    // stored or no row is found.
    DataPacket p = rw->query("SELECT VRNUM FROM NUM WHERE VRNUM = :V", {{"V", v}});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.fields[0].type, FieldType::Float);
    EXPECT_EQ(p.rows[0][0].toDouble(), v);
  }
}

TEST_P(Db, StatementCacheFollowsSchemaChanges) {
  // The star is what makes this hard: the text stays the same while its column list grows from 9
  // to 10, so a kept statement must not answer with the old columns.
  const char* sql = "SELECT * FROM ITEM WHERE CDITEM = :C";
  EXPECT_EQ(rw->query(sql, {{"C", "0001"}}).fields.size(), 9u);
  rw->executeScript("ALTER TABLE ITEM ADD COLUMN NRNOVO INTEGER");
  DataPacket p = rw->query(sql, {{"C", "0001"}});
  EXPECT_EQ(p.fields.size(), 10u);
  EXPECT_EQ(p.rows.size(), 1u);
}

TEST_P(Db, SqlFunctions) {
  struct Case {
    // Empty text counts as missing, just like null, but a single space is a value and is returned
    // as it is.
    Variant a, b, nvl;
  } nvl[] = {{Variant(), "b", "b"}, {"", "b", "b"}, {"a", "b", "a"}, {" ", "b", " "}};
  for (const auto& c : nvl) {
    SCOPED_TRACE(c.a.toString());
    EXPECT_EQ(rw->query("SELECT NVLSTR(:A, :B) AS R FROM ITEM WHERE CDITEM = '0001'", {{"A", c.a}, {"B", c.b}})
                  .rows.at(0)
                  .at(0),
              c.nvl);
  }
  struct InstrCase {
    // Positions count from 1 and 0 means not found: in 0001,0003, the comma is the fifth
    // character, so 0003 starts at 6. A null text gives null, while an empty one gives 0.
    Variant hay, needle, pos;
  } instr[] = {{"0001,0003,", "0003", 6},
               {"0001,0003,", "0002", 0},
               {"0001", "0001", 1},
               {Variant(), "0001", Variant()},
               {"", "0001", 0}};
  for (const auto& c : instr) {
    SCOPED_TRACE(c.hay.toString() + " / " + c.needle.toString());
    EXPECT_EQ(rw->query("SELECT INSTR(:H, :N) AS R FROM ITEM WHERE CDITEM = '0001'", {{"H", c.hay}, {"N", c.needle}})
                  .rows.at(0)
                  .at(0),
              c.pos);
  }
  // PARAM(x): one row, one column PARAM, also for null.
  for (const Variant& v : {Variant("0003"), Variant()}) {
    DataPacket p = rw->query("SELECT P.PARAM FROM PARAM(:X) P", {{"X", v}});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.fields[0].name, "PARAM");
    EXPECT_EQ(p.rows[0][0], v);
  }
  // The lookup form: an empty level selects every row, a given one only its rows.
  const char* sql =
      "SELECT CDITEM FROM ITEM, PARAM(:P_SG) P_SG WHERE (SGITEM = NVLSTR(P_SG.PARAM, SGITEM)) ORDER BY CDITEM";
  EXPECT_EQ(rw->query(sql, {{"P_SG", Variant()}}).rows.size(), 2u);
  EXPECT_EQ(rw->query(sql, {{"P_SG", ""}}).rows.size(), 2u);
  DataPacket one = rw->query(sql, {{"P_SG", "CX"}});
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0][0], Variant("0002"));
  // Read-only connections have the functions too.
  auto ro = db->connect(OpenMode::ReadOnly);
  EXPECT_EQ(ro->query(sql, {{"P_SG", "UN"}}).rows.size(), 1u);
  // Installing again is harmless.
  installSqlFunctions(*rw);
  EXPECT_EQ(rw->query(sql, {{"P_SG", "UN"}}).rows.size(), 1u);
}

TEST_P(Db, ConnectionsOpeningAtOnceInstallFunctionsOnce) {
  // On PostgreSQL the functions live in the database and opening rw has already created them.
  // Dropping them makes the threads below compete to create them again.
  if (GetParam() == Engine::PostgreSQL)
    rw->executeScript("DROP FUNCTION nvlstr(text, text); DROP FUNCTION instr(text, text); DROP FUNCTION param(text)");
  constexpr int kConnections = 8;
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i)
    threads.emplace_back([&] {
      // A starting gate: each thread counts itself and spins until all eight have arrived, so the
      // connections open as close together as possible.
      ++ready;
      while (ready.load() < kConnections) std::this_thread::yield();
      // An exception leaving a thread function would end the whole test process, so it is recorded
      // as a failure here instead.
      try {
        auto c = db->connect();
        c->query("SELECT NVLSTR(:A, 'x') AS R", {{"A", Variant()}});
      } catch (const std::exception& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // rw was opened before the drop, yet it must find the functions the threads installed.
  EXPECT_EQ(rw->query("SELECT INSTR('abc', 'c') AS R").rows[0][0], Variant(3));
}

// Runs the whole Db suite once per available engine, with engineName supplying the name of each
// run.
INSTANTIATE_TEST_SUITE_P(Engines, Db, ::testing::ValuesIn(testEngines()), engineName);

// The same texts give the same packets on every engine.
TEST(DbEngines, SameQuerySameResult) {
  const char* queries[] = {
      "SELECT * FROM ITEM ORDER BY CDITEM",
      "SELECT CDITEM, NMITEM FROM ITEM WHERE INSTR(:SEL, CDITEM) > 0 ORDER BY CDITEM",
      "SELECT CDITEM, VRITEM * QTITEM AS TOTAL FROM ITEM WHERE QTITEM IS NOT NULL",
  };
  // Indexed by engine first and query second, in the order of testEngines() and of the list above.
  std::vector<std::vector<DataPacket>> results;
  for (Engine e : testEngines()) {
    TestDatabase db(e);
    auto c = db.connect();
    fill(*c);
    auto& r = results.emplace_back();
    // All three queries get SEL, though only the second uses it, since parameters a text does not
    // name are ignored. Its list holds 0002 and the absent 0009, so one row matches.
    for (const char* q : queries) r.push_back(c->query(q, {{"SEL", "0002,0009,"}}));
  }
  // The first engine is the reference for the others, so with a single engine there is nothing to
  // compare.
  for (size_t e = 1; e < results.size(); ++e)
    for (size_t q = 0; q < std::size(queries); ++q) {
      SCOPED_TRACE(queries[q]);
      EXPECT_EQ(results[e][q].fields, results[0][q].fields);
      EXPECT_EQ(results[e][q].rows, results[0][q].rows);
    }
}

// An unknown scheme, an empty path, a directory that does not exist and a server that cannot be
// reached must all surface as EDbError. The connect timeout keeps the last one from holding up the
// run.
TEST(DbOpen, BadSpecsAreErrors) {
  EXPECT_THROW(DbConnection::open("mysql://x"), EDbError);
  EXPECT_THROW(DbConnection::open("sqlite:"), EDbError);
  EXPECT_THROW(DbConnection::open("sqlite:/nonexistent-dir/x.db", OpenMode::ReadOnly), EDbError);
  EXPECT_THROW(DbConnection::open("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"), EDbError);
}

}  // namespace
