#!/usr/bin/env bash
# Checks that a plug-in library exports exactly the names of its export list, no more and no fewer.
# Usage: check-exports.sh <objdump or nm> <library> <names file (one a line, as the build writes it
# into <build>/exports/)>
set -euo pipefail
tool=$1 lib=$2 names=$3
want=$(grep -v '^$' "$names" | sort)
case "$tool" in
  *objdump) got=$("$tool" -p "$lib" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort) ;;
  *) got=$("$tool" -D --defined-only "$lib" | awk '$2 ~ /^[TtWDB]$/ {print $3}' | sort) ;;
esac
if [ "$got" != "$want" ]; then
  echo "$lib exports:"; echo "$got"; echo "expected:"; echo "$want"
  exit 1
fi
echo "exports OK: $(echo "$got" | tr '\n' ' ')"
