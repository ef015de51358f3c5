"""What crosses the modules: initialisation, binding and linking, packaging
and stubs, docstrings, the readers shared by quillet and bivalor, the native
gamma-set and ranking helper (_digraph_scores), error propagation, hostile
inputs, overlapping constructions and the worker failure roads."""
