#!/usr/bin/env bash
# Builds the libFuzzer target fuzz_receive with clang in ./build-fuzz and runs
# it for the given number of seconds (default 60), starting from the seed
# corpus fuzz/corpus. Inputs it finds interesting are kept in
# build-fuzz/corpus for the next run; a failing input is written to
# build-fuzz/artifacts/ and the script fails. Replay one with
#   build-fuzz/fuzz/fuzz_receive build-fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPLICER_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_receive -j"$(nproc)"
mkdir -p "$dir/corpus" "$dir/artifacts"
# Record files are saved (and flushed) for nearly every input: keep them in
# memory when the machine allows it.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/splicer-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
TMPDIR="$work" "$dir/fuzz/fuzz_receive" \
  -max_total_time="$seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
  -dict=fuzz/receive.dict -artifact_prefix="$dir/artifacts/" \
  "$dir/corpus" fuzz/corpus
