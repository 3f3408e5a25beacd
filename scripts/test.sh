#!/usr/bin/env bash
# Builds the test configuration (debug, warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_dependencies.sh

jobs=$(nproc)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DSCARWICK_WERROR=ON \
  -DSCARWICK_SANITIZE=ON \
  -DSCARWICK_BUILD_TESTS=ON \
  -DSCARWICK_BUILD_BENCHMARKS=OFF
cmake --build build/test --parallel "$jobs"
cd build/test
ctest --output-on-failure --parallel "$jobs" --timeout 600
