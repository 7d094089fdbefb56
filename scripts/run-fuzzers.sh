#!/usr/bin/env bash
# Runs the libFuzzer programs of a fuzz build one after the other (the machine is shared: one
# process each, no -jobs), each for the given seconds.
#   run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# The seed corpus of a target is tests/data/fuzz/<target>/ and is only read; what the fuzzer adds
# goes to BUILD_DIR/corpus/<target>/, crash, leak and time-out inputs to BUILD_DIR/crashes/, and
# each run's output to BUILD_DIR/logs/<target>.log. Exit status 1 when any target found something.
set -uo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=$root/tests/data/fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for d in "$seeds"/*/; do targets+=("$(basename "$d")"); done
fi

# The INI target writes a scratch file per input: keep that in memory when we can.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

mkdir -p "$build/crashes" "$build/logs"
failed=()
printf '%-20s %12s %8s  %s\n' target executions corpus result
for t in "${targets[@]}"; do
    program=$build/bin/fuzz_$t
    if [ ! -x "$program" ]; then
        echo "run-fuzzers: no program $program" >&2
        failed+=("$t")
        continue
    fi
    mkdir -p "$build/corpus/$t"
    log=$build/logs/$t.log
    # Leak checking stays on; -timeout flags an input that takes longer than 10 s as a hang.
    "$program" "$build/corpus/$t" "$seeds/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" >"$log" 2>&1
    status=$?
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    units=$(ls "$build/corpus/$t" | wc -l)
    result=ok
    if [ $status -ne 0 ]; then
        result="FOUND (status $status): $(grep -m1 -E 'ERROR: |fuzz rule broken|runtime error' "$log")"
        failed+=("$t")
    fi
    printf '%-20s %12s %8s  %s\n' "$t" "${execs:-?}" "$units" "$result"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "run-fuzzers: found something in: ${failed[*]} (inputs in $build/crashes, logs in $build/logs)" >&2
    exit 1
fi
