#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ and runs the whole suite under
# it (all but the package and system tests, which run installed programs):
# the log writer, the database access (each connection's own thread), the
# service, the configurator's window and its work off the window's thread.
# Not part of CI: run it after changing threaded code. A data race fails its
# test; the report is in the test's output.
#
# KESTREL_JOBS sets the build's parallel jobs (default: as many as the machine
# has cores), KESTREL_TEST_JOBS the tests' (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTREL_TSAN=ON -DKESTREL_SANITIZE=OFF -DKESTREL_BUILD_TESTS=ON
cmake --build build-tsan --parallel "${KESTREL_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen
# scripts/tsan.supp names the races the sanitizer reports in code it cannot
# see into (the C library); see the file.
# die_after_fork=0: the tests start their peers (QProcess) while the log
# writer's thread runs; the sanitizer would otherwise end the forked child
# before it executes the peer.
# ignore_noninstrumented_modules=1: the libraries built without the sanitizer
# (Qt, libdbus, fontconfig) copy and fill memory through the C library on
# threads of their own (Qt's raster painter hands image strips to its thread
# pool; QtDBus runs the bus on its own thread). The sanitizer cannot see the
# locks those libraries order this by, so it is told to judge only the
# accesses of code built with it: ours.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 die_after_fork=0 ignore_noninstrumented_modules=1 suppressions=$PWD/scripts/tsan.supp"

# Qt starts programs (the tests' peers, the programs under test) with
# clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's memory and
# its calls through the sanitizer change the parent's sanitizer state, which
# then reports races that never were. The preloaded library makes such a
# clone a fork (see the file).
gcc -shared -fPIC -O1 -Wall -Wextra -Werror scripts/tsan_clone_as_fork.c -o build-tsan/libtsan_clone_as_fork.so -ldl
export LD_PRELOAD="$PWD/build-tsan/libtsan_clone_as_fork.so"

# The sanitizer needs the address-space layout it was built for; newer kernels
# randomise more of it than the sanitizer of g++ 12 can handle.
run=()
if command -v setarch > /dev/null && [ "$(cat /proc/sys/vm/mmap_rnd_bits 2> /dev/null || echo 0)" -gt 28 ]; then
  run=(setarch "$(uname -m)" -R)
fi
# OdbcScan.EveryFormOfConnectionStringConnectsAsIsqlDoes runs each connection
# in a forked child (unixODBC keeps what it loaded); in a child forked while
# threads run, the sanitizer of g++ 12 stops at "dup thread with used id"
# before the test's code runs, so that test is left to the ASan suite.
"${run[@]}" ctest --test-dir build-tsan --output-on-failure --timeout 900 -j "${KESTREL_TEST_JOBS:-2}" -LE 'package|system' \
  -E '^OdbcScan\.EveryFormOfConnectionStringConnectsAsIsqlDoes$'

