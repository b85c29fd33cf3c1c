#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent: prints nothing and
# touches nothing when every package is already present.
#   scripts/install-deps.sh         build, run and test
#   scripts/install-deps.sh --ci    also the sanitizer and fuzzing toolchain
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    # Rebuilds of unchanged sources come from its cache; CMake uses it when it is there.
    ccache
    qt6-base-dev qt6-websockets-dev qt6-httpserver-dev qt6-qpa-plugins
    libbenchmark-dev libicu-dev
    # Ed25519 signatures of updates; the Debian package (dpkg-shlibdeps, file for CPack).
    libssl-dev openssl dpkg-dev file
    # The X11 global keys: grabs, the XKB state and XInput 2 raw key events.
    libxcb1-dev libxcb-xkb-dev libxcb-xinput-dev
    # qtkeychain reaches the Secret Service through libsecret, which it loads at run time.
    qtkeychain-qt6-dev libsecret-1-0
    # The desktop the display and keyring tests run in (scripts/desktop-session.sh).
    xvfb dbus dbus-x11 gnome-keyring libsecret-tools trayer xdotool
    # The panel, its views and the web chat: Qt Quick, its QML modules and QtWebEngine.
    qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtquick-shapes
    qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs
    qml6-module-qtqml qml6-module-qttest
    qt6-webengine-dev qml6-module-qtwebengine qt6-webchannel-dev qml6-module-qtwebchannel
    libnss3-tools
    # Voice: capture and playback through PulseAudio, and the test microphone's speech.
    qt6-multimedia-dev pulseaudio pulseaudio-utils espeak-ng
    # Reply notifications in the test desktop, and a compositor for the translucent windows.
    notification-daemon xcompmgr
    # The panel and tray tests read window frames with xwininfo.
    x11-utils
    # A Wayland desktop for the tests and the pictures: weston with XWayland, nested in Xvfb.
    weston xwayland
    # The accessibility test reads the program through the AT-SPI bus, as a screen reader does.
    at-spi2-core gir1.2-atspi-2.0 python3-gi
    # An X11 window manager for the panel's road under one (scripts/wm-session.sh).
    openbox
    # The tour's check mark and pointer are SVG images; its backdrop shows through a mask.
    libqt6svg6 qml6-module-qt5compat-graphicaleffects
)
# Plasma's and GNOME's compositors for the Wayland desktop tests under kwin and mutter
# (scripts/wayland-session.sh --kwin, --mutter); without their recommendations, which would
# bring most of Plasma and of GNOME.
lean=(kwin-wayland mutter)
if [[ "${1:-}" == "--ci" ]]; then
    packages+=(clang-16 libclang-rt-16-dev clang-format)
    # The package checks.
    packages+=(lintian desktop-file-utils)
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'
}
missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
missing_lean=()
for p in "${lean[@]}"; do
    installed "$p" || missing_lean+=("$p")
done
[[ ${#missing[@]} -eq 0 && ${#missing_lean[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

# Another apt, or an unattended upgrade on a freshly booted machine, may hold a package lock.
# Runs apt-get with its arguments and, when a lock is held, says so and waits for it, up to
# lock_timeout seconds: apt-get install waits by itself (DPkg::Lock::Timeout), while
# apt-get update does not wait for the lists' lock and is tried again every few seconds.
lock_timeout=300
apt_get() {
    local deadline=$((SECONDS + lock_timeout)) wait=0 log
    log=$(mktemp)
    until "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o "DPkg::Lock::Timeout=$wait" "$@" 2>"$log"; do
        if ! grep -q "Could not get lock" "$log" || ((SECONDS >= deadline)); then
            cat "$log" >&2
            rm -f "$log"
            return 1
        fi
        if ((wait == 0)); then
            echo "Another package manager holds the package lock; waiting for it" \
                "(up to $((lock_timeout / 60)) minutes)..." >&2
        fi
        wait=$((deadline - SECONDS))
        sleep 5
    done
    cat "$log" >&2
    rm -f "$log"
}

echo "Installing: ${missing[*]} ${missing_lean[*]}"
apt_get update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
    apt_get install -y -qq "${missing[@]}" >/dev/null
fi
if [[ ${#missing_lean[@]} -gt 0 ]]; then
    apt_get install -y -qq --no-install-recommends "${missing_lean[@]}" >/dev/null
fi
