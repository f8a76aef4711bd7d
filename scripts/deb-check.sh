#!/bin/bash
# Makes the Debian package from a configured and built tree and checks it as Debian's
# archive would: lintian finds no error or warning, the manual page renders without a
# warning, the AppStream data and the menu entry validate.
#   scripts/deb-check.sh BUILD_DIR
set -euo pipefail

build=$(readlink -f "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-deb-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/zelvaro_*.deb)
echo "deb-check: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Maintainer Homepage Depends

status=0
# Lintian's own profile of Debian; info and pedantic tags are shown but do not fail.
if ! lintian --fail-on error,warning --display-info "$deb"; then
    echo "deb-check: FAIL: lintian" >&2
    status=1
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/zelvaro.1.gz" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "deb-check: FAIL: the manual page: $warnings" >&2
    status=1
fi
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/zelvaro.1.gz" | head -n 4
if ! appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.zelvaro.Zelvaro.metainfo.xml"; then
    echo "deb-check: FAIL: AppStream" >&2
    status=1
fi
entry=$root/usr/share/applications/org.zelvaro.Zelvaro.desktop
if ! desktop-file-validate "$entry"; then
    echo "deb-check: FAIL: the menu entry" >&2
    status=1
fi
# A menu lists an entry once under each main category it names (Audio and Video belong to
# AudioVideo): one, so that it appears once.
main_categories=$(sed -n 's/^Categories=//p' "$entry" | tr ';' '\n' |
    grep -cxE 'AudioVideo|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
if [ "$main_categories" != 1 ]; then
    echo "deb-check: FAIL: the menu entry names $main_categories main categories" >&2
    status=1
fi
[ "$status" = 0 ] && echo "deb-check: PASS"
exit "$status"
