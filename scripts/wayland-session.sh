#!/usr/bin/env bash
# Runs one command on a Wayland desktop nested in the current X display, and exits with its
# status:
#   scripts/wayland-session.sh COMMAND [ARG...]
# Meant inside scripts/desktop-session.sh. weston runs with its X11 back-end in a window of
# DISPLAY (keys and clicks sent there with xdotool reach it as real Wayland input) and serves
# X clients through XWayland, as GNOME and Plasma do. The command gets WAYLAND_DISPLAY and
# XWAYLAND_DISPLAY, the X display of weston's XWayland; DISPLAY stays the outer one. weston's
# X window manager publishes no work area, so its panel goes to the bottom, clear of the pill.
# Everything it starts is stopped at the end.
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
# Outside the desktop session a desktop test reports itself skipped: it runs as it is.
if [[ "${VORLA_DESKTOP_SESSION:-}" != 1 ]]; then
    exec "$@"
fi
if [[ -z "${DISPLAY:-}" || -z "${XDG_RUNTIME_DIR:-}" ]]; then
    echo "wayland-session: needs DISPLAY and XDG_RUNTIME_DIR (run inside scripts/desktop-session.sh)" >&2
    exit 2
fi
if ! command -v weston >/dev/null || ! command -v Xwayland >/dev/null; then
    echo "wayland-session: weston and Xwayland are not installed (scripts/install-deps.sh)" >&2
    exit 1
fi

dir=$(mktemp -d "$XDG_RUNTIME_DIR/wayland.XXXXXX")
socket="vorla-$(basename "$dir")"
weston_pid=""
teardown() {
    if [[ -n "$weston_pid" ]]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap teardown EXIT

# No animations: a closing window hands the keyboard on at once, not after its fade.
cat >"$dir/weston.ini" <<EOF
[core]
idle-time=0

[shell]
panel-position=bottom
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF

weston --backend=x11-backend.so --use-pixman --xwayland --width=1512 --height=982 \
    --socket="$socket" --config="$dir/weston.ini" --log="$dir/weston.log" >/dev/null 2>&1 &
weston_pid=$!

# weston names its X display once it listens there; XWayland starts on the first X client.
xdisplay=""
for _ in $(seq 100); do
    # The log may not be there yet.
    xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.log" 2>/dev/null |
        head -1) || true
    [[ -n "$xdisplay" && -S "$XDG_RUNTIME_DIR/$socket" ]] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -z "$xdisplay" ]]; then
    echo "wayland-session: weston did not start" >&2
    cat "$dir/weston.log" >&2 || true
    exit 1
fi

export WAYLAND_DISPLAY="$socket" XWAYLAND_DISPLAY="$xdisplay"
status=0
"$@" || status=$?
exit "$status"
