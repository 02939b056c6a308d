#!/usr/bin/env bash
# Runs ctest for a Windows build under wine64, in a fresh prefix under the build folder that is
# deleted afterwards. Usage: scripts/wine-ctest.sh <build dir> [ctest arguments...]
set -uo pipefail
build=$(cd "$1" && pwd); shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

xvfb_pid=""
full_disk="$build/full-disk"
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
  umount "$full_disk" >/dev/null 2>&1 && rmdir "$full_disk"
}
trap cleanup EXIT

# A small file system for the tests of a disk that fills up (as root; they skip without it).
umount "$full_disk" >/dev/null 2>&1
mkdir -p "$full_disk"
if mount -t tmpfs -o size=256k,mode=1777 tmpfs "$full_disk" >/dev/null 2>&1; then
  export QUILTRA_FULL_DISK="$full_disk"
else
  rmdir "$full_disk"
fi

# A virtual X server for the window tests; wine needs a display for user32 either way.
if command -v Xvfb >/dev/null 2>&1; then
  displayfile=$(mktemp)
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$displayfile" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$displayfile")"
  rm -f "$displayfile"
fi

# wine's background processes must not inherit ctest's pipes.
/usr/lib/wine/wineserver -p </dev/null >"$build/wineserver.log" 2>&1
/usr/lib/wine/wine64 wineboot -i </dev/null >"$build/wineboot.log" 2>&1
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  </dev/null >>"$build/wineboot.log" 2>&1


cd "$build"
ctest --output-on-failure --timeout 300 "$@"
