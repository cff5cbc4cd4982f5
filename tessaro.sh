#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tessaro, builds it, and runs the program or the tests.
#   ./tessaro.sh run    build and start TRXW1-0 from the build folder
#   ./tessaro.sh test   build and run every test headless
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ make cmake pkg-config qt6-base-dev libzip-dev libgtest-dev libcurl4-openssl-dev
          fonts-liberation2 fonts-dejavu-core python3-aiosmtpd openssl poppler-utils
          xvfb xauth openbox libxtst-dev desktop-file-utils appstream
          dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)"
}

case "${1:-}" in
run)
    install_missing
    build
    exec ./build/TRXW1-0
    ;;
test)
    install_missing
    build
    if (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"); then
        echo "TESSARO TESTS: PASS"
    else
        echo "TESSARO TESTS: FAIL"
        exit 1
    fi
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
