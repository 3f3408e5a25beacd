#!/usr/bin/env bash
# Builds the release configuration (the editor, its tools and the benchmarks)
# and starts the editor in its application folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_dependencies.sh

jobs=$(nproc)
cmake -S . -B build/release -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DSCARWICK_BUILD_TESTS=OFF \
  -DSCARWICK_BUILD_BENCHMARKS=ON
cmake --build build/release --parallel "$jobs"

# The application folder is the working folder the editor starts in.
application_folder=build/release/application
# The first run writes the sample data (the five foundation archives) there.
if [ ! -d "$application_folder/tags" ]; then
  build/release/build_sample_data "$application_folder"
fi
mkdir -p "$application_folder"
cd "$application_folder"
exec ../scarwick "$@"
