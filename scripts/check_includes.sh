#!/usr/bin/env bash
# The layers' include views are their only guard, and a quoted include that
# climbs with ".." or names a path beside the including file is looked up in
# the file's own folder first, past every view. So every quoted include in
# src names a path from the top of src (found through the views alone), and
# no include anywhere climbs with "..".
# Exits non-zero and lists the offending lines when one does.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
files=(src tests fuzz benchmarks tools)
if grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\.' "${files[@]}"; then
  echo 'check_includes: the includes above climb with "..": name the header from the top of src' >&2
  status=1
fi
top_folders=$(find src -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | paste -sd '|')
if grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src |
  grep -vE "#[[:space:]]*include[[:space:]]*\"($top_folders)/"; then
  echo 'check_includes: the includes above do not start at a folder of src: name the header from the top of src' >&2
  status=1
fi
exit $status
