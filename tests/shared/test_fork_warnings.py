"""A program with one thread runs every worker road without a warning: from
3.12 on, os.fork warns when the process it copies runs other threads, and no
road may have one running (a queue's feeder thread, a pool's handlers) when
it forks its workers.  The roads run in a child interpreter, which has no
thread but its main one (the suite's process has others)."""

from support.processes import child_json

ROADS = """
    import json, os, time, warnings
    from support import worker_roads

    worker_roads.STALL = False  # the roads' workers run to their ends


    def threads():
        # What os.fork counts: the threads of the process as the system lists
        # them.  A thread that a road has just joined may stay listed for a
        # moment after its join returned, until the system has released it:
        # so a count above one is read again for up to 2 s.
        for _ in range(200):
            n = len(os.listdir("/proc/self/task"))
            if n == 1:
                break
            time.sleep(0.01)
        return n


    report = {}
    for name, road in worker_roads.ROADS.items():
        call = road()
        before = threads()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            call()
        report[name] = {"threads before": before, "warnings": [str(w.message) for w in caught]}
    print(json.dumps(report))
    """


def test_no_worker_road_of_a_one_thread_program_is_warned_about(tmp_path):
    marks = tmp_path / "marks"
    marks.mkdir()
    report = child_json(ROADS, env={"WORKER_MARKS": str(marks)}, cwd=str(tmp_path))
    # the component roads of lentivo, whose tasks go through a queue, among them
    assert {"sparse outranking", "quantiles ranking"} <= set(report)
    for name, r in report.items():
        assert r == {"threads before": 1, "warnings": []}, name
