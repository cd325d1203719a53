#!/bin/sh
# Runs one test program with a HOME, XDG folders and temporary folder of its own, removed
# afterwards, and no connection to the user's session bus. With --keyring first, the program
# runs inside a session bus of its own with an unlocked, empty keyring; where the desktop has no
# such tools, the test is skipped (exit 77).
keyring=0
if [ "${1:-}" = "--keyring" ]; then
    keyring=1
    shift
fi

home="$(mktemp -d "${TMPDIR:-/tmp}/orvane-test.XXXXXXXX")" || exit 1
trap 'rm -rf "$home"' EXIT
trap 'exit 143' TERM INT HUP
mkdir -m 700 "$home/run" "$home/tmp"
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache"
export XDG_STATE_HOME="$home/.local/state"
export TMPDIR="$home/tmp"
unset DBUS_SESSION_BUS_ADDRESS

if [ "$keyring" = 1 ]; then
    if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
        echo "no dbus-run-session or gnome-keyring-daemon: the keyring test is skipped" >&2
        exit 77
    fi
    dbus-run-session -- sh -c \
        'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' \
        sh "$@"
else
    "$@"
fi
