#!/usr/bin/env bash
# The connector's main job on an embedded sample database, without the internet:
# builds the programs, generates a Retail Pro database, starts an FTP server on
# 127.0.0.1, configures a program directory mapping stores to Kestrel client IDs,
# runs one scan with "-runonce" and shows the batch files, the archive, the
# uploads and the log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF > /dev/null
cmake --build build-release --parallel "${KESTREL_JOBS:-$(nproc)}" --target KestrelRPro9Service KestrelRPro9Configurator

demo="$root/demo"
rm -rf "$demo"
mkdir -p "$demo/program" "$demo/ftp-server"
cp build-release/bin/KestrelRPro9Service build-release/bin/KestrelRPro9Configurator "$demo/program/"
export KESTREL_REGISTRY_FILE="$demo/program/registry.ini"

echo "== Generating a sample Retail Pro database (20,000 items, 2 subsidiaries, 3 stores each)"
/usr/bin/python3 scripts/make_sample_db.py "$demo/rpro.db" --items 20000 --subsidiaries 2 --stores 3

echo "== Starting an FTP server on 127.0.0.1 standing in for the Kestrel upload site"
/usr/bin/python3 tests/peers/ftp_peer.py "$demo/ftp-server" kestrel demo-password > "$demo/ftp.out" 2>&1 &
ftp_pid=$!
trap 'kill $ftp_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do grep -q READY "$demo/ftp.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/READY/ {print $2}' "$demo/ftp.out")
[ -n "$port" ] || { echo "The FTP server did not start"; cat "$demo/ftp.out"; exit 1; }
echo "   listening on port $port"

echo "== Configuring: stores 1.1 and 1.2 -> client ABC, 1.3 -> DEF, 2.1 -> GHI (support notices go nowhere)"
cat > "$KESTREL_REGISTRY_FILE" <<INI
[HKEY_LOCAL_MACHINE]
SOFTWARE\NRVSoftware\Kestrel\Settings\SupportHost=127.0.0.1
SOFTWARE\NRVSoftware\Kestrel\Settings\SupportPort=9
INI
"$demo/program/KestrelRPro9Configurator" \
  "-set=clientids=1.1=ABC;|1.2=ABC;|1.3=DEF;|2.1=GHI;" \
  -set=ftphost=127.0.0.1:$port -set=ftpusername=kestrel -set=ftppassword=demo-password \
  -set=useftptouploadfiles=1 -set=useemailtouploadfiles=0 -set=loglevel=5 -set=dbconnectdelay=0
"$demo/program/KestrelRPro9Configurator" -show | grep -E '^(clientids|ftphost|ftpusername|ftppassword|useftptouploadfiles|useemailtouploadfiles|loglevel)='

echo "== Running one scan"
"$demo/program/KestrelRPro9Service" -runonce "-database=$demo/rpro.db"
echo "   exit code 0: the run completed"

echo "== Uploaded to the FTP server ($demo/ftp-server)"
for f in "$demo"/ftp-server/*.csv; do
  printf '   %-10s %6d lines, first: %s\n' "$(basename "$f")" "$(wc -l < "$f")" "$(head -1 "$f" | tr -d '\r')"
done
echo "== Archive ($demo/program/Batch/Archive/Kestrel)"
ls -1 "$demo/program/Batch/Archive/Kestrel" | sed 's/^/   /'
echo "== Batch directory ($demo/program/Batch): empty once every batch is archived"
ls -1 "$demo/program/Batch" | sed 's/^/   /'
log=$(ls "$demo"/program/logs/KestrelRPro9Service_*.log)
echo "== Log: $log (last lines)"
tail -n 12 "$log" | cut -c1-160 | sed 's/^/   /'
