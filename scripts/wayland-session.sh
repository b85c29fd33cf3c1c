#!/usr/bin/env bash
# Runs one command on a Wayland desktop nested in the current X display, and exits with its
# status:
#   scripts/wayland-session.sh [--kwin|--mutter] COMMAND [ARG...]
# Meant inside scripts/desktop-session.sh. The compositor (weston, with --kwin Plasma's
# kwin_wayland, with --mutter GNOME's mutter) runs with its X11 back-end in a window of DISPLAY
# (keys and clicks sent there with xdotool reach it as real Wayland input) and serves X clients
# through XWayland, as GNOME and Plasma do. The command gets WAYLAND_DISPLAY, XWAYLAND_DISPLAY,
# the X display of the compositor's XWayland, VORLA_COMPOSITOR (weston, kwin or mutter) and,
# under mutter, whose XWayland asks for it, XAUTHORITY; DISPLAY stays the outer one. weston's X
# window manager publishes no work area, so its panel goes to the bottom, clear of the pill;
# kwin and mutter run without a shell. Everything it starts is stopped at the end.
set -euo pipefail

compositor=weston
case "${1:-}" in
--kwin)
    compositor=kwin
    shift
    ;;
--mutter)
    compositor=mutter
    shift
    ;;
esac
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--kwin|--mutter] COMMAND [ARG...]" >&2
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
binary=$compositor
[[ "$compositor" == kwin ]] && binary=kwin_wayland
if ! command -v "$binary" >/dev/null || ! command -v Xwayland >/dev/null; then
    echo "wayland-session: $binary and Xwayland are not installed (scripts/install-deps.sh)" >&2
    exit 1
fi

dir=$(mktemp -d "$XDG_RUNTIME_DIR/wayland.XXXXXX")
socket="vorla-$(basename "$dir")"
compositor_pid=""
teardown() {
    if [[ -n "$compositor_pid" ]]; then
        kill "$compositor_pid" 2>/dev/null || true
        wait "$compositor_pid" 2>/dev/null || true
    fi
    # The program kwin or mutter started once its XWayland was up.
    if [[ -s "$dir/ready.pid" ]]; then
        kill "$(cat "$dir/ready.pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap teardown EXIT

xdisplay=""
if [[ "$compositor" == weston ]]; then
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
    compositor_pid=$!
    log="$dir/weston.log"

    # weston names its X display once it listens there; XWayland starts on the first X client.
    for _ in $(seq 100); do
        # The log may not be there yet.
        xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" 2>/dev/null |
            head -1) || true
        [[ -n "$xdisplay" && -S "$XDG_RUNTIME_DIR/$socket" ]] && break
        kill -0 "$compositor_pid" 2>/dev/null || break
        sleep 0.1
    done
elif [[ "$compositor" == kwin ]]; then
    # kwin_wayland carries a file capability (CAP_SYS_RESOURCE, for its scheduling) that a
    # container may not grant, and then it cannot be executed: the dynamic loader runs it
    # without one, and kwin is told that it is kwin all the same.
    kwin=(kwin_wayland)
    if ! kwin_wayland --version >/dev/null 2>&1; then
        kwin=(env KWIN_FORCE_OWN_QPA=1 /lib64/ld-linux-x86-64.so.2 "$(command -v kwin_wayland)")
    fi
    # A configuration of its own: no lock screen, no animations (a closing window hands the
    # keyboard on at once), and its software painter, since Xvfb has no GPU. No focus stealing
    # prevention: every window mapped takes the keyboard unless it asks not to, the strictest
    # test of a program that must not move the keyboard about.
    mkdir -p "$dir/config"
    cat >"$dir/config/kwinrc" <<EOF
[Compositing]
Backend=QPainter

[Windows]
FocusStealingPreventionLevel=0

[KDE]
AnimationDurationFactor=0
EOF
    cat >"$dir/config/kscreenlockerrc" <<EOF
[Daemon]
Autolock=false
LockOnResume=false
EOF
    log="$dir/kwin.log"
    # kwin starts the given program once its XWayland is up, with DISPLAY naming it.
    cat >"$dir/ready.sh" <<EOF
#!/bin/sh
# Kept until the end (the compositor quits when its program does), then stopped by its id: the
# compositor may have started it apart from itself, and it would outlive the compositor.
echo "\$\$" >"$dir/ready.pid"
echo "\$DISPLAY" >"$dir/xdisplay.new" && mv "$dir/xdisplay.new" "$dir/xdisplay"
exec sleep infinity
EOF
    chmod +x "$dir/ready.sh"
    XDG_CONFIG_HOME="$dir/config" KWIN_COMPOSE=Q QT_QPA_PLATFORM='' \
        "${kwin[@]}" --xwayland --no-lockscreen --socket "$socket" --width 1512 --height 982 \
        --x11-display "$DISPLAY" "$dir/ready.sh" >"$log" 2>&1 &
    compositor_pid=$!
    for _ in $(seq 300); do
        xdisplay=$(cat "$dir/xdisplay" 2>/dev/null) || true
        [[ -n "$xdisplay" && -S "$XDG_RUNTIME_DIR/$socket" ]] && break
        kill -0 "$compositor_pid" 2>/dev/null || break
        sleep 0.1
    done
else
    # mutter nested in DISPLAY, its screen as large as the others', drawn in software; with
    # settings of its own: no animations (a closing window hands the keyboard on at once) and
    # GNOME's four fixed workspaces.
    mkdir -p "$dir/config/glib-2.0/settings"
    cat >"$dir/config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/mutter]
dynamic-workspaces=false

[org/gnome/desktop/wm/preferences]
num-workspaces=4
EOF
    log="$dir/mutter.log"
    # mutter starts the given program once its XWayland is up, with DISPLAY naming it and
    # XAUTHORITY the key it asks for.
    cat >"$dir/ready.sh" <<EOF
#!/bin/sh
# Kept until the end (the compositor quits when its program does), then stopped by its id: the
# compositor may have started it apart from itself, and it would outlive the compositor.
echo "\$\$" >"$dir/ready.pid"
echo "\$DISPLAY \$XAUTHORITY" >"$dir/xdisplay.new" && mv "$dir/xdisplay.new" "$dir/xdisplay"
exec sleep infinity
EOF
    chmod +x "$dir/ready.sh"
    XDG_CONFIG_HOME="$dir/config" GSETTINGS_BACKEND=keyfile MUTTER_DEBUG_DUMMY_MODE_SPECS=1512x982 \
        mutter --nested --wayland --wayland-display="$socket" "$dir/ready.sh" >"$log" 2>&1 &
    compositor_pid=$!
    xauthority=""
    for _ in $(seq 300); do
        read -r xdisplay xauthority 2>/dev/null <"$dir/xdisplay" || true
        [[ -n "$xdisplay" && -S "$XDG_RUNTIME_DIR/$socket" ]] && break
        kill -0 "$compositor_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -n "$xauthority" ]]; then
        export XAUTHORITY="$xauthority"
    fi
fi
if [[ -z "$xdisplay" ]]; then
    echo "wayland-session: $compositor did not start" >&2
    cat "$log" >&2 || true
    exit 1
fi

export WAYLAND_DISPLAY="$socket" XWAYLAND_DISPLAY="$xdisplay" VORLA_COMPOSITOR="$compositor"
status=0
"$@" || status=$?
exit "$status"
