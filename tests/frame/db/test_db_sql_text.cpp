/*
 * Checks, case by case, that numberSqlParams turns :NAME placeholders into $1, $2 and so on, while
 * leaving alone colons in strings, quoted identifiers, comments, casts, dollar quotes and array
 * slices. Names are listed once, in order of first appearance, and sqlParamNames must return the
 * same list.
 */
#include <gtest/gtest.h>

#include "frame/db/sql_text.h"

namespace {

struct Case {
  const char* sql;
  const char* numbered;
  std::vector<std::string> names;
};

TEST(SqlText, NumbersParametersOutsideQuotesCommentsAndCasts) {
  // A repeated name reuses its number whatever its case: :P_A and :p_a both become $1, so :P_C is
  // $2. An unterminated string runs to the end of the text and hides its placeholder.
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = :P_A", "SELECT * FROM T WHERE A = $1", {"P_A"}},
      {"WHERE A = :P_A AND B = :p_a OR C = :P_C", "WHERE A = $1 AND B = $1 OR C = $2", {"P_A", "P_C"}},
      {"SELECT ':NOT' , 'it''s :X', :Y", "SELECT ':NOT' , 'it''s :X', $1", {"Y"}},
      {"SELECT \":Q\" FROM T WHERE x=:Z", "SELECT \":Q\" FROM T WHERE x=$1", {"Z"}},
      {"SELECT 1 -- :C1\n, :D", "SELECT 1 -- :C1\n, $1", {"D"}},
      {"SELECT /* :C /* :N */ :C2 */ :E", "SELECT /* :C /* :N */ :C2 */ $1", {"E"}},
      {"SELECT :A::text, x::int", "SELECT $1::text, x::int", {"A"}},
      {"SELECT $$ :IN $$, $t$ :IN2 $t$, :OUT", "SELECT $$ :IN $$, $t$ :IN2 $t$, $1", {"OUT"}},
      {"SELECT E'\\' :IN', :B", "SELECT E'\\' :IN', $1", {"B"}},
      {"SELECT 'unterminated :X", "SELECT 'unterminated :X", {}},
      {"SELECT a[1:2], :P1", "SELECT a[1:2], $1", {"P1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    NumberedSql n = numberSqlParams(c.sql);
    EXPECT_EQ(n.text, c.numbered);
    EXPECT_EQ(n.names, c.names);
    EXPECT_EQ(sqlParamNames(c.sql), c.names);
  }
}

}  // namespace
