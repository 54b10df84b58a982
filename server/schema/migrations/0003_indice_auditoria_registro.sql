-- The history of one record (Vnd08500.rdmHistorico): its entries by table and key, newest
-- first, without reading the rest of the trail.
CREATE INDEX IF NOT EXISTS IX_AUDITORIA_REGISTRO ON AUDITORIA (NMTABELA, DSCHAVE, DTAUDITORIA);
