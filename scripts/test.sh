#!/usr/bin/env bash
# Installs what is missing, builds one preset (default: "default") and runs its tests.
#   scripts/test.sh [default|asan|tsan|armel]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
