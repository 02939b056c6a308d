#!/usr/bin/env bash
# Installs what a command needs on a fresh Debian machine; does nothing when all is there.
# Usage: scripts/install-deps.sh [demo|test]
#   demo  what `make demo` needs: configuring the linux preset (which also finds GoogleTest's sources,
#         Benchmark, FFTW and KISS FFT for the tests and benchmarks it declares) and building the
#         plug-ins, their hosts and the demo's programs
#   test  (the default) what `make test` needs: the demo's set and the Windows cross compilers, wine,
#         the Lato fonts of the artwork check and a locale with a decimal comma
set -euo pipefail
set_name=${1:-test}
demo_packages=(
  build-essential cmake ninja-build pkg-config
  googletest libbenchmark-dev libfftw3-dev libkissfft-dev
  libstb-dev libsndfile1-dev
)
case "$set_name" in
  demo) packages=("${demo_packages[@]}") ;;
  test)
    packages=(
      "${demo_packages[@]}" git libgtest-dev
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
      wine64 xvfb xauth
      fonts-lato locales
    )
    ;;
  *)
    echo "usage: scripts/install-deps.sh [demo|test]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  # Installed, not merely known (a removed package keeps a "deinstall" entry while its files linger).
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, for the tests that check number texts ignore the process's locale.
if [ "$set_name" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "making the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
