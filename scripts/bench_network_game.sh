#!/usr/bin/env bash
# The long network game: release headless hosts on loopback (two by default),
# one hosting and the others joining, play the sample map with 400 units for
# 100,130 ticks (589 checks, about 56 minutes of game) with the host's clock as
# fast as the slowest keeps up, and must print the same checksum at every
# check. Prints the wall time and the traffic. Too long for every test run;
# run it by hand:
#   bash scripts/bench_network_game.sh [release build folder] [ticks] [players]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release-host}
ticks=${2:-100130}
players=${3:-2}
if [ ! -x "$build/headless_host" ] || [ ! -x "$build/build_sample_data" ]; then
  echo "No headless_host and build_sample_data in $build: build them first, e.g."
  echo "  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target headless_host build_sample_data"
  exit 1
fi
folder=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$folder"
}
trap finish EXIT
"$build/build_sample_data" "$folder/sample" > /dev/null
cp -a "$folder/sample" "$folder/host"
start=$(date +%s.%N)
"$build/headless_host" "$folder/host" "sample map" "$ticks" --units 400 --host 0 --players "$players" \
  --clock-rate 1000 > "$folder/host.txt" &
pids+=($!)
port=""
for _ in $(seq 600); do
  port=$(sed -n 's/^hosting on port \([0-9]*\).*/\1/p' "$folder/host.txt")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The game was not hosted:"
  cat "$folder/host.txt"
  exit 1
fi
for ((player = 1; player < players; player++)); do
  cp -a "$folder/sample" "$folder/player$player"
  "$build/headless_host" "$folder/player$player" "sample map" "$ticks" --units 400 --join "127.0.0.1:$port" \
    > "$folder/player$player.txt" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  if ! wait "$pid"; then
    echo "A process of the game failed:"
    tail -n 5 "$folder"/*.txt
    exit 1
  fi
done
pids=()
end=$(date +%s.%N)
for ((player = 1; player < players; player++)); do
  if ! diff <(grep -v '^network:\|^hosting' "$folder/host.txt") <(grep -v '^network:' "$folder/player$player.txt"); then
    echo "The players disagree"
    exit 1
  fi
done
if ! grep -q "^tick $ticks checksum" "$folder/host.txt"; then
  echo "The game stopped early:"
  tail -n 3 "$folder/host.txt"
  exit 1
fi
checks=$(grep -c '^tick' "$folder/host.txt")
wall=$(echo "$end - $start" | bc)
echo "$ticks ticks, $players processes, the same at all $checks checks, in $wall s of wall time" \
  "($(echo "$ticks / 30 / $wall" | bc) × real time)"
grep '^network:' "$folder/player1.txt"
