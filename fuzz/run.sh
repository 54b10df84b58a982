#!/usr/bin/env bash
# Builds the fuzzers (the fuzz preset, into build-fuzz/) and runs each for SECONDS (default 60,
# or VND_FUZZ_SECONDS; 0 builds nothing and runs nothing):
#   fuzz/run.sh [SECONDS] [NAME...]
# Each fuzzer starts from its seed corpus (fuzz/corpus/NAME, read only) and what earlier runs
# added (build-fuzz/corpus/NAME). A crash fails the run; its input is kept in
# build-fuzz/crashes/NAME/ and is replayed with: build-fuzz/bin/fuzz_NAME FILE
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-${VND_FUZZ_SECONDS:-60}}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(packet protocol http_request filter)
if [ "$secs" -le 0 ]; then
  echo "fuzz: skipped (0 seconds)"
  exit 0
fi
cd "$here"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz -j"${VND_JOBS:-$(nproc)}"
status=0
for name in "${names[@]}"; do
  work=build-fuzz/corpus/$name crashes=build-fuzz/crashes/$name log=build-fuzz/fuzz_$name.log
  mkdir -p "$work" "$crashes"
  if build-fuzz/bin/fuzz_"$name" -max_total_time="$secs" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${secs} s, no failure"
  else
    echo "fuzz_$name: FAILED (input in $crashes/; log $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
