#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/ (a compiler warning fails the build;
# the benchmark programs are built too, so that a change that breaks one is
# seen here, though scripts/bench.sh runs them), and runs the whole test suite.
# Then the build of a server, without the window programs (-DKESTREL_GUI=OFF),
# into build-nogui/: configured, built and tested where the development files
# and libraries of Qt's Gui, Widgets, Charts and OpenGL cannot be seen
# (scripts/without-gui.sh).
#
# KESTREL_JOBS sets the builds' parallel jobs (default: as many as the machine
# has cores), KESTREL_TEST_JOBS the tests' (default: as many, at most four).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KESTREL_JOBS:-$(nproc)}
# The tests start servers and programs of their own: more than four at once
# on a loaded machine stretches the time-outs some of them measure.
cores=$(nproc)
test_jobs=${KESTREL_TEST_JOBS:-$((cores < 4 ? cores : 4))}

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_WERROR=ON -DKESTREL_BUILD_TESTS=ON \
  -DKESTREL_BUILD_BENCH=ON
cmake --build build --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure --parallel "$test_jobs" --timeout 600

nogui=(bash scripts/without-gui.sh)
"${nogui[@]}" cmake -S . -B build-nogui -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_WERROR=ON \
  -DKESTREL_BUILD_TESTS=ON -DKESTREL_GUI=OFF
"${nogui[@]}" cmake --build build-nogui --parallel "$jobs"
"${nogui[@]}" ctest --test-dir build-nogui --output-on-failure --parallel "$test_jobs" --timeout 600
