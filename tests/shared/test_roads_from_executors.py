"""Every worker road run by a thread of an executor (concurrent.futures'
ThreadPoolExecutor, multiprocessing's ThreadPool, asyncio.to_thread) gives
the one-process result, and its workers end with exit code 0: the hooks
that the program's executors registered for threading's exit are the
caller's, and none of them runs in a worker (concurrent.futures' would join
the forking thread, the worker itself, and end the worker with code 1 after
its work)."""

import json

import pytest

from support.processes import run_child

FROM_EXECUTOR = r"""
import asyncio, concurrent.futures, json, multiprocessing.pool, sys
from support import plain_roads
kind = sys.argv[1]

def run(name):
    if kind == "ThreadPoolExecutor":
        with concurrent.futures.ThreadPoolExecutor(2) as executor:
            return executor.submit(plain_roads.check, name).result()
    if kind == "ThreadPool":
        with multiprocessing.pool.ThreadPool(2) as pool:
            return pool.apply(plain_roads.check, (name,))
    return asyncio.run(asyncio.to_thread(plain_roads.check, name))

out = {}
for name in plain_roads.ROADS:
    try:
        out[name] = run(name)
    except Exception as e:
        out[name] = "%s: %s" % (type(e).__name__, e)
print(json.dumps(out))
"""


@pytest.mark.parametrize("kind", ["ThreadPoolExecutor", "ThreadPool", "asyncio.to_thread"])
def test_every_worker_road_from_an_executor_thread_gives_the_one_process_result(kind):
    proc = run_child(FROM_EXECUTOR, kind, timeout=240, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    for road, got in json.loads(proc.stdout).items():
        assert isinstance(got, list) and got[0] is True and got[1] > 0 and got[2] == [0], (road, got)
