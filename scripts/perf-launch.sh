#!/usr/bin/env bash
# Prints the program's launch figures inside the test desktop (printed, not asserted):
#   scripts/desktop-session.sh scripts/perf-launch.sh [PROGRAM] [IDLE_SECONDS]
# time until the tray icon and the pill are mapped, idle resident memory, idle CPU over
# IDLE_SECONDS (default 10), and how long restoring the session from the keyring took.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build-ci/Vorla_AI/vorla-ai}
idle=${2:-10}
if [[ -z "${VORLA_DESKTOP_SESSION:-}" ]]; then
    echo "usage: scripts/desktop-session.sh $0 [PROGRAM] [IDLE_SECONDS]" >&2
    exit 2
fi

log=$(mktemp)
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -f "$log"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Children of the tray host's window: an embedded icon adds one.
tray_icons() {
    local tray
    tray=$(xdotool search --name '^panel$' 2>/dev/null | head -n1) || true
    [[ -z "$tray" ]] && { echo 0; return; }
    xwininfo -tree -id "$tray" 2>/dev/null | grep -c '"vorla-ai"' || true
}

before=$(tray_icons)
start=$(now_ms)
QT_LOGGING_RULES="ai.vorla.desktop.vault.debug=true" "$program" 2>"$log" &
pid=$!

panel_ms=""
tray_ms=""
for _ in $(seq 200); do
    if [[ -z "$panel_ms" ]] && xdotool search --onlyvisible --name '^Vorla AI$' >/dev/null 2>&1; then
        panel_ms=$(($(now_ms) - start))
    fi
    if [[ -z "$tray_ms" ]] && (($(tray_icons) > before)); then
        tray_ms=$(($(now_ms) - start))
    fi
    [[ -n "$panel_ms" && -n "$tray_ms" ]] && break
    sleep 0.02
done
echo "pill mapped after launch:      ${panel_ms:-not seen} ms (goal <= 1000)"
echo "tray icon embedded after launch: ${tray_ms:-not seen} ms (goal <= 1000)"

sleep 3
echo "idle RSS:                      $(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status") MB"

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
sleep "$idle"
t1=$(ticks)
echo "idle CPU over ${idle} s:              $(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$idle" \
    'BEGIN {printf "%.2f", 100 * d / (hz * s)}') % of a core (goal <= 0.5)"

restore=$(sed -n 's/.*restore took \([0-9]*\) ms.*/\1/p' "$log" | head -n1)
echo "session restore:               ${restore:-not logged} ms (goal <= 50)"
