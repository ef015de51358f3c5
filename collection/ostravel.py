"""ostravel: the collection's outranking digraph module (small stand-in)."""

from nodara import Digraph


class BipolarOutrankingDigraph(Digraph):
    """Bipolar-valued outranking digraph."""
