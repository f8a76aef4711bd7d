#!/bin/bash
# Runs a command in a desktop session of its own: a runtime folder of its own (where the
# accessibility bus puts its socket, at the same path for every session that shares the
# folder), a D-Bus session bus of its own and an X server (xvfb-run). Nothing is shared
# with the user's session or with another test run; the folder is removed at the end.
#   own-session.sh XVFB_SERVER_ARGS COMMAND [ARG ...]
set -u
server_args=$1
shift
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-session.XXXXXX")  # mode 0700
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime dbus-run-session -- \
    xvfb-run --auto-servernum "--server-args=$server_args" "$@"
