"""bivalor (src/outranking/): the integer bipolar outranking digraph, its
relation kernel and characteristic functions, its analysis methods and its
worker roads (relation, ordinal correlation)."""
