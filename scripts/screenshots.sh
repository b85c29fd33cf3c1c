#!/usr/bin/env bash
# Writes a picture of every view into one folder, for a reviewer to look at together:
#   scripts/screenshots.sh [FOLDER]        (default: build-ci/screenshots)
# The resting pill, the listening view and the open chat, docked at the top and at the right
# and in light and dark glass; the full-app window in both glasses; the About and Appearance
# windows; the update window while an update downloads. The panel runs against the tests' fake
# service on a composited test desktop, so nothing goes over the network; then once more on a
# Wayland desktop, in XWayland under weston (scripts/wayland-session.sh), into FOLDER/wayland.
# Meant to run inside scripts/desktop-session.sh; started outside it, it builds the picture
# program and runs itself there.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath -m "${1:-$root/build-ci/screenshots}")

if [[ "${VORLA_DESKTOP_SESSION:-}" != 1 ]]; then
    (cd "$root" && cmake --preset ci >/dev/null && cmake --build --preset ci --target vorla_screenshots)
    exec "$root/scripts/desktop-session.sh" "$0" "$folder"
fi

program="$root/build-ci/tests/vorla_screenshots"
if [[ ! -x "$program" ]]; then
    (cd "$root" && cmake --preset ci >/dev/null && cmake --build --preset ci --target vorla_screenshots)
fi
QT_QPA_PLATFORM=xcb "$program" "$folder"
echo "screenshots: $folder"
# The program's own X display (XWayland's) shows nothing of weston's picture: the pictures come
# from the test desktop, where weston's window shows it.
"$root/scripts/wayland-session.sh" bash -c \
    'QT_QPA_PLATFORM=xcb DISPLAY="$XWAYLAND_DISPLAY" "$0" --grab-display "$DISPLAY" "$1"' \
    "$program" "$folder/wayland"
echo "screenshots: $folder/wayland"
