#!/bin/bash
# Runs the README's test command as a new contributor would: in a fresh Debian 12 root made
# with mmdebstrap, from a fresh clone of this repository, first as root (which installs the
# packages), then as an ordinary user. Prints how many packages `scripts/setup.sh run` and
# `scripts/setup.sh test` install there, and each run's result and time.
# Needs root and mmdebstrap; the root comes from apt's configured Debian mirror. The Windows
# libraries' cache (scripts/windows-deps.sh) is lent to the root read-only where this machine
# has it complete, since building it takes the better part of an hour; without it the root
# builds its own.
#   scripts/fresh-root-test.sh [--pipewire] [--user-only] [PRESET ...]
# PRESETs for scripts/test.sh (default: all). --pipewire makes the root a PipeWire desktop's
# (bookworm's pipewire, pipewire-pulse and wireplumber installed first) and checks that the
# set-up installs no other sound server there. --user-only runs the tests only as the
# ordinary user (root still installs the packages).
set -euo pipefail
cd "$(dirname "$0")/.."

pipewire=0
users=(root tester)
while [ $# -gt 0 ]; do
    case $1 in
        --pipewire) pipewire=1 ;;
        --user-only) users=(tester) ;;
        *) break ;;
    esac
    shift
done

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

mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mmdebstrap --variant=apt --include=git,ca-certificates bookworm "$root" ${mirror:+"$mirror"}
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

# The cache's files name its own path, so it is lent at that path, for both users: the
# ordinary user is pointed there (ZELVARO_WINDOWS_DEPS) and may pass through the root's home
# folder to reach it.
cache=""
for dir in "$HOME"/.cache/zelvaro/windows-deps/*/; do
    if [ -f "$dir/complete" ]; then cache=${dir%/}; break; fi
done
lent=()
if [ -n "$cache" ]; then
    bind "$cache" "$root$cache" ro
    chmod 711 "$root/root"
    lent=(ZELVARO_WINDOWS_DEPS="$(dirname "$cache")")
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
run() {  # run USER HOME
    local started=$SECONDS
    if chroot --userspec="$1:$1" "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$2" \
        USER="$1" LANG=C.UTF-8 "${lent[@]}" bash -c "cd '$2/zelvaro' && scripts/test.sh ${presets[*]}" \
        </dev/null >"$logs/test-$1.log" 2>&1; then
        echo "fresh-root-test: as $1: passed in $((SECONDS - started)) s"
    else
        echo "fresh-root-test: as $1: FAILED after $((SECONDS - started)) s; the end of its log:"
        tail -n 40 "$logs/test-$1.log"
        status=1
    fi
    grep -E "tests passed|=== " "$logs/test-$1.log" | sed "s/^/fresh-root-test: as $1: /"
    # Nothing a test started outlives its run.
    local pid left=""
    for pid in $(processes_in_root); do
        left+=" $pid:$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-60)"
    done
    if [ -n "$left" ]; then
        echo "fresh-root-test: as $1: processes left:$left"
        status=1
    fi
}
for user in "${users[@]}"; do
    if [ "$user" = root ]; then run root /root; else run tester /home/tester; fi
done
exit "$status"
