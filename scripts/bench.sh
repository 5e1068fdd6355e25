#!/usr/bin/env bash
# Builds the benchmarks (Release, into build-bench/), runs them nine times and prints
# the median of each figure with the ratios between them. Extra arguments go to the
# benchmark program (e.g. --benchmark_filter=fused); JOBS limits the parallel build jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
rm -f "$build/render_bench.txt"  # a result of an earlier run must not count

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DOVRIN_BUILD_TESTS=OFF -DOVRIN_LAYERS="filters;plugin" >/dev/null
cmake --build "$build" --target graph_bench -j "${JOBS:-$(nproc)}" >/dev/null

echo "running graph_bench (about three and a half minutes)..." >&2
# Repetitions are interleaved at random, so that a slow spell of the machine spreads
# over all benchmarks instead of skewing one of them, and with it a ratio.
"$build/bench/graph_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$build/graph_bench.json"

python3 - "$build/graph_bench.json" <<'PYTHON'
import json, sys

stats = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    stats.setdefault(run["run_name"], {})[run["aggregate_name"]] = run

def figure(name, stat="median"):
    """(value, unit, counter): ms per rebuild for the rebuild, ns per sample otherwise."""
    run = stats[name][stat]
    if "per_rebuild" in run:
        return run["per_rebuild"] * 1e3, "ms/rebuild", "per_rebuild"
    if "per_frame" in run:
        return run["per_frame"] * 1e9, "ns/frame", "per_frame"
    return run["per_sample"] * 1e9, "ns/sample", "per_sample"

def order(name):
    return [int(part) if part.isdigit() else part for part in name.split("/")]

print(f"{'median of 9':28} {'value':>9} {'unit':10} {'cv':>6}  other")
for name in sorted(stats, key=order):
    value, unit, key = figure(name)
    run = stats[name]["median"]
    other = [f"{k}={run[k]:.3g}" for k in ("direct_share", "subnormal_share") if k in run]
    if "per_entry" in run:
        other.append(f"per_entry={run['per_entry'] * 1e9:.1f} ns")
    if "cpu_per_rebuild" in run:
        other.append(f"cpu={run['cpu_per_rebuild'] * 1e3:.2f} ms")
    print(f"{name:28} {value:9.2f} {unit:10} {stats[name]['cv'][key]:6.1%}  {'  '.join(other)}")

print("\nratios of medians")
for name in sorted(stats, key=order):
    size = name.split("/")[-1]
    if name.startswith("graph_table/") and f"fused/{size}" in stats:
        print(f"  graph / fused, {size:>4} frames: {figure(name)[0] / figure(f'fused/{size}')[0]:.2f}")
for name in sorted(stats, key=order):
    size = name.split("/")[-1]
    if name.startswith("stereo_table/") and f"graph_table/{size}" in stats:
        ratio = figure(name)[0] / figure(f"graph_table/{size}")[0]
        print(f"  stereo per frame / mono per sample, {size:>4} frames: {ratio:.2f}")
for tail in ("tail", "tail_ftz"):
    if f"graph_signal/{tail}" in stats and "graph_signal/noise" in stats:
        ratio = figure(f"graph_signal/{tail}")[0] / figure("graph_signal/noise")[0]
        print(f"  {tail} / noise, 256 frames: {ratio:.2f}")
PYTHON

# ---------------------------------------------------------------------------
# The built bundle against Debian's ZamComp, both through the host library: a full
# build (framework, plug-in and host library) in build-modbench/. Skipped with
# OVRIN_MODULE_BENCH=0.
if [[ "${OVRIN_MODULE_BENCH:-1}" != 0 ]]; then
  modbuild="$root/build-modbench"
  cmake -S "$root" -B "$modbuild" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$modbuild" --target module_bench first_instance -j "${JOBS:-$(nproc)}" >/dev/null

  echo "running module_bench (about two minutes)..." >&2
  "$modbuild/bench/module_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_format=json >"$modbuild/module_bench.json"

  python3 - "$modbuild/module_bench.json" <<'PYTHON'
import json, sys

stats = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    stats.setdefault(run["run_name"].removesuffix("/real_time"), {})[run["aggregate_name"]] = run

def figure(name):
    """(median, unit, cv): ns per sample for processing, us per instance for creation."""
    run, cv = stats[name]["median"], stats[name]["cv"]
    if "per_sample" in run:
        return run["per_sample"] * 1e9, "ns/sample", cv["per_sample"]
    if "ovrin_threads_idle" in run:
        return run["ovrin_threads_idle"], "threads", cv["ovrin_threads_idle"]
    return run["real_time"], run["time_unit"] + "/instance", cv["real_time"]

print(f"\n{'median of 9':24} {'value':>9} {'unit':12} {'cv':>6}  other")
for name in stats:
    value, unit, cv = figure(name)
    run = stats[name]["median"]
    other = [f"gain_dB={run['gain_dB']:.2f}"] if "gain_dB" in run else []
    if "worker_cpu" in run:
        per = "instance" if "create" in name else "change"
        other.append(f"worker_cpu={run['worker_cpu'] * 1e3:.3f} ms/{per}")
    if "cpu_share" in run:
        other.append(f"cpu_share={run['cpu_share']:.2%}")
    if "plugin_share" in run:
        other.append(f"plugin_share={run['plugin_share']:.2%}")
    for key in ("ovrin_threads_busy", "other_threads_idle", "other_threads_busy", "cores"):
        if key in run:
            other.append(f"{key}={run[key]:.0f}")
    other += [run["label"]] if run.get("label") else []
    short = name
    for suffix in ("/manual_time", "/iterations:200", "/iterations:800", "/iterations:10",
                   "/iterations:1"):
        short = short.removesuffix(suffix)
    print(f"{short:24} "
          f"{value:9.2f} {unit:12} {cv:6.1%}  {'  '.join(other)}")

print("\nratios of medians, ours / ZamComp (ZamComp: 32-bit)")
for ours in stats:
    theirs = "zamcomp/" + ours.split("/", 1)[1].replace("f64", "f32")
    if ours.startswith("ours/") and theirs in stats:
        print(f"  {ours.split('/', 1)[1]:10} {figure(ours)[0] / figure(theirs)[0]:8.2f}")
PYTHON

  # first_instance RUNS OUTPUT [MODE]: RUNS fresh processes per plug-in, one line
  # "plugin figures..." each into OUTPUT.
  fresh_processes() {
    local runs=$1 output=$2 mode=${3:-}
    local plugin bundle
    : >"$output"
    for _ in $(seq "$runs"); do
      for plugin in ours zamcomp; do
        bundle="$modbuild/OvrinColoredCompressor.vst3"
        [ "$plugin" = zamcomp ] && bundle=/usr/lib/vst3/ZamComp.vst3
        [ -d "$bundle" ] || continue
        echo "$plugin $("$modbuild/bench/first_instance" "$bundle" ${mode:+"$mode"})" >>"$output"
      done
    done
  }
  # The first instance of a process pays for what later ones share (the module's
  # first use, the shared level grid, the worker pool): one fresh process per run.
  echo "running first_instance (fifteen fresh processes per plug-in)..." >&2
  fresh_processes 15 "$modbuild/first_instance.txt"
  echo "running first_instance memory (five fresh processes per plug-in)..." >&2
  fresh_processes 5 "$modbuild/memory.txt" memory
fi

# ---------------------------------------------------------------------------
# Whole renders through the command-line host (its own script and build tree).
# Skipped with OVRIN_RENDER_BENCH=0.
if [[ "${OVRIN_RENDER_BENCH:-1}" != 0 ]]; then
  echo "running bench/render_bench.sh..." >&2
  bash "$root/bench/render_bench.sh" | tee "$root/build-bench/render_bench.txt"
fi

# ---------------------------------------------------------------------------
# LV2 beside VST 3, and the small-block peer (x42 darc); skipped with
# OVRIN_LV2_BENCH=0.
rm -f "$root/build-modbench/lv2_bench.json"
[[ "${OVRIN_LV2_BENCH:-1}" == 0 ]] || bash "$root/bench/lv2_bench.sh"

# ---------------------------------------------------------------------------
# The stereo plug-in beside the stereo peers installed here (LSP, x42 darc, Calf,
# a-comp, ZamCompX2 as LV2 and VST 3); skipped with OVRIN_STEREO_BENCH=0.
rm -f "$root/build-modbench/stereo_bench.json"
[[ "${OVRIN_STEREO_BENCH:-1}" == 0 ]] || bash "$root/bench/stereo_bench.sh"

# ---------------------------------------------------------------------------
# The goals, each figure beside the baseline measured in this run.
PYTHONPATH="$root/bench" python3 - "$build/graph_bench.json" "${modbuild:-}" \
  "$root/build-modbench/lv2_bench.json" \
  "$root/build-modbench/stereo_bench.json" <<'PYTHON'
import json, os, statistics, sys
import bench_json

def medians(path):
    stats = {}
    for run in json.load(open(path))["benchmarks"]:
        if run.get("aggregate_name") == "median":
            name = run["run_name"]
            for suffix in ("/real_time", "/manual_time", "/iterations:200", "/iterations:800",
                           "/iterations:10", "/iterations:1"):
                name = name.removesuffix(suffix)
            stats[name] = run
    return stats

graph = medians(sys.argv[1])
modbuild = sys.argv[2]
module = {}
if modbuild and os.path.exists(f"{modbuild}/module_bench.json"):
    module = medians(f"{modbuild}/module_bench.json")
memory = {}
if modbuild and os.path.exists(f"{modbuild}/memory.txt"):
    for line in open(f"{modbuild}/memory.txt"):
        plugin, kib = line.split()
        memory.setdefault(plugin, []).append(float(kib))
first = {}
if modbuild and os.path.exists(f"{modbuild}/first_instance.txt"):
    for line in open(f"{modbuild}/first_instance.txt"):
        plugin, first_us, second_us = line.split()
        first.setdefault(plugin, []).append(float(first_us))

rows = []
def row(measure, value, baseline, goal, met=None):
    status = "" if met is None else "met" if met else "missed"
    rows.append((measure, value, baseline, goal, status))

# Goal 1: a curve setting drawn as a line costs almost nothing.
for frames in (64, 256):
    slope, steady = module.get(f"ours/paced/slope/{frames}"), module.get(f"ours/paced/steady/{frames}")
    if slope and steady:
        row(f"Slope moving every {frames}-frame block, plug-in CPU",
            f"{slope['plugin_share']:.2%} of a core", f"steady {steady['plugin_share']:.2%}",
            "<= 1%", slope["plugin_share"] <= 0.01)
        row(f"  the whole process (host pacing too)", f"{slope['cpu_share']:.2%} of a core",
            f"steady {steady['cpu_share']:.2%}", "")
        row(f"  the audio thread alone", f"{slope['per_sample'] * 1e9:.1f} ns/sample",
            f"steady {steady['per_sample'] * 1e9:.1f} ns/sample", "")
render = {}
render_path = os.path.join(os.path.dirname(os.path.dirname(sys.argv[1])), "build-bench/render_bench.txt")
if os.path.exists(render_path):
    for line in open(render_path):
        if line.startswith("render: "):
            fields = line.split()[1:]
            render = {k: float(v) for k, v in zip(fields[::2], fields[1::2])}
if render:
    row("offline 60 s render, Slope every 256-sample block", f"{render['automated_s']:.2f} s",
        f"{render['automated_speed']:.0f}x real time", ">= 50x real time",
        render["automated_speed"] >= 50)

# Goal 2: shared tables.
if "ours" in memory:
    ours = statistics.median(memory["ours"])
    theirs = f"ZamComp {statistics.median(memory['zamcomp']):.0f} KiB" if "zamcomp" in memory else "-"
    row("resident memory per additional instance", f"{ours:.0f} KiB", theirs, "<= 128 KiB",
        ours <= 128)
if "ours/create" in module:
    ours, theirs = module["ours/create"]["real_time"], module["zamcomp/create"]["real_time"]
    row("create + initialise, not the first, 100 ms apart", f"{ours / 1000:.3f} ms",
        f"ZamComp {theirs / 1000:.3f} ms", "<= 0.15 ms", ours <= 150)
    worker = module["ours/create"]["worker_cpu"] * 1e3
    row("  worker CPU per instance (table shared)", f"{worker:.3f} ms", "", "none (< 0.01 ms)",
        worker < 0.01)
if "ours" in first:
    ours = statistics.median(first["ours"]) / 1000
    theirs = f"ZamComp {statistics.median(first['zamcomp']) / 1000:.2f} ms" if "zamcomp" in first else "-"
    row("create + initialise, the first", f"{ours:.2f} ms", theirs, "<= 1 ms", ours <= 1)
if "ours/threads64" in module:
    run = module["ours/threads64"]
    idle, busy, cores = run["ovrin_threads_idle"], run["ovrin_threads_busy"], run["cores"]
    row("threads of ours, 64 instances", f"{idle:.0f} idle, {busy:.0f} busy",
        f"{cores:.0f} cores", "<= 1 per core", busy <= cores)

# Tables, when they are built (at activation, and once settings stand still).
if "table_rebuild/computed" in graph:
    computed = graph["table_rebuild/computed"]
    reference = graph["table_rebuild/reference"]["per_rebuild"] * 1e3
    cached = graph["table_rebuild/cached"]["per_rebuild"] * 1e3
    job = graph["rebuild_job/colored"]
    wall, cpu = job["per_rebuild"] * 1e3, job["cpu_per_rebuild"] * 1e3
    row("table for new settings, wall", f"{wall:.2f} ms", f"plain {reference:.2f} ms", "")
    row("  CPU in all", f"{cpu:.2f} ms", f"plain {reference:.2f} ms", "")
    row("table already shared", f"{cached:.3f} ms", f"plain {reference:.2f} ms", "")

# Goal 3: small blocks, against x42 darc through the same LV2 host, and the
# graph against the fused loop (the same arithmetic without the graph's passes).
lv2 = medians(sys.argv[3]) if os.path.exists(sys.argv[3]) else {}
for frames, goal in ((32, 0.5), (256, 0.3)):
    ours, darc = lv2.get(f"lv2/{frames}"), lv2.get(f"darc/{frames}")
    if ours and darc:
        ratio = ours["per_sample"] / darc["per_sample"]
        row(f"LV2 at {frames} frames, against x42 darc", f"{ours['per_sample'] * 1e9:.2f} ns/sample",
            f"darc {darc['per_sample'] * 1e9:.2f} ns/sample, ours = {ratio:.2f}x darc",
            f"ours <= {goal}x darc", ratio <= goal)
    elif frames == 32:
        row("LV2 against x42 darc", "-", "not measured (x42-plugins, OVRIN_LV2_BENCH)", "", False)
    if f"graph_table/{frames}" in graph and f"fused/{frames}" in graph:
        g, f = graph[f"graph_table/{frames}"]["per_sample"], graph[f"fused/{frames}"]["per_sample"]
        row(f"  the graph alone at {frames} frames", f"{g * 1e9:.2f} ns/sample",
            f"fused {f * 1e9:.2f} ns/sample", "")

# Goal 4: render.
if render:
    row("ovrin-host render, 10 min", f"{render['ours_s']:.3f} s",
        f"ZamComp {render['zamcomp_s']:.3f} s, within rounds {render['zamcomp_over_ours']:.2f}x ours",
        ">= 3x ours", render["zamcomp_over_ours"] >= 3)
    row("  against a plain copy", f"{render['ours_s']:.3f} s",
        f"copy {render['copy_s']:.3f} s, within rounds ours = {render['ours_over_copy']:.2f}x copy",
        "ours <= 1.5x copy", render["ours_over_copy"] <= 1.5)

# Goal 5: the stereo plug-in, per stereo frame against the mono graph per
# sample, and through lilv against the fastest stereo peer measured.
for frames in (64, 256):
    stereo, mono = graph.get(f"stereo_table/{frames}"), graph.get(f"graph_table/{frames}")
    if stereo and mono:
        ratio = stereo["per_frame"] / mono["per_sample"]
        row(f"stereo per frame / mono per sample, {frames} frames",
            f"{stereo['per_frame'] * 1e9:.2f} ns/frame",
            f"mono {mono['per_sample'] * 1e9:.2f} ns/sample, stereo = {ratio:.2f}x mono",
            "<= 1.6x mono", ratio <= 1.6)
peer_runs = {}
if os.path.exists(sys.argv[4]):
    peer_runs = medians(sys.argv[4])
    for frames in (64, 256):
        ours = peer_runs.get(f"ours/{frames}")
        peers = [run for name, run in peer_runs.items()
                 if name.endswith(f"/{frames}") and not name.startswith("ours/")]
        if ours and peers:
            fastest = min(peers, key=lambda run: run["per_frame"])
            ratio = ours["per_frame"] / fastest["per_frame"]
            row(f"stereo variant vs the fastest stereo peer, {frames} frames",
                f"{ours['per_frame'] * 1e9:.2f} ns/frame",
                f"{fastest['label']} {fastest['per_frame'] * 1e9:.2f} ns/frame, "
                f"ours = {ratio:.2f}x", "ours <= 0.5x the fastest", ratio <= 0.5)
        else:
            row(f"stereo variant vs the fastest stereo peer, {frames} frames", "-",
                "not measured (ours or every peer missing)", "", False)
    skipped = {f"{label} ({message})" for label, message in bench_json.load(sys.argv[4])[1].values()}
    if skipped:
        row("  not measured", "; ".join(sorted(skipped)), "", "")
else:
    row("stereo variant vs the fastest stereo peer", "-", "not measured (OVRIN_STEREO_BENCH)", "",
        False)

print("\ngoals (medians; the baseline was measured in the same run)")
widths = [max(len(str(r[i])) for r in rows + [("measure", "ours", "baseline", "goal", "")])
          for i in range(5)]
print("  ".join(h.ljust(w) for h, w in zip(("measure", "ours", "baseline", "goal", ""), widths)))
for r in rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
PYTHON

