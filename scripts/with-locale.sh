#!/bin/bash
# Runs a command in a locale such as ru_RU.UTF-8, which is built for the run into a folder
# of its own with localedef (Debian package 'locales'), so that the machine needs no
# locales generated.
#   scripts/with-locale.sh LOCALE COMMAND [ARGUMENT ...]
set -euo pipefail

locale=$1
shift
folder=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-locale.XXXXXX")
trap 'rm -rf "$folder"' EXIT
if ! localedef -i "${locale%%.*}" -f "${locale#*.}" "$folder/$locale" >"$folder/localedef.log" 2>&1; then
    echo "with-locale: cannot build the locale $locale:" >&2
    cat "$folder/localedef.log" >&2
    exit 1
fi
LOCPATH=$folder LC_ALL=$locale "$@"
