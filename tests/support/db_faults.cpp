/*
 * Installs a trigger that aborts inserts into CONSUMAMIN for one day. It stays in the database, so
 * a second call there fails on the duplicate name.
 */
#include "tests/support/db_faults.h"

void refuseConsumaMinDay(DbConnection& db, Engine e, DateTime day) {
  const std::string d = day.date().toIso();
  if (e == Engine::SQLite) {
    db.executeScript("CREATE TRIGGER TRG_RECUSA_DIA BEFORE INSERT ON CONSUMAMIN WHEN NEW.DTCONSUMAMIN = '" + d +
                     "' BEGIN SELECT RAISE(ABORT, 'dia bloqueado para teste'); END;");
    return;
  }
  // A PostgreSQL trigger needs its function created first; RETURN NEW lets other days through.
  db.executeScript(
      "CREATE FUNCTION FN_RECUSA_DIA() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.DTCONSUMAMIN = TIMESTAMP '" +
      d +
      "' THEN RAISE EXCEPTION 'dia bloqueado para teste'; END IF; "
      "RETURN NEW; END $$;"
      "CREATE TRIGGER TRG_RECUSA_DIA BEFORE INSERT ON CONSUMAMIN FOR EACH ROW EXECUTE FUNCTION FN_RECUSA_DIA();");
}
