#!/usr/bin/env bash
# Runs the accessibility check in a D-Bus session of its own with the accessibility bus that
# screen readers use, the program on a private X server (run-under-xvfb.sh).
#   run-with-atspi.sh PROGRAM CHECKER
# PROGRAM is started as: PROGRAM PYTHON CHECKER. Exits with its status, or 77 (skipped) when the
# session, the accessibility bus or the Python bindings are not to be had here, saying why.
set -u

skip() {
    echo "Accessibility check skipped: $*"
    exit 77
}

[ $# -eq 2 ] || { echo "usage: $0 PROGRAM CHECKER" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# The program changes its working folder; it gets both paths whole.
program=$(realpath "$1") && checker=$(realpath "$2") || exit 2

command -v dbus-run-session >/dev/null 2>&1 ||
    skip "dbus-run-session is not installed (Debian package dbus-daemon)"
command -v dbus-send >/dev/null 2>&1 || skip "dbus-send is not installed (Debian package dbus-bin)"
launcher=
for f in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$f" ] && { launcher=$f; break; }
done
[ -n "$launcher" ] || skip "no accessibility bus launcher (Debian package at-spi2-core)"
python=
for p in /usr/bin/python3 python3; do
    "$p" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' \
        >/dev/null 2>&1 && { python=$p; break; }
done
[ -n "$python" ] ||
    skip "Python cannot load Atspi (Debian packages python3-gi and gir1.2-atspi-2.0)"

if [ -z "${TESSARO_A11Y_SESSION:-}" ]; then
    export TESSARO_A11Y_SESSION=1
    dbus-run-session -- "$0" "$@"
    status=$?
    # dbus-run-session gives 127 when it cannot start the session bus itself.
    [ "$status" -eq 127 ] && skip "dbus-run-session could not start a session bus"
    exit "$status"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-a11y.XXXXXX") || skip "no temporary folder"
launcher_pid=
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Only this session's bus: none inherited, and no display of the user's marked with it. The
# launcher puts its socket in the runtime folder (or ~/.cache without one), where another run
# at the same time would take it over: each run has a runtime folder of its own.
unset AT_SPI_BUS_ADDRESS
mkdir -m 700 "$work/runtime" || skip "no runtime folder"
export XDG_RUNTIME_DIR="$work/runtime"
env -u DISPLAY "$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
launcher_pid=$!
# Ready once the launcher owns its name (asked without starting another one).
owned() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true
}
for _ in $(seq 1 50); do
    owned && break
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
done
owned || skip "the accessibility bus did not start ($(tail -n 1 "$work/bus.log"))"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$here/../x11/run-under-xvfb.sh" "$program" "$python" "$checker"
