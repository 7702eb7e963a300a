#!/usr/bin/env bash
# The Debian package under a real systemd: a minimal Debian 12 root
# (tests/system/debian_root.sh, kept in a cache directory) booted with
# systemd-nspawn, the package installed into it with apt, and inside it:
#   - the unit's exposure (systemd-analyze security) is at most 2.0;
#   - the service runs as kestrel under that sandbox and tells systemd it is
#     ready and what it does (Type=notify, STATUS);
#   - a run through ODBC (Debian's SQLite ODBC driver with the package's
#     dialect) uploads every batch byte for byte to an FTP server on the
#     host's loopback and mails it to a mail server there (STARTTLS), saves
#     its time in the configuration and sends its start-up notice to a
#     support double;
#   - a refused upload is an ERROR in the journal and in the status line;
#   - systemctl stop ends it within 5 s, also in a stalled transfer; after
#     SIGKILL the unit is back within 15 s; a start that cannot succeed is
#     given up after the start limit;
#   - -service-status, -service-start and -service-stop (the calls of the
#     window's "Check Service") against systemd and polkit: root may, a member
#     of the group kestrel may (the package's polkit rule) but only for this
#     unit, another user is refused with the window's text.
# The container is powered off and the servers are ended whatever happens.
#
# Needs root and a machine where systemd-nspawn can boot a container; exit
# code 77 (skipped) where it cannot. The root is kept in
# $KESTREL_SYSTEM_TEST_CACHE (default /var/cache/kestrel-system-test); a
# package already built can be given as $KESTREL_SYSTEM_TEST_DEB.
set -uo pipefail

source_root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${KESTREL_SYSTEM_TEST_CACHE:-/var/cache/kestrel-system-test}
python=/usr/bin/python3
service=KestrelRPro9Connector
program_dir=/opt/kestrel-rpro9
envelope_key=SystemTestKey-16
started=$(date +%s)

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in systemd-nspawn debootstrap nsenter; do
  command -v "$tool" > /dev/null || skip "$tool is missing (bash scripts/install-deps.sh installs it)"
done

# shellcheck source=../checks.sh
source "$source_root/tests/checks.sh"

wait_for() {  # wait_for SECONDS COMMAND...: true once the command succeeds
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.5
  done
}

work=$(mktemp -d /tmp/kestrel-system-test.XXXXXX)
chmod 755 "$work"
nspawn_pid=""
peer_pids=()

# ----- clean-up: whatever the outcome, the container is powered off and the servers end
cleanup() {
  local code=$?
  for pid in "${peer_pids[@]}"; do kill "$pid" 2> /dev/null; done
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2> /dev/null; then
    # systemd-nspawn turns SIGTERM into an orderly power-off of the container.
    kill -TERM "$nspawn_pid" 2> /dev/null
    for _ in $(seq 1 60); do kill -0 "$nspawn_pid" 2> /dev/null || break; sleep 0.5; done
    if kill -0 "$nspawn_pid" 2> /dev/null; then
      echo "the container did not power off within 30 s: killed"
      kill -KILL "$nspawn_pid" 2> /dev/null
    fi
    wait "$nspawn_pid" 2> /dev/null
  fi
  for pid in "${peer_pids[@]}"; do wait "$pid" 2> /dev/null; done
  rm -rf "$work"
  echo "wall time: $(($(date +%s) - started)) s"
  exit "$code"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# ----- the package and the root
deb=${KESTREL_SYSTEM_TEST_DEB:-}
if [ -z "$deb" ]; then
  echo "== building the package"
  deb=$(bash "$source_root/scripts/package.sh" | tail -n 1)
fi
[ -f "$deb" ] || { echo "FAILED: no package ($deb)"; exit 1; }
echo "== the Debian 12 root"
base=$(bash "$source_root/tests/system/debian_root.sh" "$cache") || { echo "FAILED: no Debian root"; exit 1; }
mkdir -p "$work/share" "$cache/archives/partial"
cp "$deb" "$work/share/kestrel-rpro9.deb"

# ----- the peers on the host's loopback
start_peer() {  # start_peer NAME COMMAND...: sets peer_port
  local name=$1
  shift
  "$@" > "$work/$name.out" 2> "$work/$name.err" &
  peer_pids+=($!)
  for _ in $(seq 1 100); do
    peer_port=$(awk '/^READY/ { print $2 }' "$work/$name.out")
    [ -n "$peer_port" ] && return 0
    sleep 0.1
  done
  echo "FAILED: the $name peer did not start: $(cat "$work/$name.err")"
  exit 1
}
mkdir -p "$work/ftp" "$work/ftp-stalled"
start_peer ftp "$python" "$source_root/tests/peers/ftp_peer.py" "$work/ftp" kestrel secret
ftp_port=$peer_port
start_peer ftp-stalled "$python" "$source_root/tests/peers/ftp_peer.py" "$work/ftp-stalled" kestrel secret --stall-data
stalled_port=$peer_port
start_peer support "$python" "$source_root/tests/peers/support_peer.py" "$envelope_key" "$work/support.jsonl" success
support_port=$peer_port
# A mail server with STARTTLS and a throw-away certificate authority.
mkdir -p "$work/smtp"
"$python" "$source_root/tests/peers/smtp_peer.py" certs "$work/smtp" > /dev/null || { echo "FAILED: no certificates"; exit 1; }
cp "$work/smtp/ca.pem" "$work/share/ca.pem"
smtp_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_peer smtp "$python" "$source_root/tests/peers/smtp_peer.py" serve "$work/smtp" 127.0.0.1 "$smtp_port" starttls kestrel secret

# ----- boot
echo "== booting the container"
# The root stays as it is: the container writes to a layer in memory.
systemd-nspawn --boot --register=no --keep-unit --quiet --console=passive --volatile=overlay \
  --directory="$base" --machine=kestrel-system-test \
  --bind="$cache/archives:/var/cache/apt/archives" --bind-ro="$work/share:/mnt/share" \
  > "$work/boot.log" 2>&1 &
nspawn_pid=$!

# The container's init: the descendant of systemd-nspawn that is PID 1 in its own namespace.
find_leader() {
  local pending=("$nspawn_pid") pid child
  while [ ${#pending[@]} -gt 0 ]; do
    pid=${pending[0]}
    pending=("${pending[@]:1}")
    if [ "$pid" != "$nspawn_pid" ] && awk '/^NSpid:/ { exit !($NF == 1 && NF > 2) }' "/proc/$pid/status" 2> /dev/null; then
      echo "$pid"
      return 0
    fi
    for child in $(cat /proc/"$pid"/task/*/children 2> /dev/null); do pending+=("$child"); done
  done
  return 1
}
leader=""
for _ in $(seq 1 100); do
  if ! kill -0 "$nspawn_pid" 2> /dev/null; then
    cat "$work/boot.log"
    nspawn_pid=""
    skip "systemd-nspawn cannot boot a container here (no privileges for namespaces or cgroups?); its output is above"
  fi
  leader=$(find_leader) && break
  sleep 0.2
done
[ -n "$leader" ] || { cat "$work/boot.log"; echo "FAILED: no init process in the container"; exit 1; }

# Runs a command in the container (as root, a clean environment).
in_container() {
  nsenter --target "$leader" --mount --uts --ipc --net --pid -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"
}
as_user() {  # as_user ACCOUNT COMMAND...
  local account=$1
  shift
  in_container runuser -u "$account" -- "$@"
}
in_root() { echo "/proc/$leader/root$1"; }  # a path of the container, seen from here
unit_property() { in_container systemctl show -p "$1" --value "$service"; }
setting() { in_container "$program_dir/KestrelRPro9Configurator" -show | awk -F= -v k="$1" '$1 == k { print substr($0, length(k) + 2) }'; }
# (for the checks that run a pipeline in bash -c)
export leader service program_dir
export -f in_container as_user in_root unit_property setting

# systemd in the container answers once its private socket is there.
wait_for 60 test -S "$(in_root /run/systemd/private)"
state=$(in_container timeout 90 systemctl is-system-running --wait 2>&1)
case "$state" in
  running | degraded) echo "ok: the container booted ($state)" ;;
  *) cat "$work/boot.log"; echo "FAILED: the container did not boot: $state"; exit 1 ;;
esac

# ----- the package
echo "== installing the package (apt, --no-install-recommends)"
if ! in_container env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends /mnt/share/kestrel-rpro9.deb > "$work/apt.log" 2>&1; then
  tail -n 30 "$work/apt.log"
  echo "FAILED: apt could not install the package"
  exit 1
fi
echo "ok: apt installs the package"
check "the dialect lies beside the programs" test -f "$(in_root $program_dir/oracle_dialect.so)"
check "the polkit rule is installed" test -f "$(in_root /usr/share/polkit-1/rules.d/50-kestrel-rpro9.rules)"
check "the unit is enabled" in_container systemctl is-enabled --quiet "$service"

exposure=$(in_container systemd-analyze security --no-pager "$service.service" 2>&1 | awk '/Overall exposure level/ { print $(NF-2) }')
echo "systemd-analyze security: $exposure"
check "the unit's exposure ($exposure) is at most 2.0" awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 2.0) }'

# ----- configuration: an SQLite Retail Pro database through ODBC, the FTP peer, the support double
echo "== configuring"
"$python" "$source_root/scripts/make_sample_db.py" "$work/share/rpro.db" --items 8000 --subsidiaries 1 --stores 3 > /dev/null ||
  { echo "FAILED: no sample database"; exit 1; }
in_container install -D -m 644 /mnt/share/rpro.db /srv/rpro/rpro.db
in_container install -D -m 644 /mnt/share/ca.pem /srv/rpro/ca.pem
registry=$(in_root /etc/kestrel-rpro9/registry.ini)
{
  echo '[HKEY_LOCAL_MACHINE]'
  echo "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\OdbcConnectionString=\"Driver=SQLite3;Database=/srv/rpro/rpro.db;LoadExt=$program_dir/oracle_dialect.so;StepAPI=1;NoCreat=1\""
  echo "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\SupportHost=127.0.0.1:$support_port"
  echo "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\SupportEnvelopeKey=$envelope_key"
  echo "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\CACertificateFile=/srv/rpro/ca.pem"
} >> "$registry"
configure() {  # the configurator's command line as root; its output only when it fails
  local output code
  output=$(in_container "$program_dir/KestrelRPro9Configurator" "$@" 2>&1)
  code=$?
  [ $code -eq 0 ] || echo "$output"
  return $code
}
check "the configurator saves the settings" configure \
  "-set=clientids=1.1=ABC123;abc@example.com|1.2=ABC123;abc@example.com|1.3=XYZ789;xyz@example.com" \
  -set=ftphost=127.0.0.1:"$ftp_port" -set=ftpusername=kestrel -set=ftppassword=secret -set=useftptouploadfiles=1 \
  -set=useemailtouploadfiles=1 -set=smtphost=127.0.0.1:"$smtp_port" -set=smtpusetls=1 -set=smtpusername=kestrel \
  -set=smtppassword=secret -set=uploadfromaddr=connector@example.com -set=scanscheduling=0 -set=scaninterval=3600000 -set=notifyonstartup=True -set=loglevel=1
check "the configurator reads the stores through ODBC" bash -c \
  '"$@" | grep -q "1.1"' _ in_container "$program_dir/KestrelRPro9Configurator" -stores


# ----- the service under systemd
echo "== start"
check "systemctl start returns once the service is ready" in_container timeout 60 systemctl start "$service"
check "the unit is active" test "$(unit_property ActiveState)" = active
main_pid=$(unit_property MainPID)
check "the service runs as kestrel" test "$(in_container ps -o user= -p "$main_pid" | tr -d ' ')" = kestrel
process=$(in_container cat "/proc/$main_pid/status")
check "its sandbox is in force: no new privileges" grep -qP '^NoNewPrivs:\t1$' <<< "$process"
check "a system call filter" grep -qP '^Seccomp:\t2$' <<< "$process"
check "no capabilities" grep -qP '^CapBnd:\t0+$' <<< "$process"
status=$(unit_property StatusText)
check "its status line says when it runs next ($status)" grep -qE '^Idle\. Next run at [0-9]{2}:[0-9]{2}$' <<< "$status"
check "the start-up notice reached the support double" wait_for 20 grep -q "The Kestrel service has restarted" "$work/support.jsonl"

echo "== a run through ODBC"
never=$(setting lastsuccessfulupload)
check "a run is asked for" configure -set=runimmediate=1
check "the run saves the time of its upload" wait_for 90 bash -c '[ "$(setting lastsuccessfulupload)" != "$1" ]' _ "$never"
echo "lastsuccessfulupload: $never -> $(setting lastsuccessfulupload)"
# The time is saved after each client's upload: the run may still be at the
# next client. Its end is the status line turning idle again.
check "after the run the status line is idle" wait_for 90 bash -c \
  '"$@" | grep -q "^Idle\. Next run at"' _ unit_property StatusText
archive=$(in_root $program_dir/Batch/Archive/Kestrel)
for client in ABC123 XYZ789; do
  archived=$(ls "$archive" | grep "^$client-.*\.csv$" | tail -n 1)
  check "the batch of $client reached the FTP server" test -f "$work/ftp/$client.csv"
  check "the batch of $client was archived ($archived)" test -n "$archived"
  check "the batch of $client arrived byte for byte" cmp "$work/ftp/$client.csv" "$archive/$archived"
  mailed=$(ls "$work/smtp" | grep -E "^mail-[0-9]+\.att[0-9]+-$client\.csv$" | head -n 1)
  check "the batch of $client was mailed over TLS ($mailed)" test -n "$mailed"
  check "the mailed batch of $client is the one archived" cmp "$work/smtp/$mailed" "$archive/$archived"
done
check "the batches hold the sample's items" test "$(cat "$work"/ftp/* | wc -l)" -ge 6000
check "the log is written by the service" bash -c 'ls "$1"/KestrelRPro9Service_*.log > /dev/null' _ "$(in_root $program_dir/logs)"

echo "== a refused upload: the journal and the status line"
check "a wrong password is saved" configure -set=ftppassword=wrong -set=runimmediate=1
check "the status line tells of the failed upload" wait_for 60 bash -c \
  '"$@" | grep -qE "^Last run [0-9]{2}:[0-9]{2}: upload to 127\.0\.0\.1(:[0-9]+)? failed\. Next run at"' _ unit_property StatusText
echo "status: $(unit_property StatusText)"
errors=$(in_container journalctl -u "$service" -p err --no-pager -o cat 2>&1)
echo "journalctl -u $service -p err:"
echo "$errors" | sed 's/^/    /'
check "journalctl -p err lists the failed upload" grep -q "host 127.0.0.1" <<< "$errors"
check "and the run's closing error" grep -q "at least one upload failed" <<< "$errors"
check "INFO lines stay out of the journal" bash -c '! grep -q "Starting run" <<< "$1"' _ "$(in_container journalctl -u "$service" --no-pager -o cat)"
check "the password is right again" configure -set=ftppassword=secret

echo "== stop"
stop_time() {  # milliseconds that systemctl stop takes
  local t0 t1
  t0=$(date +%s%N)
  in_container timeout 30 systemctl stop "$service"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
ms=$(stop_time)
check "systemctl stop of an idle service takes ${ms} ms (< 5000)" test "$ms" -lt 5000
check "the unit is inactive, not failed" test "$(unit_property ActiveState)" = inactive

check "the service starts again" in_container timeout 60 systemctl start "$service"
check "an upload to a server that stalls is asked for" configure -set=ftphost=127.0.0.1:"$stalled_port" -set=runimmediate=1
check "the transfer stalls" wait_for 60 bash -c 'find "$1" -type f -size +40k | grep -q .' _ "$work/ftp-stalled"
sleep 1
ms=$(stop_time)
check "systemctl stop during a stalled transfer takes ${ms} ms (< 5000)" test "$ms" -lt 5000
check "the unit is inactive" test "$(unit_property ActiveState)" = inactive
check "the interrupted run is a warning (priority 4) in the journal" bash -c \
  '"$@" | grep -q "Run interrupted"' _ in_container journalctl -u "$service" -p warning..warning --no-pager -o cat
configure -set=ftphost=127.0.0.1:"$ftp_port"

echo "== SIGKILL"
# This test starts the unit more often than the unit's limit (5 in 10 minutes) allows.
in_container systemctl reset-failed "$service"
check "the service starts again" in_container timeout 60 systemctl start "$service"
old_pid=$(unit_property MainPID)
in_container systemctl kill -s KILL "$service"
back() { [ "$(unit_property ActiveState)" = active ] && [ "$(unit_property MainPID)" != "$old_pid" ]; }
t0=$(date +%s)
check "after SIGKILL the unit is back within 15 s" wait_for 15 back
echo "back after $(($(date +%s) - t0)) s"

echo "== polkit and the service check"
in_container systemctl reset-failed "$service"
in_container useradd -M -G kestrel alice
in_container useradd -M mallory
check "root: -service-status says Running" bash -c '"$@" | grep -qx "KestrelRPro9Connector: Running"' _ \
  in_container "$program_dir/KestrelRPro9Configurator" -service-status
check "root may stop the service (-service-stop)" in_container "$program_dir/KestrelRPro9Configurator" -service-stop
check "it is stopped" test "$(unit_property ActiveState)" = inactive
check "root may start it (-service-start)" in_container "$program_dir/KestrelRPro9Configurator" -service-start
check "it runs" test "$(unit_property ActiveState)" = active
check "a member of kestrel may stop it" as_user alice "$program_dir/KestrelRPro9Configurator" -service-stop
check "it is stopped" test "$(unit_property ActiveState)" = inactive
check "a member of kestrel may start it" as_user alice "$program_dir/KestrelRPro9Configurator" -service-start
check "it runs" test "$(unit_property ActiveState)" = active
check "a member of kestrel may not start another unit" bash -c '! "$@" > /dev/null 2>&1' _ \
  as_user alice systemctl --no-ask-password start systemd-tmpfiles-clean.service
# Another user cannot enter the program directory: a copy of the configurator of his own.
in_container install -d -o mallory -g mallory /var/lib/mallory
in_container install -o mallory -g mallory -m 755 "$program_dir/KestrelRPro9Configurator" /var/lib/mallory/
check "another user reads the state" bash -c '"$@" | grep -qx "KestrelRPro9Connector: Running"' _ \
  as_user mallory /var/lib/mallory/KestrelRPro9Configurator -service-status
refusal=$(as_user mallory /var/lib/mallory/KestrelRPro9Configurator -service-stop 2>&1)
code=$?
echo "$refusal" | sed 's/^/    /'
check "another user may not stop it (exit code $code)" test "$code" -eq 1
check "and is told so with the window's text" grep -q "needs an administrator" <<< "$refusal"
check "the service still runs" test "$(unit_property ActiveState)" = active

echo "== a start that cannot succeed"
in_container systemctl stop "$service"
# The batch directory cannot be made: the service ends with exit code 1 at each start.
in_container mv "$program_dir/Batch" "$program_dir/Batch.kept"
in_container chmod 2750 "$program_dir"
# Restarts 1 s apart instead of 10 (the limit itself is the unit's: 5 starts in 10 minutes).
in_container mkdir -p /run/systemd/system/"$service".service.d
printf '[Service]\nRestartSec=1\n' > "$(in_root /run/systemd/system/$service.service.d/quick.conf)"
in_container systemctl daemon-reload
in_container systemctl reset-failed "$service" 2> /dev/null
in_container timeout 60 systemctl start "$service" 2> /dev/null
check "systemd gives up after the start limit" wait_for 60 bash -c \
  'in_container journalctl -u "$service" --no-pager -o cat | grep -q "Start request repeated too quickly"'
check "the unit is failed" test "$(unit_property ActiveState)" = failed
restarts=$(unit_property NRestarts)
sleep 3
check "and stays so ($restarts restarts)" test "$(unit_property ActiveState)/$(unit_property NRestarts)" = "failed/$restarts"
check "the journal says why" bash -c '"$@" | grep -q "Unable to create the directory"' _ \
  in_container journalctl -u "$service" -p err --no-pager -o cat

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
