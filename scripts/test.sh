#!/usr/bin/env bash
# Builds the test configuration once with clang (debug, warnings as errors,
# AddressSanitizer and UndefinedBehaviorSanitizer, and libFuzzer's coverage on
# the engine), which gives the tests, the editor, the tools and the fuzz
# targets; runs every test in shuffled order, one process per core sharing
# them out; runs each fuzz target over its seeds and a bounded number of
# inputs; then the tests of what threads share under ThreadSanitizer, the
# headless host of a g++ release build against the test build's and against
# the test build's frame host (which draws), and the editor under a virtual X
# server.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_dependencies.sh

jobs=${SCARWICK_JOBS:-$(nproc)}

# Each stage says when it starts and, at the end, what it cost: wall time and
# the CPU time of everything it ran.
stage_names=()
stage_walls=()
stage_cpus=()
stage_name=""
children_cpu_ticks() { awk '{ print $16 + $17 }' /proc/$$/stat; }
ticks_per_second=$(getconf CLK_TCK)
end_stage() {
  [ -n "$stage_name" ] || return 0
  stage_names+=("$stage_name")
  stage_walls+=($((SECONDS - stage_start)))
  stage_cpus+=($((($(children_cpu_ticks) - stage_ticks) / ticks_per_second)))
  stage_name=""
}
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  stage_ticks=$(children_cpu_ticks)
  echo "test.sh: $1 (at ${SECONDS} s)"
}
print_stage_table() {
  end_stage
  echo "test.sh: stage, wall s, CPU s ($jobs jobs)"
  for i in "${!stage_names[@]}"; do
    printf 'test.sh:   %-34s %6d %6d\n' "${stage_names[$i]}" "${stage_walls[$i]}" "${stage_cpus[$i]}"
  done
  echo "test.sh: all stages took ${SECONDS} s"
}
trap print_stage_table EXIT

stage "layout check"
# Every C++ file keeps the house layout (.clang-format).
find src tests fuzz benchmarks tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -n 40 -P "$jobs" clang-format --dry-run --Werror --style=file
# Includes are found through the layers' include views only.
bash scripts/check_includes.sh
# Every fatal assertion's text is its condition or a text the system gives it.
perl scripts/check_assertion_texts.pl
# Test names have one style.
perl scripts/check_test_names.pl

stage "test build"
# The fuzz targets run a small bounded number of inputs here; a long run is
# by hand (fuzz/README.md).
cmake -S . -B build/test -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug \
  -DSCARWICK_WERROR=ON \
  -DSCARWICK_SANITIZE=ON \
  -DSCARWICK_FUZZ=ON \
  -DSCARWICK_FUZZ_RUNS="${SCARWICK_FUZZ_RUNS:-500}" \
  -DSCARWICK_BUILD_TESTS=ON \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
cmake --build build/test --parallel "$jobs"

stage "tests, shuffled"
# Every test in one process per core, each process running its share in
# shuffled order. The editor opens and closes many maps in one process, so no
# test may depend on the state an earlier one left behind: the order changes
# with the commit, so each commit tries a new one, and the seed printed here
# (SCARWICK_TEST_SEED) repeats it; SCARWICK_TEST_SHARDS=1 runs everything in
# one process, SCARWICK_TEST_REPEAT=2 each share twice over.
if [ -n "${SCARWICK_TEST_SEED:-}" ]; then
  seed=$SCARWICK_TEST_SEED
elif commit=$(git rev-parse --short=7 HEAD 2> /dev/null); then
  seed=$((16#$commit % 99999 + 1))
else
  seed=1
fi
shards=${SCARWICK_TEST_SHARDS:-$jobs}
repeat=${SCARWICK_TEST_REPEAT:-1}
echo "All tests in $shards processes, shuffled with seed $seed (SCARWICK_TEST_SEED=$seed repeats it), $repeat time(s)"
shard_logs=$(mktemp -d)
run_shard() {
  # Brief through the environment, so the child programs tests start are brief too.
  (cd build/test && GTEST_BRIEF=1 GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$1 \
    ./scarwick_tests --gtest_shuffle --gtest_repeat="$repeat" --gtest_random_seed="$seed") \
    > "$shard_logs/$1.txt" 2>&1
}
# The leak checker's own tracer can crash at exit (a thread of the process
# torn down while it scans): with no test failed that is no finding about the
# code, and the share runs once more, its leaks checked again.
only_the_leak_checker_crashed() {
  ! grep -q '^\[  FAILED  \]' "$shard_logs/$1.txt" &&
    grep -q 'LeakSanitizer has encountered a fatal error' "$shard_logs/$1.txt"
}
shard_pids=()
for ((shard = 0; shard < shards; shard++)); do
  run_shard $shard &
  shard_pids+=($!)
done
shards_failed=0
for ((shard = 0; shard < shards; shard++)); do
  status=0
  wait "${shard_pids[$shard]}" || status=$?
  if [ "$status" -ne 0 ] && only_the_leak_checker_crashed $shard; then
    echo "Shard $shard: the leak checker crashed after the tests passed; the share runs again"
    grep -E 'Tracer caught|LeakSanitizer' "$shard_logs/$shard.txt" || true
    status=0
    run_shard $shard || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "Shard $shard of $shards failed (SCARWICK_TEST_SEED=$seed SCARWICK_TEST_SHARDS=$shards; GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard repeats it):"
    cat "$shard_logs/$shard.txt"
    shards_failed=1
  else
    echo "Shard $shard: $(grep -E '^\[  PASSED  \]' "$shard_logs/$shard.txt" | tail -1)"
  fi
done
rm -rf "$shard_logs"
if [ "$shards_failed" -ne 0 ]; then exit 1; fi

stage "fuzz targets"
# Each target writes its seeds, then runs them and a bounded number of inputs
# made from them.
(cd build/test && ctest -L fuzz --output-on-failure --parallel "$jobs" --timeout 900)

stage "ThreadSanitizer"
# What the input thread and the main thread share (the action queue's ring, the
# key state, local time), once more under ThreadSanitizer: only the tests
# that run both threads, in a binary of their own, built with g++ (which also
# holds the engine to g++'s warnings).
cmake -S . -B build/tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DSCARWICK_WERROR=ON \
  -DSCARWICK_THREAD_SANITIZE=ON \
  -DSCARWICK_BUILD_TESTS=ON \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
cmake --build build/tsan --parallel "$jobs" --target scarwick_thread_tests
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ./scarwick_thread_tests \
  --gtest_filter='ActionQueue.*:Keyboard.TurningQueueingOffAndOnDropsUndeliveredKeys:SoundStreaming.*')

stage "test and release hosts agree"
# The game plays the same in every build: the headless host of a g++ release
# build (only the hosts, to keep this short) prints the same world checksums
# as the clang test build's on the same map, record and units, and the same
# as a frame host's, which draws.
# The release build is the one scripts/run.sh and scripts/run_game.sh make:
# profile-guided and link-time optimised (its training build is a build of
# its own, which the outer one starts and which takes the same share of the
# cores). g++'s profile notes can't be errors there; the ThreadSanitizer build
# above holds the engine to g++'s warnings.
cmake -S . -B build/release-host -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DSCARWICK_WERROR=OFF \
  -DSCARWICK_PROFILE_GUIDED=ON \
  -DSCARWICK_BUILD_TESTS=OFF \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" cmake --build build/release-host --parallel "$jobs" \
  --target headless_host frame_host vorn2 build_sample_data
host_folder=$(mktemp -d)
build/test/build_sample_data "$host_folder/sample" > /dev/null
# Each build in an application folder of its own: one copy of the engine runs
# in a folder at a time.
cp -a "$host_folder/sample" "$host_folder/sample-release"
# A battle of the map's units and 100 more; then one on the scripted effects
# map, whose script starts its world effects through their actions. The two builds of each
# run side by side.
# The last line each run must print: the checksum at its last tick, or the
# scripted map's victory.
compare_hosts() {
  local map=$1 ticks=$2 name=$3 last=$4
  shift 4
  build/test/headless_host "$host_folder/sample" "$map" "$ticks" "$@" > "$host_folder/$name-test.txt" &
  local test_pid=$!
  build/release-host/headless_host "$host_folder/sample-release" "$map" "$ticks" "$@" > "$host_folder/$name-release.txt"
  wait "$test_pid"
  if ! diff "$host_folder/$name-test.txt" "$host_folder/$name-release.txt" ||
    ! tail -n 1 "$host_folder/$name-test.txt" | grep -q "$last"; then
    echo "The test and release builds of the headless host disagree (or stopped early) on '$map' with: $*"
    exit 1
  fi
  echo "Headless host ('$map' $*): the test and release builds agree over $(grep -c '^tick' "$host_folder/$name-test.txt") checks"
}
compare_hosts "sample map" 3400 battle "^tick 3400 checksum" --units 100
compare_hosts "scripted effects" 1700 effects "^tick 1700 checksum" --units 100 --effects 1
# The scripted map plays its script to team 0's victory, the same in both
# builds, checksum for checksum at every pass of the script, well before the
# ticks run out.
compare_hosts "scripted map" 3000 scripted "^victory of team 0 (light) at tick [0-9]*, endgame state 1, checksum" \
  --checksums 32
# The pursuits map's unit procedures play to the warriors' victory alike.
compare_hosts "scripted pursuits" 3000 pursuits "^victory of team 0 (light) at tick [0-9]*, endgame state 1, checksum" \
  --checksums 32
# The hunters map's hunting and escorting procedures play to the same end alike.
compare_hosts "scripted hunters" 3000 hunters "^victory of team 0 (light) at tick [0-9]*, endgame state 1, checksum" \
  --checksums 32
# The battle map's scripted armies fight until the archers are gone, alike.
# The game is recorded as it is played, and saved at tick 3000.
compare_hosts "scripted battle" 12000 armies "^victory of team 0 (light) at tick [0-9]*, endgame state 1, checksum" \
  --checksums 32 --record battle --save 3000:midbattle
# Played back in a fresh process, the battle's recording prints every line of
# the game it recorded, checksum for checksum at every pass of the script; the
# saved game, restored, plays back to tick 3000 and goes on as the player's
# game to the same lines as the game never saved. In both builds, side by side.
compare_playback() {
  local option=$1 tag_name=$2 name=$3
  build/test/headless_host "$host_folder/sample" "scripted battle" 12000 --checksums 32 "$option" "$tag_name" \
    > "$host_folder/$name-test.txt" &
  local test_pid=$! test_code=0 release_code=0
  build/release-host/headless_host "$host_folder/sample-release" "scripted battle" 12000 --checksums 32 \
    "$option" "$tag_name" > "$host_folder/$name-release.txt" || release_code=$?
  wait "$test_pid" || test_code=$?
  for build in test release; do
    if ! diff "$host_folder/armies-$build.txt" "$host_folder/$name-$build.txt"; then
      echo "The $build build's headless host with $option '$tag_name' did not print the lines of the game recorded"
      exit 1
    fi
  done
  if [ "$test_code" != 0 ] || [ "$release_code" != 0 ]; then
    echo "The headless host with $option '$tag_name' ended with $test_code (test) and $release_code (release)"
    exit 1
  fi
  echo "Headless host ($option '$tag_name'): the game recorded again, line for line, over" \
    "$(grep -c '^tick' "$host_folder/$name-test.txt") checks in each build"
}
compare_playback --replay battle replayed
compare_playback --restore midbattle restored
# The game plays the same with the renderer as without it: a frame host, which
# links the renderer and draws a frame after every tick, prints the release
# headless host's lines (the headless host links no renderer: the configure
# step refuses it), save for what only the frames drew. The long battle draws
# with the release build's frame host; the test build's frame host plays the
# scripted map to its victory in the tests.
compare_drawn_host() {
  local frame_host=$1 map=$2 ticks=$3 name=$4
  shift 4
  "$frame_host" "$host_folder/sample" "$map" "$ticks" "$@" | grep -v '^drawn: ' > "$host_folder/$name-drawn.txt"
  if ! diff "$host_folder/$name-drawn.txt" "$host_folder/$name-release.txt"; then
    echo "$frame_host (with the renderer) and the headless host (without it) disagree on '$map' with: $*"
    exit 1
  fi
  echo "$frame_host and the headless host ('$map' $*): the same over $(grep -c '^tick' "$host_folder/$name-drawn.txt") checks"
}
compare_drawn_host build/release-host/frame_host "sample map" 3400 battle --units 100
# Network games over loopback: a release host and its players, each a process
# with an application folder of its own, play in step through the host's relay
# (its clock run as fast as the slowest player keeps up) and print the same
# checksum at every check; the last game's players are the test build's.
network_game() {
  local name=$1 players=$2 player_host=$3 map=$4 ticks=$5 last=$6
  shift 6
  local game="$host_folder/net-$name" port="" pids=() player
  mkdir -p "$game"
  cp -a "$host_folder/sample" "$game/host"
  build/release-host/headless_host "$game/host" "$map" "$ticks" --host 0 --players "$players" \
    --clock-rate 100 "$@" > "$game/host.txt" &
  pids+=($!)
  for _ in $(seq 600); do
    port=$(sed -n 's/^hosting on port \([0-9]*\).*/\1/p' "$game/host.txt")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "The network game '$name' was not hosted"
    exit 1
  fi
  for ((player = 1; player < players; player++)); do
    cp -a "$host_folder/sample" "$game/player$player"
    "$player_host" "$game/player$player" "$map" "$ticks" --join "127.0.0.1:$port" "$@" > "$game/player$player.txt" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    if ! wait "$pid"; then
      echo "A process of the network game '$name' failed:"
      tail -n 5 "$game"/*.txt
      exit 1
    fi
  done
  for ((player = 1; player < players; player++)); do
    if ! diff <(grep -v '^network:\|^hosting' "$game/host.txt") <(grep -v '^network:' "$game/player$player.txt"); then
      echo "The players of the network game '$name' disagree"
      exit 1
    fi
  done
  if ! grep -v '^network:' "$game/host.txt" | tail -n 1 | grep -q "$last"; then
    echo "The network game '$name' stopped early"
    exit 1
  fi
  echo "Network game '$name' ($players processes, '$map' $*): the same over $(grep -c '^tick' "$game/host.txt") checks;" \
    "$(grep '^network:' "$game/player1.txt")"
}
# The sample map's battles may be decided before their last tick: the run
# still plays to it and then names the winner.
network_game pair 2 build/release-host/headless_host "sample map" 10200 \
  "^\(tick 10200 checksum\|game over at tick 10200, team [01] won\)" --units 400
network_game four 4 build/release-host/headless_host "sample map" 10200 \
  "^\(tick 10200 checksum\|game over at tick 10200, team [01] won\)" --units 100
network_game armies 2 build/release-host/headless_host "scripted battle" 12000 \
  "^victory of team 0 (light) at tick [0-9]*, endgame state 1, checksum"
network_game mixed 3 build/test/headless_host "sample map" 3400 "^tick 3400 checksum" --units 100
rm -rf "$host_folder"

stage "editor under Xvfb"
# The editor as a person meets it: its window under a virtual X server, looked
# at in screenshots and quit through its menu command's accelerator.
bash scripts/check_editor_window.sh build/test/scarwick build/test/build_sample_data build/test/editor_window

stage "game under Xvfb"
# The game as a player meets it: the release build's window under a virtual X
# server, from the main menu into the single-player level and out through the
# quit dialog, looked at in screenshots; a damaged install refused with a box.
bash scripts/check_game_window.sh build/release-host/vorn2 build/release-host/build_sample_data build/test/game_window
# The lobby from the main menu: the game against our test lobby server and a
# second lobby player on loopback, logged in, chatting and picking a game.
bash scripts/check_lobby_window.sh build/release-host/vorn2 build/release-host/build_sample_data \
  build/test/lobby_server build/test/lobby_client build/test/lobby_window
# A network game between two games on one screen: one creates it, the other
# joins by address, they chat in the configure dialog and play; the one left
# sees the end-of-game dialog.
bash scripts/check_network_window.sh build/release-host/vorn2 build/release-host/build_sample_data \
  build/test/network_window
# An arena game: the tests' arena service starts two games on one screen,
# which go straight into the arena's game, play it and report the results.
bash scripts/check_arena_window.sh build/release-host/vorn2 build/release-host/build_sample_data \
  build/test/arena_server build/test/arena_window
