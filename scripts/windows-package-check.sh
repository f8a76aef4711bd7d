#!/bin/bash
# The Windows ZIP as shipped: every program and DLL in it stripped of debug sections (the
# MinGW runtime's own copies carry some 20 MB of them). Prints each file's size and the
# ZIP's.
# Usage: scripts/windows-package-check.sh ZELVARO.zip
set -euo pipefail

zip=$(readlink -f "$1")
[ -f "$zip" ] || { echo "windows-package-check: no ZIP $1" >&2; exit 2; }
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"

failures=0
while IFS= read -r -d '' file; do
    size=$(stat -c %s "$file")
    sections=$("$objdump" -h "$file" | awk '$2 ~ /^\.debug/ { print $2 }' | tr '\n' ' ')
    name=${file#"$work"/}
    if [ -n "$sections" ]; then
        echo "windows-package-check: FAILED: $name ($size bytes) has debug sections: $sections" >&2
        failures=$((failures + 1))
    else
        echo "windows-package-check: ok: $name ($size bytes), no debug sections"
    fi
done < <(find "$work" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0 | sort -z)
echo "windows-package-check: $(basename "$zip"): $(stat -c %s "$zip") bytes," \
    "$(du -sb "$work" | cut -f1) bytes unpacked"
[ "$failures" -eq 0 ]
