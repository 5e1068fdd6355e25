"""The results of run_in_rounds (bench/hyperfine_rounds.sh)."""
import json
import statistics


def load(paths):
    """(times, rounds): times[command] holds its times over every file given,
    rounds[i][command] its median within file i."""
    times, rounds = {}, []
    for path in paths:
        results = json.load(open(path))["results"]
        for r in results:
            times.setdefault(r["command"], []).extend(r["times"])
        rounds.append({r["command"]: statistics.median(r["times"]) for r in results})
    return times, rounds


def within_rounds(rounds, numerator, denominator):
    """The median of the rounds' own ratios numerator / denominator."""
    return statistics.median(r[numerator] / r[denominator] for r in rounds)
