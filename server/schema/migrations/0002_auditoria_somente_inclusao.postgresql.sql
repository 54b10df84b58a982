-- The audit only grows: whoever reaches the database with the server's role cannot rewrite or
-- erase what was recorded (the privileges of docs/security.md keep that role from dropping the
-- triggers; only the owner, who runs the migrations, may).
CREATE OR REPLACE FUNCTION AUDITORIA_SOMENTE_INCLUSAO() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN RAISE EXCEPTION 'O registro de auditoria não pode ser alterado nem excluído.'; END $$;
CREATE OR REPLACE TRIGGER AUDITORIA_SOMENTE_INCLUSAO BEFORE UPDATE OR DELETE ON AUDITORIA
FOR EACH ROW EXECUTE FUNCTION AUDITORIA_SOMENTE_INCLUSAO();
CREATE OR REPLACE TRIGGER AUDITORIA_SOMENTE_INCLUSAO_TRUNC BEFORE TRUNCATE ON AUDITORIA
FOR EACH STATEMENT EXECUTE FUNCTION AUDITORIA_SOMENTE_INCLUSAO();
