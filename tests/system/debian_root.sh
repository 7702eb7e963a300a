#!/usr/bin/env bash
# Makes (once) and prints the path of a minimal Debian 12 root for the system
# test: debootstrap from the package source apt uses on this machine, with
# systemd, D-Bus, polkit and the SQLite ODBC driver, and apt's package lists,
# so that the test installs the connector's package into it.
#
#   debian_root.sh CACHE_DIR      prints CACHE_DIR/root (made when missing)
#
# The root is made beside its final place and moved there whole, under a lock,
# so a run that was cut off never leaves half a root for the next one. It is
# made again when the list of packages below changes.
set -euo pipefail

cache=${1:?usage: debian_root.sh CACHE_DIR}
suite=bookworm
include=systemd,systemd-sysv,dbus,libpam-systemd,polkitd,libsqliteodbc,unixodbc,odbcinst,ca-certificates,procps,passwd,adduser
root="$cache/root"
stamp="$root/.kestrel-root"
wanted="$suite $include"

mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "$root"
  exit 0
fi

# The first Debian source of this machine's apt (deb822 or one-line form).
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file):/) { print $i; exit } }' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

work="$cache/root.new"
rm -rf "$work"
echo "debootstrap $suite from $mirror into $work" >&2
mkdir -p "$cache/debs"
debootstrap --variant=minbase --cache-dir="$cache/debs" --include="$include" "$suite" "$work" "$mirror" >&2 || {
  echo "debootstrap failed; its log:" >&2
  tail -n 30 "$work/debootstrap/debootstrap.log" >&2 2>/dev/null || true
  exit 1
}
# The same package sources as this machine's apt, so that the package's
# dependencies come from where they came from here.
rm -f "$work/etc/apt/sources.list"
for source in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$source" ] && cp "$source" "$work/etc/apt/${source#/etc/apt/}"
done
[ -n "$(ls "$work"/etc/apt/sources.list.d/ 2>/dev/null)" ] || [ -f "$work/etc/apt/sources.list" ] ||
  echo "deb $mirror $suite main" > "$work/etc/apt/sources.list"
chroot "$work" apt-get update -q >&2
# A machine id and a host name of its own; no getty on the console.
: > "$work/etc/machine-id"
echo kestrel-system-test > "$work/etc/hostname"
chroot "$work" systemctl mask console-getty.service getty@tty1.service systemd-networkd-wait-online.service >&2 || true
rm -rf "$root"
echo "$wanted" > "$work/.kestrel-root"
mv "$work" "$root"
echo "$root"
