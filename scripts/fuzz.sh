#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, then fuzzes the chat message
# decoder for a bounded number of inputs (default 200000), seeded from the test fixtures.
# Any crash, leak or sanitizer report fails the run; the input is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200000}"
scripts/install-deps.sh --ci
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/corpus-chat
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_chat_message build-fuzz/corpus-chat tests/fixtures/chat \
    -dict=fuzz/chat_message.dict -runs="$runs" -max_len=16384 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/ -print_final_stats=1
