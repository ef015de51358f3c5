"""A tableau of your own data: five holiday rentals on three criteria, read
from the rows of a CSV export, saved, read back and ranked.

Run from anywhere:  python own_data.py [outputFolder]
(default: the folder "out" beside this script, where rentals.py is written).
"""
import csv, io, os, sys
from collections import OrderedDict
from quillet import cPerformanceTableau
from bivalor import IntegerBipolarOutrankingDigraph

ROWS = io.StringIO("""action,price,comfort,distance
Alpine hut,420,7,12
Beach house,780,9,3
City flat,560,6,1
Dune cottage,390,5,
Forest cabin,450,8,20
""")  # or your own file: open("rentals.csv", newline="")
# column: criterion name, weight (an integer), direction ("min": a cost), scale, thresholds
CRITERIA = {"price": ("weekly price", 3, "min", (0.0, 1000.0),
                      # (intercept, slope): the threshold is intercept + slope * x, x the larger
                      # of the two prices compared, so (0.0, 0.05) would be 5% of the dearer one.
                      # Prices within 20 count as equal, 60 apart as a preference, 300 as a veto.
                      {"ind": (20.0, 0.0), "pref": (60.0, 0.0), "veto": (300.0, 0.0)}),
            "comfort": ("comfort", 2, "max", (0.0, 10.0), {}),
            "distance": ("distance to the sea in km", 1, "min", (0.0, 50.0), {})}

rows = list(csv.DictReader(ROWS))
t = cPerformanceTableau()  # an empty tableau, filled here
t.name = "rentals"
t.actions = OrderedDict((i, {"name": r["action"]}) for i, r in enumerate(rows, 1))
t.criteria = OrderedDict((g, {"name": name, "weight": w, "scale": scale, "thresholds": th, "preferenceDirection": d})
                         for g, (name, w, d, scale, th) in CRITERIA.items())


def performance(g, cell):
    """The larger performance is the better one: a cost's are stored negated.
    An empty cell is missing: it holds the tableau's NA (-999) as it is, never
    negated (999 would be read as a performance)."""
    if cell.strip() == "":
        return t.NA
    return float(cell) * (-1 if CRITERIA[g][2] == "min" else 1)


t.evaluation = {g: {i: performance(g, r[g]) for i, r in enumerate(rows, 1)} for g in CRITERIA}
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "out")
os.makedirs(out, exist_ok=True)
t.save(os.path.join(out, "rentals"))  # writes rentals.py
back = cPerformanceTableau(os.path.join(out, "rentals"))
# Read back, the tableau has an empty objectives mapping, and showCriteria()
# lists such a tableau by objectives, so it would print its heading alone.
back.showCriteria(ByObjectives=False)
ranking = IntegerBipolarOutrankingDigraph(back).computeNetFlowsRanking()
print("best first:", [back.actions[k]["name"] for k in ranking])
