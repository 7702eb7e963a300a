#!/usr/bin/env bash
# The Debian package, end to end on this machine (as root, systemd need not run):
#   - scripts/package.sh builds it from the source tree;
#   - its contents list the programs, the dialect beside them, the polkit rule
#     and the documentation, and nothing of the
#     build or source directories, nor do the programs hold those paths;
#   - lintian reports no error;
#   - dpkg -i creates the account, the unit and the directories with their
#     owners and modes; systemd-analyze verify accepts the unit; the service
#     account and root save the configuration as 0640 of the account;
#   - installing it again keeps all of that;
#   - dpkg -r takes the programs and the unit away and keeps the
#     configuration, logs, batches and account; dpkg -P takes the rest.
# Exit code 77 (skipped): not root, or the package or its account is already
# on this machine (a real installation that the test must not touch).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
package=kestrel-rpro9
account=kestrel
program_dir=/opt/kestrel-rpro9
registry_dir=/etc/kestrel-rpro9
unit=/etc/systemd/system/KestrelRPro9Connector.service

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed\|config-files"; then
  echo "SKIPPED: $package is installed on this machine"
  exit 77
fi
if getent passwd "$account" >/dev/null || getent group "$account" >/dev/null; then
  echo "SKIPPED: the account $account exists on this machine"
  exit 77
fi

# shellcheck source=../checks.sh
source "$root/tests/checks.sh"
# "owner:group mode" of a path, the mode in octal as chmod takes it.
access() { stat -c '%U:%G %a' "$1" 2>/dev/null || echo "missing"; }
expect_access() {
  local path=$1 expected=$2 actual
  actual=$(access "$path")
  if [ "$actual" = "$expected" ]; then echo "ok: $path is $expected"; else fail "$path is $actual, expected $expected"; fi
}

installed=0
cleanup() {
  if [ $installed -eq 1 ]; then dpkg --purge "$package" > /dev/null 2>&1 || true; fi
}
trap cleanup EXIT

echo "== building the package"
deb=$(bash "$root/scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || { echo "FAILED: scripts/package.sh made no package"; exit 1; }
echo "$deb"

echo "== control"
check "the package recommends unixodbc (isql, odbcinst)" bash -c 'dpkg-deb -f "$1" Recommends | grep -qw unixodbc' _ "$deb"
check "and polkit (for the group's rule)" bash -c 'dpkg-deb -f "$1" Recommends | grep -qw polkitd' _ "$deb"

echo "== contents"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
echo "$contents"
for path in ./opt/kestrel-rpro9/KestrelRPro9Service ./opt/kestrel-rpro9/KestrelRPro9ServiceConsole ./opt/kestrel-rpro9/KestrelRPro9Configurator \
  ./opt/kestrel-rpro9/oracle_dialect.so ./usr/share/polkit-1/rules.d/50-kestrel-rpro9.rules \
  ./usr/share/doc/kestrel-rpro9/README.md ./usr/share/doc/kestrel-rpro9/copyright ./usr/share/doc/kestrel-rpro9/changelog.gz; do
  check "the package holds $path" grep -qxF "$path" <<<"$contents"
done
check "every path lies in /opt/kestrel-rpro9/ or /usr/share/" \
  bash -c '! grep -vE "^\./(|opt/|usr/)$|^\./opt/kestrel-rpro9/|^\./usr/share/" <<<"$1"' _ "$contents"
build_dir_name=$(basename "$(dirname "$deb")")
for leak in "${root#/}" "$build_dir_name" _CPack_Packages CMakeFiles; do
  check "no path holds \"$leak\"" bash -c '! grep -qF "$1" <<<"$2"' _ "$leak" "$contents"
done
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
for program in KestrelRPro9Service KestrelRPro9ServiceConsole KestrelRPro9Configurator; do
  check "$program holds no path of the source tree" bash -c '! grep -qaF "$1" "$2"' _ "$root" "$unpacked/opt/kestrel-rpro9/$program"
done
check "the service program links no widget or graphics library" \
  bash -c '! readelf -d "$1" | grep -E "NEEDED.*(Qt6Widgets|Qt6Gui|OpenGL|GLX)"' _ "$unpacked/opt/kestrel-rpro9/KestrelRPro9Service"
rm -rf "$unpacked"
depends=$(dpkg-deb --field "$deb" Depends)
check "the dependencies come from the linked libraries (dpkg-shlibdeps)" grep -q "libqt6core6 (>=" <<<"$depends"
check "the maintainer scripts' account tools are a dependency" grep -qw adduser <<<"$depends"

echo "== lintian"
if lintian --fail-on error "$deb" 2>/dev/null; then echo "ok: lintian reports no error"; else fail "lintian reports errors"; fi

echo "== dpkg -i"
installed=1
check "dpkg -i installs the package" dpkg -i "$deb"
check "the account $account exists" getent passwd "$account"
IFS=: read -r _ _ uid gid _ home shell <<<"$(getent passwd "$account")"
check "the account is a system account (uid $uid)" test "$uid" -lt 1000
check "its primary group is $account" test "$(getent group "$gid" | cut -d: -f1)" = "$account"
check "it has no login shell ($shell)" test "$shell" = /usr/sbin/nologin
check "it has no home directory ($home)" test ! -e "$home"
expect_access "$program_dir" "root:$account 2770"
expect_access "$program_dir/KestrelRPro9Service" "root:root 755"
expect_access "$program_dir/KestrelRPro9Configurator" "root:root 755"
expect_access "$program_dir/oracle_dialect.so" "root:root 644"
expect_access /usr/share/polkit-1/rules.d/50-kestrel-rpro9.rules "root:root 644"
expect_access "$program_dir/logs" "$account:$account 2770"
expect_access "$program_dir/Batch" "$account:$account 2770"
expect_access "$registry_dir" "root:$account 2750"
expect_access "$registry_dir/registry.ini" "root:$account 640"
check "the registry file names the program directory" grep -qF "ServiceDirectory=$program_dir/" "$registry_dir/registry.ini"
expect_access "$unit" "root:root 644"
check "the unit runs the service as $account" grep -qxF "User=$account" "$unit"
check "and its group" grep -qxF "Group=$account" "$unit"
check "the unit runs the installed program" grep -qxF "ExecStart=\"$program_dir/KestrelRPro9Service\"" "$unit"
check "the unit may write the program directory only" grep -qxF "ReadWritePaths=\"$program_dir/\"" "$unit"
verify=$(systemd-analyze verify "$unit" 2>&1) && [ -z "$verify" ] && echo "ok: systemd-analyze verify accepts the unit" ||
  fail "systemd-analyze verify: $verify"

echo "== saves of the configuration by the service account and by root"
cfg="$program_dir/KestrelRPro9.cfg"
check "the service account saves a setting" runuser -u "$account" -- "$program_dir/KestrelRPro9Configurator" -set=ftpdirectory=in
expect_access "$cfg" "$account:$account 640"
check "root saves a setting" "$program_dir/KestrelRPro9Configurator" -set=ftpdirectory=inbox
expect_access "$cfg" "$account:$account 640"
check "root's save is in the file" bash -c '"$1" -show | grep -qxF ftpdirectory=inbox' _ "$program_dir/KestrelRPro9Configurator"
check "another user cannot read the configuration" bash -c '! runuser -u nobody -- cat "$1" > /dev/null 2>&1' _ "$cfg"
for log in "$program_dir"/logs/*.log; do
  expect_access "$log" "$(stat -c %U "$log"):$account 660"
done

echo "== dpkg -i again (an upgrade in place) over a registry file the administrator edited"
registry="$registry_dir/registry.ini"
printf '# the administrator'"'"'s notes\n' >> "$registry"
printf 'SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\DatabasePassword=p@ss;w0rd\n' >> "$registry"
edited=$(cat "$registry")
check "dpkg -i installs the package over itself" dpkg -i "$deb"
check "the registry file is kept byte for byte" test "$(cat "$registry")" = "$edited"
expect_access "$program_dir" "root:$account 2770"
expect_access "$program_dir/logs" "$account:$account 2770"
expect_access "$cfg" "$account:$account 640"
check "the configuration is kept" bash -c '"$1" -show | grep -qxF ftpdirectory=inbox' _ "$program_dir/KestrelRPro9Configurator"
check "the unit is there" test -f "$unit"

echo "== dpkg -r"
check "dpkg -r removes the package" dpkg -r "$package"
check "the unit is gone" test ! -e "$unit"
check "the programs are gone" test ! -e "$program_dir/KestrelRPro9Service" -a ! -e "$program_dir/KestrelRPro9Configurator"
check "the dialect and the polkit rule are gone" test ! -e "$program_dir/oracle_dialect.so" -a ! -e /usr/share/polkit-1/rules.d/50-kestrel-rpro9.rules
check "the configuration is kept" test -f "$cfg"
check "the logs are kept" test -d "$program_dir/logs"
check "the batch directory is kept" test -d "$program_dir/Batch"
check "the account is kept" getent passwd "$account"

echo "== dpkg -P"
check "dpkg -P purges the package" dpkg -P "$package"
installed=0
check "the program directory is gone" test ! -e "$program_dir"
check "the registry directory is gone" test ! -e "$registry_dir"
check "the unit is gone" test ! -e "$unit"
check "the account is gone" bash -c '! getent passwd kestrel'
check "the group is gone" bash -c '! getent group kestrel'
check "dpkg knows nothing of the package" bash -c '! dpkg-query -W kestrel-rpro9 2>/dev/null'

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
