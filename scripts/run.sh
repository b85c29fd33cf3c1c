#!/usr/bin/env bash
# Installs what the project needs, builds the application and starts it.
set -euo pipefail

# The program shows its windows on X11 (under Wayland through XWayland). Without a display,
# say so now rather than after minutes of installing and building. Until this check has
# passed the script runs nothing but shell built-ins and, when present, xdpyinfo.
x_display_reachable() {
    if command -v xdpyinfo >/dev/null 2>&1; then
        xdpyinfo >/dev/null 2>&1
        return
    fi
    local host=${DISPLAY%:*} number=${DISPLAY##*:}
    number=${number%%.*}
    [[ $number =~ ^[0-9]+$ ]] || return 1
    # A display on another host is left to the program, which connects before it starts.
    [[ -z $host || $host == unix ]] || return 0
    [[ -S /tmp/.X11-unix/X$number ]]
}
needs="Vorla AI needs a graphical desktop session (X11, or Wayland with XWayland)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "$needs, and neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
elif [[ -z "${DISPLAY:-}" ]]; then
    echo "$needs: this Wayland session has no XWayland (DISPLAY is not set)." >&2
    exit 1
elif ! x_display_reachable; then
    echo "$needs, and the X display \"$DISPLAY\" cannot be opened." >&2
    exit 1
fi

cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORLA_BUILD_TESTS=OFF -DVORLA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-release --target Vorla_AI
exec build-release/Vorla_AI/vorla-ai "$@"
