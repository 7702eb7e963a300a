#!/usr/bin/env bash
# Whole-process comparison: one "KestrelRPro9Service -runonce" (uploads off)
# on a generated Retail Pro database of 200,000 items in 3 stores, against the
# sqlite3 tool running the same inventory statement to CSV (with the
# connector's Oracle dialect loaded). Runs N pairs (default 7), the two taking
# turns, and prints each pair's wall times, the service's peak RSS, and the
# median ratio service/sqlite3.
#
#   bash bench/runonce_vs_sqlite.sh [PAIRS] [ITEMS]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
items=${2:-200000}
bash scripts/install-deps.sh > /dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=ON > /dev/null
cmake --build build-bench --parallel 2 --target KestrelRPro9Service KestrelRPro9Configurator scan_bench oracle_dialect > /dev/null

work=$(pwd)/build-bench/runonce
db="build-bench/rpro_${items}.db"
[ -f "$db" ] || /usr/bin/python3 scripts/make_sample_db.py "$db" --items "$items" --stores 3 > /dev/null
db=$(realpath "$db")
rm -rf "$work"
mkdir -p "$work/program"
cp build-bench/bin/KestrelRPro9Service build-bench/bin/KestrelRPro9Configurator "$work/program/"
export KESTREL_REGISTRY_FILE="$work/program/registry.ini"
printf '[HKEY_LOCAL_MACHINE]\nSOFTWARE\\NRVSoftware\\Kestrel\\Settings\\SupportHost=127.0.0.1\nSOFTWARE\\NRVSoftware\\Kestrel\\Settings\\SupportPort=9\n' \
  > "$KESTREL_REGISTRY_FILE"
"$work/program/KestrelRPro9Configurator" "-set=clientids=1.1=ABC;|1.2=ABC;|1.3=ABC;" -set=useftptouploadfiles=0 \
  -set=useemailtouploadfiles=0 -set=dbconnectdelay=0 > /dev/null

dialect=$(ls build-bench/common/oracle_dialect.so 2>/dev/null || find build-bench -name 'oracle_dialect.so' | head -1)
{
  printf '.parameter init\n.parameter set :sbs_no1 1\n.parameter set :sbs_no2 1\n.parameter set :sbs_no3 1\n'
  printf '.load %s\n.mode csv\n.output %s\n' "$(realpath "$dialect")" "$work/tool.csv"
  ./build-bench/bin/scan_bench "$db" --print-sql
  printf ';\n'
} > "$work/tool.sql"

ratios=()
for i in $(seq 1 "$pairs"); do
  rm -rf "$work/program/Batch" "$work/program/logs"
  /usr/bin/time -f '%e %M' -o "$work/service.time" "$work/program/KestrelRPro9Service" -runonce "-database=$db"
  /usr/bin/time -f '%e %M' -o "$work/tool.time" sqlite3 -bail "$db" < "$work/tool.sql"
  read -r s_sec s_kib < "$work/service.time"
  read -r t_sec t_kib < "$work/tool.time"
  batch=$(ls "$work"/program/Batch/Archive/Kestrel/ABC-*.csv)
  ratio=$(echo "$s_sec / $t_sec" | bc -l)
  ratios+=("$ratio")
  printf 'pair %d: service %.2f s, peak RSS %.1f MiB, %d lines; sqlite3 %.2f s, %d rows; ratio %.2f\n' \
    "$i" "$s_sec" "$(echo "$s_kib / 1024" | bc -l)" "$(wc -l < "$batch")" "$t_sec" "$(wc -l < "$work/tool.csv")" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR]=$1} END {printf "median ratio service/sqlite3 over %d pairs: %.2f (range %.2f-%.2f)\n", NR, r[int((NR+1)/2)], r[1], r[NR]}'
