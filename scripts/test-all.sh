#!/usr/bin/env bash
# Configures, builds and tests every preset: native, both sanitizers, wine64, and the static checks
# of the i686 build. Exits non-zero when anything fails, after trying everything.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
failed=()

step() { # step <name> <command...>
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); return 1; fi
}

# The project's own Windows programs and plug-ins (not CMake's compiler probes nor GoogleTest's).
windows_binaries() {
  find "$1" \( -name CMakeFiles -o -name googletest -o -name wineprefix \) -prune -o \
    \( -name '*.exe' -o -name '*.dll' -o -name '*.vst3' \) -type f -print 2>/dev/null
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

for p in linux linux-asan linux-tsan; do
  step "$p build" build "$p" && step "$p tests" ctest --preset "$p" -j "$jobs"
done
step "win64 build" build win64 && step "win64 tests (wine64)" scripts/wine-ctest.sh build/win64 -j "$jobs"
if step "win32 build" build win32; then
  mapfile -t bins < <(windows_binaries build/win32)
  step "win32 imports" scripts/check-imports.sh i686-w64-mingw32-objdump "${bins[@]}"
  # The 32-bit bundle cannot run here: check that its stdcall entry points are exported undecorated.
  step "win32 exports" scripts/check-exports.sh i686-w64-mingw32-objdump \
    build/win32/quiltra.vst3/Contents/x86-win/quiltra.vst3 build/win32/exports/quiltra_vst3.names
  # The 32-bit VST2 library: its cdecl entry point, also under the name "main" older hosts look up
  # (the lists are cmake/bundle.cmake's, as the build wrote them).
  step "win32 vst2 exports" scripts/check-exports.sh i686-w64-mingw32-objdump \
    build/win32/vst2/quiltra.dll build/win32/exports/quiltra_vst2.names
fi
mapfile -t bins64 < <(windows_binaries build/win64)
[ ${#bins64[@]} -gt 0 ] && step "win64 imports" scripts/check-imports.sh x86_64-w64-mingw32-objdump "${bins64[@]}"

# The macOS code against the stand-in frameworks (native, with ASan+UBSan and with TSan).
for p in macos-standin macos-standin-tsan; do
  step "$p build" build "$p" && step "$p tests" ctest --preset "$p" -j "$jobs"
done
# The AAX library (win64): system DLLs only, and exactly the exports of its list.
aax=build/win64/quiltra.aaxplugin/Contents/x64/quiltra.aaxplugin
if [ -f "$aax" ]; then
  step "win64 AAX imports" scripts/check-imports.sh x86_64-w64-mingw32-objdump "$aax"
  step "win64 AAX exports" scripts/check-exports.sh x86_64-w64-mingw32-objdump "$aax" \
    build/win64/exports/quiltra_aax.names
else
  failed+=("win64 AAX library missing")
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all presets passed"
