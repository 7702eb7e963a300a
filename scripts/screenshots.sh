#!/usr/bin/env bash
# Renders every window of the configurator under Xvfb on a generated Retail Pro
# database and writes the pictures to build/screenshots/:
#   main-inventories, main-inventories-intervals, main-filters, main-endpoints,
#   main-advanced, vendors-letter-chosen, preview, progress-one-bar,
#   progress-two-bars, prompt, support-package, service-check-running, service-check-unknown;
# and the service's console window as "KestrelRPro9Service -console" shows it: service-console.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The pictures come from the X server Xvfb runs: a platform chosen for the
# tests (QT_QPA_PLATFORM=offscreen) would draw the screen grab black.
unset QT_QPA_PLATFORM

bash scripts/install-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_WERROR=ON -DKESTREL_BUILD_TESTS=ON
fi
cmake --build build --parallel "${KESTREL_JOBS:-$(nproc)}" --target kestrel_screenshots KestrelRPro9Configurator KestrelRPro9Service KestrelRPro9ServiceConsole

work="$root/build/screenshots-work"
out="$root/build/screenshots"
rm -rf "$work" "$out"
mkdir -p "$work/program" "$out"
export KESTREL_REGISTRY_FILE="$work/program/registry.ini"
/usr/bin/python3 scripts/make_sample_db.py "$work/rpro.db" --items 3000 --subsidiaries 2 --stores 4 --vendors 120

# A configuration as an administrator would leave it: some stores mapped (one
# of them a store Retail Pro no longer lists), a
# weekly schedule, vendors chosen, the e-mail end-point filled in.
cp build/bin/KestrelRPro9Configurator "$work/program/"
"$work/program/KestrelRPro9Configurator" "-database=$work/rpro.db" \
  "-set=clientids=1.1=ABC123;orders@example.com|1.2=ABC123;|2.1=DEF456;|3.7=CLOSED1;" \
  "-set=vendors=V001=TRUE|V004=TRUE" -set=usevendorfilters=True \
  -set=scanscheduling=1 "-set=mondaytime1=06:00 AM" "-set=mondaytime2=01:30 PM" "-set=fridaytime1=11:45 PM" \
  "-set=sleepbegin=01:00 AM" "-set=sleepend=03:00 AM" -set=scaninterval=5400000 \
  -set=smtphost=mail.example.com -set=uploadfromaddr=stock@example.com "-set=uploadfromname=Example Stores" \
  "-set=lastsuccessfulupload=2026-01-05 10:15:00.000" > /dev/null

export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/kestrel_screenshots "$out" "$work/program" "$work/rpro.db"
# The real service program in console mode: it starts its console window
# program, whose window is grabbed from the screen once it shows.
cp build/bin/KestrelRPro9Service build/bin/KestrelRPro9ServiceConsole "$work/program/"
"$work/program/KestrelRPro9Configurator" -set=dbconnectdelay=0 > /dev/null
xvfb-run -a -s "-screen 0 640x400x24" bash -c '
  "$1/program/KestrelRPro9Service" -console "-database=$1/rpro.db" & console=$!
  for _ in $(seq 1 100); do
    xwininfo -root -tree | grep -q "\"Kestrel V9\"" && grep -qs "Connector logic enabled" "$1"/program/logs/KestrelRPro9Service_*.log && break
    sleep 0.2
  done
  sleep 0.5
  "$3" --grab-screen "$2/service-console.png"; grabbed=$?
  kill $console; wait $console 2>/dev/null
  exit $grabbed' _ "$work" "$out" "$root/build/bin/kestrel_screenshots"
echo "Pictures in $out"
