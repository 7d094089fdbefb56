#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev libgl-dev
    qml6-module-qtmultimedia qt6-qpa-plugins
    gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-libav
    libcurl4-openssl-dev libpcre2-dev nlohmann-json3-dev libsqlite3-dev libcpp-httplib-dev libssl-dev
    libmicrohttpd-dev
    postgresql libpq-dev
    fonts-wqy-microhei
    xvfb xauth x11-apps imagemagick poppler-utils
    espeak-ng sox libsox-fmt-mp3 openssl curl pulseaudio-utils
    clang libclang-rt-dev lld
    chromium chromium-driver python3-selenium stress-ng
    dpkg-dev file sqlite3 systemd desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
