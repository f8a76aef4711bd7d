#!/bin/bash
# Prints the Debian mirror this machine's apt uses: from its deb822 sources
# (/etc/apt/sources.list.d/*.sources, what Debian 12 and 13 install) or from the classic
# /etc/apt/sources.list (what the installer and mmdebstrap write on Debian 12); Debian's
# own mirror where neither names one.
#   ZELVARO_APT_ETC   the folder instead of /etc/apt (for its test)
set -uo pipefail
etc=${ZELVARO_APT_ETC:-/etc/apt}
uri=""
for sources in "$etc"/sources.list.d/*.sources; do
    [ -r "$sources" ] || continue
    uri=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' "$sources" | head -n 1)
    [ -n "$uri" ] && break
done
if [ -z "$uri" ] && [ -r "$etc/sources.list" ]; then
    # "deb [options] URI suite components", the first one not for security updates
    uri=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' "$etc/sources.list" |
        grep -v -- '-security' | head -n 1)
fi
echo "${uri:-http://deb.debian.org/debian}"
