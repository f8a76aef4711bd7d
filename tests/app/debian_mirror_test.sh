#!/bin/bash
# scripts/debian-mirror.sh on the kinds of apt configuration a Debian 12 or 13 machine has:
# deb822 sources only, the classic sources.list only (the installer's, mmdebstrap's), both,
# and neither.
set -euo pipefail
script=$1
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
failed=0
expect() {
    local what=$1 wanted=$2 got
    got=$(ZELVARO_APT_ETC=$etc "$script") || { echo "FAIL $what: exit status $?"; failed=1; return; }
    if [ "$got" = "$wanted" ]; then echo "ok   $what: $got"; else echo "FAIL $what: $got, not $wanted"; failed=1; fi
}
expect "neither" http://deb.debian.org/debian
printf 'deb http://security.debian.org/debian-security bookworm-security main\n' >"$etc/sources.list"
printf 'deb [arch=amd64] http://ftp.de.debian.org/debian bookworm main\n' >>"$etc/sources.list"
expect "sources.list only" http://ftp.de.debian.org/debian
mkdir "$etc/sources.list.d"
printf 'Types: deb\nURIs: http://mirror.example/debian\nSuites: trixie trixie-updates\n' \
    >"$etc/sources.list.d/debian.sources"
expect "both" http://mirror.example/debian
rm "$etc/sources.list"
expect "deb822 sources only" http://mirror.example/debian
exit "$failed"
