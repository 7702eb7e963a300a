#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench/) and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=ON
cmake --build build-bench --parallel 2 --target log_bench
./build-bench/bin/log_bench "$@"
