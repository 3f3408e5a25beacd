#!/usr/bin/env bash
# Builds the release configuration (the editor, its tools and the benchmarks)
# and starts the editor in its application folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
# The package check and the configuring are what a fresh machine needs; once
# the build folder is configured, ninja re-runs cmake by itself whenever a
# CMakeLists.txt changes, so a start only brings the programs up to date.
if [ ! -f "$build/build.ninja" ]; then
  bash scripts/install_dependencies.sh
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DSCARWICK_BUILD_TESTS=OFF \
    -DSCARWICK_BUILD_BENCHMARKS=ON \
    -DSCARWICK_PROFILE_GUIDED=ON
fi
cmake --build "$build" --parallel "$(nproc)"

# The application folder is the working folder the editor starts in.
application_folder=$build/application
# The first run writes the sample data (the five foundation archives and the
# sample map) there.
if [ ! -d "$application_folder/tags" ]; then
  "$build/build_sample_data" "$application_folder"
fi
mkdir -p "$application_folder"
cd "$application_folder"
exec ../scarwick "$@"
