#!/usr/bin/env bash
# Builds the test configuration (debug, warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer), builds the fuzz targets with clang's libFuzzer and
# runs each for a bounded number of inputs, then runs every test, each in its own
# process and then many in one process.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_dependencies.sh

jobs=${SCARWICK_JOBS:-$(nproc)}
# Each stage says when it starts, so a slow one shows in the CI log.
stage() { echo "test.sh: $1 (at ${SECONDS} s)"; }

stage "layout check"
# Every C++ file keeps the house layout (.clang-format).
find src tests fuzz benchmarks tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror --style=file
stage "test build"
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DSCARWICK_WERROR=ON \
  -DSCARWICK_SANITIZE=ON \
  -DSCARWICK_BUILD_TESTS=ON \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
cmake --build build/test --parallel "$jobs"

stage "ThreadSanitizer stage"
# What the input thread and the main thread share (the action queue's ring, the
# key state, local time), once more under ThreadSanitizer: only the tests
# that run both threads, in a binary of their own.
cmake -S . -B build/tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DSCARWICK_WERROR=ON \
  -DSCARWICK_THREAD_SANITIZE=ON \
  -DSCARWICK_BUILD_TESTS=ON \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
cmake --build build/tsan --parallel "$jobs" --target scarwick_thread_tests
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ./scarwick_thread_tests \
  --gtest_filter='ActionQueue.*:Keyboard.TurningQueueingOffAndOnDropsUndeliveredKeys')

stage "fuzz targets"
if [ -n "$(find fuzz -name "*_fuzz.cpp" -print -quit)" ]; then
  cmake -S . -B build/fuzz -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCARWICK_FUZZ=ON \
    -DSCARWICK_BUILD_TESTS=OFF \
    -DSCARWICK_BUILD_BENCHMARKS=OFF
  cmake --build build/fuzz --parallel "$jobs"
  (cd build/fuzz && ctest --output-on-failure --parallel "$jobs" --timeout 900)
fi

stage "tests, each in its own process"
(cd build/test && ctest --output-on-failure --parallel "$jobs" --timeout 600)

stage "test and release hosts agree"
# The game plays the same in every build: the headless host of a release build
# (only that target, to keep this short) prints the same world checksums as
# the test build's on the same map, record and units.
cmake -S . -B build/release-host -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DSCARWICK_BUILD_TESTS=OFF \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
cmake --build build/release-host --parallel "$jobs" --target headless_host
host_folder=$(mktemp -d)
build/test/build_sample_data "$host_folder/sample" > /dev/null
# A battle of the map's units and 100 more; then one with the world effects
# (lightning, a shock wave, fire) started with it.
compare_hosts() {
  local ticks=$1
  shift
  build/test/headless_host "$host_folder/sample" "sample map" "$ticks" "$@" > "$host_folder/test.txt"
  build/release-host/headless_host "$host_folder/sample" "sample map" "$ticks" "$@" > "$host_folder/release.txt"
  if ! diff "$host_folder/test.txt" "$host_folder/release.txt" ||
    ! grep -q "^tick $ticks checksum" "$host_folder/test.txt"; then
    echo "The test and release builds of the headless host disagree (or stopped early) with: $*"
    exit 1
  fi
  echo "Headless host ($*): the test and release builds agree over $(grep -c '^tick' "$host_folder/test.txt") checks"
}
compare_hosts 3400 --units 100
compare_hosts 1700 --units 100 --effects 1
rm -rf "$host_folder"

stage "tests in one process"
# The whole test binary again without a process per test, in shuffled order,
# twice over: the editor opens and closes many maps in one process, so no test
# may depend on the state an earlier one left behind. The tests are split into
# one shard per core, each shard a single process running its share shuffled
# twice, side by side. The order is fixed so that a run can be repeated;
# SCARWICK_TEST_SEED tries another, SCARWICK_TEST_SHARDS=1 runs everything in
# one process.
seed=${SCARWICK_TEST_SEED:-1}
shards=${SCARWICK_TEST_SHARDS:-$jobs}
echo "All tests in $shards processes, shuffled with seed $seed, twice"
shard_logs=$(mktemp -d)
shard_pids=()
for ((shard = 0; shard < shards; shard++)); do
  # Brief through the environment, so the child programs tests start are brief too.
  (cd build/test && GTEST_BRIEF=1 GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    ./scarwick_tests --gtest_shuffle --gtest_repeat=2 --gtest_random_seed="$seed") \
    > "$shard_logs/$shard.txt" 2>&1 &
  shard_pids+=($!)
done
shards_failed=0
for ((shard = 0; shard < shards; shard++)); do
  if ! wait "${shard_pids[$shard]}"; then
    echo "Shard $shard of $shards failed (GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard repeats it):"
    cat "$shard_logs/$shard.txt"
    shards_failed=1
  fi
done
rm -rf "$shard_logs"
if [ "$shards_failed" -ne 0 ]; then exit 1; fi

stage "editor under Xvfb"
# The editor as a person meets it: its window under a virtual X server, looked
# at in screenshots and quit through its menu command's accelerator.
bash scripts/check_editor_window.sh build/test/scarwick build/test/build_sample_data build/test/editor_window
stage "done"
