#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, then fuzzes every target
# (build-fuzz/fuzz/fuzz_<name>) in turn. The inputs are one budget (default 200000) shared
# equally among the targets, so adding a target does not lengthen the run. Each target is
# seeded from its fixture folder in the table below and uses fuzz/<name>.dict when present.
# Any crash, leak or sanitizer report fails the run; the input is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200000}"

# target name -> seed folder under tests/fixtures
declare -A seeds=(
    [chat_message]=chat
    [chat_event]=events
    [chat_history]=history
    [reply_preview]=chat
    [vault]=vault
    [account]=account
    [browser]=browser
    [waiting_actions]=approvals
    [approval_mode]=approvals
    [workspace_types]=workspace
    [markdown]=markdown
    [skills]=skills
    [app_catalog]=workspace
    [workspace_cards]=cards
    [onboarding]=onboarding
)

scripts/install-deps.sh --ci
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=()
for binary in build-fuzz/fuzz/fuzz_*; do
    [[ -f $binary && -x $binary ]] && targets+=("$binary")
done
if ((${#targets[@]} == 0)); then
    echo "no fuzz targets built" >&2
    exit 1
fi
share=$((runs / ${#targets[@]}))

for binary in "${targets[@]}"; do
    name="${binary##*/fuzz_}"
    corpus="build-fuzz/corpus-$name"
    mkdir -p "$corpus"
    args=("$corpus")
    if [[ -n "${seeds[$name]:-}" ]]; then
        args+=("tests/fixtures/${seeds[$name]}")
    else
        echo "fuzz_$name has no seed folder in scripts/fuzz.sh; starting from nothing" >&2
    fi
    [[ -f "fuzz/$name.dict" ]] && args+=("-dict=fuzz/$name.dict")
    echo "== fuzz_$name: $share inputs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$binary" "${args[@]}" -runs="$share" -max_len=16384 -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="build-fuzz/fuzz_$name-" -print_final_stats=1
done
