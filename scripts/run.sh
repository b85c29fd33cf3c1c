#!/usr/bin/env bash
# Installs what the project needs, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORLA_BUILD_TESTS=OFF -DVORLA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-release --target Vorla_AI
exec build-release/Vorla_AI/vorla-ai "$@"
