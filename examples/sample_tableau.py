# Saved cPerformanceTableau: 
from collections import OrderedDict
actions = OrderedDict([
(1, {
'name': 'Alpine hut',
'shortName': 'a1',
'comment': 'holiday rental',
}),
(2, {
'name': 'Beach house',
'shortName': 'a2',
'comment': 'holiday rental',
}),
(3, {
'name': 'City flat',
'shortName': 'a3',
'comment': 'holiday rental',
}),
(4, {
'name': 'Dune cottage',
'shortName': 'a4',
'comment': 'holiday rental',
}),
(5, {
'name': 'Eco lodge',
'shortName': 'a5',
'comment': 'holiday rental',
}),
(6, {
'name': 'Forest cabin',
'shortName': 'a6',
'comment': 'holiday rental',
}),
])
objectives = OrderedDict([
('Eco', {
'name': 'Economy',
'criteria': ['c1', 'b1'],
'weight': 5,
}),
('Env', {
'name': 'Environment',
'criteria': ['b2', 'b3'],
'weight': 5,
}),
])
criteria = OrderedDict([
('c1', {
'name': 'weekly price',
'weight': 3,
'objective': 'Eco',
'scale': (0.0, 100.0),
'thresholds': {'ind': (5.0, 0.0), 'pref': (10.0, 0.0), 'veto': (60.0, 0.0)},
'preferenceDirection': 'min',
}),
('b1', {
'name': 'comfort',
'weight': 2,
'objective': 'Eco',
'scale': (0.0, 100.0),
'thresholds': {'ind': (2.5, 0.0), 'pref': (7.5, 0.0)},
'preferenceDirection': 'max',
}),
('b2', {
'name': 'energy rating',
'weight': 3,
'objective': 'Env',
'scale': (0.0, 100.0),
'thresholds': {'ind': (5.0, 0.0), 'pref': (15.0, 0.0), 'veto': (70.0, 0.0)},
'preferenceDirection': 'max',
}),
('b3', {
'name': 'public transport',
'weight': 2,
'objective': 'Env',
'scale': (0.0, 100.0),
'thresholds': {'ind': (10.0, 0.0), 'pref': (20.0, 0.0)},
'preferenceDirection': 'max',
}),
])
NA = -999
evaluation = {
'c1': {
1:-42.50,
2:-78.00,
3:-55.25,
4:-61.00,
5:-35.75,
6:-48.00,
},
'b1': {
1:55.00,
2:88.50,
3:70.00,
4:64.25,
5:47.00,
6:59.50,
},
'b2': {
1:62.00,
2:35.50,
3:48.00,
4:-999.00,
5:91.00,
6:74.25,
},
'b3': {
1:20.00,
2:45.00,
3:95.50,
4:30.00,
5:15.25,
6:10.00,
},
}
