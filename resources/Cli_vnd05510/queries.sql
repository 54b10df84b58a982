-- qryValProduto: the product (or group) of a tree code; one text for every dialect.
-- @query qryValProduto
SELECT CDARVPROD, CDPRODUTO, NMPRODUTO FROM PRODUTO WHERE CDARVPROD = :P_CDARVPROD ORDER BY CDPRODUTO
