-- qryFilial: every branch, for the multiple-choice list of the report's branches.
-- @query qryFilial
SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL
