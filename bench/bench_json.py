"""The results of a Google Benchmark run written as JSON with aggregates only."""
import json
import sys


def load(path):
    """(stats, errors): stats[name][aggregate] is the aggregate's run, errors[name]
    (label, message) for a benchmark that skipped itself; names lose /real_time."""
    stats, errors = {}, {}
    for run in json.load(open(path))["benchmarks"]:
        name = run["run_name"].removesuffix("/real_time")
        if run.get("error_occurred"):
            errors[name] = (run.get("label", ""), run["error_message"])
        elif "aggregate_name" in run:
            stats.setdefault(name, {})[run["aggregate_name"]] = run
    return stats, errors


def results():
    """load() of the file named by the script's first argument."""
    return load(sys.argv[1])
