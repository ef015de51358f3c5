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
Dune cottage,390,5,8
Forest cabin,450,8,20
""")  # or your own file: open("rentals.csv", newline="")
# column: criterion name, weight (an integer), direction ("min": a cost), scale
CRITERIA = {"price": ("weekly price", 3, "min", (0.0, 1000.0)),
            "comfort": ("comfort", 2, "max", (0.0, 10.0)),
            "distance": ("distance to the sea in km", 1, "min", (0.0, 50.0))}

rows = list(csv.DictReader(ROWS))
t = cPerformanceTableau()  # an empty tableau, filled here
t.name = "rentals"
t.actions = OrderedDict((i, {"name": r["action"]}) for i, r in enumerate(rows, 1))
t.criteria = OrderedDict((g, {"name": name, "weight": w, "scale": scale, "thresholds": {}, "preferenceDirection": d})
                         for g, (name, w, d, scale) in CRITERIA.items())
# The larger performance is the better one: a cost's performances are stored negated.
t.evaluation = {g: {i: float(r[g]) * (-1 if CRITERIA[g][2] == "min" else 1) for i, r in enumerate(rows, 1)}
                for g in CRITERIA}
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "out")
os.makedirs(out, exist_ok=True)
t.save(os.path.join(out, "rentals"))  # writes rentals.py
back = cPerformanceTableau(os.path.join(out, "rentals"))
ranking = IntegerBipolarOutrankingDigraph(back).computeNetFlowsRanking()
print("best first:", [back.actions[k]["name"] for k in ranking])
