"""quillet (src/tableaux/): performance tableaux, the stored tableau files,
conversions, normalisation, reports, the heat map and the random generators."""
