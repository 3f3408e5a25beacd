#!/usr/bin/env bash
# Plays the sample battles with the counting build of the headless host (the
# profile-guided release build's first half, started by CMake): a full
# 400-unit battle, a 100-unit one that thins out, and the scripted armies
# with their map script. What the counters gathered is left in the profile
# folder for the build proper.
# Usage: train_profile.sh TRAINING_BUILD_FOLDER PROFILE_FOLDER
set -euo pipefail
build=$1
profile=$2

# Counts of an earlier training would add to these.
rm -rf "$profile"
mkdir -p "$profile"
games=$(mktemp -d)
trap 'rm -rf "$games"' EXIT

"$build/build_sample_data" "$games/sample" > /dev/null
play() {
  local name=$1
  shift
  cp -a "$games/sample" "$games/$name"
  "$build/headless_host" "$games/$name" "$@" > "$games/$name.txt"
}
play full "sample map" 2000 --units 400
play thinning "sample map" 3000 --units 100
play armies "scripted battle" 3000
echo "Profile of the sample battles: $(find "$profile" -name '*.gcda' | wc -l) object files counted"
