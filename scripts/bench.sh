#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench/) and runs them:
#   - logging: 1,000,000 lines from 4 threads, against spdlog;
#   - the service's inventory query, and one whole scan (uploads off) through
#     the embedded path and through ODBC (unixODBC and the SQLite ODBC driver),
#     on generated databases of 20,000 and 200,000 items in 3 stores, against
#     the sqlite3 command-line tool running the same SQL to CSV;
#   - the configurator's preview of store 1 on the same databases: the time to
#     its first screen and the peak memory, against the same tool;
#   - the configuration window's grids: 200 stores and 1,000 or 2,000 vendors of
#     one letter, against the tool running their queries;
#   - the journal of runs at 90 days of five-minute runs: a run's two lines,
#     and what -status reads and judges.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=ON
cmake --build build-bench --parallel "${KESTREL_JOBS:-$(nproc)}" --target log_bench inventory_bench scan_bench configurator_bench journal_bench

echo "== logging"
./build-bench/bin/log_bench

echo "== journal of runs"
./build-bench/bin/journal_bench

for items in 20000 200000; do
  db="build-bench/rpro_${items}.db"
  [ -f "$db" ] || /usr/bin/python3 scripts/make_sample_db.py "$db" --items "$items" --stores 3 > /dev/null
  echo "== inventory query, $items items"
  ./build-bench/bin/inventory_bench "$db" 1 1,2,3
  echo "== scan, $items items"
  ./build-bench/bin/scan_bench "$db"
  echo "== configurator, $items items"
  ./build-bench/bin/configurator_bench "$db" 1 1
done

for vendors in 1120 2240; do
  db="build-bench/rpro_grids_${vendors}.db"
  [ -f "$db" ] || /usr/bin/python3 scripts/make_sample_db.py "$db" --items 2000 --subsidiaries 2 --stores 100 --vendors "$vendors" > /dev/null
  echo "== configuration window grids, 200 stores, $vendors vendors"
  ./build-bench/bin/configurator_bench --grids "$db" V
done
