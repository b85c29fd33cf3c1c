#!/usr/bin/env bash
# Prints the program's figures inside the test desktop (printed, not asserted):
#   scripts/desktop-session.sh scripts/perf-launch.sh [BUILD_DIR] [REST_SECONDS] [CYCLES]
# 1. Launch on a fresh home, where the welcome tour plays: time until the tray icon and the pill
#    are mapped, and how long restoring the session from the keyring took.
# 2. At rest, with the tour seen, signed in against the fake service (the test program and
#    vorla-fake-service of BUILD_DIR, default build-ci) and the chat loaded and parked, over
#    REST_SECONDS (default 60, at least 20): CPU and wake-ups (context switches) of the program
#    with its web engine processes and of the main process, and resident and proportional
#    memory.
# 3. The same program with the chat shown over 30 s, its composer's caret blinking: CPU and
#    wake-ups as at rest.
# 4. After 300 cycles of warm-up, CYCLES (default 1000) open-tuck cycles of the chat: the
#    memory's growth after half of them and after all.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-ci}
rest=${2:-60}
cycles=${3:-1000}
program=$build/Vorla_AI/vorla-ai
test_program=$build/tests/program/vorla-test-program
fake_service=$build/tests/program/vorla-fake-service
if [[ -z "${VORLA_DESKTOP_SESSION:-}" ]]; then
    echo "usage: scripts/desktop-session.sh $0 [BUILD_DIR] [REST_SECONDS] [CYCLES]" >&2
    exit 2
fi
if ((rest < 20)); then
    echo "REST_SECONDS must be at least 20" >&2
    exit 2
fi
if ((cycles < 2)); then
    echo "CYCLES must be at least 2" >&2
    exit 2
fi
for file in "$program" "$test_program" "$fake_service"; do
    [[ -x $file ]] || { echo "$file is not built" >&2; exit 2; }
done

work=$(mktemp -d)
pid=""
service_pid=""
stop() {
    [[ -n "$1" ]] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    exec 3>&- 2>/dev/null || true
    stop "$pid"
    stop "$service_pid"
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits up to $2 seconds for a line matching $1 in file $3.
wait_for_line() {
    local deadline=$((SECONDS + $2))
    until grep -q "$1" "$3" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# --- 1. The tour's launch --------------------------------------------------------------------

# Children of the tray host's window: an embedded icon adds one.
tray_icons() {
    local tray
    tray=$(xdotool search --name '^panel$' 2>/dev/null | head -n1) || true
    [[ -z "$tray" ]] && { echo 0; return; }
    xwininfo -tree -id "$tray" 2>/dev/null | grep -c '"vorla-ai"' || true
}

log=$work/tour.log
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
echo "== launch on a fresh home (the tour plays)"
echo "pill mapped after launch:        ${panel_ms:-not seen} ms (goal <= 1000)"
echo "tray icon embedded after launch: ${tray_ms:-not seen} ms (goal <= 1000)"
restore=$(sed -n 's/.*restore took \([0-9]*\) ms.*/\1/p' "$log" | head -n1)
echo "session restore:                 ${restore:-not logged} ms (goal <= 50)"
stop "$pid"
pid=""

# --- 2. At rest, signed in ------------------------------------------------------------------

"$fake_service" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
wait_for_line '^https://' 10 "$work/service.out" || { echo "the fake service did not start" >&2; exit 1; }
origin=$(head -n1 "$work/service.out")
# The web engine trusts the fake service's certificate through the home's NSS database.
nssdb=$HOME/.pki/nssdb
mkdir -p "$nssdb"
certutil -N -d "sql:$nssdb" --empty-password 2>/dev/null || true
certutil -A -d "sql:$nssdb" -n vorla-fake-service -t "CP,," -i tests/fixtures/tls/loopback.crt

mkfifo "$work/control"
"$test_program" --endpoint "$origin" --onboarding-seen --signed-in \
    <"$work/control" >"$work/program.out" 2>"$work/program.err" &
pid=$!
exec 3>"$work/control"
if ! wait_for_line '^chat loaded' 60 "$work/program.out"; then
    echo "the chat did not load; the program's log:" >&2
    tail -n 30 "$work/program.err" >&2
    exit 1
fi
# Parked and settled: the page still paints a few times in its first seconds after loading
# (about 50 wake-ups up to 5 s after).
sleep 10

# The program's web engine processes: every descendant of the main process.
descendants() {
    local parents=("$1") found=() p child
    while ((${#parents[@]})); do
        p=${parents[0]}
        parents=("${parents[@]:1}")
        # shellcheck disable=SC2013 # the file is one line of numbers
        for child in $(cat /proc/"$p"/task/*/children 2>/dev/null); do
            found+=("$child")
            parents+=("$child")
        done
    done
    echo "${found[@]}"
}
# CPU ticks (user and system) of the processes, summed.
ticks() {
    local sum=0 p
    for p in "$@"; do
        # The command name may hold spaces: count the fields after its closing parenthesis.
        sum=$((sum + $(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $12 + $13}' || echo 0)))
    done
    echo "$sum"
}
switches() { awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s + 0}' "$@"; }
# "TID SWITCHES" for each of the process's threads.
thread_switches() {
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/} $(switches "$t/status" 2>/dev/null || echo 0)"
    done
}
# The switches between two thread_switches readings, of the threads alive in both: a thread
# that ended meanwhile took its count with it.
switches_between() {
    awk 'NR == FNR {before[$1] = $2; next} $1 in before {d += $2 - before[$1]} END {print d + 0}' \
        <(echo "$1") <(echo "$2")
}
# "RSS PSS" in kB of the processes, summed.
memory() {
    local p
    for p in "$@"; do cat "/proc/$p/smaps_rollup" 2>/dev/null; done |
        awk '/^Rss:/ {r += $2} /^Pss:/ {p += $2} END {print r + 0, p + 0}'
}
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

hz=$(getconf CLK_TCK)
# "PID/TID SWITCHES" for each thread of the processes.
tree_switches() {
    local p
    for p in "$@"; do
        thread_switches "$p" | sed "s|^|$p/|"
    done
}
# Watches the program with its web engine processes for $1 seconds and sets: engine (the
# web engine's processes), seconds (as measured), and the differences all_ticks and
# main_ticks (CPU), main_thread (the main thread's switches), main_threads and all_switches
# (the switches of the main process's threads, and of every thread of the whole program).
watch_program() {
    local all main0 all0 thread0 threads0 tree0 t0 main1 all1 thread1 threads1 tree1 t1
    read -ra engine <<<"$(descendants "$pid")"
    all=("$pid" "${engine[@]}")
    main0=$(ticks "$pid")
    all0=$(ticks "${all[@]}")
    thread0=$(switches "/proc/$pid/status")
    threads0=$(thread_switches "$pid")
    tree0=$(tree_switches "${all[@]}")
    t0=$(now_ms)
    sleep "$1"
    t1=$(now_ms)
    main1=$(ticks "$pid")
    all1=$(ticks "${all[@]}")
    thread1=$(switches "/proc/$pid/status")
    threads1=$(thread_switches "$pid")
    tree1=$(tree_switches "${all[@]}")
    seconds=$(awk -v ms=$((t1 - t0)) 'BEGIN {print ms / 1000}')
    all_ticks=$((all1 - all0))
    main_ticks=$((main1 - main0))
    main_thread=$((thread1 - thread0))
    main_threads=$(switches_between "$threads0" "$threads1")
    all_switches=$(switches_between "$tree0" "$tree1")
}
percent() { awk -v d="$1" -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.2f", 100 * d / (hz * s)}'; }
rate() { awk -v d="$1" -v s="$seconds" 'BEGIN {printf "%.1f", d / s}'; }

watch_program "$rest"
all=("$pid" "${engine[@]}")
read -r main_rss main_pss <<<"$(memory "$pid")"
read -r all_rss all_pss <<<"$(memory "${all[@]}")"

echo "== at rest over ${rest} s: tour seen, signed in against the fake service, chat loaded and parked"
echo "scene graph:                     $(sed -n 's/.*ai.vorla.desktop.graphics: //p' "$work/program.err" | head -n1)"
echo "web engine processes:            ${#engine[@]}"
echo "idle CPU, whole program:         $(percent "$all_ticks") % of a core (goal <= 0.1)"
echo "idle CPU, main process:          $(percent "$main_ticks") % of a core"
echo "wake-ups, whole program:         $(rate "$all_switches")/s (goal <= 1)"
echo "wake-ups, main thread:           $(rate "$main_thread")/s (goal <= 10)"
echo "wake-ups, all main's threads:    $(rate "$main_threads")/s"
echo "idle RSS / PSS, main:            $(mb "$main_rss") / $(mb "$main_pss") MB"
echo "idle RSS / PSS, with web engine: $(mb "$all_rss") / $(mb "$all_pss") MB"

# --- 3. The chat shown ----------------------------------------------------------------------

# The chat's page focuses its composer: nothing changes on the screen but the caret's blink.
shown=30
echo "open" >&3
wait_for_line '^shown chat' 30 "$work/program.out" || { echo "the chat did not show" >&2; exit 1; }
# The composer has the keys once the panel has settled.
sleep 3
watch_program "$shown"
echo "== with the chat shown over ${shown} s: signed in, its composer's caret blinking"
echo "CPU, whole program:              $(percent "$all_ticks") % of a core (goal <= 2.0)"
echo "CPU, main process:               $(percent "$main_ticks") % of a core"
echo "wake-ups, whole program:         $(rate "$all_switches")/s (goal <= 60)"
echo "wake-ups, main thread:           $(rate "$main_thread")/s"
echo "wake-ups, all main's threads:    $(rate "$main_threads")/s"
echo "tuck" >&3
wait_for_line '^shown resting' 30 "$work/program.out" || { echo "the chat was not tucked away" >&2; exit 1; }

# --- 4. Open-tuck cycles --------------------------------------------------------------------

# What the first openings build once (the chat's components, the glyph and texture caches, the
# allocator's arenas at their working size, the page's heap) is not growth: a warm-up of
# $warmup cycles first. Growth is then read after half the cycles and after all of them: a
# leak grows with the cycles, a warm-up that was not over flattens.
warmup=300
# "RSS PRIVATE_DIRTY" in kB of one process.
own_memory() {
    awk '/^Rss:/ {r = $2} /^Private_Dirty:/ {d = $2} END {print r + 0, d + 0}' \
        "/proc/$1/smaps_rollup" 2>/dev/null
}
cycles_done=0
# Runs $1 cycles and waits until they are over and the program has settled.
run_cycles() {
    cycles_done=$((cycles_done + 1))
    echo "cycle $1" >&3
    local deadline=$((SECONDS + 300))
    until (($(grep -c '^cycled ' "$work/program.out") >= cycles_done)); do
        ((SECONDS < deadline)) || { echo "the cycles did not end" >&2; exit 1; }
        sleep 0.1
    done
    sleep 2
}
# "MAIN_RSS MAIN_PRIVATE_DIRTY ALL_RSS ALL_PSS ENGINE_PROCESSES" now.
snapshot() {
    local engine all
    read -ra engine <<<"$(descendants "$pid")"
    all=("$pid" "${engine[@]}")
    echo "$(own_memory "$pid") $(memory "${all[@]}") ${#engine[@]}"
}
cycle_ms() { grep '^cycled ' "$work/program.out" | sed -n "${1}p" | awk '{print $4}'; }

run_cycles "$warmup"
read -r m_rss0 m_dirty0 a_rss0 a_pss0 engine0 <<<"$(snapshot)"
half=$((cycles / 2))
run_cycles "$half"
read -r m_rss1 m_dirty1 a_rss1 a_pss1 _ <<<"$(snapshot)"
run_cycles $((cycles - half))
read -r m_rss2 m_dirty2 a_rss2 a_pss2 engine2 <<<"$(snapshot)"
growth() { echo "$(mb $(($2 - $1))) after $half, $(mb $(($3 - $1))) after $cycles"; }
echo "== open-tuck cycles after $warmup of warm-up: $half in $(cycle_ms 2) ms, $((cycles - half)) in $(cycle_ms 3) ms"
# Main's PSS counts its share of the libraries it shares with the web engine's processes, and
# moves with them: RSS and main's private dirty memory are the figures to read.
echo "web engine processes:              $engine0 before, $engine2 after"
echo "RSS growth, main:                  $(growth "$m_rss0" "$m_rss1" "$m_rss2") MB (goal <= 5)"
echo "private dirty growth, main:        $(growth "$m_dirty0" "$m_dirty1" "$m_dirty2") MB"
echo "RSS growth, with web engine:       $(growth "$a_rss0" "$a_rss1" "$a_rss2") MB (goal <= 5)"
echo "PSS growth, with web engine:       $(growth "$a_pss0" "$a_pss1" "$a_pss2") MB"

# A clean exit: the program quits on SIGTERM.
exec 3>&-
kill "$pid"
status=0
wait "$pid" || status=$?
pid=""
echo "exit status on SIGTERM:            $status"
