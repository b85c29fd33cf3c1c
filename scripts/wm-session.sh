#!/usr/bin/env bash
# Runs one command with an X11 window manager on the current display, and exits with its status:
#   scripts/wm-session.sh openbox COMMAND [ARG...]
# Meant inside scripts/desktop-session.sh, whose display has no window manager of its own. The
# window manager runs with a configuration of its own and is stopped at the end.
set -euo pipefail

if [[ $# -lt 2 || "$1" != openbox ]]; then
    echo "usage: $0 openbox COMMAND [ARG...]" >&2
    exit 2
fi
shift
# Outside the desktop session a desktop test reports itself skipped: it runs as it is.
if [[ "${VORLA_DESKTOP_SESSION:-}" != 1 ]]; then
    exec "$@"
fi
if [[ -z "${DISPLAY:-}" || -z "${XDG_RUNTIME_DIR:-}" ]]; then
    echo "wm-session: needs DISPLAY and XDG_RUNTIME_DIR (run inside scripts/desktop-session.sh)" >&2
    exit 2
fi
if ! command -v openbox >/dev/null; then
    echo "wm-session: openbox is not installed (scripts/install-deps.sh)" >&2
    exit 1
fi
if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "wm-session: a window manager already runs on $DISPLAY" >&2
    exit 1
fi

dir=$(mktemp -d "$XDG_RUNTIME_DIR/wm.XXXXXX")
wm_pid=""
teardown() {
    if [[ -n "$wm_pid" ]]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    # The window manager's check window goes with it; the property it leaves names nothing.
    xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null || true
    rm -rf "$dir"
}
trap teardown EXIT

# openbox's own defaults, without the user's configuration or its autostart.
XDG_CONFIG_HOME="$dir" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "wm-session: openbox did not start" >&2
    cat "$dir/openbox.log" >&2 || true
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
