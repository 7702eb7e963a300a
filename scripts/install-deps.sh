#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need.
# Safe to run again: apt-get skips what is already there. Packages named as
# arguments (those of scripts/fuzz.sh, say) are installed as well.
#
#   install-deps.sh --build-only   only what building the programs and their
#                                  Debian package needs (scripts/package.sh):
#                                  no test servers, no display, no test framework
set -euo pipefail

build_only=false
if [ "${1:-}" = "--build-only" ]; then
  build_only=true
  shift
fi

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libqt6sql6-odbc unixodbc-dev libsqlite3-dev
  libcurl4-openssl-dev libssh2-1-dev libssl-dev libzip-dev zlib1g-dev
  libspdlog-dev
  # the Debian package: dependencies read from the programs (dpkg-shlibdeps, file)
  dpkg-dev file
)

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc unixodbc-dev libsqlite3-dev sqlite3
  # the configurator's History charts
  qt6-charts-dev libqt6opengl6-dev
  # unixODBC and Debian's SQLite ODBC driver (registered in odbcinst.ini as
  # "SQLite3"): the tests run the production (ODBC) database path on it
  unixodbc odbcinst libsqliteodbc
  libcurl4-openssl-dev libssh2-1-dev libssl-dev libzip-dev zlib1g-dev
  libspdlog-dev
  python3 python3-pyftpdlib python3-aiosmtpd python3-cryptography openssh-server openssh-client
  # the metrics file is checked with the Prometheus client library's own parser
  python3-prometheus-client
  xvfb xauth procps passwd tzdata
  dbus-daemon python3-gi gir1.2-glib-2.0
  # the Debian package: dependencies read from the programs (dpkg-shlibdeps,
  # file), the account tools of its scripts, its checks (lintian; systemd's
  # systemd-analyze also checks the unit of -INSTALL)
  dpkg-dev file adduser lintian systemd
  # the system test: a Debian 12 root booted with systemd-nspawn (nsenter is util-linux's)
  debootstrap systemd-container util-linux
)

if $build_only; then
  packages=("${build_packages[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
