-- Client list of the automatic consumer change: the clients whose code is inside the key list
-- (",KEY1,KEY2,") or every client when the all-flag is "T".
-- @query qryCliente
SELECT CDCLIENTE, NMRAZSOCCLIE FROM CLIENTE
 WHERE INSTR(COALESCE(:P_CDCLIENTE, ''), ',' || CDCLIENTE || ',') > 0 OR :P_TCDCLIENTE = 'T'
 ORDER BY CDCLIENTE
-- @query qryCliente MSSQL
SELECT CDCLIENTE, NMRAZSOCCLIE FROM CLIENTE
 WHERE CHARINDEX(',' + CDCLIENTE + ',', ISNULL(:P_CDCLIENTE, '')) > 0 OR :P_TCDCLIENTE = 'T'
 ORDER BY CDCLIENTE
-- @query qryCliente IB
SELECT C.CDCLIENTE, C.NMRAZSOCCLIE FROM CLIENTE C
 WHERE :P_TCDCLIENTE = 'T'
    OR EXISTS (SELECT 1 FROM PARAM(:P_CDCLIENTE) P WHERE INSTR(P.PARAM, ',' || C.CDCLIENTE || ',') > 0)
 ORDER BY C.CDCLIENTE
