#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent: prints nothing and
# touches nothing when every package is already present.
#   scripts/install-deps.sh         build, run and test
#   scripts/install-deps.sh --ci    also the sanitizer and fuzzing toolchain
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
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
    # The tour's check mark and pointer are SVG images; its backdrop shows through a mask.
    libqt6svg6 qml6-module-qt5compat-graphicaleffects
)
if [[ "${1:-}" == "--ci" ]]; then
    packages+=(clang-16 libclang-rt-16-dev clang-format)
    # The package checks.
    packages+=(lintian desktop-file-utils)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
