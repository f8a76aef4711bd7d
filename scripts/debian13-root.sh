#!/bin/bash
# The Windows build's own Debian 13 (trixie): a root folder made with mmdebstrap that holds
# Debian 13's MinGW-w64 (GCC 14), Qt's host tools of the Qt version cross-built for Windows
# (6.8.2: Debian 12's are 6.4), CMake and Wine 10 with the tools the Windows tests use. On a
# Debian 13 machine none of this is needed; there the Windows build runs on the machine.
#   scripts/debian13-root.sh create        makes the root or installs what it lacks (root)
#   scripts/debian13-root.sh run CMD...    runs CMD inside it (any user)
#   scripts/debian13-root.sh needed        exit 0 where the Windows build needs the root
# Inside, the clone is /src (the working folder is kept relative to it), the Windows
# libraries' cache /cache, HOME the run's TMPDIR; /tmp, /dev, /proc, /sys and /run/user are the
# machine's, so the tests' private sound server and X servers are reached as outside. Root
# enters with a mount namespace of its own, an ordinary user with a user namespace as well;
# the mounts end with the command.
#   ZELVARO_DEBIAN13_ROOT   the root folder (default /var/cache/zelvaro/debian13-root)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ZELVARO_DEBIAN13_ROOT:-/var/cache/zelvaro/debian13-root}
cache=${ZELVARO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvaro/windows-deps}

say() { echo "debian13-root: $*" >&2; }

packages=(
    # the Windows libraries' and the program's cross build
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build dpkg-dev patch
    xz-utils perl qt6-base-dev qt6-base-dev-tools qt6-translations-l10n googletest
    libportaudio2 libsndfile1  # their versions name the sources built
    # the Windows tests: Wine, a private X server, the sound server's client tools, packaging
    wine wine64 xvfb xauth xdotool x11-utils pulseaudio pulseaudio-utils sox unzip nsis
    liblnk-utils file python3 procps fonts-dejavu-core locales
)

needed() {
    local version
    version=$(cut -d. -f1 /etc/debian_version 2>/dev/null || true)
    [ "$version" != 13 ]
}

mirror() { "$here/scripts/debian-mirror.sh"; }

create() {
    if [ -e "$root/.complete" ] && [ "$(cat "$root/.complete")" = "${packages[*]}" ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        say "root is needed to make $root (sudo scripts/setup.sh test)"
        exit 1
    fi
    local started=$SECONDS
    if [ ! -e "$root/.complete" ]; then
        command -v mmdebstrap >/dev/null || {
            say "'mmdebstrap' is missing"
            exit 1
        }
        local main security list
        main=$(mirror)
        security=${main%/debian}/debian-security
        rm -rf "${root:?}"
        mkdir -p "$(dirname "$root")"
        list=$(printf '%s,' "${packages[@]}")
        say "making a Debian 13 root in $root"
        mmdebstrap --variant=apt --include="${list%,}" trixie "$root" \
            "deb $main trixie main" "deb $main trixie-updates main" \
            "deb $security trixie-security main" >&2
    else
        say "installing what $root lacks"
        in_root apt-get update -qq >&2
        in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends "${packages[@]}" </dev/null >&2
    fi
    mkdir -p "$root"/{src,cache,run/user}
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    echo "${packages[*]}" >"$root/.complete"
    say "ready after $((SECONDS - started)) s"
}

# in_root CMD...: the command in the root, as root, without the clone or the cache.
in_root() {
    unshare --mount --fork bash -c '
        root=$1; shift
        mount --rbind /proc "$root/proc" && mount --rbind /dev "$root/dev" &&
        mount --rbind /sys "$root/sys" && exec /usr/sbin/chroot "$root" "$@"' bash "$root" "$@"
}

run() {
    if [ ! -e "$root/.complete" ]; then
        say "$root is not made yet (as root: scripts/debian13-root.sh create)"
        exit 1
    fi
    mkdir -p "$cache"
    # HOME is a folder of the run's, under /tmp: the cache may be lent read-only.
    local home=${TMPDIR:-/tmp}
    case $home in /tmp | /tmp/*) ;; *) home=/tmp ;; esac
    local inside=/src
    case $PWD/ in
        "$here"/*) inside=/src/${PWD#"$here"} ;;
    esac
    local namespaces=(--mount --fork)
    [ "$(id -u)" -eq 0 ] || namespaces+=(--user --map-root-user)
    unshare "${namespaces[@]}" bash -c '
        set -e
        root=$1 here=$2 cache=$3 inside=$4 home=$5
        shift 5
        mount --rbind /proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        mount --rbind /tmp "$root/tmp"
        mount --rbind "$here" "$root/src"
        mount --rbind "$cache" "$root/cache"
        [ ! -d /run/user ] || mount --rbind /run/user "$root/run/user"
        exec /usr/sbin/chroot "$root" /usr/bin/env -C "$inside" HOME="$home" \
            PATH=/usr/local/bin:/usr/bin:/bin "$@"' bash "$root" "$here" "$cache" "$inside" "$home" "$@"
}

case ${1:-} in
    create) create ;;
    run) shift; run "$@" ;;
    needed) needed ;;
    *)
        echo "usage: $0 create | run CMD... | needed" >&2
        exit 2
        ;;
esac
