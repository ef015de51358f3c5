"""lentivo (src/sparse/): the sparse outranking digraphs and the quantiles
ranking digraph, their decomposition, relation, rankings, correlations and
views."""
