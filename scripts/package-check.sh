#!/bin/bash
# Builds Zelvaro's .deb, makes a clean Debian 12 root with mmdebstrap, installs the package
# there with apt and starts the installed program under Xvfb, then checks that its main
# window appears. Needs root (chroot) and the packages mmdebstrap and dpkg-dev; the root
# is made from apt's configured Debian mirror. The program's sound goes to a private
# headless server of this run, reached from inside the root through its socket.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for tool in mmdebstrap dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "package-check: '$tool' is missing" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls -t build/release/zelvaro_*.deb | head -n 1)
echo "package-check: built $deb"
dpkg-deb -f "$deb" Package Version Depends

work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-package-check.XXXXXX")
root=$work/root
sound_mount=""
cleanup() {
    local mount
    for mount in $sound_mount "$root/dev" "$root/proc"; do
        if mountpoint -q "$mount" 2>/dev/null; then umount "$mount" || umount -l "$mount"; fi
    done
    [ -n "$sound_mount" ] && stop_private_sound_server
    # Never delete through a mount that is still there (such as the bound /dev).
    if findmnt -R "$root" >/dev/null 2>&1; then
        echo "package-check: $root still has mounts; left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT

mirror=$(scripts/debian-mirror.sh)
mmdebstrap --variant=apt --include=xvfb,xauth,x11-utils,libasound2-plugins \
    bookworm "$root" ${mirror:+"$mirror"}
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" apt-get update -q  # mmdebstrap leaves no package lists
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")"
echo "package-check: installed; files of the package:"
chroot "$root" dpkg -L zelvaro | grep -E 'bin/|\.desktop|metainfo|scalable'

# The run's private sound server, its folder seen at the same path inside the root.
source scripts/sound-server.sh
start_private_sound_server  # its exit trap runs before cleanup
sound_mount=$root$sound_server_dir
mkdir -p "$sound_mount"
mount --bind "$sound_server_dir" "$sound_mount"

# Start the installed program from the menu's command in a home folder, look for its window.
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    PULSE_SERVER="$PULSE_SERVER" ALSA_CONFIG_PATH="$ALSA_CONFIG_PATH" \
    xvfb-run -a --server-args="-screen 0 1920x1080x24" sh -c '
        cd /root
        zelvaro >/tmp/zelvaro.out 2>/tmp/zelvaro.err &
        program=$!
        for i in $(seq 100); do
            xwininfo -root -tree | grep -q "(\"zelvaro\" \"Zelvaro\")" && break
            sleep 0.1
        done
        # The main window, by its class; Qt also makes a 1x1 leader window of that title.
        xwininfo -root -tree | grep "(\"zelvaro\" \"Zelvaro\")" >/tmp/window.txt || true
        kill $program; wait $program || true' || true

echo "package-check: window: $(cat "$root/tmp/window.txt")"
echo "package-check: program's first trace lines:"
head -n 2 "$root/tmp/zelvaro.out"
sed 's/^/package-check: stderr: /' "$root/tmp/zelvaro.err"
# The main window is far larger than the no-device dialog, and the sliders' handlers ran.
size=$(grep -o '[0-9]*x[0-9]*+' "$root/tmp/window.txt" | head -n 1 | tr -d +)
if [ "${size%x*}" -ge 1000 ] 2>/dev/null && grep -q "^Links Lautstärke = 0.0 %" "$root/tmp/zelvaro.out"; then
    echo "package-check: PASS: the installed program shows its window ($size)"
else
    echo "package-check: FAIL: no main window" >&2
    exit 1
fi
