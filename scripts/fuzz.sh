#!/usr/bin/env bash
# Builds the libFuzzer target fuzz_receive with clang in ./build-fuzz and runs
# it for the given number of seconds (default 60), starting from the seed
# corpus fuzz/corpus. Inputs it finds interesting are kept in
# build-fuzz/corpus for the next run; a failing input is written to
# build-fuzz/artifacts/ and the script fails. Replay one with
#   build-fuzz/fuzz/fuzz_receive build-fuzz/artifacts/<file>
# Then fuzz_sor, the OTDR trace reader, for the second number of seconds
# (default 30), seeded with fuzz/corpus-sor (two small traces our own
# writer made: MadeTrace of tests/OtdrTestSupport.h, 200 m, format versions
# 1 and 2) and the instruments' SOR files where they are (see below), its
# finds kept in build-fuzz/corpus-sor. Then fuzz_plan, the plan readers (CSV and
# .xlsx), for the third number of seconds (default 30), seeded with the small
# plans of fuzz/corpus-plan (made by fuzz/make_plan_corpus.py), its finds
# kept in build-fuzz/corpus-plan; no allocation may take more than 300 MB.
# SPLICER_FUZZ_DIR builds elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
sor_seconds=${2:-30}
plan_seconds=${3:-30}
dir=${SPLICER_FUZZ_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPLICER_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_receive fuzz_sor fuzz_plan -j"$(nproc)"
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

# The instruments' SOR files are seeds too where they are, read where they
# lie (copied only into this run's temporary folder, never into the
# project): from $SPLICER_OTDR_SAMPLES when it is set (only there), else
# ../shared/otdr beside the source tree. Without them fuzz_sor starts from
# the made traces alone.
sor_seeds="$work/sor-seeds"
mkdir -p "$sor_seeds" "$dir/corpus-sor"
samples=${SPLICER_OTDR_SAMPLES-../shared/otdr}
if [ -n "$samples" ] && compgen -G "$samples/*.sor" >/dev/null; then
  cp "$samples"/*.sor "$sor_seeds/"
else
  echo "fuzz.sh: no instrument SOR files in ${samples:-(none)} (set SPLICER_OTDR_SAMPLES); seeding fuzz_sor with fuzz/corpus-sor only" >&2
fi
"$dir/fuzz/fuzz_sor" \
  -max_total_time="$sor_seconds" -timeout=10 -max_len=131072 -print_final_stats=1 \
  -dict=fuzz/sor.dict -artifact_prefix="$dir/artifacts/" \
  "$dir/corpus-sor" fuzz/corpus-sor "$sor_seeds"

mkdir -p "$dir/corpus-plan"
"$dir/fuzz/fuzz_plan" \
  -max_total_time="$plan_seconds" -timeout=10 -max_len=16384 -malloc_limit_mb=300 -print_final_stats=1 \
  -dict=fuzz/plan.dict -artifact_prefix="$dir/artifacts/" \
  "$dir/corpus-plan" fuzz/corpus-plan
