#!/usr/bin/env bash
# Runs one command inside a throw-away desktop and exits with its status:
#   scripts/desktop-session.sh COMMAND [ARG...]
# A temporary HOME and XDG directories, a private session bus, Xvfb on a free display,
# trayer as the tray host, gnome-keyring's Secret Service, unlocked, and PulseAudio.
# Everything it starts is stopped at the end, and the temporary directory removed.
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

if [[ "${VORLA_DESKTOP_INNER:-}" != 1 ]]; then
    root=$(mktemp -d "${TMPDIR:-/tmp}/vorla-desktop.XXXXXX")
    trap 'rm -rf "$root"' EXIT
    mkdir -m 0700 "$root/home" "$root/cache" "$root/config" "$root/data" "$root/runtime"
    # Exported before the bus starts: services it activates take the bus daemon's environment.
    export HOME="$root/home" XDG_CACHE_HOME="$root/cache" XDG_CONFIG_HOME="$root/config" \
        XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
    # The bus starts no service by itself: what a test meets is what this script or the test
    # started, not whatever desktop services (portals, notification servers) the machine has.
    mkdir -m 0700 "$root/services"
    cat >"$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    status=0
    VORLA_DESKTOP_INNER=1 dbus-run-session --config-file="$root/bus.conf" -- "$0" "$@" ||
        status=$?
    exit "$status"
fi
unset VORLA_DESKTOP_INNER

pids=()
keyring_pid=""
teardown() {
    [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap teardown EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
displayfile="$XDG_RUNTIME_DIR/display"
Xvfb -displayfd 3 -screen 0 1512x982x24 -nolisten tcp 3>"$displayfile" 2>"$XDG_RUNTIME_DIR/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [[ -s "$displayfile" ]] && break
    sleep 0.1
done
if [[ ! -s "$displayfile" ]]; then
    echo "desktop-session: Xvfb did not start" >&2
    cat "$XDG_RUNTIME_DIR/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$displayfile")"

trayer --edge top --align right --widthtype request --height 26 --SetDockType true \
    --transparent false >/dev/null 2>&1 &
pids+=($!)

# The login keyring, created on first use with this password and left unlocked.
eval "$(echo -n pass | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk '{print $2}') || true

# A sound server with a silent default output. Tests that need a microphone load their own
# pipe source into it.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-native-protocol-unix" --load="module-null-sink sink_name=vorla_null" \
    --load="module-always-sink" >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done

# Tests that need this desktop run only when this is set; by hand, without it, they skip.
export VORLA_DESKTOP_SESSION=1

status=0
"$@" || status=$?
exit "$status"
