"""morvane (src/sorting/): the integer quantiles sorting digraph, its
quantiles, relation step, worker roads, quantile ordering and reports."""
