#!/usr/bin/env bash
# Runs a test program on a real X server: a private Xvfb display with a light window manager.
#   run-under-xvfb.sh PROGRAM [ARGS...]
# Exits with the program's status, or 77 (skipped) when no X server or window manager can be
# started here, saying why.
set -u

skip() {
    echo "X11 suite skipped: $*"
    exit 77
}

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed (Debian package xvfb)"
command -v xauth >/dev/null 2>&1 || skip "xauth is not installed (Debian package xauth)"
command -v openbox >/dev/null 2>&1 || skip "no window manager: openbox is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-x11.XXXXXX") || skip "no temporary folder"
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XAUTHORITY="$work/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

# Take the first display number that no other server holds. Parallel runs race for it: the
# display is ours once its lock names our server and its socket is there (a server that lost
# the race lives on for a moment while the winner's socket shows); else the next is tried.
ours() {
    [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$xvfb_pid" ] && [ -e "/tmp/.X11-unix/X$1" ]
}
display=
for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    : >"$XAUTHORITY"
    xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie" 2>/dev/null || skip "xauth failed"
    Xvfb ":$n" -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x1024x24 \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        ours "$n" && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && ours "$n"; then
        display=":$n"
        break
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
[ -n "$display" ] || skip "Xvfb could not start a display ($(tail -n 1 "$work/xvfb.log" 2>/dev/null))"
export DISPLAY=$display

# The window manager says it is ready by running its startup command.
HOME="$work" openbox --sm-disable --startup "touch $work/wm-ready" >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do
    [ -e "$work/wm-ready" ] && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
done
[ -e "$work/wm-ready" ] || skip "the window manager did not start ($(tail -n 1 "$work/wm.log"))"

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
