#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tessaro, builds it, and runs the program or the tests.
#   ./tessaro.sh run    build, install for this user (~/.local, or TESSARO_PREFIX) and start
#                       the installed TRXW1-0, which keeps its databases in the per-user data
#                       folder, where no rebuild touches them
#   ./tessaro.sh test   build and run every test headless, then again under the sanitizers
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ make cmake pkg-config qt6-base-dev libzip-dev libgtest-dev libcurl4-openssl-dev
          fonts-liberation2 fonts-dejavu-core fonts-wqy-microhei python3-aiosmtpd openssl poppler-utils
          xvfb xauth openbox libxtst-dev desktop-file-utils appstream
          libcups2-dev cups-daemon cups-client printer-driver-cups-pdf dpkg-dev lintian groff-base
          dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0 clang-format clang-tidy)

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
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_BENCH=ON >/dev/null
    cmake --build build -j "$(nproc)"
}

# A test that fails is run once more before the run fails: the X11 suite's focus checks under
# openbox still lose a race now and then (a window the window manager has not yet made active).
# A test that fails twice fails the run.
# The second run of the tests: AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors. The package, the formatting and clang-tidy are checked by the first run only.
sanitized() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
          -DTESSARO_SANITIZE=ON >/dev/null || return 1
    cmake --build build-asan -j "$(nproc)" || return 1
    (cd build-asan &&
        QT_QPA_PLATFORM=offscreen \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 -E '^PackagingTest\.|^InstallAfterARun\.|^format$|^clang-tidy$')
}

case "${1:-}" in
run)
    install_missing
    build
    prefix="${TESSARO_PREFIX:-$HOME/.local}"
    cmake --install build --prefix "$prefix" >/dev/null
    echo "Tessaro is installed in $prefix; its databases are kept in" \
         "${XDG_DATA_HOME:-$HOME/.local/share}/Tessaro/Tessaro"
    exec "$prefix/bin/TRXW1-0"
    ;;
test)
    install_missing
    build
    if (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2) &&
       sanitized; then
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
