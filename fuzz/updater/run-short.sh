#!/usr/bin/env bash
# Builds the updater's fuzz targets with clang and runs each for a short while (20 s by default).
# Usage: fuzz/updater/run-short.sh [build-folder] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${2:-20}"
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DVARA_FUZZ=ON -DVARA_E2E=OFF \
    -DUPDATER_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" --target fuzz_updater_manifest fuzz_updater_signature fuzz_updater_pubkey -j2
ctest --test-dir "$build" -L fuzz -R '^fuzz_updater_' --output-on-failure
