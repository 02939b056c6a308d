#!/usr/bin/env bash
# Checks that Windows executables and DLLs import system DLLs only (nothing of the toolchain's
# runtime, which hosts do not have). Usage: scripts/check-imports.sh <objdump> <files...>
set -euo pipefail
objdump=$1; shift
allowed='^(kernel32|user32|gdi32|shell32|advapi32|ole32|oleaut32|msvcrt|ws2_32|ntdll|shlwapi|comdlg32|uuid|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for f in "$@"; do
  while read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    if ! [[ "$lower" =~ $allowed ]]; then
      echo "$f imports $dll, which is not a system DLL"
      status=1
    fi
  done < <("$objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p')
done
[ $status -eq 0 ] && echo "imports OK: $# files import system DLLs only"
exit $status
