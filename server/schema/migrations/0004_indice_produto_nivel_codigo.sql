-- The sellable products of a tree-code range by their codes without reading the products' rows:
-- the automatic tax registration of a range selects them so twice (its DELETE and its INSERT).
CREATE INDEX IF NOT EXISTS IXPRODUTO_NIVEL_COD ON PRODUTO (CDNVPRODUTO, CDARVPROD, CDPRODUTO);
