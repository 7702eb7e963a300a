#!/usr/bin/env bash
# One run of the service over CLIENTS clients (one store of ITEMS items each),
# with uploads off, by FTP (the test FTP server, pyftpdlib) and by SFTP
# (OpenSSH's sshd on 127.0.0.1 with a throw-away account; needs root), each
# with the number of logins the server counted.
#
#   bash bench/upload_bench.sh [BUILD_DIR] [CLIENTS] [ITEMS]
#
# BUILD_DIR (default build-bench) must hold bin/upload_bench; build it with
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=ON
#   cmake --build build-bench --target upload_bench
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
clients="${2:-500}"
items="${3:-2000}"
bench="$build/bin/upload_bench"
python=/usr/bin/python3
user=kestrelbench

work=$(mktemp -d)
ftp_pid=""
sshd_pid=""
cleanup() {
  [ -n "$ftp_pid" ] && kill "$ftp_pid" 2>/dev/null || true
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
  if id "$user" >/dev/null 2>&1; then
    pkill -KILL -U "$user" 2>/dev/null || true
    userdel "$user" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

db="$build/rpro_upload_${clients}x${items}.db"
[ -f "$db" ] || "$python" scripts/make_sample_db.py "$db" --items "$items" --stores "$clients" > /dev/null

result() { grep '^RESULT' | awk '{ printf "%s s%s (%s batches archived)\n", $3, ($2 == 1 ? "" : ", FAILED"), $4 }'; }

echo "== $clients clients x $items items, uploads off"
"$bench" "$db" "$clients" off | result

# FTP: the test server, its home in the work directory.
mkdir -p "$work/ftphome"
coproc FTP { exec "$python" tests/peers/ftp_peer.py "$work/ftphome" kestrel s3cret --logins "$work/ftp_logins" 2>"$work/ftp.log"; }
ftp_pid=$FTP_PID
read -r ready ftp_port <&"${FTP[0]}"
[ "$ready" = READY ]
echo "== $clients clients x $items items, FTP (pyftpdlib on 127.0.0.1)"
"$bench" "$db" "$clients" ftp "127.0.0.1:$ftp_port" kestrel s3cret | result
echo "   logins: $(grep -c '^LOGIN' "$work/ftp_logins" || true)"
kill "$ftp_pid"; ftp_pid=""

# SFTP: sshd with a throw-away host key and account.
if [ "$(id -u)" != 0 ]; then
  echo "== SFTP skipped: it needs root for sshd's account"
  exit 0
fi
mkdir -p "$work/home" /run/sshd
chmod 755 "$work"
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
usermod --home "$work/home" "$user"
password="b-$(date +%s%N)-Aa1"
echo "$user:$password" | chpasswd
chown "$user" "$work/home"
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
sftp_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<EOF
Port $sftp_port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $user
StrictModes no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
MaxStartups 100:30:200
EOF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do
  "$python" -c "import socket; socket.create_connection(('127.0.0.1', $sftp_port), 1).close()" 2>/dev/null && break
  sleep 0.1
done
echo "== $clients clients x $items items, SFTP (OpenSSH sshd on 127.0.0.1)"
"$bench" "$db" "$clients" sftp "127.0.0.1:$sftp_port" "$user" "$password" | result
echo "   logins: $(grep -c 'Accepted password' "$work/sshd.log" || true)"
