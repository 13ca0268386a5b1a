#!/usr/bin/env bash
# Runs a command inside a small virtual machine that has a real ALSA
# sequencer, so the program can be tried on real MIDI ports on a machine
# whose own kernel has no sound support (and without KVM).
#
#   tests/realmidi/vm.sh prepare           build the cached VM assets
#   tests/realmidi/vm.sh run [-t SECONDS] [--] COMMAND [ARGS...]
#
# The guest boots Debian's own kernel under qemu's software emulation and
# uses the host's root filesystem, shared read-only, with a throw-away
# tmpfs layer on top: everything installed and built on the host is there,
# and the host is never written. The guest loads the sequencer's dummy
# client ("Midi Through Port-0"), four virtual raw-MIDI ports ("VirMIDI
# 0-0" .. "0-3") and the bridge that shows raw-MIDI ports as sequencer
# ports, then runs COMMAND in the same directory, as root. The command's
# output and exit code come back to the caller.
#
# Everything runs several times slower under emulation: the guest's waits
# are stretched eight times more than the caller's (PALISAR_TEST_TIME_SCALE),
# and -t SECONDS, the limit for the whole run, by the caller's scale.
#
# Exit codes of `run`: the command's own, 124 when the guest did not finish
# in time, 77 when the VM cannot be had here (qemu or the kernel package
# missing): the reason is printed on stderr.
#
# Assets are cached in $PALISAR_VM_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/palisar-vm), outside the source tree.
# Only Debian packages are used: the kernel package is fetched with
# `apt-get download`, never installed.
set -euo pipefail
. "$(dirname "$0")/../../scripts/time-scale.sh"

cache="${PALISAR_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/palisar-vm}"
skip=77

# Guest modules, in load order. Those before the root filesystem is up go
# into the initramfs; the sound ones are loaded later from the cache, seen
# through the shared root.
boot_modules=(virtio_pci 9pnet_virtio 9p overlay)
sound_modules=(snd-seq-dummy snd-virmidi snd-seq-midi)

die_skip() { echo "vm.sh: skipped: $*" >&2; exit "$skip"; }

kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}

# Extracts the uncompressed kernel from a bzImage: booting it directly
# (the kernel supports PVH entry) saves seconds of decompression under
# emulation on every boot.
extract_vmlinux() {
  local image=$1 out=$2 offset
  offset=$(LC_ALL=C grep -obUaP '\xfd\x37\x7a\x58\x5a\x00' "$image" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || return 1
  tail -c "+$((offset + 1))" "$image" | xz -dc --single-stream >"$out.tmp" 2>/dev/null || true
  [ "$(head -c 4 "$out.tmp" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || { rm -f "$out.tmp"; return 1; }
  mv "$out.tmp" "$out"
}

# The initramfs's init: mounts the host's root read-only over 9p with a
# tmpfs layer on top, then hands over to the second stage on that root.
write_init() {
  cat >"$1" <<'EOF'
#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /lower /layer /newroot
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs dev /dev
for m in $(/bin/busybox cat /modules/order); do
  /bin/busybox insmod "/modules/$m.ko" || echo "init: cannot load $m"
done
/bin/busybox mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /lower
/bin/busybox mount -t tmpfs -o mode=0755 layer /layer
/bin/busybox mkdir -p /layer/upper /layer/work
/bin/busybox mount -t overlay -o lowerdir=/lower,upperdir=/layer/upper,workdir=/layer/work overlay /newroot
/bin/busybox mkdir -p /newroot/run/palisar-vm
/bin/busybox mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /newroot/run/palisar-vm
/bin/busybox umount /proc
/bin/busybox mount --move /dev /newroot/dev
exec /bin/busybox switch_root /newroot /bin/bash /run/palisar-vm/stage2.sh
echo "init: switch_root failed"
/bin/busybox poweroff -f
EOF
  chmod +x "$1"
}

# Prints the module files that load the given modules, dependencies first,
# each once.
resolve_modules() {
  local version=$1 m path seen=" "
  shift
  for m in "$@"; do
    modprobe -d "$cache/root" -S "$version" --show-depends "$m" >/dev/null 2>&1 ||
      die_skip "the kernel package has no module $m"
    for path in $(modprobe -d "$cache/root" -S "$version" --show-depends "$m" | awk '$1 == "insmod" {print $2}'); do
      case "$seen" in *" $path "*) continue ;; esac
      seen="$seen$path "
      echo "$path"
    done
  done
}

prepare() {
  command -v qemu-system-x86_64 >/dev/null || die_skip "qemu-system-x86_64 is not installed"
  [ -x /bin/busybox ] || die_skip "busybox-static is not installed"
  [ -f "$cache/ready" ] && [ "$(cat "$cache/ready")" = "$(kernel_package)" ] && return 0

  local package version kernel
  package=$(kernel_package)
  if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    # A fresh machine may have no package index yet.
    apt-get update -q >/dev/null 2>&1 || true
    package=$(kernel_package)
  fi
  [ -n "$package" ] || die_skip "apt knows no linux-image-amd64 kernel package"
  mkdir -p "$cache"
  rm -rf "$cache/root" "$cache/initramfs" "$cache/ready"
  (cd "$cache" && rm -f ./*.deb && apt-get download "$package" >/dev/null 2>&1) ||
    die_skip "cannot download $package"
  dpkg-deb -x "$cache"/"$package"_*.deb "$cache/root"
  rm -f "$cache"/*.deb
  version=$(ls "$cache/root/lib/modules")
  # The package ships no module index; modprobe needs one to resolve the
  # dependencies below.
  depmod -b "$cache/root" "$version"
  kernel=$(ls "$cache/root/boot/vmlinuz-"*)
  extract_vmlinux "$kernel" "$cache/vmlinux" || cp "$kernel" "$cache/vmlinux"

  # Dependencies are resolved here, on the host: modprobe inside the guest
  # is slow under emulation. busybox insmod then loads plain files.
  resolve_modules "$version" "${sound_modules[@]}" >"$cache/sound-modules"

  local ird="$cache/initramfs" path
  mkdir -p "$ird/bin" "$ird/modules"
  cp /bin/busybox "$ird/bin/busybox"
  # Through a file, not $(...): a missing module must end this script with
  # a skip, not just a subshell.
  resolve_modules "$version" "${boot_modules[@]}" >"$cache/boot-modules"
  while read -r path; do
    cp "$path" "$ird/modules/"
    basename "$path" .ko >>"$ird/modules/order"
  done <"$cache/boot-modules"
  write_init "$ird/init"
  (cd "$ird" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) >"$cache/initramfs.cpio"
  echo "$package" >"$cache/ready"
}

# The second stage runs on the shared root: the sound modules, then the
# command; its output and exit code are written to the read-write share, and
# the guest powers off. /tmp is left as the overlay shows it, not replaced
# by an empty tmpfs: the caller's build tree may live there (a checkout in
# /tmp), and what the guest writes goes to the throw-away layer anyway.
write_stage2() {
  cat >"$1" <<EOF
#!/bin/bash
exec >/run/palisar-vm/console.log 2>&1
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
hostname palisar-vm
while read -r module; do
  /bin/busybox insmod "\$module" || echo "stage2: cannot load \$module"
done <"$cache/sound-modules"
cd /run/palisar-vm && bash ./command.sh >./output 2>&1
echo \$? >/run/palisar-vm/rc.tmp && mv /run/palisar-vm/rc.tmp /run/palisar-vm/rc
sync
echo o >/proc/sysrq-trigger
EOF
}

run() {
  local timeout=600
  while [ $# -gt 0 ]; do
    case "$1" in
      -t) timeout=$2; shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || { echo "usage: vm.sh run [-t SECONDS] [--] COMMAND [ARGS...]" >&2; exit 2; }
  prepare

  # not local: the EXIT trap reads it
  out=$(mktemp -d "${TMPDIR:-/tmp}/palisar-vm.XXXXXX")
  trap 'rm -rf "$out"' EXIT
  write_stage2 "$out/stage2.sh"
  {
    echo "cd $(printf '%q' "$PWD") || exit 125"
    # The caller's environment, minus what belongs to the host's session.
    export -p | grep -v -E '^declare -x (DISPLAY|XAUTHORITY|DBUS_SESSION_BUS_ADDRESS|XDG_RUNTIME_DIR|TMPDIR|SHLVL|OLDPWD|PWD)='
    echo "export NO_AT_BRIDGE=1"
    echo "export PALISAR_TEST_TIME_SCALE=$(( $(time_scale) * 8 > 100 ? 100 : $(time_scale) * 8 ))"
    printf '%q ' "$@"
    echo
  } >"$out/command.sh"

  local smp=1
  [ "$(nproc)" -ge 2 ] && smp=2
  # In the caller's process group (--foreground): a run that is ended as a
  # whole (an interrupted scripts/test.sh) ends the machine too.
  timeout --foreground --kill-after=10 "$(( timeout * $(time_scale) ))" qemu-system-x86_64 \
    -machine pc -accel tcg,tb-size=128 -smp "$smp" -m 1536 \
    -display none -monitor none -serial "file:$out/serial.log" -no-reboot \
    -kernel "$cache/vmlinux" -initrd "$cache/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 cryptomgr.notests rdinit=/init" \
    -fsdev local,id=hostroot,path=/,readonly=on,security_model=none,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev "local,id=out,path=$out,security_model=none" \
    -device virtio-9p-pci,fsdev=out,mount_tag=out \
    </dev/null >"$out/qemu.log" 2>&1 || true

  [ -f "$out/output" ] && cat "$out/output"
  if [ -f "$out/rc" ]; then
    return "$(cat "$out/rc")"
  fi
  echo "vm.sh: the guest did not finish; its console said:" >&2
  tail -n 200 "$out/serial.log" "$out/console.log" "$out/qemu.log" >&2 2>/dev/null || true
  return 124
}

case "${1:-}" in
  prepare) prepare ;;
  run) shift; run "$@" ;;
  *) echo "usage: vm.sh prepare | run [-t SECONDS] [--] COMMAND [ARGS...]" >&2; exit 2 ;;
esac
