# Sourced by the scripts that run a Google Benchmark program of bench/ from the
# Release build in build-modbench/ (with $root set to the tree).
build="$root/build-modbench"

# run_google_bench TARGET DURATION [ARGS...]: builds TARGET, then runs it with
# nine repetitions interleaved at random (a slow spell of the machine spreads
# over every benchmark instead of skewing one), aggregates only, into
# build-modbench/TARGET.json. ARGS go to the program.
run_google_bench() {
  local target=$1 duration=$2
  shift 2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$target" -j "${JOBS:-$(nproc)}" >/dev/null
  echo "running $target ($duration)..." >&2
  "$build/bench/$target" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$build/$target.json"
}

# report_google_bench TARGET: runs the Python report on standard input with
# TARGET's results as its argument and bench_json importable.
report_google_bench() {
  PYTHONPATH="$root/bench" python3 - "$build/$1.json"
}
