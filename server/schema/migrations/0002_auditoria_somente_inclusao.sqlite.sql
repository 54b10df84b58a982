-- The audit only grows: nobody who reaches the database can rewrite or erase what was recorded.
CREATE TRIGGER IF NOT EXISTS AUDITORIA_SOMENTE_INCLUSAO BEFORE UPDATE ON AUDITORIA
BEGIN SELECT RAISE(ABORT, 'O registro de auditoria não pode ser alterado nem excluído.'); END;
CREATE TRIGGER IF NOT EXISTS AUDITORIA_SOMENTE_INCLUSAO_EXC BEFORE DELETE ON AUDITORIA
BEGIN SELECT RAISE(ABORT, 'O registro de auditoria não pode ser alterado nem excluído.'); END;
