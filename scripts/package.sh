#!/usr/bin/env bash
# Builds the Debian package of both programs: an optimised build in
# build-package/, packed by CPack's DEB generator into
# build-package/kestrel-rpro9_<version>_<architecture>.deb, whose path is the
# last line printed. Install it with `apt install ./build-package/kestrel-rpro9_*.deb`.
#
# A compiler launcher such as ccache is taken from the environment
# (CMAKE_CXX_COMPILER_LAUNCHER=ccache); without one the build runs as it is.
# Builds of several checkouts on one machine wait for each other on the lock
# file KESTREL_BUILD_LOCK (default /tmp/kestrel-build.lock).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-package"

# Building needs only the build tools and libraries: nothing of the test stack
# (SSH server, display, test servers) lands on the machine that builds.
bash scripts/install-deps.sh --build-only

# A fresh configuration each time: the package must not depend on what an
# earlier configuration of build-package/ left in its cache.
mkdir -p "$build"
rm -f "$build/CMakeCache.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF \
  -DKESTREL_SANITIZE=OFF -DKESTREL_WERROR=ON > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
flock "${KESTREL_BUILD_LOCK:-/tmp/kestrel-build.lock}" \
  nice cmake --build "$build" --parallel "${KESTREL_JOBS:-$(nproc)}" --target KestrelRPro9Service KestrelRPro9ServiceConsole KestrelRPro9Configurator oracle_dialect

rm -f "$build"/kestrel-rpro9_*.deb
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/kestrel-rpro9_*.deb
