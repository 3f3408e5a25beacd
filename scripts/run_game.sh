#!/usr/bin/env bash
# Builds the release configuration and starts the game, "Vorn II", in its
# application folder on the sample data: the start-up picture, the main menu,
# and the single-player level (New Game).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
# As scripts/run.sh: a fresh machine gets its packages and its configuration;
# afterwards a start only brings the programs up to date.
if [ ! -f "$build/build.ninja" ]; then
  bash scripts/install_dependencies.sh
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DSCARWICK_BUILD_TESTS=OFF \
    -DSCARWICK_BUILD_BENCHMARKS=ON \
    -DSCARWICK_PROFILE_GUIDED=ON
fi
cmake --build "$build" --parallel "$(nproc)" --target vorn2 build_sample_data

# The application folder is the working folder the game starts in; the first
# run writes the sample data there (a folder written before the game had its
# level is written anew).
application_folder=$build/application
if [ ! -d "$application_folder/tags" ] || [ ! -e "$application_folder/local/meshes/l1" ]; then
  rm -rf "$application_folder"
  "$build/build_sample_data" "$application_folder"
fi
cd "$application_folder"
exec ../vorn2 "$@"
