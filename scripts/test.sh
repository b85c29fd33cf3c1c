#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
# Every test, display and keyring tests included, in one throw-away desktop session.
scripts/desktop-session.sh ctest --preset ci -j "$(nproc)"
