# Saved cPerformanceTableau: 
from collections import OrderedDict
actions = OrderedDict([
(4, {
'name': 'a4',
'comment': 'c',
}),
(2, {
'name': 'a2',
'comment': 'c',
}),
(3, {
'name': 'a3',
'comment': 'c',
}),
(5, {
'name': 'a5',
'comment': 'c',
}),
(6, {
'name': 'a6',
'comment': 'c',
}),
(1, {
'name': 'a1',
'comment': 'c',
}),
])
objectives = OrderedDict([
])
criteria = OrderedDict([
('g02', {
'weight': 2,
'name': 'g02',
'thresholds': {'ind': (0.5, 0.05), 'pref': (5.0, 0), 'weakVeto': (0.5, 0.0)},
'scale': (-100.0, 100.0),
}),
('g01', {
'weight': 1,
'name': 'g01',
'thresholds': {'weakPreference': (1.0, 0.05), 'pref': (3, 0.05)},
'scale': (-100.0, 100.0),
}),
('g03', {
'weight': 1,
'name': 'g03',
'thresholds': {'veto': (2.5, 0.1)},
'scale': (-100.0, 100.0),
}),
('g00', {
'weight': 6,
'name': 'g00',
'thresholds': {'ind': (20.0, 0.0), 'weakPreference': (35.0, 0.05), 'weakVeto': (0.0, 0), 'veto': (20.0, 0.0)},
'scale': (-100.0, 100.0),
}),
])
NA = -999
evaluation = {
'g02': {
4:-55.00,
2:99.70,
3:-35.00,
5:54.00,
6:8.70,
1:10.00,
},
'g01': {
4:92.93,
2:80.84,
3:7.00,
5:46.00,
6:49.00,
1:-16.00,
},
'g03': {
4:21.77,
2:6.20,
3:4.70,
5:-58.00,
6:16.00,
1:10.00,
},
'g00': {
4:45.00,
2:1.50,
3:0.60,
5:-11.00,
6:60.18,
1:47.00,
},
}
