#!/usr/bin/env bash
# Runs every benchmark program, then prints one table of the goals: each measure beside its
# reference measured in the same run. Non-zero when a benchmark could not run.
set -uo pipefail
build=${1:-build}
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
echo "build type: ${type:-unknown} ($build)"
[ "$type" = Release ] || echo "warning: not a release build; the figures say little" >&2
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
status=0
ran=0
for b in "$build"/bench-bin/bench_*; do
    [ -x "$b" ] || continue
    ran=$((ran + 1))
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true | tee -a "$rows" | grep -v '^LANJIE-ROW'
    rc=${PIPESTATUS[0]}
    if [ "$rc" -ne 0 ]; then
        echo "FAILED: $(basename "$b") (exit status $rc)" >&2
        status=1
    fi
done
if [ "$ran" -eq 0 ]; then
    echo "no benchmark programs in $build/bench-bin" >&2
    exit 1
fi

echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)," \
    "$(awk '/MemTotal/ {printf "%.0f GB RAM", $2 / 1048576}' /proc/meminfo); build type ${type:-unknown}"
echo
echo "| measure | figure | reference | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
grep '^LANJIE-ROW' "$rows" | while IFS=$'\t' read -r _ measure figure reference ratio goal met; do
    echo "| $measure | $figure | $reference | $ratio | $goal | $met |"
done
[ "$status" -eq 0 ] || echo "some benchmarks could not run: see FAILED above" >&2
exit $status
