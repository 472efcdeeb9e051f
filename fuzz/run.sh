#!/usr/bin/env bash
# Builds one libFuzzer target and runs it for a given time.
#   fuzz/run.sh TARGET SECONDS [extra libFuzzer flags...]
# TARGET is fuzz_line_reading, fuzz_console, fuzz_display, fuzz_unix or
# fuzz_unix_display. The seed corpus in
# fuzz/corpus/TARGET is copied into the build folder's working corpus, which
# grows across runs; the repository's seeds are never written. Crashes land in
# BUILD/artifacts/TARGET/. Exits non-zero when the fuzzer found a fault.
# BUILD defaults to build-fuzz next to fuzz/ (override with SCRIVLET_FUZZ_BUILD).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCRIVLET_FUZZ_BUILD:-$root/build-fuzz}

dict=()
case $target in
  fuzz_line_reading) max_len=8192 ;;
  fuzz_console | fuzz_display | fuzz_unix | fuzz_unix_display) max_len=16384; dict=(-dict="$root/fuzz/console.dict") ;;
  *) echo "fuzz/run.sh: unknown target $target" >&2; exit 2 ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIVLET_FUZZERS=ON -DSCRIVLET_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target "$target"

work=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$work" "$artifacts"
cp -n "$root/fuzz/corpus/$target"/* "$work"/

log=$build/$target.log
# A smaller quarantine than ASan's 256 MB default: each input makes fresh
# 64 KiB buffers, and recycling them sooner keeps the page faults down.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
status=0
# -timeout: an input that takes longer than this is reported as a hang.
"$build/fuzz/$target" "$work" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "$@" 2>&1 | tee "$log" |
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE|pulse))|ERROR|SUMMARY|Done [0-9]+ runs|stat::' || true
status=${PIPESTATUS[0]}

runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
crashes=$(find "$artifacts" -type f | wc -l)
reports=$(grep -cE '^(==[0-9]+==ERROR|SUMMARY: (Address|UndefinedBehavior)Sanitizer|.*runtime error:)' "$log" || true)
echo "$target: $runs executions in $seconds s, exit $status, artifacts $crashes, sanitizer reports $reports"
echo "log: $log"
exit "$status"
