#!/bin/bash
# Runs the README's test command as a new contributor would: in a fresh Debian 12 (or 13)
# root made with mmdebstrap, from a fresh clone of this repository, first as root (which
# installs the packages), then as an ordinary user. Prints how many packages `scripts/setup.sh
# run` and `scripts/setup.sh test` install there, and each run's result and time.
# Needs root and mmdebstrap; the root comes from apt's configured Debian mirror. The Windows
# libraries' cache (scripts/windows-deps.sh) is lent to the root read-only where this machine
# has it complete, since building it takes the better part of an hour; without it the root
# builds its own.
#   scripts/fresh-root-test.sh [--debian 12|13] [--pipewire] [--user-only] [PRESET ...]
# PRESETs for scripts/test.sh (default: all). --debian 13 makes the root Debian 13 (trixie)
# rather than 12 (bookworm). --pipewire makes the root a PipeWire desktop's (pipewire,
# pipewire-pulse and wireplumber installed first) and checks that the set-up installs no
# other sound server there. --user-only runs the tests only as the ordinary user (root
# still installs the packages).
set -euo pipefail
cd "$(dirname "$0")/.."

pipewire=0
debian=12
users=(root tester)
while [ $# -gt 0 ]; do
    case $1 in
        --debian) debian=$2; shift ;;
        --pipewire) pipewire=1 ;;
        --user-only) users=(tester) ;;
        *) break ;;
    esac
    shift
done
case $debian in
    12) suite=bookworm ;;
    13) suite=trixie ;;
    *) echo "fresh-root-test: Debian 12 or 13, not $debian" >&2; exit 2 ;;
esac

[ "$(id -u)" -eq 0 ] || { echo "fresh-root-test: needs root (chroot)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "fresh-root-test: 'mmdebstrap' is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-fresh-root.XXXXXX")
root=$work/root
logs=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-fresh-root-logs.XXXXXX")
echo "fresh-root-test: logs in $logs"
mounts=()
processes_in_root() {  # their process ids
    local process
    for process in /proc/[0-9]*; do
        if [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ]; then echo "${process#/proc/}"; fi
    done
}
cleanup() {
    local i pid
    # What still runs inside the root (the tests, when this script is stopped midway) ends
    # first: a mount it holds could only be detached, and the tests would go on running.
    for ((i = 0; i < 50; i++)); do
        pid=$(processes_in_root)
        [ -z "$pid" ] && break
        # shellcheck disable=SC2086
        kill -KILL $pid 2>/dev/null || true
        sleep 0.1
    done
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        mountpoint -q "${mounts[i]}" && { umount "${mounts[i]}" || umount -l "${mounts[i]}"; }
    done
    # Never delete through a mount that is still there (such as the bound /dev).
    if findmnt -R "$root" >/dev/null 2>&1; then
        echo "fresh-root-test: $root still has mounts; left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
bind() {  # bind SOURCE TARGET [ro]
    mkdir -p "$2"
    mount --bind "$1" "$2"
    mounts+=("$2")
    [ "${3:-}" = ro ] && mount -o remount,bind,ro "$2"
    return 0
}

mirror=$(scripts/debian-mirror.sh)
mmdebstrap --variant=apt --include=git,ca-certificates,passwd "$suite" "$root" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main" \
    "deb ${mirror%/debian}/debian-security $suite-security main"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys" && mounts+=("$root/sys")
bind /dev "$root/dev"
# A shared-memory folder of its own, as every machine has one: the sound libraries keep
# per-user files there.
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" && mounts+=("$root/dev/shm")
mount -t devpts devpts "$root/dev/pts" -o newinstance,ptmxmode=0666 2>/dev/null &&
    mounts+=("$root/dev/pts") || true
chroot "$root" useradd --create-home --shell /bin/bash tester

# Fresh clones of this repository's committed state, one for each user.
git clone -q . "$root/root/zelvaro"
git clone -q . "$root/home/tester/zelvaro"
chroot "$root" chown -R tester:tester /home/tester/zelvaro

# The cache's files name the path they were built at, /cache inside the Debian 13 root where
# the Windows libraries are built, so that is where both users find it: as /cache in a
# Debian 13 root, and in a Debian 12 root at a folder the Windows build's own Debian 13 root
# then shows as /cache.
cache=""
for dir in "$HOME"/.cache/zelvaro/windows-deps/*/; do
    if [ -f "$dir/complete" ]; then cache=${dir%/}; break; fi
done
lent=()
if [ -n "$cache" ]; then
    lent_at=/cache
    [ "$debian" = 13 ] || lent_at=/var/cache/zelvaro-lent
    bind "$cache" "$root$lent_at/$(basename "$cache")" ro
    lent=(ZELVARO_WINDOWS_DEPS="$lent_at")
    echo "fresh-root-test: Windows libraries lent from $cache"
fi

if [ "$pipewire" = 1 ]; then
    chroot "$root" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends pipewire pipewire-pulse wireplumber \
        </dev/null' >"$logs/pipewire.log" 2>&1 || {
        echo "fresh-root-test: PipeWire could not be installed:" >&2
        tail -n 20 "$logs/pipewire.log" >&2
        exit 1
    }
    echo "fresh-root-test: a PipeWire root: pipewire, pipewire-pulse and wireplumber installed"
fi

packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c "install ok installed"; }
base=$(packages)
chroot "$root" bash -c 'cd /root/zelvaro && scripts/setup.sh run' >"$logs/setup-run.log" 2>&1
after_run=$(packages)
chroot "$root" bash -c 'cd /root/zelvaro && scripts/setup.sh test' >"$logs/setup-test.log" 2>&1
after_test=$(packages)
echo "fresh-root-test: packages: fresh root $base; setup.sh run installs $((after_run - base));" \
    "setup.sh test installs $((after_test - after_run)) more ($((after_test - base)) in all)"
if [ "$pipewire" = 1 ] && chroot "$root" dpkg-query -W -f='${Status}' pulseaudio 2>/dev/null |
    grep -q "install ok installed"; then
    echo "fresh-root-test: the set-up installed pulseaudio beside PipeWire" >&2
    exit 1
fi

presets=("$@")
status=0
# The tests run in a mount and process namespace of their own whose root is the root folder
# (pivot_root; a chrooted process may not make the user namespaces with which an ordinary
# user enters the Windows build's Debian 13 root). What they leave running is named when
# they end, and ends with the namespace.
enter() {  # enter USER HOME COMMAND
    unshare --mount --pid --fork --propagation private bash -c '
        root=$1 user=$2 home=$3 command=$4
        shift 4
        mount --rbind "$root" "$root"
        mount -t proc proc "$root/proc"
        mkdir -p "$root/.outside"
        cd "$root"
        pivot_root . .outside
        umount -l /.outside
        rmdir /.outside
        as_user=()
        [ "$user" = root ] || as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
        status=0
        "${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" \
            LANG=C.UTF-8 "$@" bash -c "cd \"$home/zelvaro\" && $command" || status=$?
        left=""
        for process in /proc/[0-9]*; do
            [ "${process#/proc/}" = 1 ] && continue
            read -r -d "" cmdline <"$process/cmdline" || true
            left+=" ${process#/proc/}:${cmdline:0:60}"
        done
        [ -z "$left" ] || echo "fresh-root-test: processes left:$left"
        exit "$status"' bash "$root" "$1" "$2" "$3" "${lent[@]}"
}
run() {  # run USER HOME
    local started=$SECONDS
    if enter "$1" "$2" "scripts/test.sh ${presets[*]}" </dev/null >"$logs/test-$1.log" 2>&1; then
        echo "fresh-root-test: as $1: passed in $((SECONDS - started)) s"
    else
        echo "fresh-root-test: as $1: FAILED after $((SECONDS - started)) s; the end of its log:"
        tail -n 40 "$logs/test-$1.log"
        status=1
    fi
    grep -E "tests passed|=== |windows-deps: " "$logs/test-$1.log" | sed "s/^/fresh-root-test: as $1: /"
    # Nothing a test started outlives its run.
    if grep -q "^fresh-root-test: processes left:" "$logs/test-$1.log"; then
        grep "^fresh-root-test: processes left:" "$logs/test-$1.log" | sed "s/^fresh-root-test: /fresh-root-test: as $1: /"
        status=1
    fi
}
for user in "${users[@]}"; do
    if [ "$user" = root ]; then run root /root; else run tester /home/tester; fi
done
exit "$status"
